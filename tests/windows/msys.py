#!/usr/bin/env python3
"""Git for Windows on Linux, as far as the scripts' Windows branches meet it.

Git's folder, the root of its bash's Unix paths, is C:\\Program Files\\Git; here that root is
Linux's /. Windows paths (X:\\... or X:/...) name files through the drive links (C:, Z:) in
the folder the scripts run in, the checkout, as its relative paths: this is why every stand-in
runs there. A program of bash's own (cygpath) sees arguments as given; a native one gets them
through MSYS2's conversion, which turns a whole argument that looks like a Unix path, or the
value of NAME=/path, into a Windows path, unless MSYS2_ARG_CONV_EXCL exempts it.

  msys.py cygpath -u|-w|-m PATH          bash's cygpath
  msys.py native NAME ARGS...            runs stand-in NAME with the arguments a native program
                                         would get: python3 (writing text as Windows' does, see
                                         native_python/), cmd, subst, ctest, convert, driver
Every native call is logged, one JSON line, to $SD_STANDIN_LOG."""
import json
import os
import re
import subprocess
import sys

GIT_ROOT = "C:\\Program Files\\Git"
DRIVE = re.compile(r"^([A-Za-z]):(?:[\\/]|$)")


def to_windows(path, sep="\\"):
    """cygpath -w (sep "\\") or -m (sep "/")."""
    if DRIVE.match(path):
        windows = path
    else:
        m = re.match(r"^/([A-Za-z])(/.*|)$", path)
        windows = f"{m.group(1).upper()}:{m.group(2) or '/'}" if m else GIT_ROOT + path
    return windows.replace("\\", "/").replace("/", sep)


def to_unix(path):
    """cygpath -u."""
    p = path.replace("\\", "/")
    root = GIT_ROOT.replace("\\", "/")
    if p.lower() == root.lower() or p.lower().startswith(root.lower() + "/"):
        return p[len(root):] or "/"
    m = DRIVE.match(p)
    return f"/{m.group(1).lower()}{p[2:]}" if m else p


def openable(path):
    """A Windows path as this Linux process opens it: a Unix path under Git's folder, or one
    relative to the drive links. Anything else is not a Windows path at all."""
    if not DRIVE.match(path):
        raise SystemExit(f"not a Windows path: {path!r}")
    unix = to_unix(path)
    return unix if not re.match(r"^/[a-z](/|$)", unix) else path.replace("\\", "/")


def converted(arg, exempt):
    """One argument as MSYS2 hands it to a native program."""
    if exempt == "*" or any(p and arg.startswith(p) for p in exempt.split(";")):
        return arg
    if arg.startswith("/") and not arg.startswith("//"):
        return to_windows(arg, "/")
    m = re.match(r"^(-{0,2}[A-Za-z_][\w-]*=)(/[^/].*)$", arg)
    return m.group(1) + to_windows(m.group(2), "/") if m else arg


def cygpath(argv):
    mode, path = argv
    if mode == "-u":
        print(to_unix(path))
    elif mode in ("-w", "-m"):
        print(to_windows(path, "\\" if mode == "-w" else "/"))
    else:
        raise SystemExit(f"cygpath stand-in: unknown option {mode}")


def cmd(args):
    """cmd /c mklink /J LINK TARGET: a junction, here a symbolic link."""
    if len(args) != 5 or [a.lower() for a in args[:3]] != ["/c", "mklink", "/j"]:
        print(f"cmd stand-in: no such command: {args}", file=sys.stderr)
        return 1
    link, target = openable(args[3]), openable(args[4])
    if os.path.lexists(link) or not os.path.isdir(target):
        print("Cannot create a file when that file already exists." if os.path.lexists(link)
              else "The system cannot find the path specified.", file=sys.stderr)
        return 1
    os.symlink(os.path.abspath(target), link)
    print(f"Junction created for {args[3]} <<===>> {args[4]}")
    return 0


