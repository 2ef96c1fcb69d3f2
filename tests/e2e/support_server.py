#!/usr/bin/env python3
"""Local stand-in for the support web site: answers the two installer addresses.

Serves Nomik30_Install.exe and OrvanePro_Install.exe from --dir for the query that the
program sends, 404 for anything else. Used by the demo and the end-to-end tests, so it
can throttle (to watch the gauge), hold an answer back, keep a transfer under way until told to
finish it, fail on purpose and log every connection and request head.
"""
import argparse
import json
import os
import socket
import sys
import threading
import time
import urllib.parse

# (ct_id, pds_id, token option, file name) per installer.
INSTALLERS = (
    ("216", "130", "nomik30_token", "Nomik30_Install.exe"),
    ("215", "131", "orvanepro_token", "OrvanePro_Install.exe"),
)
FIXED_KEYS = (("m_name", "board"), ("sub_name", "download"), ("b_id", "13"))
DEFAULT_TOKENS = {
    "nomik30_token": "3f9a1c7e5b2d4f608a1e9c3b7d5f2a40",
    "orvanepro_token": "8c2e6a4f1d3b5e7092c4a6e8f0b2d4c6",
}
MAX_HEAD = 64 * 1024
PIECE = 4096
GATE_PAUSE = 0.2


def parse_args(argv):
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--port", type=int, default=18080, help="0 picks a free port")
    p.add_argument("--port-file", help="write the port here once listening")
    p.add_argument("--dir", required=True, help="folder with the two setup files")
    p.add_argument("--rate", type=int, default=0, help="bytes per second, 0 = unthrottled")
    p.add_argument("--fail", choices=("404", "truncate", "corrupt"))
    p.add_argument("--hold-head", type=hold, metavar="NAME=SECONDS", action="append", default=[],
                   help="answer the request for that file only after SECONDS, head and body in one write")
    p.add_argument("--gate", metavar="FILE",
                   help="past a quarter of a body, send the rest (at --rate) only once FILE exists")
    p.add_argument("--log", help="append one JSON line per request")
    p.add_argument("--lifetime", type=float, default=600.0, help="seconds until it quits")
    for opt, token in DEFAULT_TOKENS.items():
        p.add_argument("--" + opt.replace("_", "-"), default=token)
    return p.parse_args(argv)


def hold(text):
    """NAME=SECONDS: how long the answer to that file's request waits."""
    name, sep, seconds = text.partition("=")
    try:
        if sep and name and float(seconds) >= 0:
            return name, float(seconds)
    except ValueError:
        pass
    raise argparse.ArgumentTypeError(f"{text!r} is not NAME=SECONDS")


def pick_file(target, args):
    """The file name for a request target, or None. Keys must come in the program's order."""
    path, _, query = target.partition("?")
    if path != "/index.php":
        return None
    pairs = urllib.parse.parse_qsl(query, keep_blank_values=True, strict_parsing=False)
    keys = [k for k, _ in pairs]
    if keys != ["m_name", "sub_name", "b_id", "ct_id", "pds_id", "f"]:
        return None
    values = dict(pairs)
    if any(values[k] != v for k, v in FIXED_KEYS):
        return None
    for ct_id, pds_id, token_opt, name in INSTALLERS:
        if (values["ct_id"], values["pds_id"], values["f"]) == (ct_id, pds_id, getattr(args, token_opt)):
            return name
    return None


def read_head(conn):
    data = b""
    while b"\r\n\r\n" not in data and b"\n\n" not in data:
        if len(data) > MAX_HEAD:
            return None
        chunk = conn.recv(4096)
        if not chunk:
            return None
        data += chunk
    return data


def send_body(conn, body, rate, gate=None):
    """Sends BODY in pieces at RATE bytes/s; returns when the last piece began to go out. Past a
    quarter of it, while GATE does not exist, a byte every GATE_PAUSE instead: the transfer stays
    under way however long a test's checks of it take, and the client never waits long enough to
    call it a stall."""
    last_start = time.time()
    start = 0
    while start < len(body):
        held = gate is not None and start >= len(body) // 4 and not os.path.exists(gate)
        size = 1 if held else PIECE
        if held:
            time.sleep(GATE_PAUSE)
        elif start and rate > 0:
            time.sleep(PIECE / rate)
        last_start = time.time()
        conn.sendall(body[start:start + size])
        start += size
    return last_start


def answer(head, args):
    """Status, file name and body for one request head."""
    parts = head.decode("latin-1").split("\n")[0].rstrip("\r").split(" ")
    target = parts[1] if len(parts) >= 2 else ""
    name = pick_file(target, args) if parts[0] == "GET" else None
    if name is None or args.fail == "404":
        return "404 Not Found", name, b"<html><body>404 Not Found</body></html>"
    with open(os.path.join(args.dir, name), "rb") as f:
        body = f.read()
    if args.fail == "corrupt":
        body = bytes(b ^ 0x5A for b in body)
    return "200 OK", name, body


def send_response(conn, status, body, args, held):
    head = (f"HTTP/1.1 {status}\r\nContent-Type: application/octet-stream\r\n"
            f"Content-Length: {len(body)}\r\nConnection: close\r\n\r\n").encode("ascii")
    if args.fail == "truncate":
        body = body[: len(body) // 2]
    if held:
        # After a hold the whole answer goes out in one piece: a client reads the short body
        # together with the head, so it reports no progress between the hold and the end.
        conn.sendall(head + body)
        return time.time()
    conn.sendall(head)
    return send_body(conn, body, args.rate, args.gate)


class Log:
    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()

    def write(self, **entry):
        if not self.path:
            return
        with self.lock, open(self.path, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry) + "\n")


def serve_one(conn, args, log):
    with conn:
        conn.settimeout(30)
        try:
            head = read_head(conn)
            if head is None:
                return
            status, name, body = answer(head, args)
            # Logged before the body goes out, so a test sees the request while it runs.
            log.write(time=time.time(), head=head.decode("latin-1"), status=status, file=name)
            held = dict(args.hold_head).get(name, 0)
            if held:
                time.sleep(held)
                log.write(time=time.time(), held=name)
            # The client cannot have the whole body before its last piece began to go out;
            # when sendall returns is later and depends on scheduling.
            last_piece = send_response(conn, status, body, args, held > 0)
            log.write(time=last_piece, done=name, status=status)
        except OSError as e:
            log.write(time=time.time(), error=str(e))


def main(argv):
    args = parse_args(argv)
    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", args.port))
    srv.listen(16)
    port = srv.getsockname()[1]
    if args.port_file:
        tmp = args.port_file + ".tmp"
        with open(tmp, "w") as f:
            f.write(f"{port}\n")
        os.replace(tmp, args.port_file)
    print(f"support server on 127.0.0.1:{port}", file=sys.stderr, flush=True)
    log = Log(args.log)
    deadline = time.monotonic() + args.lifetime
    while (left := deadline - time.monotonic()) > 0:
        srv.settimeout(min(left, 1.0))
        try:
            conn, peer = srv.accept()
        except socket.timeout:
            continue
        # Every connection, also one that never sends a head: a test may need to know that none came.
        log.write(time=time.time(), accepted=peer[1])
        threading.Thread(target=serve_one, args=(conn, args, log), daemon=True).start()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
