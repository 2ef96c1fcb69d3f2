#!/usr/bin/env python3
"""The download endpoint of server/ under both real web servers, natively: the two addresses
the program requests get the file named by their token, byte for byte with its length, sent by
the web server itself; every other request (path, query, token, method, a way out of the folder,
a name that is not a regular file, and what the server refuses on its own) gets the same plain
404, which names no version."""
import os
import socket
import threading
import time
import unittest

from web_servers import WebServer

NOMIK_TOKEN = "3f9a1c7e5b2d4f608a1e9c3b7d5f2a40"
ORVANE_TOKEN = "8c2e6a4f1d3b5e7092c4a6e8f0b2d4c6"
# A token with no file, and names near a token that do have files.
UNKNOWN_TOKEN = "0123456789abcdef0123456789abcdef"
UPPER_TOKEN = NOMIK_TOKEN.upper()
# Tokens whose names are not a regular file the server may read: a folder, a FIFO (whose open
# would wait for a writer), a file the server's user cannot read, and symbolic links to a file
# outside the folder, to a system file, to a served file and to nothing.
FOLDER_TOKEN = "fedcba9876543210fedcba9876543210"
FIFO_TOKEN = "f1f0f1f0f1f0f1f0f1f0f1f0f1f0f1f0"
UNREADABLE_TOKEN = "00000000000000000000000000000400"
LINKS = {"11111111111111111111111111111111": os.path.join("..", "outside"),
         "22222222222222222222222222222222": "/etc/passwd",
         "33333333333333333333333333333333": NOMIK_TOKEN,
         "44444444444444444444444444444444": "/nonexistent"}
NOT_A_FILE = (FOLDER_TOKEN, FIFO_TOKEN, UNREADABLE_TOKEN, *LINKS)
# A file small enough to be answered in one piece, for a Range; a file replaced while it is served.
SMALL_TOKEN = "5a115a115a115a115a115a115a115a11"
REPLACED_TOKEN = "5eb1ace05eb1ace05eb1ace05eb1ace0"
NOMIK_PREFIX = "/index.php?m_name=board&sub_name=download&b_id=13&ct_id=216&pds_id=130&f="
ORVANE_PREFIX = "/index.php?m_name=board&sub_name=download&b_id=13&ct_id=215&pds_id=131&f="
NOMIK = NOMIK_PREFIX + NOMIK_TOKEN
QUERY = NOMIK[len("/index.php"):]
ORVANE = ORVANE_PREFIX + ORVANE_TOKEN
NOT_FOUND = b"Not Found\n"
PROGRAM_HEADERS = ("Host: 127.0.0.1\r\nAccept: text/html, */*\r\n"
                   "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\nContent-Type: text/html\r\n")

