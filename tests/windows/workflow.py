#!/usr/bin/env python3
"""What the CI workflow tells its Windows jobs, read from .github/workflows/ci.yml, so that the
stand-ins run the job's own steps rather than a copy of them. Only the forms the workflow uses:
a job's `env:` of NAME: value lines, its steps' one-line `run:` commands, a step's `path:` list.

  workflow.py env WORKFLOW JOB             NAME=value, one a line: the job's environment
  workflow.py runs WORKFLOW JOB PATTERN    each one-line run: command holding PATTERN
  workflow.py upload WORKFLOW JOB FROM TO  copies the files the job's upload-artifact step takes
                                           from checkout FROM into checkout TO, at the same paths"""
import glob
import os
import re
import shutil
import sys


def job_lines(workflow, job):
    """The lines of one job of the workflow's jobs: mapping."""
    with open(workflow, encoding="utf-8") as f:
        lines = f.read().splitlines()
    start = lines.index(f"  {job}:") + 1
    end = next((i for i in range(start, len(lines)) if re.match(r"^  \S", lines[i])), len(lines))
    return lines[start:end]


def unquoted(value):
    value = value.strip()
    return value[1:-1] if len(value) >= 2 and value[0] == value[-1] and value[0] in "'\"" else value


def job_env(workflow, job):
    lines = job_lines(workflow, job)
    start = lines.index("    env:") + 1
    env = {}
    for line in lines[start:]:
        if not line.startswith("      ") and line.strip() and not line.lstrip().startswith("#"):
            break
        m = re.match(r"^      ([A-Za-z_]\w*): (.*)$", line)
        if m:
            env[m.group(1)] = unquoted(m.group(2))
    return env


def runs(workflow, job, pattern):
    found = [unquoted(m.group(1)) for line in job_lines(workflow, job)
             if (m := re.match(r"^\s+(?:- )?run: (.*)$", line)) and pattern in line]
    if not found:
        raise SystemExit(f"workflow.py: no run: of job {job} holds {pattern!r}")
    return found


def upload_paths(workflow, job):
    """The path: block of the job's actions/upload-artifact step."""
    lines = job_lines(workflow, job)
    at = next(i for i, line in enumerate(lines) if "uses: actions/upload-artifact@" in line)
    start = next(i for i in range(at, len(lines)) if lines[i].strip() == "path: |") + 1
    indent = len(lines[start]) - len(lines[start].lstrip())
    paths = []
    for line in lines[start:]:
        if len(line) - len(line.lstrip()) < indent or not line.strip():
            break
        paths.append(line.strip())
    return paths


def upload(workflow, job, source, dest):
    copied = 0
    for pattern in upload_paths(workflow, job):
        for path in glob.glob(os.path.join(source, pattern), recursive=True):
            if os.path.isfile(path):
                target = os.path.join(dest, os.path.relpath(path, source))
                os.makedirs(os.path.dirname(target), exist_ok=True)
                shutil.copy2(path, target)
                copied += 1
    if not copied:
        raise SystemExit(f"workflow.py: the upload of job {job} takes no file from {source}")


def main(argv):
    if argv[:1] == ["env"]:
        for name, value in job_env(*argv[1:]).items():
            print(f"{name}={value}")
    elif argv[:1] == ["runs"]:
        print("\n".join(runs(*argv[1:])))
    elif argv[:1] == ["upload"]:
        upload(*argv[1:])
    else:
        raise SystemExit(__doc__)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
