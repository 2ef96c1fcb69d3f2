#!/usr/bin/env python3
"""The e2e harness's own pieces, natively: the support server over real sockets and the tool
that writes a release's settings file. A wrong server would make the Wine scenarios pass or
fail for the wrong reason."""
import hashlib
import json
import os
import socket
import subprocess
import sys
import tempfile
import time
import unittest

from test_stamp import make_pe

HERE = os.path.dirname(os.path.abspath(__file__))
SERVER = os.path.join(HERE, "support_server.py")
MAKE_INI = os.path.join(HERE, "..", "..", "tools", "make_ini.py")
STAMP = os.path.join(HERE, "..", "..", "tools", "stamp.py")
PIECE = 4096  # the server's pieces
NOMIK = "/index.php?m_name=board&sub_name=download&b_id=13&ct_id=216&pds_id=130&f=3f9a1c7e5b2d4f608a1e9c3b7d5f2a40"
ORVANE = "/index.php?m_name=board&sub_name=download&b_id=13&ct_id=215&pds_id=131&f=8c2e6a4f1d3b5e7092c4a6e8f0b2d4c6"


def get(port, target):
    """Status code, headers text and body of one GET over a fresh connection."""
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        s.sendall(f"GET {target} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n".encode())
        data = b""
        while chunk := s.recv(65536):
            data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    return int(head.split()[1]), head.decode("latin-1"), body


