#!/usr/bin/env python3
"""How long each server takes to refuse, by what the refused token names: nothing, a served file
asked for with another query, a folder, a symbolic link, a FIFO. The median over ROUNDS requests
each (one connection each, the kinds taking turns) and its spread; a probe that could tell the
kinds apart would learn which tokens have something behind them.

  bench/server/refusal_timing.py [--rounds 400] [nginx] [apache]
"""
import argparse
import os
import socket
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
from web_servers import KINDS, WebServer  # noqa: E402

PREFIX = "/index.php?m_name=board&sub_name=download&b_id=13&ct_id=216&pds_id=130&f="
SERVED = "3f9a1c7e5b2d4f608a1e9c3b7d5f2a40"
CASES = {
    "no file": PREFIX + "0123456789abcdef0123456789abcdef",
    "a served file, another query": PREFIX.replace("b_id=13", "b_id=14") + SERVED,
    "a folder": PREFIX + "fedcba9876543210fedcba9876543210",
    "a symbolic link": PREFIX + "11111111111111111111111111111111",
    "a FIFO": PREFIX + "f1f0f1f0f1f0f1f0f1f0f1f0f1f0f1f0",
}


def lay_out(files_dir):
    with open(os.path.join(files_dir, SERVED), "wb") as f:
        f.write(os.urandom(4096))
    os.chmod(os.path.join(files_dir, SERVED), 0o644)
    os.mkdir(os.path.join(files_dir, "fedcba9876543210fedcba9876543210"))
    os.symlink(SERVED, os.path.join(files_dir, "11111111111111111111111111111111"))
    os.mkfifo(os.path.join(files_dir, "f1f0f1f0f1f0f1f0f1f0f1f0f1f0f1f0"), 0o666)


def refusal_seconds(port, target):
    request = f"GET {target} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n".encode()
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        start = time.perf_counter()
        s.sendall(request)
        data = b""
        while chunk := s.recv(4096):
            data += chunk
        seconds = time.perf_counter() - start
    if not data.startswith(b"HTTP/1.1 404 ") or not data.endswith(b"\r\n\r\nNot Found\n"):
        raise RuntimeError(f"{target}: not the plain 404: {data[:80]!r}")
    return seconds


def main(argv):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("kinds", nargs="*", metavar="nginx|apache", help="the servers to measure (default: both)")
    p.add_argument("--rounds", type=int, default=400)
    args = p.parse_args(argv)
    if unknown := set(args.kinds) - set(KINDS):
        p.error(f"not a server: {' '.join(sorted(unknown))}")
    for kind in args.kinds or KINDS:
        with WebServer(kind) as web:
            lay_out(web.files_dir)
            times = {name: [] for name in CASES}
            for _ in range(args.rounds):
                for name, target in CASES.items():
                    times[name].append(refusal_seconds(web.port, target))
        medians = {name: statistics.median(t) for name, t in times.items()}
        spread = (max(medians.values()) - min(medians.values())) * 1e6
        cells = ", ".join(f"{name} {m * 1e6:.0f} µs" for name, m in medians.items())
        print(f"{kind}: median refusal, {args.rounds} each: {cells}; medians within {spread:.0f} µs", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
