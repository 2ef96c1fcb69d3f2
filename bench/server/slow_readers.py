#!/usr/bin/env python3
"""Slow readers against the download endpoint of server/, under each shipped web server.

Starts the server as tests/e2e/web_servers.py does (the shipped site, Debian's modules and
php-fpm pool), serves one large file, lets READERS clients read it at RATE each, and beside them
makes a normal download of the same file at full speed. It samples, all along, the space of the
servers' temporary files (what their processes hold open inside the server's folder, deleted or
not, and what lies there) and the number of server processes; at the end it prints one line per
server and whether the goals held: the normal download within GOAL_SECONDS, the temporary files
below GOAL_TEMP_MIB.

  bench/server/slow_readers.py [--readers 4] [--mib 256] [--rate-kb 200] [--settle 3] [nginx] [apache]
"""
import argparse
import os
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
from web_servers import KINDS, WebServer  # noqa: E402

TOKEN = "3f9a1c7e5b2d4f608a1e9c3b7d5f2a40"
TARGET = "/index.php?m_name=board&sub_name=download&b_id=13&ct_id=216&pds_id=130&f=" + TOKEN
HEAD = (f"GET {TARGET} HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/html, */*\r\n"
        "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\nContent-Type: text/html\r\n\r\n").encode()
GOAL_SECONDS = 2.0
GOAL_TEMP_MIB = 64
NORMAL_TIMEOUT = 30.0
MIB = 1 << 20


def write_file(path, mib):
    block = os.urandom(MIB)
    with open(path, "wb") as f:
        for _ in range(mib):
            f.write(block)
    os.chmod(path, 0o644)


class SlowReader(threading.Thread):
    """One client that reads the answer at RATE bytes a second through a small receive buffer,
    as a reader on a slow line does, until told to stop."""

    def __init__(self, port, rate, stop):
        super().__init__(daemon=True)
        self.port, self.rate, self.stop, self.received, self.error = port, rate, stop, 0, None

    def run(self):
        try:
            with socket.socket() as s:
                s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 16384)
                s.connect(("127.0.0.1", self.port))
                s.sendall(HEAD)
                start = time.monotonic()
                tick = 0.05
                while not self.stop.wait(tick):
                    due = int(self.rate * (time.monotonic() - start)) - self.received
                    while due > 0:
                        s.settimeout(tick)
                        try:
                            chunk = s.recv(min(due, 65536))
                        except socket.timeout:
                            break
                        if not chunk:
                            return
                        self.received += len(chunk)
                        due -= len(chunk)
        except OSError as e:
            self.error = e


def normal_download(port, size):
    """Seconds for the whole answer at full speed, or None when it did not come whole in time."""
    start = time.monotonic()
    deadline = start + NORMAL_TIMEOUT
    got = 0
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=NORMAL_TIMEOUT) as s:
            s.sendall(HEAD)
            data = b""
            while b"\r\n\r\n" not in data:
                chunk = s.recv(65536)
                if not chunk:
                    return None
                data += chunk
            head, _, body = data.partition(b"\r\n\r\n")
            if not head.startswith(b"HTTP/1.1 200"):
                return None
            got = len(body)
            while got < size and time.monotonic() < deadline:
                s.settimeout(max(0.01, deadline - time.monotonic()))
                chunk = s.recv(1 << 20)
                if not chunk:
                    break
                got += len(chunk)
    except OSError:
        return None
    return time.monotonic() - start if got == size else None


def server_pids(web):
    """The server's processes: those in the process groups the harness started."""
    groups = {p.pid for p in web.procs}
    pids = []
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                if os.getpgid(int(name)) in groups:
                    pids.append(int(name))
            except ProcessLookupError:
                pass
    return pids


def memory_bytes(web):
    """The server processes' proportional set size, shared pages counted once in all."""
    total = 0
    for pid in server_pids(web):
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                total += next(int(line.split()[1]) for line in f if line.startswith("Pss:")) * 1024
        except (OSError, StopIteration):
            pass
    return total