# method, request target: answered with the plain 404.
REFUSED = (
    # another path, or the right one written another way
    ("GET", "/"),
    ("GET", "/index.php"),
    ("GET", "/Index.php" + QUERY),
    ("GET", "/download.php" + QUERY),
    ("GET", "/index.php/x" + QUERY),
    ("GET", "//index.php" + QUERY),
    ("GET", "/./index.php" + QUERY),
    ("GET", "/%69ndex.php" + QUERY),
    ("GET", "/x/../index.php" + QUERY),
    ("GET", "/../index.php" + QUERY),
    ("GET", "/x%2F..%2Findex.php" + QUERY),
    ("GET", "/index.php%00" + QUERY),
    ("GET", "/" + NOMIK_TOKEN),
    # what a Debian server answers on its own elsewhere
    ("GET", "/server-status"),
    ("GET", "/icons/"),
    ("GET", "/icons/debian-logo.png"),
    ("GET", "/cgi-bin/"),
    ("GET", "/.htaccess"),
    ("GET", "/index.html"),
    ("GET", "/index.phps"),
    # another query
    ("GET", "/index.php?m_name=board&sub_name=download&b_id=13&pds_id=130&ct_id=216&f=" + NOMIK_TOKEN),
    ("GET", "/index.php?m_name=board&sub_name=download&b_id=13&ct_id=216&pds_id=131&f=" + NOMIK_TOKEN),
    ("GET", "/index.php?m_name=board&sub_name=download&b_id=14&ct_id=216&pds_id=130&f=" + NOMIK_TOKEN),
    ("GET", "/index.php?m_name=Board&sub_name=download&b_id=13&ct_id=216&pds_id=130&f=" + NOMIK_TOKEN),
    ("GET", "/index.php?%6d_name=board&sub_name=download&b_id=13&ct_id=216&pds_id=130&f=" + NOMIK_TOKEN),
    ("GET", "/index.php?sub_name=download&b_id=13&ct_id=216&pds_id=130&f=" + NOMIK_TOKEN),
    ("GET", NOMIK + "&x=1"),
    ("GET", NOMIK + "&"),
    ("GET", NOMIK + "&f=" + ORVANE_TOKEN),
    ("GET", "/index.php?f=" + NOMIK_TOKEN),
    ("GET", NOMIK_PREFIX),
    # a token that names no file, or is not a token
    ("GET", NOMIK_PREFIX + UNKNOWN_TOKEN),
    ("GET", NOMIK_PREFIX + UPPER_TOKEN),
    ("GET", NOMIK_PREFIX + NOMIK_TOKEN[:-1]),
    ("GET", NOMIK_PREFIX + NOMIK_TOKEN + "0"),
    ("GET", NOMIK_PREFIX + NOMIK_TOKEN + "%0A"),
    ("GET", NOMIK_PREFIX + NOMIK_TOKEN + "%00"),
    ("GET", NOMIK_PREFIX + NOMIK_TOKEN + ".exe"),
    ("GET", NOMIK_PREFIX + NOMIK_TOKEN + "/"),
    ("GET", NOMIK_PREFIX + "%33" + NOMIK_TOKEN[1:]),
    # a way out of the folder
    ("GET", NOMIK_PREFIX + "../outside"),
    ("GET", NOMIK_PREFIX + "..%2Foutside"),
    ("GET", NOMIK_PREFIX + "%2E%2E%2Foutside"),
    ("GET", NOMIK_PREFIX + "/etc/passwd"),
    ("GET", NOMIK_PREFIX + "../../../../../../etc/passwd"),
    ("GET", "/../../../../etc/passwd"),
    ("GET", "/index.php/../../outside"),
    # another method on a good address
    ("POST", NOMIK),
    ("PUT", ORVANE),
    ("DELETE", NOMIK),
    ("OPTIONS", NOMIK),
    ("PATCH", NOMIK),
    ("TRACE", NOMIK),
    ("PROPFIND", ORVANE),
)


