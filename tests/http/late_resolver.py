#!/usr/bin/env python3
"""Runs a command with a resolver that answers late, so a test can time the client's lookup.

  late_resolver.py COMMAND...

The command runs in a network and mount namespace of its own: only a loopback interface, and a
private /etc/resolv.conf naming a DNS server of ours on 127.0.0.1:53, so the system's own
resolver (glibc's, which Wine's Winsock uses too) asks it and nothing leaves the namespace. The
server answers A queries for "late-<ms>.sd.test" with 127.0.0.1 after <ms> milliseconds, and
never answers for "silent.sd.test"; other names and types get an empty answer at once (AAAA
after the same delay). Beside it a listener on 127.0.0.1 whose accept queue is full, so that a
connect to it stalls (the kernel drops the SYN). The command sees SD_LATE_RESOLVER=1 and that
listener's port as SD_FULL_BACKLOG_PORT. Exit status: the command's, or 77 (skipped) where
namespaces cannot be made.
"""
import os
import re
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

SKIPPED = 77
RESOLV_CONF = "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n"


def question(query):
    """(name, type, end of the question) of a DNS query."""
    labels, at = [], 12
    while query[at]:
        labels.append(query[at + 1:at + 1 + query[at]].decode("ascii", "replace"))
        at += 1 + query[at]
    qtype = struct.unpack_from(">H", query, at + 1)[0]
    return ".".join(labels).lower(), qtype, at + 5


def answer(query, with_address):
    name, qtype, end = question(query)
    flags = 0x8180  # response, recursion desired and available, no error
    head = query[:2] + struct.pack(">HHHHH", flags, 1, 1 if with_address else 0, 0, 0)
    record = b"\xc0\x0c" + struct.pack(">HHIH", 1, 1, 60, 4) + socket.inet_aton("127.0.0.1") if with_address else b""
    return head + query[12:end] + record


def serve(sock):
    while True:
        query, peer = sock.recvfrom(512)
        try:
            name, qtype, _ = question(query)
        except (IndexError, struct.error):
            continue
        late = re.fullmatch(r"late-(\d+)\.sd\.test", name)
        if name == "silent.sd.test":
            continue
        delay = int(late.group(1)) / 1000 if late else 0
        reply = answer(query, bool(late) and qtype == 1)
        threading.Timer(delay, sock.sendto, (reply, peer)).start()


def inside(command):
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    with tempfile.NamedTemporaryFile("w", suffix=".resolv.conf", delete=False) as f:
        f.write(RESOLV_CONF)
    subprocess.run(["mount", "--bind", f.name, "/etc/resolv.conf"], check=True)
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", 53))
    threading.Thread(target=serve, args=(sock,), daemon=True).start()
    full = socket.socket()
    full.bind(("127.0.0.1", 0))
    full.listen(0)
    filler = socket.create_connection(full.getsockname())  # the one place the queue has
    env = dict(os.environ, SD_LATE_RESOLVER="1", SD_FULL_BACKLOG_PORT=str(full.getsockname()[1]))
    result = subprocess.run(command, env=env).returncode
    filler.close()
    full.close()
    os.unlink(f.name)
    return result


def main(argv):
    if len(argv) >= 2 and argv[0] == "--inside":
        return inside(argv[1:])
    if not argv:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        probe = subprocess.run(["unshare", "-mn", "true"], capture_output=True)
    except OSError:
        probe = None
    if probe is None or probe.returncode != 0:
        print("late_resolver.py: cannot make network and mount namespaces here; skipped", file=sys.stderr)
        return SKIPPED
    return subprocess.run(["unshare", "-mn", sys.executable, os.path.abspath(__file__), "--inside", *argv]).returncode


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
