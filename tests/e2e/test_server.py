#!/usr/bin/env python3
"""The download endpoint of server/ under both real web servers, natively: the two addresses
the program requests get the file named by their token, byte for byte with its length, and
every other request (path, query, token, method, a way out of the folder) the same plain 404."""
import os
import socket
import unittest

from web_servers import WebServer

NOMIK_TOKEN = "3f9a1c7e5b2d4f608a1e9c3b7d5f2a40"
ORVANE_TOKEN = "8c2e6a4f1d3b5e7092c4a6e8f0b2d4c6"
# A token with no file, a valid one naming a folder, and names near a token that do have files.
UNKNOWN_TOKEN = "0123456789abcdef0123456789abcdef"
FOLDER_TOKEN = "fedcba9876543210fedcba9876543210"
UPPER_TOKEN = NOMIK_TOKEN.upper()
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
    ("GET", NOMIK_PREFIX + FOLDER_TOKEN),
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


def exchange(port, method, target, headers="Host: 127.0.0.1\r\n"):
    """Status, headers (lower-case names) and body of one request, the target sent as it is;
    the body is read as far as Content-Length says."""
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        s.sendall(f"{method} {target} HTTP/1.1\r\n{headers}\r\n".encode("latin-1"))
        data = b""
        while b"\r\n\r\n" not in data and (chunk := s.recv(65536)):
            data += chunk
        head, _, body = data.partition(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        fields = {name.strip().lower(): value.strip()
                  for name, _, value in (line.partition(":") for line in lines[1:])}
        length = 0 if method == "HEAD" else int(fields.get("content-length", "0"))
        while len(body) < length and (chunk := s.recv(65536)):
            body += chunk
    return int(lines[0].split()[1]), fields, body


class Endpoint:
    """One server with both files in its folder and the traps beside them."""

    def __init__(self, kind):
        self.web = WebServer(kind)
        self.files = {NOMIK_TOKEN: os.urandom(300_000), ORVANE_TOKEN: os.urandom(200_001)}

    def __enter__(self):
        self.web.start()
        traps = {UPPER_TOKEN: b"upper", NOMIK_TOKEN + ".exe": b"suffix", os.path.join("..", "outside"): b"outside"}
        for name, data in {**self.files, **traps}.items():
            with open(os.path.join(self.web.files_dir, name), "wb") as f:
                f.write(data)
        os.mkdir(os.path.join(self.web.files_dir, FOLDER_TOKEN))
        return self

    def __exit__(self, *exc):
        self.web.stop()


class EndpointTest(unittest.TestCase):
    def check_kind(self, kind):
        with Endpoint(kind) as endpoint:
            port = endpoint.web.port
            for target, token in ((NOMIK, NOMIK_TOKEN), (ORVANE, ORVANE_TOKEN)):
                want = endpoint.files[token]
                for method in ("GET", "HEAD"):
                    with self.subTest(kind=kind, method=method, target=target):
                        status, headers, body = exchange(port, method, target)
                        self.assertEqual(status, 200)
                        self.assertEqual(headers.get("content-length"), str(len(want)))
                        self.assertNotIn("transfer-encoding", headers)
                        self.assertNotIn("location", headers)
                        self.assertEqual(headers.get("content-type"), "application/octet-stream")
                        self.assertEqual(body, want if method == "GET" else b"")
            for method, target in REFUSED:
                with self.subTest(kind=kind, method=method, target=target):
                    status, headers, body = exchange(port, method, target)
                    self.assertEqual((status, body), (404, NOT_FOUND))
                    self.assertEqual(headers.get("content-type"), "text/plain; charset=us-ascii")
                    self.assertEqual(headers.get("content-length"), str(len(NOT_FOUND)))
                    self.assertNotIn("location", headers)
            with self.subTest(kind=kind, case="HEAD of a refused address"):
                status, headers, body = exchange(port, "HEAD", NOMIK_PREFIX + UNKNOWN_TOKEN)
                self.assertEqual((status, body), (404, b""))
            with self.subTest(kind=kind, case="the program's request head, byte for byte"):
                status, _, body = exchange(port, "GET", ORVANE, PROGRAM_HEADERS)
                self.assertEqual((status, body), (200, endpoint.files[ORVANE_TOKEN]))

    def test_nginx_with_php_fpm(self):
        self.check_kind("nginx")

    def test_apache_with_mod_php(self):
        self.check_kind("apache")


if __name__ == "__main__":
    unittest.main()