def subst(args):
    """subst X: PATH: the drive link X: in the current folder."""
    if len(args) != 2 or not re.match(r"^[A-Za-z]:$", args[0]):
        print("Incorrect number of parameters" if len(args) != 2 else f"Invalid parameter - {args[0]}",
              file=sys.stderr)
        return 1
    target = openable(args[1])
    if os.path.lexists(args[0].upper()) or not os.path.isdir(target):
        print("Drive already SUBSTed" if os.path.lexists(args[0].upper()) else "Path not found", file=sys.stderr)
        return 1
    os.symlink(os.path.abspath(target), args[0].upper())
    return 0


def listed_commands(tree):
    """{test name: its command} from the tree's test lists (CMake's add_test lines)."""
    commands = {}
    for folder, _, files in os.walk(tree):
        if "CTestTestfile.cmake" in files:
            with open(os.path.join(folder, "CTestTestfile.cmake"), encoding="utf-8") as f:
                for name, words in re.findall(r"^add_test\(\[=\[(.+?)\]=\] (.*)\)$", f.read(), re.M):
                    commands[name] = re.findall(r'"([^"]*)"', words)
    return commands


def ctest(args):
    """CTest up to the point of running: the real one ($SD_REAL_CTEST) reads the tree's test lists
    and selects by the arguments, and the tests selected, with their commands (from the lists: the
    real one leaves out a program it cannot find here), environments and labels, go to the log as
    one line {"selected": [...]}; none of them runs. Like CTest, a selection of none fails with
    exit status 8 under --no-tests=error."""
    at = args.index("--test-dir") + 1 if "--test-dir" in args else None
    tree = openable(args[at]) if at else "."
    rest = args[:at - 1] + args[at + 1:] if at else args
    listed = subprocess.run([os.environ["SD_REAL_CTEST"], "--test-dir", tree, "--show-only=json-v1", *rest],
                            capture_output=True, text=True)
    if listed.returncode != 0 or not listed.stdout.startswith("{"):
        print(listed.stdout + listed.stderr, file=sys.stderr, end="")
        return listed.returncode or 1
    selected, commands = [], listed_commands(tree)
    for test in json.loads(listed.stdout)["tests"]:
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        selected.append({"name": test["name"], "command": commands[test["name"]],
                         "environment": properties.get("ENVIRONMENT", []), "labels": properties.get("LABELS", [])})
    with open(os.environ["SD_STANDIN_LOG"], "a", encoding="utf-8") as log:
        log.write(json.dumps({"selected": selected}, ensure_ascii=False) + "\n")
    if not selected and "--no-tests=error" in args:
        print("No tests were found!!!", file=sys.stderr)
        return 8
    return 0


def convert(args):
    """System32's convert.exe, the FAT to NTFS converter, which the name finds on Windows."""
    print("Invalid drive specification.", file=sys.stderr)
    return 1


def native(argv):
    name, args = argv[0], argv[1:]
    args = [converted(a, os.environ.get("MSYS2_ARG_CONV_EXCL", "")) for a in args]
    with open(os.environ["SD_STANDIN_LOG"], "a", encoding="utf-8") as log:
        log.write(json.dumps({"program": name, "args": args}, ensure_ascii=False) + "\n")
    if name == "python3":
        # Python as Windows runs it outside UTF-8 mode: a pipe or file written in the ANSI code page
        # (cp1252 on an English system). The job turns UTF-8 mode on; the scripts must not need it.
        lib = os.path.join(os.path.dirname(os.path.abspath(__file__)), "native_python")
        env = {k: v for k, v in os.environ.items() if k != "PYTHONUTF8"}
        env.update(PYTHONPATH=os.pathsep.join(filter(None, (lib, env.get("PYTHONPATH")))), PYTHONIOENCODING="cp1252")
        os.execve(sys.executable, [sys.executable] + args, env)
    if name == "driver":
        import desktop
        return desktop.main(*args)
    return {"cmd": cmd, "subst": subst, "ctest": ctest, "convert": convert}[name](args)


if __name__ == "__main__":
    sys.exit({"cygpath": cygpath, "native": native}[sys.argv[1]](sys.argv[2:]))