class Server:
    def __init__(self, *options, lifetime=30):
        self.dir = tempfile.TemporaryDirectory()
        self.files = {"Nomik30_Install.exe": os.urandom(100_000), "OrvanePro_Install.exe": os.urandom(70_000)}
        for name, data in self.files.items():
            with open(os.path.join(self.dir.name, name), "wb") as f:
                f.write(data)
        self.log = os.path.join(self.dir.name, "log")
        port_file = os.path.join(self.dir.name, "port")
        self.proc = subprocess.Popen([sys.executable, SERVER, "--port", "0", "--port-file", port_file,
                                      "--dir", self.dir.name, "--log", self.log, "--lifetime", str(lifetime),
                                      *options], stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 30  # a loaded machine can take seconds to start Python
        while not os.path.exists(port_file) and time.monotonic() < deadline:
            time.sleep(0.02)
        with open(port_file) as f:
            self.port = int(f.read())

    def entries(self):
        with open(self.log) as f:
            return [json.loads(line) for line in f]

    def close(self):
        self.proc.kill()
        self.proc.wait()
        self.dir.cleanup()


class SupportServerTest(unittest.TestCase):
    def serve(self, *options, **kw):
        server = Server(*options, **kw)
        self.addCleanup(server.close)
        return server

    def test_each_installer_address_gets_its_file(self):
        s = self.serve()
        for target, name in ((NOMIK, "Nomik30_Install.exe"), (ORVANE, "OrvanePro_Install.exe")):
            status, head, body = get(s.port, target)
            self.assertEqual(status, 200)
            self.assertIn(f"Content-Length: {len(s.files[name])}", head)
            self.assertEqual(body, s.files[name])

    def test_wrong_key_order_token_or_ids_are_404(self):
        s = self.serve()
        for target in (NOMIK.replace("m_name=board&sub_name=download", "sub_name=download&m_name=board"),
                       NOMIK.replace("f=3f9a", "f=0f9a"), NOMIK.replace("pds_id=130", "pds_id=131"),
                       NOMIK.replace("b_id=13", "b_id=14"), "/other.php"):
            self.assertEqual(get(s.port, target)[0], 404, target)

    def test_log_holds_the_request_head_byte_for_byte(self):
        s = self.serve()
        get(s.port, NOMIK)
        heads = [e["head"] for e in s.entries() if "head" in e]
        self.assertEqual(heads, [f"GET {NOMIK} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"])

    def test_log_holds_every_connection_even_one_without_a_head(self):
        s = self.serve()
        with socket.create_connection(("127.0.0.1", s.port), timeout=10):
            pass
        get(s.port, NOMIK)
        self.assertEqual(len([e for e in s.entries() if "accepted" in e]), 2)
        self.assertEqual(len([e for e in s.entries() if "head" in e]), 1)

    def test_fail_modes(self):
        status, _, _ = get(self.serve("--fail", "404").port, NOMIK)
        self.assertEqual(status, 404)
        s = self.serve("--fail", "corrupt")
        status, _, body = get(s.port, NOMIK)
        self.assertEqual((status, len(body)), (200, len(s.files["Nomik30_Install.exe"])))
        self.assertNotEqual(body, s.files["Nomik30_Install.exe"])
        s = self.serve("--fail", "truncate")
        status, head, body = get(s.port, NOMIK)
        self.assertIn(f"Content-Length: {len(s.files['Nomik30_Install.exe'])}", head)
        self.assertEqual(len(body), len(s.files["Nomik30_Install.exe"]) // 2)

    def test_rate_throttles(self):
        s = self.serve("--rate", "200000")
        start = time.monotonic()
        get(s.port, NOMIK)
        self.assertGreater(time.monotonic() - start, 0.4)

    def test_hold_head_delays_only_that_files_answer_and_sends_it_whole(self):
        hold = 4.0  # long beside what an answer takes on a loaded machine
        s = self.serve("--fail", "404", "--hold-head", f"Nomik30_Install.exe={hold}")
        start = time.monotonic()
        self.assertEqual(get(s.port, ORVANE)[0], 404)
        self.assertLess(time.monotonic() - start, hold - 1.0)
        with socket.create_connection(("127.0.0.1", s.port), timeout=10) as c:
            c.sendall(f"GET {NOMIK} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n".encode())
            c.settimeout(1.0)
            with self.assertRaises(socket.timeout):
                c.recv(1)
            c.settimeout(10)
            first = c.recv(65536)
        self.assertTrue(first.startswith(b"HTTP/1.1 404 "), first)
        self.assertTrue(first.endswith(b"404 Not Found</body></html>"), first)
        self.assertEqual([e["held"] for e in s.entries() if "held" in e], ["Nomik30_Install.exe"])

    def test_gate_holds_the_rest_of_the_body_until_its_file_exists(self):
        gate = os.path.join(tempfile.mkdtemp(), "gate")
        s = self.serve("--gate", gate)
        body = s.files["Nomik30_Install.exe"]
        with socket.create_connection(("127.0.0.1", s.port), timeout=10) as c:
            c.sendall(f"GET {NOMIK} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n".encode())
            data = b""
            while len(data.partition(b"\r\n\r\n")[2]) < len(body) // 4:
                data += c.recv(65536)
            # Shut, the gate lets a byte through now and then: never the rest at once.
            shut_until = time.monotonic() + 1.0
            try:
                while (left := shut_until - time.monotonic()) > 0:
                    c.settimeout(left)
                    data += c.recv(65536)
            except socket.timeout:
                pass
            # Whole pieces up to the quarter, then a byte at a time (100 of them would take 20 s).
            self.assertLess(len(data.partition(b"\r\n\r\n")[2]), len(body) // 4 + PIECE + 100)
            open(gate, "w").close()
            c.settimeout(30)
            while chunk := c.recv(65536):
                data += chunk
        self.assertEqual(data.partition(b"\r\n\r\n")[2], body)

    def test_hold_head_takes_only_name_equals_seconds(self):
        for bad in ("Nomik30_Install.exe", "=3", "Nomik30_Install.exe=x", "Nomik30_Install.exe=-1"):
            with self.subTest(bad):
                r = subprocess.run([sys.executable, SERVER, "--dir", ".", "--hold-head", bad], capture_output=True)
                self.assertEqual(r.returncode, 2)

    def test_quits_after_its_lifetime(self):
        s = self.serve(lifetime=1)
        self.assertEqual(s.proc.wait(timeout=10), 0)


# A setup file for the settings tool: a Windows program, with bytes of its own appended.
PE_HEAD = make_pe()


class MakeIniTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.paths = {}
        for name, data in (("n.exe", PE_HEAD + b"nomik"), ("o.exe", PE_HEAD + b"orvane")):
            self.paths[name] = os.path.join(self.tmp.name, name)
            with open(self.paths[name], "wb") as f:
                f.write(data)
        self.out = os.path.join(self.tmp.name, "settings.ini")

    def make_ini(self, *extra):
        return subprocess.run([sys.executable, MAKE_INI, "--host", "127.0.0.1:18080", "--nomik30", self.paths["n.exe"],
                               "--orvanepro", self.paths["o.exe"], "-o", self.out, *extra], capture_output=True)

    def test_writes_host_tokens_and_digests_that_the_stamp_tool_takes(self):
        r = self.make_ini("--nomik30-token", "1" * 32, "--orvanepro-token", "0" * 32)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(self.out, newline="") as f:
            text = f.read()
        self.assertEqual(text, "\r\n".join([
            "[Server]", "Host=127.0.0.1:18080", "",
            "[Nomik30]", "Token=" + "1" * 32, "SHA256=" + hashlib.sha256(PE_HEAD + b"nomik").hexdigest(),
            f"Size={len(PE_HEAD) + 5}", "",
            "[OrvanePro]", "Token=" + "0" * 32, "SHA256=" + hashlib.sha256(PE_HEAD + b"orvane").hexdigest(),
            f"Size={len(PE_HEAD) + 6}", ""]))
        source, dest = os.path.join(self.tmp.name, "source.exe"), os.path.join(self.tmp.name, "dest.exe")
        with open(source, "wb") as f:
            f.write(make_pe())
        stamped = subprocess.run([sys.executable, STAMP, source, self.out, dest], capture_output=True, text=True)
        self.assertEqual(stamped.returncode, 0, stamped.stderr)
        shown = subprocess.run([sys.executable, STAMP, "--show", dest], capture_output=True, text=True)
        self.assertEqual(shown.stdout, text.replace("\r\n\r\n", "\r\n").replace("\r\n", "\n"))

    def test_an_empty_setup_file_has_no_size_to_stamp(self):
        with open(self.paths["o.exe"], "wb"):
            pass
        r = self.make_ini("--nomik30-token", "1" * 32, "--orvanepro-token", "0" * 32)
        self.assertEqual(r.returncode, 2)
        self.assertEqual(r.stderr.count(b"\n"), 1, r.stderr)
        self.assertIn(b"--orvanepro " + self.paths["o.exe"].encode(), r.stderr)
        self.assertFalse(os.path.exists(self.out))

    def test_no_value_is_made_up(self):
        # Tokens have no defaults, and the host and tokens follow the stamp tool's rules.
        for extra in ((), ("--nomik30-token", "1" * 32), ("--nomik30-token", "ABC", "--orvanepro-token", "0" * 32),
                      ("--host", "bad host", "--nomik30-token", "1" * 32, "--orvanepro-token", "0" * 32)):
            with self.subTest(extra):
                self.assertEqual(self.make_ini(*extra).returncode, 2)
                self.assertFalse(os.path.exists(self.out))


if __name__ == "__main__":
    unittest.main()
