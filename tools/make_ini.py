#!/usr/bin/env python3
"""Writes a release's SETTINGS.ini for tools/stamp.py: the server's host and, per setup file,
its token, the SHA-256 that the program checks before it opens the downloaded file, and its
size, past which the program writes no byte of a download.
The file is input to the stamp tool; the program itself reads no settings file."""
import argparse
import hashlib
import os
import sys

from stamp import host_problem, size_problem, token_problem

SECTIONS = (("nomik30", "Nomik30"), ("orvanepro", "OrvanePro"))


def sha256_of(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def parse_args(argv):
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--host", required=True, help="host[:port] of the support web server")
    for key, section in SECTIONS:
        p.add_argument("--" + key, required=True, metavar="FILE", help=f"the {section} setup file")
        p.add_argument(f"--{key}-token", required=True, help="32 lowercase hex digits")
    p.add_argument("-o", "--output", required=True, help="the settings file to write")
    args = p.parse_args(argv)
    # The stamp tool's own rules, so a file written here is one it takes.
    problem = host_problem(args.host)
    if problem:
        p.error(f"--host {problem}")
    for key, _ in SECTIONS:
        problem = token_problem(getattr(args, key + "_token"))
        if problem:
            p.error(f"--{key}-token {problem}")
        try:
            size = str(os.path.getsize(getattr(args, key)))
        except OSError as e:
            p.error(f"--{key} {getattr(args, key)}: {e.strerror}")
        problem = size_problem(size)
        if problem:
            p.error(f"--{key}: the file's size {problem}, not {size}")
    return args


def ini_text(args):
    lines = ["[Server]", f"Host={args.host}"]
    for key, section in SECTIONS:
        path = getattr(args, key)
        lines += ["", f"[{section}]", f"Token={getattr(args, key + '_token')}", f"SHA256={sha256_of(path)}",
                  f"Size={os.path.getsize(path)}"]
    # CR LF, so it reads well in Notepad too.
    return "\r\n".join(lines) + "\r\n"


def main(argv):
    args = parse_args(argv)
    text = ini_text(args)
    tmp = args.output + ".tmp"
    with open(tmp, "w", encoding="ascii", newline="") as f:
        f.write(text)
    os.replace(tmp, args.output)
    print(f"wrote {args.output}", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