# name, raw request: what the server refuses on its own, before or instead of the script. Where
# both servers refuse it, it asks for a download the script would answer.
SERVER_REFUSED = (
    ("HTTP/1.1 without Host", f"GET {NOMIK} HTTP/1.1\r\n\r\n"),
    ("two Host lines", f"GET {NOMIK} HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: other\r\n\r\n"),
    ("a Host that is no host", f"GET {NOMIK} HTTP/1.1\r\nHost: a/b\r\n\r\n"),
    ("a request line that is not HTTP", "GARBAGE\r\n\r\n"),
    ("a header line without a colon", f"GET {NOMIK} HTTP/1.1\r\nHost: 127.0.0.1\r\nNo colon\r\n\r\n"),
    ("a control byte in the target", f"GET {NOMIK}\x01 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"),
    ("a bad escape in the path", "GET /%zz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"),
    ("a method in lower case", f"get {NOMIK} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"),
    ("CONNECT", "CONNECT 127.0.0.1:80 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"),
    ("an address past the server's limit", f"GET {NOMIK}&{'a' * 20000} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"),
    ("a header past the server's limit", f"GET {NOMIK} HTTP/1.1\r\nHost: 127.0.0.1\r\nX-A: {'a' * 20000}\r\n\r\n"),
    ("a body past the server's limit",
     f"POST {NOMIK} HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2000000000\r\n\r\n"),
    ("a length that is no number", f"POST {NOMIK} HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: abc\r\n\r\n"),
    ("a length beside chunked", f"POST {NOMIK} HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 3\r\n"
                                "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n"),
    ("an unknown transfer coding", f"POST {NOMIK} HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: gzip\r\n\r\n"),
    ("an unknown HTTP version", "GET / HTTP/2.0\r\nHost: 127.0.0.1\r\n\r\n"),
    ("an unknown expectation", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nExpect: something\r\n\r\n"),
    ("the files' own location", f"GET /setupdownload-files/{NOMIK_TOKEN} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"),
)
# Apache answers `OPTIONS *`, a question about the server rather than a path, in its core before
# anything a site configures sees the request: an empty 200, still without a version.
APACHE_OPTIONS_ASTERISK = ("HTTP/1.1 200 OK", {"server": "Apache", "content-length": "0"}, b"")
# A request head that stops half way: Apache answers it after Debian's 20 s (mod_reqtimeout's
# header=20-40: the head's few bytes earn no more), beside the other cases, and is given 10 s more
# on a loaded machine; no answer by then fails the row with its reason, well before the test's
# CTest timeout. nginx closes the connection after 60 s without an answer.
STALLED_HEAD = f"GET {NOMIK} HTTP/1.1\r\nHost: 127.0.0.1\r\n"
STALL_ANSWERED = ("apache",)
STALL_SECONDS = 30
# The name of each server's product in its Server header, and nothing more.
PRODUCT = {"nginx": "nginx", "apache": "Apache"}
# Header fields that belong to the connection or the moment, not to the answer.
TRANSIENT = ("date", "connection", "keep-alive")
TIMEOUT = 10


def plain_404(kind, method="GET"):
    """The plain 404 as KIND frames it: status line, every header field but the transient ones,
    and the body (none to HEAD)."""
    return ("HTTP/1.1 404 Not Found",
            {"server": PRODUCT[kind], "content-type": "text/plain; charset=us-ascii",
             "content-length": str(len(NOT_FOUND))},
            b"" if method == "HEAD" else NOT_FOUND)


def ask(port, raw, head_only=False, timeout=TIMEOUT):
    """Status line, header fields (lower-case names, the transient ones left out) and body of the
    answer to RAW, sent as it is; the body is read as far as Content-Length says."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(raw.encode("latin-1"))
        data = b""
        while b"\r\n\r\n" not in data and (chunk := s.recv(65536)):
            data += chunk
        head, _, body = data.partition(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        fields = {name.strip().lower(): value.strip()
                  for name, _, value in (line.partition(":") for line in lines[1:])}
        length = 0 if head_only else int(fields.get("content-length", "0"))
        while len(body) < length and (chunk := s.recv(65536)):
            body += chunk
    return lines[0], {k: v for k, v in fields.items() if k not in TRANSIENT}, body


def exchange(port, method, target, headers="Host: 127.0.0.1\r\n"):
    return ask(port, f"{method} {target} HTTP/1.1\r\n{headers}\r\n", head_only=method == "HEAD")


class Stalled(threading.Thread):
    """The answer to a request head that stops half way, read beside the other cases."""

    def __init__(self, port):
        super().__init__(daemon=True)
        self.port, self.answer = port, None

    def run(self):
        try:
            self.answer = ask(self.port, STALLED_HEAD, timeout=STALL_SECONDS)
        except TimeoutError:
            self.answer = f"no answer within {STALL_SECONDS} s"


class Endpoint:
    """One server with both files in its folder and the traps beside them."""

    def __init__(self, kind):
        self.web = WebServer(kind)
        self.files = {NOMIK_TOKEN: os.urandom(300_000), ORVANE_TOKEN: os.urandom(200_001),
                      SMALL_TOKEN: os.urandom(100)}

    def path(self, name):
        return os.path.join(self.web.files_dir, name)

    def __enter__(self):
        self.web.start()
        traps = {UPPER_TOKEN: b"upper", NOMIK_TOKEN + ".exe": b"suffix", os.path.join("..", "outside"): b"outside",
                 UNREADABLE_TOKEN: b"unreadable"}
        for name, data in {**self.files, **traps}.items():
            with open(self.path(name), "wb") as f:
                f.write(data)
        os.chmod(self.path(UNREADABLE_TOKEN), 0)
        os.mkdir(self.path(FOLDER_TOKEN))
        os.mkfifo(self.path(FIFO_TOKEN), 0o666)
        for token, target in LINKS.items():
            os.symlink(target, self.path(token))
        return self

    def __exit__(self, *exc):
        self.web.stop()


class EndpointTest(unittest.TestCase):
    def check_download(self, kind, port, target, want):
        for method in ("GET", "HEAD"):
            with self.subTest(kind=kind, method=method, target=target):
                status, headers, body = exchange(port, method, target)
                self.assertEqual(status, "HTTP/1.1 200 OK")
                self.assertEqual(headers.get("content-length"), str(len(want)))
                self.assertEqual(headers.get("content-type"), "application/octet-stream")
                self.assertEqual(headers.get("server"), PRODUCT[kind])
                for field in ("transfer-encoding", "location", "content-range", "x-accel-redirect", "x-sendfile"):
                    self.assertNotIn(field, headers)
                self.assertEqual(body, want if method == "GET" else b"")

    def check_kind(self, kind):
        with Endpoint(kind) as endpoint:
            port = endpoint.web.port
            stalled = Stalled(port)
            if kind in STALL_ANSWERED:
                stalled.start()
            for target, token in ((NOMIK, NOMIK_TOKEN), (ORVANE, ORVANE_TOKEN)):
                self.check_download(kind, port, target, endpoint.files[token])
            for method, target in REFUSED + tuple(("GET", ORVANE_PREFIX + token) for token in NOT_A_FILE):
                for asked in (method, "HEAD") if method == "GET" else (method,):
                    with self.subTest(kind=kind, method=asked, target=target):
                        start = time.monotonic()
                        self.assertEqual(exchange(port, asked, target), plain_404(kind, asked))
                        self.assertLess(time.monotonic() - start, TIMEOUT / 2)
            for name, raw in SERVER_REFUSED:
                with self.subTest(kind=kind, case=name):
                    self.assertEqual(ask(port, raw), plain_404(kind))
            with self.subTest(kind=kind, case="OPTIONS *"):
                want = APACHE_OPTIONS_ASTERISK if kind == "apache" else plain_404(kind)
                self.assertEqual(ask(port, "OPTIONS * HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"), want)
            for token in (NOMIK_TOKEN, SMALL_TOKEN):
                with self.subTest(kind=kind, case="Range is ignored", token=token):
                    status, headers, body = exchange(port, "GET", NOMIK_PREFIX + token,
                                                     "Host: 127.0.0.1\r\nRange: bytes=0-9\r\n")
                    self.assertEqual((status, body), ("HTTP/1.1 200 OK", endpoint.files[token]))
                    self.assertNotIn("content-range", headers)
            with self.subTest(kind=kind, case="the program's request head, byte for byte"):
                status, _, body = exchange(port, "GET", ORVANE, PROGRAM_HEADERS)
                self.assertEqual((status, body), ("HTTP/1.1 200 OK", endpoint.files[ORVANE_TOKEN]))
            with self.subTest(kind=kind, case="a file replaced by rename while it is served"):
                self.check_replaced_while_served(endpoint)
            if kind in STALL_ANSWERED:
                with self.subTest(kind=kind, case="a request head that stalls"):
                    stalled.join(STALL_SECONDS)
                    self.assertEqual(stalled.answer, plain_404(kind))

    def check_replaced_while_served(self, endpoint):
        """A reader that has begun gets the file it began with, whole, when the file is replaced
        as the README publishes one (a copy under another name, renamed over it)."""
        old, new = os.urandom(16 << 20), os.urandom(1 << 20)
        endpoint.web.publish(REPLACED_TOKEN, old)
        with socket.socket() as s:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 16384)
            s.settimeout(TIMEOUT)
            s.connect(("127.0.0.1", endpoint.web.port))
            s.sendall(f"GET {NOMIK_PREFIX}{REPLACED_TOKEN} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n".encode())
            data = b""
            while len(data) < 65536 and (chunk := s.recv(65536)):
                data += chunk
            endpoint.web.publish(REPLACED_TOKEN, new)
            head, _, body = data.partition(b"\r\n\r\n")
            self.assertIn(f"\r\nContent-Length: {len(old)}\r\n".encode(), head + b"\r\n")
            while len(body) < len(old) and (chunk := s.recv(1 << 20)):
                body += chunk
        self.assertTrue(body == old, "the body is not the file as it was when the download began")

    def test_nginx_with_php_fpm(self):
        self.check_kind("nginx")

    def test_apache_with_mod_php(self):
        self.check_kind("apache")


if __name__ == "__main__":
    unittest.main()
