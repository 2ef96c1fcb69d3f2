#!/usr/bin/env python3
"""scripts/check-server.sh against a release's folder: under both reference web servers (the
shipped sites, web_servers.py) it passes when they serve the release's files and names the one
that differs otherwise; against a server of this test's own it sends the program's very request
heads and holds answers to the program's rules. Natively, on 127.0.0.1."""
import hashlib
import os
import socket
import subprocess
import sys
import tempfile
import threading
import unittest

from test_stamp import make_pe
from web_servers import WebServer

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
CHECK = os.path.join(ROOT, "scripts", "check-server.sh")
MAKE_INI = os.path.join(ROOT, "tools", "make_ini.py")
STAMP = os.path.join(ROOT, "tools", "stamp.py")
NOMIK_TOKEN, ORVANE_TOKEN = "3f9a1c7e5b2d4f608a1e9c3b7d5f2a40", "8c2e6a4f1d3b5e7092c4a6e8f0b2d4c6"
NOMIK = "/index.php?m_name=board&sub_name=download&b_id=13&ct_id=216&pds_id=130&f="
ORVANE = "/index.php?m_name=board&sub_name=download&b_id=13&ct_id=215&pds_id=131&f="
# What the program sends besides the request line and Host (tests/e2e/e2e.sh checks its own).
PROGRAM_HEADERS = ("Accept: text/html, */*\r\nUser-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
                   "Content-Type: text/html\r\n\r\n")


def check(*args):
    return subprocess.run(["bash", CHECK, *args], capture_output=True, text=True, timeout=120)