def temp_bytes(web):
    """Disk space of the temporary files inside the server's folder: the files its processes
    hold open (nginx deletes its buffers' files at once and keeps them open) and those that
    lie there, the setup file, the script, the logs and the sockets left out."""
    seen, total = set(), 0
    keep_out = (web.files_dir + "/", web.www + "/")

    def count(path, st):
        nonlocal total
        if (st.st_dev, st.st_ino) not in seen and os.path.isfile(path):
            seen.add((st.st_dev, st.st_ino))
            total += st.st_blocks * 512

    for pid in server_pids(web):
        fd_dir = f"/proc/{pid}/fd"
        try:
            fds = os.listdir(fd_dir)
        except OSError:
            continue
        for fd in fds:
            try:
                target = os.readlink(f"{fd_dir}/{fd}").removesuffix(" (deleted)")
                if target.startswith(web.tmp + "/") and not target.startswith(keep_out) and not target.endswith(".log"):
                    count(f"{fd_dir}/{fd}", os.stat(f"{fd_dir}/{fd}"))
            except OSError:
                pass
    for root, _, names in os.walk(web.tmp):
        if not (root + "/").startswith(keep_out):
            for name in names:
                path = os.path.join(root, name)
                if not name.endswith(".log"):
                    try:
                        count(path, os.lstat(path))
                    except OSError:
                        pass
    return total


def measure(kind, readers, mib, rate, settle):
    with WebServer(kind) as web:
        write_file(os.path.join(web.files_dir, TOKEN), mib)
        stop = threading.Event()
        peak = {"temp": 0, "procs": 0, "memory": 0}

        def sample():
            while not stop.wait(0.1):
                peak["temp"] = max(peak["temp"], temp_bytes(web))
                peak["procs"] = max(peak["procs"], len(server_pids(web)))
                peak["memory"] = max(peak["memory"], memory_bytes(web))

        sampler = threading.Thread(target=sample, daemon=True)
        sampler.start()
        slow = [SlowReader(web.port, rate, stop) for _ in range(readers)]
        for r in slow:
            r.start()
        time.sleep(settle)
        seconds = normal_download(web.port, mib * MIB)
        stop.set()
        for t in (*slow, sampler):
            t.join()
        errors = [r.error for r in slow if r.error]
    temp_mib = peak["temp"] / MIB
    took = "timed out" if seconds is None else f"{seconds:.2f} s"
    ok = seconds is not None and seconds < GOAL_SECONDS and temp_mib < GOAL_TEMP_MIB
    slowest = min(r.received for r in slow) / 1000 if slow else 0
    print(f"{kind}: {readers} readers of {mib} MiB at {rate // 1000} kB/s: temporary files {temp_mib:.1f} MiB "
          f"at most, normal download {took}, {peak['procs']} server processes and {peak['memory'] / MIB:.0f} MiB "
          f"of their memory at most, "
          f"slowest reader {slowest:.0f} kB{f', reader errors {errors}' if errors else ''} "
          f"(goal: under {GOAL_SECONDS:g} s and {GOAL_TEMP_MIB} MiB): {'ok' if ok else 'MISSED'}", flush=True)
    return ok


def main(argv):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("kinds", nargs="*", metavar="nginx|apache", help="the servers to measure (default: both)")
    p.add_argument("--readers", type=int, default=4)
    p.add_argument("--mib", type=int, default=256, help="the served file's size")
    p.add_argument("--rate-kb", type=int, default=200, help="each slow reader's rate in kB/s")
    p.add_argument("--settle", type=float, default=3.0, help="seconds of the readers alone, before the normal download")
    args = p.parse_args(argv)
    if unknown := set(args.kinds) - set(KINDS):
        p.error(f"not a server: {' '.join(sorted(unknown))}")
    results = [measure(kind, args.readers, args.mib, args.rate_kb * 1000, args.settle) for kind in args.kinds or KINDS]
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
