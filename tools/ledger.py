#!/usr/bin/env python3
"""The ledger of a vendor's releases: releases.tsv in the folder that holds the release folders,
one line per release (scripts/release.sh keeps it), with a heading line naming the columns:

  version, commit, company, host, folder, made (UTC), and per setup file its token, size and
  SHA-256, then the SHA-256 of the SetupDownload.exe shipped

A token names one file for good: every exe stamped with it accepts only those bytes, so a token
of the ledger is never released again for other bytes. A version is released once.

  ledger.py plan LEDGER PROJECT_VERSION [--version V] [--new-tokens]
                 --nomik30 FILE [--nomik30-token T] --orvanepro FILE [--orvanepro-token T]
      prints, as shell assignments, the release's version (V, or the next build number after the
      ledger's last of PROJECT_VERSION's first three numbers: 1.0.0.1, 1.0.0.2, ...) and each
      file's token: the one given; else, unless --new-tokens, the token the ledger lists for the
      same bytes; else a new one, 32 lowercase hexadecimal digits from the system's random
      source. Each token's origin follows it (given, kept from VERSION, new).
  ledger.py add LEDGER SETTINGS.ini --folder NAME --exe-sha256 HEX -o NEW
      writes to NEW the ledger with the release that SETTINGS.ini records (its first line names
      version, commit and company) added, for the caller to rename over LEDGER once the release
      is in place.

Both refuse a token the ledger lists for other bytes and a version it lists already. Exit status
0 when done, 2 with one line on stderr for any problem. Standard library only."""
import datetime
import os
import re
import secrets
import shlex
import sys

import stamp
from make_ini import SECTIONS, sha256_of

ME = "ledger.py"
VERSION = re.compile(r"(\d{1,5})\.(\d{1,5})\.(\d{1,5})\.(\d{1,5})")
COLUMNS = ["version", "commit", "company", "host", "folder", "made"]
for _key, _section in SECTIONS:
    COLUMNS += [f"{_key}_token", f"{_key}_size", f"{_key}_sha256"]
COLUMNS.append("exe_sha256")
HEADING = "# " + "\t".join(COLUMNS)


class Problem(Exception):
    pass


def version_numbers(text, what):
    """The four numbers of a version a.b.c.d, each 0 to 65535 (the version resource's fields)."""
    found = VERSION.fullmatch(text)
    if not found or any(int(n) > 65535 or (len(n) > 1 and n[0] == "0") for n in found.groups()):
        raise Problem(f"{what} {text}: must be four numbers 0 to 65535, as 1.0.0.3")
    return tuple(int(n) for n in found.groups())


def read(path):
    """The ledger's releases, each {column: text}; [] when there is none yet."""
    try:
        with open(path, encoding="utf-8", newline="") as f:
            lines = f.read().split("\n")
    except FileNotFoundError:
        return []
    except (OSError, UnicodeDecodeError) as e:
        raise Problem(f"{path}: cannot read it: {getattr(e, 'strerror', None) or e}")
    if lines[0] != HEADING:
        raise Problem(f"{path}: is not a ledger of releases (its first line is not {HEADING!r})")
    rows = []
    for number, line in enumerate(lines[1:], 2):
        if not line:
            continue
        fields = line.split("\t")
        if len(fields) != len(COLUMNS):
            raise Problem(f"{path}: line {number} has {len(fields)} fields, not {len(COLUMNS)}")
        rows.append(dict(zip(COLUMNS, fields), line=number))
    return rows


def releases_of(rows):
    """(token, size, sha256, version) of each file each release lists."""
    return [(row[f"{key}_token"], row[f"{key}_size"], row[f"{key}_sha256"], row["version"])
            for row in rows for key, _ in SECTIONS]


def refuse_other_bytes(rows, option, token, size, digest, ledger):
    for listed, listed_size, listed_digest, version in releases_of(rows):
        if listed == token and (listed_size, listed_digest.lower()) != (str(size), digest.lower()):
            raise Problem(f"{option} {token}: released in {version} for other bytes ({ledger}); a token names one"
                          " file for good: leave the option out for a new token")


def refuse_released_version(rows, version, ledger):
    for row in rows:
        if row["version"] == version:
            raise Problem(f"--version {version}: released already ({ledger}, line {row['line']});"
                          " every release has a version of its own")


