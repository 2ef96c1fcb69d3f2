#!/usr/bin/env python3
"""Writes SetupDownload.ini for a release: the server's host and, per setup file, its token
and the SHA-256 that the program checks before it opens the downloaded file."""
import argparse
import hashlib
import os
import re
import sys

# The tokens of the example ini; the demo server answers these unless told otherwise.
DEMO_TOKENS = {"nomik30": "3f9a1c7e5b2d4f608a1e9c3b7d5f2a40", "orvanepro": "8c2e6a4f1d3b5e7092c4a6e8f0b2d4c6"}
SECTIONS = (("nomik30", "Nomik30"), ("orvanepro", "OrvanePro"))
TOKEN = re.compile(r"[0-9a-f]{32}")
HOST = re.compile(r"[A-Za-z0-9.-]+(:[0-9]{1,5})?")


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
        p.add_argument(f"--{key}-token", default=DEMO_TOKENS[key], help="32 lowercase hex digits")
    p.add_argument("-o", "--output", default="SetupDownload.ini")
    args = p.parse_args(argv)
    if not HOST.fullmatch(args.host):
        p.error(f"not a host[:port]: {args.host!r}")
    for key, _ in SECTIONS:
        if not TOKEN.fullmatch(getattr(args, key + "_token")):
            p.error(f"--{key}-token must be 32 lowercase hexadecimal digits")
    return args


def ini_text(args):
    lines = ["[Server]", f"Host={args.host}"]
    for key, section in SECTIONS:
        lines += ["", f"[{section}]", f"Token={getattr(args, key + '_token')}",
                  f"SHA256={sha256_of(getattr(args, key))}"]
    # CR LF: the file is read by GetPrivateProfileStringW and may be opened in Notepad.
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
