#!/usr/bin/env python3
"""The time-stamping service of a test PKI made by scripts/make-test-pki.sh: a small HTTP front
end on 127.0.0.1 that answers each RFC 3161 query (a POST of application/timestamp-query) with
`openssl ts -reply` under DIR/tsa.cnf.

  test-tsa.py serve DIR PORT        in the background; prints the address once it answers
  test-tsa.py foreground DIR PORT   the same, until SIGTERM or SIGINT (for the tests)
  test-tsa.py stop DIR              stops the one that serve started

PORT 0 takes a free one. While it runs, DIR/tsa.url holds its address (and, in the background,
DIR/tsa.pid its process); both go when it stops. Exit status 0 when done, 2 with one line for any
problem. Standard library only."""
import http.server
import os
import signal
import subprocess
import sys
import tempfile
import threading
import time

ME = "test-tsa.py"
MAX_QUERY = 64 * 1024  # an RFC 3161 query is a few hundred bytes
START_SECONDS = 10


class Problem(Exception):
    pass


class Handler(http.server.BaseHTTPRequestHandler):
    server_version = "test-tsa"

    def do_POST(self):
        length = self.headers.get("Content-Length", "")
        if not length.isdigit() or not 0 < int(length) <= MAX_QUERY:
            self.send_error(400, "a time-stamp query with its Content-Length")
            return
        reply = self.server.reply(self.rfile.read(int(length)))
        if reply is None:
            self.send_error(400, "not a time-stamp query openssl ts takes")
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, *_):
        pass


class Service(http.server.ThreadingHTTPServer):
    def __init__(self, folder, port):
        self.config = os.path.join(folder, "tsa.cnf")
        if not os.path.isfile(self.config):
            raise Problem(f"{folder}: holds no tsa.cnf; make it with scripts/make-test-pki.sh {folder}")
        self.lock = threading.Lock()  # openssl ts counts the serial in a file of its own
        try:
            super().__init__(("127.0.0.1", port), Handler)
        except OSError as e:
            raise Problem(f"127.0.0.1:{port}: cannot listen there: {e.strerror}")
        self.url = f"http://127.0.0.1:{self.server_address[1]}/"

    def reply(self, query):
        with tempfile.TemporaryDirectory() as work, self.lock:
            query_file, reply_file = os.path.join(work, "query.tsq"), os.path.join(work, "reply.tsr")
            with open(query_file, "wb") as f:
                f.write(query)
            done = subprocess.run(["openssl", "ts", "-reply", "-config", self.config, "-queryfile", query_file,
                                   "-out", reply_file], capture_output=True)
            if done.returncode != 0:
                return None
            with open(reply_file, "rb") as f:
                return f.read()


def write_atomically(path, text):
    with open(path + ".tmp", "w") as f:
        f.write(text)
    os.replace(path + ".tmp", path)


def remove(*paths):
    for path in paths:
        try:
            os.unlink(path)
        except FileNotFoundError:
            pass


def run(folder, service, pid_file=None):
    """Serves until SIGTERM or SIGINT, with DIR/tsa.url (and the pid file) there meanwhile."""
    url_file = os.path.join(folder, "tsa.url")
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, lambda *_: threading.Thread(target=service.shutdown).start())
    try:
        if pid_file:
            write_atomically(pid_file, f"{os.getpid()}\n")
        write_atomically(url_file, service.url + "\n")
        service.serve_forever()
    finally:
        remove(url_file, *([pid_file] if pid_file else []))
        service.server_close()


def serve(folder, port, background):
    folder = os.path.abspath(folder)
    pid_file = os.path.join(folder, "tsa.pid")
    if background and running(pid_file):
        raise Problem(f"{folder}: its service runs already (tsa.pid); stop it with --stop {folder}")
    service = Service(folder, port)
    if not background:
        print(service.url, flush=True)
        run(folder, service)
        return 0
    if os.fork():
        # The parent returns once the child has written the address, so the next command can use it.
        deadline = time.monotonic() + START_SECONDS
        while not os.path.exists(os.path.join(folder, "tsa.url")):
            if time.monotonic() > deadline:
                raise Problem("the service did not start")
            time.sleep(0.02)
        print(service.url)
        return 0
    os.setsid()
    log = os.open(os.path.join(folder, "tsa.log"), os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o600)
    null = os.open(os.devnull, os.O_RDONLY)
    for fd, to in ((0, null), (1, log), (2, log)):
        os.dup2(to, fd)
    run(folder, service, pid_file)
    os._exit(0)


def running(pid_file):
    """The pid of the service that pid_file names while it runs, else None (a stale file goes)."""
    try:
        with open(pid_file) as f:
            pid = int(f.read())
        os.kill(pid, 0)
        return pid
    except (OSError, ValueError):
        remove(pid_file, os.path.join(os.path.dirname(pid_file), "tsa.url"))
        return None


def stop(folder):
    pid_file = os.path.join(folder, "tsa.pid")
    pid = running(pid_file)
    if pid is None:
        raise Problem(f"{folder}: no service of --serve runs there")
    os.kill(pid, signal.SIGTERM)
    deadline = time.monotonic() + START_SECONDS
    while os.path.exists(pid_file):
        if time.monotonic() > deadline:
            raise Problem(f"process {pid} did not stop")
        time.sleep(0.02)
    return 0


def main(argv):
    try:
        if len(argv) == 3 and argv[0] in ("serve", "foreground") and argv[2].isdigit() and int(argv[2]) < 65536:
            return serve(argv[1], int(argv[2]), argv[0] == "serve")
        if len(argv) == 2 and argv[0] == "stop":
            return stop(argv[1])
        raise Problem("usage: test-tsa.py serve|foreground DIR PORT | test-tsa.py stop DIR")
    except Problem as problem:
        print(f"{ME}: {problem}", file=sys.stderr)
        return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