def next_version(rows, project_version):
    base = version_numbers(project_version, "the project version")[:3]
    builds = [version_numbers(row["version"], "a ledger version")[3] for row in rows
              if version_numbers(row["version"], "a ledger version")[:3] == base]
    build = max(builds, default=version_numbers(project_version, "the project version")[3]) + 1
    if build > 65535:
        raise Problem(f"the build numbers of {'.'.join(map(str, base))} are used up; raise the project version")
    return ".".join(map(str, (*base, build)))


def new_token(rows):
    listed = {token for token, *_ in releases_of(rows)}
    while (token := secrets.token_hex(16)) in listed:
        pass
    return token


def plan(argv):
    ledger, project_version, *rest = argv
    options = {}
    flags = {"--new-tokens"}
    while rest:
        name = rest.pop(0)
        if name in flags:
            options[name] = True
        elif name in ("--version", "--nomik30", "--nomik30-token", "--orvanepro", "--orvanepro-token") and rest:
            options[name] = rest.pop(0)
        else:
            raise Problem(f"plan: {name}: not an option")
    rows = read(ledger)
    if "--version" in options:
        version_numbers(options["--version"], "--version")
        version = options["--version"]
    else:
        version = next_version(rows, project_version)
    refuse_released_version(rows, version, ledger)
    print(f"version={version}")
    for key, _ in SECTIONS:
        path, option = options.get(f"--{key}"), f"--{key}-token"
        if path is None:
            raise Problem(f"plan: --{key} is missing")
        try:
            size, digest = os.path.getsize(path), sha256_of(path)
        except OSError:  # make_ini.py, after this, says what is wrong with the file
            size = digest = None
        token, origin = options.get(option), "given"
        if token is not None and digest is not None:
            refuse_other_bytes(rows, option, token, size, digest, ledger)
        elif token is None and digest is not None and "--new-tokens" not in options:
            kept = [(t, v) for t, s, d, v in releases_of(rows) if (s, d.lower()) == (str(size), digest.lower())]
            if kept:
                token, origin = kept[-1][0], f"kept from {kept[-1][1]}"
        if token is None:
            token, origin = new_token(rows), "new"
        print(f"{key}_token={shlex.quote(token)}")
        print(f"{key}_origin={shlex.quote(origin)}")
    return 0


def add(argv):
    if len(argv) != 8 or argv[2::2] != ["--folder", "--exe-sha256", "-o"]:
        raise Problem("usage: ledger.py add LEDGER SETTINGS.ini --folder NAME --exe-sha256 HEX -o NEW")
    ledger, settings, _, folder, _, exe_digest, _, new = argv
    values = stamp.read_settings(settings)
    heading = stamp.record_heading(settings)
    if not heading:
        raise Problem(f"{settings}: its first line names no version, commit and company")
    if any(c in folder for c in "\t\r\n"):
        raise Problem(f"--out {folder}: a folder name with a tab or a line end cannot be listed")
    rows = read(ledger)
    refuse_released_version(rows, heading["version"], ledger)
    row = {**heading, "host": values[("Server", "Host")], "folder": folder,
           "made": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
           "exe_sha256": exe_digest}
    for key, section in SECTIONS:
        token, size, digest = (values[(section, name)] for name in ("Token", "Size", "SHA256"))
        refuse_other_bytes(rows, f"--{key}-token", token, size, digest, ledger)
        row.update({f"{key}_token": token, f"{key}_size": size, f"{key}_sha256": digest.lower()})
    try:
        with open(ledger, encoding="utf-8", newline="") as f:
            text = f.read()
    except FileNotFoundError:
        text = HEADING + "\n"
    try:
        with open(new, "w", encoding="utf-8", newline="") as f:
            f.write(text + "\t".join(row[c] for c in COLUMNS) + "\n")
    except OSError as e:
        raise Problem(f"{new}: cannot write it: {e.strerror}")
    return 0


def main(argv):
    try:
        if argv in (["-h"], ["--help"]):
            print(__doc__)
            return 0
        if len(argv) >= 3 and argv[0] == "plan":
            return plan(argv[1:])
        if argv and argv[0] == "add":
            return add(argv[1:])
        raise Problem("usage: ledger.py plan LEDGER PROJECT_VERSION ... | ledger.py add LEDGER SETTINGS.ini ...")
    except (Problem, stamp.Problem) as problem:
        print(f"{ME}: {problem}", file=sys.stderr)
        return 2


if __name__ == "__main__":
    for stream in (sys.stdout, sys.stderr):
        stream.reconfigure(encoding="utf-8", newline="\n")
    sys.exit(main(sys.argv[1:]))
