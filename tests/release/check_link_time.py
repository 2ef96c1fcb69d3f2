#!/usr/bin/env python3
"""Links a small exe through the build's linker launcher and reads the time stamp of its PE
header: SOURCE_DATE_EPOCH when the caller sets it, else the commit time of the source tree.

  check_link_time.py COMPILER SOURCE_DIR LAUNCHER...

LAUNCHER is the launcher command as the build runs it, up to and including its "--". Exit status
0 when each case gives its time, 1 with one line per difference."""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import pe  # noqa: E402


def main():
    compiler, source_dir, launcher = sys.argv[1], sys.argv[2], sys.argv[3:]
    cases = [("a caller's SOURCE_DATE_EPOCH", "1234567890", 1234567890)]
    git = subprocess.run(["git", "-C", source_dir, "log", "-1", "--format=%ct"], capture_output=True, text=True)
    if git.returncode == 0:  # outside a checkout the linker's clock stands
        cases.append(("none given: the commit's", None, int(git.stdout)))
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        source, obj = os.path.join(tmp, "main.c"), os.path.join(tmp, "main.o")
        with open(source, "w") as f:
            f.write("int main(void) { return 0; }\n")
        subprocess.run([compiler, "-x", "c", "-c", source, "-o", obj], check=True)
        for name, epoch, want in cases:
            env = {k: v for k, v in os.environ.items() if k != "SOURCE_DATE_EPOCH"}
            if epoch is not None:
                env["SOURCE_DATE_EPOCH"] = epoch
            exe = os.path.join(tmp, "linked.exe")
            subprocess.run(launcher + [compiler, obj, "-o", exe], check=True, env=env, stdout=subprocess.DEVNULL)
            got = pe.read(exe).time_stamp
            if got != want:
                print(f"{name}: the PE header's time stamp is {got}, want {want}")
                failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