class ReleaseFolder:
    """A release's folder as release.sh leaves it (settings.ini, a stamped exe) for two setup
    files, Windows programs of a few hundred KiB."""

    def __init__(self, host):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = os.path.join(self.tmp.name, "release")
        self.setups = {}
        for token, tail in ((NOMIK_TOKEN, b"nomik"), (ORVANE_TOKEN, b"orvane")):
            self.setups[token] = self.write(f"{tail.decode()}.exe", make_pe() + os.urandom(300_000) + tail)
        self.stamp(host)

    def write(self, name, data):
        path = os.path.join(self.tmp.name, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def stamp(self, host, tokens=(NOMIK_TOKEN, ORVANE_TOKEN), into="SetupDownload.exe"):
        nomik, orvane = self.setups.values()
        settings = os.path.join(self.dir, "settings.ini")
        for command in ([sys.executable, MAKE_INI, "--host", host, "--nomik30", nomik, "--nomik30-token", tokens[0],
                         "--orvanepro", orvane, "--orvanepro-token", tokens[1], "-o", settings],
                        [sys.executable, STAMP, self.write("unstamped.exe", make_pe()), settings,
                         os.path.join(self.dir, into)]):
            subprocess.run(command, check=True, capture_output=True)

    def close(self):
        self.tmp.cleanup()


class AgainstTheReferenceServers(unittest.TestCase):
    def setUp(self):
        self.release = ReleaseFolder("download.orvane.example")
        self.addCleanup(self.release.close)

    def test_the_right_files_pass_and_one_that_differs_fails(self):
        nomik, orvane = self.release.setups[NOMIK_TOKEN], self.release.setups[ORVANE_TOKEN]
        with open(orvane, "rb") as f:
            other = f.read()[:-1] + b"!"
        # name, (token, path or bytes) served, exit status, the product each DIFFERS line names
        cases = [
            ("the release's files", {NOMIK_TOKEN: nomik, ORVANE_TOKEN: orvane}, 0, []),
            ("one republished with other bytes", {NOMIK_TOKEN: nomik, ORVANE_TOKEN: other}, 1, ["OrvanePro"]),
            ("each under the other's token", {NOMIK_TOKEN: orvane, ORVANE_TOKEN: nomik}, 1, ["Nomik30", "OrvanePro"]),
            ("one not published", {ORVANE_TOKEN: orvane}, 1, ["Nomik30"]),
        ]
        for kind in ("nginx", "apache"):
            with WebServer(kind) as web:
                for name, served, status, differing in cases:
                    with self.subTest(kind=kind, case=name):
                        for token in os.listdir(web.files_dir):
                            os.unlink(os.path.join(web.files_dir, token))
                        for token, what in served.items():
                            if isinstance(what, bytes):
                                web.publish(token, what)
                            else:
                                web.serve(token, what)
                        result = check(self.release.dir, f"127.0.0.1:{web.port}")
                        self.assertEqual(result.returncode, status, result.stdout + result.stderr)
                        lines = result.stdout.splitlines()
                        self.assertEqual(len(lines), 4, result.stdout)
                        self.assertEqual([line.split()[1] for line in lines if line.startswith("DIFFERS")],
                                         differing, result.stdout)
                        self.assertTrue(lines[-1].startswith("ok      a token of no file, "), lines[-1])
                        if "not published" in name:
                            self.assertIn("status 404, not 2xx", lines[1])

    def test_an_exe_stamped_otherwise_differs(self):
        self.release.stamp("download.orvane.example", tokens=(ORVANE_TOKEN, NOMIK_TOKEN), into="other.exe")
        os.replace(os.path.join(self.release.dir, "other.exe"), os.path.join(self.release.dir, "SetupDownload.exe"))
        self.release.stamp("download.orvane.example", into="ignored.exe")  # the record: the tokens as published
        with WebServer("nginx") as web:
            web.serve(NOMIK_TOKEN, self.release.setups[NOMIK_TOKEN])
            web.serve(ORVANE_TOKEN, self.release.setups[ORVANE_TOKEN])
            result = check(self.release.dir, f"127.0.0.1:{web.port}")
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertEqual([line.split(":")[0] for line in result.stdout.splitlines() if line.startswith("DIFFERS")],
                         ["DIFFERS SetupDownload.exe", "DIFFERS SetupDownload.exe"], result.stdout)
        self.assertIn(f"[Nomik30] Token is {ORVANE_TOKEN}, ", result.stdout)


class Recorder:
    """A server on 127.0.0.1 that keeps each request head and answers it with the next of
    ANSWERS (bytes, or a function of the head giving them), then closes."""

    def __init__(self, answers):
        self.answers, self.heads = list(answers), []
        self.socket = socket.create_server(("127.0.0.1", 0))
        self.port = self.socket.getsockname()[1]
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        for answer in self.answers:
            connection, _ = self.socket.accept()
            with connection:
                head = b""
                while b"\r\n\r\n" not in head and (piece := connection.recv(4096)):
                    head += piece
                self.heads.append(head.decode("latin-1"))
                try:
                    connection.sendall(answer(head) if callable(answer) else answer)
                except OSError:  # the client stops reading once it has seen enough
                    pass

    def close(self):
        self.socket.close()


def file_answer(data, head="HTTP/1.1 200 OK\r\nContent-Length: {length}\r\n"):
    return (head.format(length=len(data)) + "\r\n").encode() + data


def chunked(data):
    return (b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + b"%x\r\n" % len(data) + data
            + b"\r\n0\r\n\r\n")


NOT_FOUND = b"HTTP/1.1 404 Not Found\r\nContent-Length: 10\r\n\r\nNot Found\n"


class AgainstAServerOfItsOwn(unittest.TestCase):
    def release(self, host):
        release = ReleaseFolder(host)
        self.addCleanup(release.close)
        with open(release.setups[NOMIK_TOKEN], "rb") as f:
            nomik = f.read()
        with open(release.setups[ORVANE_TOKEN], "rb") as f:
            orvane = f.read()
        return release, nomik, orvane

    def test_it_sends_the_programs_requests_to_the_stamped_host(self):
        recorder = Recorder([NOT_FOUND] * 3)
        self.addCleanup(recorder.close)
        release, _, _ = self.release(f"127.0.0.1:{recorder.port}")
        result = check(release.dir)
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        recorder.thread.join(10)
        # Host without the port, as the program sends it; the third asks for a token of no file.
        wanted = [f"GET {NOMIK}{NOMIK_TOKEN} HTTP/1.1\r\nHost: 127.0.0.1\r\n" + PROGRAM_HEADERS,
                  f"GET {ORVANE}{ORVANE_TOKEN} HTTP/1.1\r\nHost: 127.0.0.1\r\n" + PROGRAM_HEADERS]
        self.assertEqual(recorder.heads[:2], wanted)
        self.assertRegex(recorder.heads[2], "^GET " + NOMIK.replace("?", r"\?") + "[0-9a-f]{32} HTTP/1.1\r\n")
        self.assertNotIn(NOMIK_TOKEN, recorder.heads[2])
        self.assertNotIn(ORVANE_TOKEN, recorder.heads[2])
        self.assertEqual(recorder.heads[2].split("\r\n", 1)[1], "Host: 127.0.0.1\r\n" + PROGRAM_HEADERS)

    def test_answers_by_the_programs_rules(self):
        release, nomik, orvane = self.release("download.orvane.example:8080")
        # name, the answer to the Nomik30 request, what its line says (None: ok)
        cases = [
            ("with Content-Length", file_answer(nomik), None),
            ("chunked", chunked(nomik), None),
            ("ended by closing", b"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + nomik, None),
            ("a 203", file_answer(nomik, "HTTP/1.1 203 Non-Authoritative\r\nContent-Length: {length}\r\n"), None),
            ("a redirect with the file", file_answer(nomik, "HTTP/1.1 200 OK\r\nLocation: /x\r\n"
                                                            "Content-Length: {length}\r\n"), "a redirect to /x"),
            ("a 302", b"HTTP/1.1 302 Found\r\nLocation: https://x/\r\nContent-Length: 0\r\n\r\n", "status 302"),
            ("a byte too many", file_answer(nomik + b"!"), f"more than {len(nomik)} bytes"),
            ("an endless body", b"HTTP/1.1 200 OK\r\n\r\n" + nomik * 8, f"more than {len(nomik)} bytes"),
            ("a length past the file's", file_answer(nomik, "HTTP/1.1 200 OK\r\nContent-Length: {length}1\r\n"),
             f"Content-Length {len(nomik)}1, not {len(nomik)}; the connection closed {len(nomik) * 9 + 1} bytes before"),
            ("cut short", file_answer(nomik)[:-1], f"the connection closed 1 bytes before the Content-Length; "
                                                   f"{len(nomik) - 1} bytes, not {len(nomik)}"),
            ("other bytes", file_answer(nomik[:-1] + b"?"), f"sha256 {hashlib.sha256(nomik[:-1] + b'?').hexdigest()}"),
            ("an empty 200", file_answer(b""), f"0 bytes, not {len(nomik)}"),
            ("no HTTP", b"SSH-2.0-OpenSSH\r\n", "no whole answer (BadStatusLine"),
        ]
        for name, answer, fragment in cases:
            with self.subTest(name):
                recorder = Recorder([answer, file_answer(orvane), NOT_FOUND])
                self.addCleanup(recorder.close)
                result = check(release.dir, f"127.0.0.1:{recorder.port}")
                lines = result.stdout.splitlines()
                self.assertEqual(len(lines), 4, result.stdout + result.stderr)
                self.assertEqual(result.returncode, 0 if fragment is None else 1, result.stdout)
                self.assertTrue(lines[1].startswith(("ok      Nomik30 " if fragment is None else "DIFFERS Nomik30 ")
                                                    + f"http://download.orvane.example:8080{NOMIK}{NOMIK_TOKEN}"
                                                    f" (sent to 127.0.0.1:{recorder.port}): "), lines[1])
                if fragment:
                    self.assertIn(fragment, lines[1])
                self.assertTrue(lines[2].startswith("ok      OrvanePro "), lines[2])
                recorder.thread.join(10)
                self.assertTrue(recorder.heads[0].startswith(f"GET {NOMIK}{NOMIK_TOKEN} HTTP/1.1\r\n"
                                                             "Host: download.orvane.example\r\n"), recorder.heads[0])

    def test_a_wrong_token_must_get_the_404(self):
        release, nomik, orvane = self.release("download.orvane.example")
        recorder = Recorder([file_answer(nomik), file_answer(orvane), file_answer(nomik)])
        self.addCleanup(recorder.close)
        result = check(release.dir, f"127.0.0.1:{recorder.port}")
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertRegex(result.stdout.splitlines()[-1], r"^DIFFERS a token of no file, .*: status 200, not the 404$")

    def test_usage_mistakes(self):
        release, _, _ = self.release("download.orvane.example")
        cases = [
            ("nothing", [], "usage: check-server.sh DIR [HOST[:PORT]]"),
            ("three arguments", [release.dir, "h.example", "x"], "usage"),
            ("an option", ["--fast", release.dir], "usage"),
            ("a folder without a record", [release.tmp.name], "holds no settings.ini"),
            ("a host that reads two ways", [release.dir, "0177.0.0.1"], "0177.0.0.1: must be an IPv4 address"),
            ("a port of 0", [release.dir, "127.0.0.1:0"], "port"),
        ]
        for name, args, fragment in cases:
            with self.subTest(name):
                result = check(*args)
                self.assertEqual((result.returncode, result.stdout), (2, ""), result.stderr)
                self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
                self.assertIn(fragment, result.stderr)


if __name__ == "__main__":
    unittest.main()
