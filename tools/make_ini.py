#!/usr/bin/env python3
"""Writes a release's SETTINGS.ini for tools/stamp.py: the server's host and, per setup file,
its token, the SHA-256 that the program checks before it opens the downloaded file, and its
size, past which the program writes no byte of a download.
The file is input to the stamp tool; the program itself reads no settings file.
Every problem ends with one line on stderr and exit status 2, and nothing is written."""
import argparse
import hashlib
import os
import sys

import pe
from stamp import Problem, host_problem, record_heading_line, size_problem, token_problem

SECTIONS = (("nomik30", "Nomik30"), ("orvanepro", "OrvanePro"))


def sha256_of(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


class Parser(argparse.ArgumentParser):
    def error(self, message):  # one line, like every other problem, instead of usage and line
        self.exit(2, f"make_ini.py: {message}\n")


def setup_file_problem(path):
    """None when path is a readable Windows executable, else what is wrong with it."""
    try:
        pe.check_file(path)
    except OSError as e:
        return f"cannot read it: {e.strerror}"
    except pe.PeError as e:
        return str(e).removeprefix(f"{path}: ")
    return None


def parse_args(argv):
    p = Parser(description=__doc__)
    p.add_argument("--host", required=True, help="host[:port] of the support web server")
    for key, section in SECTIONS:
        p.add_argument("--" + key, required=True, metavar="FILE", help=f"the {section} setup file")
        p.add_argument(f"--{key}-token", required=True, help="32 lowercase hex digits")
    p.add_argument("-o", "--output", required=True, help="the settings file to write")
    # A release's record: its first line names the build the values are stamped into.
    p.add_argument("--version", help="the version of the build (with --commit and --company)")
    p.add_argument("--commit", help="the commit it is built from")
    p.add_argument("--company", help="the company it is built with (-DSD_COMPANY_NAME)")
    args = p.parse_args(argv)
    record = (args.version, args.commit, args.company)
    args.heading = None
    if any(record):
        if not all(record):
            p.error("--version, --commit and --company go together")
        try:
            args.heading = record_heading_line(*record)
        except Problem as e:
            p.error(str(e))
    # The stamp tool's own rules, so a file written here is one it takes.
    if "/" in args.host:  # an address, not a host: the program builds the address itself
        p.error(f"--host {args.host}: give the host alone (a host name or IPv4 address, optionally :port),"
                " without a scheme such as http:// or a path")
    problem = host_problem(args.host)
    if problem:
        p.error(f"--host {problem}")
    for key, _ in SECTIONS:
        problem = token_problem(getattr(args, key + "_token"))
        if problem:
            p.error(f"--{key}-token {problem}")
        problem = setup_file_problem(getattr(args, key))
        if problem:
            p.error(f"--{key} {getattr(args, key)}: {problem}")
        size = str(os.path.getsize(getattr(args, key)))
        problem = size_problem(size)
        if problem:
            p.error(f"--{key}: the file's size {problem}, not {size}")
    if args.nomik30_token == args.orvanepro_token:
        p.error("--nomik30-token and --orvanepro-token are the same; each setup file has its own")
    args.digests = {key: sha256_of(getattr(args, key)) for key, _ in SECTIONS}
    if args.digests["nomik30"] == args.digests["orvanepro"]:
        p.error(f"--nomik30 and --orvanepro are the same file ({args.nomik30}, {args.orvanepro})")
    return args


def ini_text(args):
    lines = ([args.heading] if args.heading else []) + ["[Server]", f"Host={args.host}"]
    for key, section in SECTIONS:
        path = getattr(args, key)
        lines += ["", f"[{section}]", f"Token={getattr(args, key + '_token')}", f"SHA256={args.digests[key]}",
                  f"Size={os.path.getsize(path)}"]
    # CR LF, so it reads well in Notepad too.
    return "\r\n".join(lines) + "\r\n"


def main(argv):
    args = parse_args(argv)
    text = ini_text(args)
    tmp = args.output + ".tmp"
    try:
        os.makedirs(os.path.dirname(os.path.abspath(args.output)), exist_ok=True)
        with open(tmp, "w", encoding="utf-8", newline="") as f:
            f.write(text)
        os.replace(tmp, args.output)
    except OSError as e:
        if os.path.exists(tmp):
            os.unlink(tmp)
        print(f"make_ini.py: -o {args.output}: cannot write it: {e.strerror}", file=sys.stderr)
        return 2
    print(f"wrote {args.output}", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
