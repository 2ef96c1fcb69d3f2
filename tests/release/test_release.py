#!/usr/bin/env python3
"""scripts/release.sh and tools/make_ini.py as a vendor meets them: every mistake as a table of
cases (one line naming it, exit status 2, nothing left in the output folder), and whole releases
signed with a throwaway test CA made here by openssl, checked with osslsigncode and sha256sum.

Environment: SD_RELEASE_EXE, a built SetupDownload.exe, lets the cases that get past the build
run as trials on it (release.sh's test-only path: every step, the exe itself left unsigned and
nothing shipped); SD_SETUP_EXE, a small Windows program to serve as both setup files. The whole
releases, each built from a clean folder, run unless SD_RELEASE_NO_BUILD is set."""
import hashlib
import http.server
import os
import re
import subprocess
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from test_stamp import make_pe  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
RELEASE = os.path.join(ROOT, "scripts", "release.sh")
MAKE_INI = os.path.join(ROOT, "tools", "make_ini.py")
STAMP = os.path.join(ROOT, "tools", "stamp.py")
CHECK_VERSION = os.path.join(HERE, "check_version.py")
BUILT = os.environ.get("SD_RELEASE_EXE")
SETUP = os.environ.get("SD_SETUP_EXE") or BUILT
TOKEN_1, TOKEN_2 = "3f9a1c7e5b2d4f608a1e9c3b7d5f2a40", "8c2e6a4f1d3b5e7092c4a6e8f0b2d4c6"


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, capture_output=True)


class Keys:
    """A test CA, a code signing certificate it issued with its key in a PKCS#12 file and the
    password in a file of its own, and a second CA that issued nothing."""

    def __init__(self, folder):
        self.folder = folder
        path = lambda name: os.path.join(folder, name)  # noqa: E731
        self.ca, self.other_ca, self.p12, self.password = path("ca.pem"), path("other-ca.pem"), path("vendor.p12"), path(
            "vendor.pass")
        self.wrong_password = path("wrong.pass")
        for name, subject in (("ca", "Release Test Root CA"), ("other-ca", "Another Root CA")):
            openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", f"/CN={subject}",
                    "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign",
                    "-keyout", path(f"{name}.key"), "-out", path(f"{name}.pem"))
        openssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=Release Test Vendor/O=Test Vendor Co.",
                "-keyout", path("vendor.key"), "-out", path("vendor.csr"))
        with open(path("vendor.ext"), "w") as f:
            f.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n")
        openssl("x509", "-req", "-in", path("vendor.csr"), "-CA", self.ca, "-CAkey", path("ca.key"), "-CAcreateserial",
                "-days", "2", "-extfile", path("vendor.ext"), "-out", path("vendor.pem"))
        for name, text in (("vendor.pass", "correct horse\n"), ("wrong.pass", "wrong horse\n")):
            with open(path(name), "w") as f:
                f.write(text)
        openssl("pkcs12", "-export", "-in", path("vendor.pem"), "-inkey", path("vendor.key"), "-passout",
                f"file:{self.password}", "-out", self.p12)
        # Two time-stamping services' certificates: one from the test CA, one from the other.
        with open(path("tsa.ext"), "w") as f:
            f.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                    "extendedKeyUsage=critical,timeStamping\n")
        self.tsa_configs = {}
        for name, ca in (("tsa", "ca"), ("other-tsa", "other-ca")):
            openssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", f"/CN={name}", "-keyout", path(f"{name}.key"),
                    "-out", path(f"{name}.csr"))
            openssl("x509", "-req", "-in", path(f"{name}.csr"), "-CA", path(f"{ca}.pem"), "-CAkey", path(f"{ca}.key"),
                    "-CAcreateserial", "-days", "2", "-extfile", path("tsa.ext"), "-out", path(f"{name}.pem"))
            with open(path(f"{name}.serial"), "w") as f:
                f.write("01\n")
            with open(path(f"{name}.cnf"), "w") as f:
                f.write(f"[tsa]\ndefault_tsa = this\n[this]\nserial = {path(name + '.serial')}\n"
                        f"signer_cert = {path(name + '.pem')}\ncerts = {path(ca + '.pem')}\n"
                        f"signer_key = {path(name + '.key')}\nsigner_digest = sha256\ndefault_policy = 1.2.3.4.1\n"
                        "digests = sha256, sha384, sha512\naccuracy = secs:1\ness_cert_id_alg = sha256\n")
            self.tsa_configs[name] = path(f"{name}.cnf")


class TimeStamping(http.server.ThreadingHTTPServer):
    """An RFC 3161 time-stamping service on 127.0.0.1: `openssl ts -reply` answers each query,
    signed with the certificate that the path names (/tsa or /other-tsa)."""

    def __init__(self, configs):
        self.configs = configs
        super().__init__(("127.0.0.1", 0), TimeStampingHandler)
        threading.Thread(target=self.serve_forever, daemon=True).start()

    def url(self, name):
        return f"http://127.0.0.1:{self.server_address[1]}/{name}"


class TimeStampingHandler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        query = self.rfile.read(int(self.headers["Content-Length"]))
        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(folder, "query"), "wb") as f:
                f.write(query)
            subprocess.run(["openssl", "ts", "-reply", "-config", self.server.configs[self.path.strip("/")],
                            "-queryfile", os.path.join(folder, "query"), "-out", os.path.join(folder, "reply")],
                           check=True, capture_output=True)
            with open(os.path.join(folder, "reply"), "rb") as f:
                reply = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, *_):
        pass


class Folder(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)

    def path(self, *names):
        return os.path.join(self.tmp.name, *names)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)

    def setups(self):
        """Two different Windows programs as the two setup files."""
        if not SETUP:
            self.skipTest("SD_SETUP_EXE names no Windows program")
        with open(SETUP, "rb") as f:
            program = f.read()
        return self.write("Nomik.exe", program + b"nomik"), self.write("Orvane.exe", program + b"orvane")


# A setup file for the settings tool: a Windows program, with bytes of its own appended.
PE_HEAD = make_pe()


class MakeIniMistakes(Folder):
    def test_every_mistake_is_one_line_and_writes_nothing(self):
        nomik, orvane = self.write("n.exe", PE_HEAD + b"n"), self.write("o.exe", PE_HEAD + b"o")
        copy = self.write("copy.exe", PE_HEAD + b"o")
        os.mkdir(self.path("folder.exe"))
        text = self.write("notes.txt", b"MZ is not enough")
        good = {"--host": "download.orvane.example", "--nomik30": nomik, "--nomik30-token": TOKEN_1,
                "--orvanepro": orvane, "--orvanepro-token": TOKEN_2}
        cases = [
            ("missing setup file", {"--nomik30": self.path("absent.exe")}, "--nomik30 ", "No such file"),
            ("a folder", {"--orvanepro": self.path("folder.exe")}, "--orvanepro ", "Is a directory"),
            ("not a Windows program", {"--nomik30": text}, "--nomik30 ", "not a Windows executable"),
            ("the same file twice", {"--orvanepro": nomik}, "same file", ""),
            ("the same contents twice", {"--nomik30": copy}, "same file", ""),
            ("the same token twice", {"--orvanepro-token": TOKEN_1}, "-token", "the same"),
            ("bad host", {"--host": "evil.example:0"}, "--host", "port"),
            ("a host with a path", {"--host": "h.example/x"}, "--host h.example/x: give the host alone", "host name"),
            ("a host with a scheme", {"--host": "http://127.0.0.1:18080"}, "--host http://127.0.0.1:18080: give the"
                                                                           " host alone", "without a scheme"),
            ("a program cut short", {"--nomik30": self.write("cut.exe", PE_HEAD[:-0x100])}, "--nomik30 ",
             "cut short"),
            ("uppercase token", {"--nomik30-token": TOKEN_1.upper()}, "--nomik30-token", "lowercase"),
            ("no token", {"--nomik30-token": None}, "--nomik30-token", "required"),
            ("unknown option", {"--size": "1"}, "unrecognized", "--size"),
        ]
        for name, change, *fragments in cases:
            with self.subTest(name):
                args = {**good, **change}
                argv = [a for k, v in args.items() if v is not None for a in (k, v)]
                out = self.path("out", "settings.ini")
                r = subprocess.run([sys.executable, MAKE_INI, *argv, "-o", out], capture_output=True, text=True)
                self.assertEqual(r.returncode, 2, r.stderr)
                lines = r.stderr.splitlines()
                self.assertEqual(len(lines), 1, r.stderr)
                self.assertTrue(lines[0].startswith("make_ini.py: "), lines[0])
                for fragment in fragments:
                    self.assertIn(fragment, lines[0])
                self.assertFalse(os.path.exists(out))

    def test_the_output_folder_is_made(self):
        nomik, orvane = self.write("n.exe", PE_HEAD + b"n"), self.write("o.exe", PE_HEAD + b"o")
        out = self.path("release", "new", "settings.ini")
        r = subprocess.run([sys.executable, MAKE_INI, "--host", "h.example", "--nomik30", nomik, "--nomik30-token",
                            TOKEN_1, "--orvanepro", orvane, "--orvanepro-token", TOKEN_2, "-o", out],
                           capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(os.path.isfile(out))


class KeysStayOutOfCommits(unittest.TestCase):
    def test_the_files_the_readme_names_are_ignored(self):
        # As the README's release workflow lists them, and the one name it says is not covered.
        for name, ignored in (("release/1.0.0.0/SetupDownload.exe", True), ("keys/vendor.txt", True),
                              ("tools/keys/ca.pem", True), ("vendor.p12", True), ("vendor.pfx", True),
                              ("vendor.key", True), ("vendor.pass", True), ("scripts/vendor.password", True),
                              ("vendor.txt", False)):
            with self.subTest(name):
                found = subprocess.run(["git", "-C", ROOT, "check-ignore", "-q", "--no-index", name])
                self.assertEqual(found.returncode, 0 if ignored else 1)


def release(*argv, trial=True, script=RELEASE, **env):
    """release.sh's result; a trial on the built exe unless trial is False."""
    env = {**{k: v for k, v in os.environ.items() if not k.startswith("SD_RELEASE")}, **env}
    if trial and BUILT:
        env["SD_RELEASE_TRIAL_EXE"] = BUILT
    return subprocess.run(["bash", script, *argv], capture_output=True, text=True, env=env)


def whole_release(test):
    if os.environ.get("SD_RELEASE_NO_BUILD"):
        test.skipTest("SD_RELEASE_NO_BUILD is set")


# A stamp tool that copies SOURCE as it is: release.sh must see that the block is not stamped.
UNSTAMPING_TOOL = """import os, shutil, sys
real = os.environ["SD_TEST_REAL_STAMP"]
tool = {"__name__": "stamp_real", "__file__": real}
exec(compile(open(real).read(), real, "exec"), tool)
tool["stamp"] = lambda source, settings, dest: shutil.copyfile(source, dest) and 0
globals().update({k: v for k, v in tool.items() if not k.startswith("__")})
if __name__ == "__main__":
    sys.exit(tool["main"](sys.argv[1:]))
"""


def errors(result):
    """stderr's lines less the warnings and the build's progress line."""
    return [line for line in result.stderr.splitlines()
            if not line.startswith(("release.sh: warning:", "release.sh: building"))]


class Release(Folder):
    keys = None

    @classmethod
    def setUpClass(cls):
        cls.keys_dir = tempfile.TemporaryDirectory()
        cls.keys = Keys(cls.keys_dir.name)
        cls.tsa = TimeStamping(cls.keys.tsa_configs)

    @classmethod
    def tearDownClass(cls):
        cls.tsa.shutdown()
        cls.tsa.server_close()
        cls.keys_dir.cleanup()

    def arguments(self, **change):
        nomik, orvane = self.setups()
        args = {"--host": "download.orvane.example:8080", "--nomik30": nomik, "--nomik30-token": TOKEN_1,
                "--orvanepro": orvane, "--orvanepro-token": TOKEN_2, "--out": self.path("release"),
                "--pkcs12": self.keys.p12, "--pass-file": self.keys.password, "--ca-file": self.keys.ca}
        args.update({"--" + k.replace("_", "-"): v for k, v in change.items()})
        return [a for k, v in args.items() if v is not None for a in (k, v)]

    def assert_mistake(self, result, *fragments):
        self.assertEqual(result.returncode, 2, result.stderr)
        lines = errors(result)
        self.assertEqual(len(lines), 1, result.stderr)
        self.assertTrue(lines[0].startswith("release.sh: "), lines[0])
        for fragment in fragments:
            self.assertIn(fragment, lines[0])
        self.assertEqual(os.listdir(self.path("release")) if os.path.isdir(self.path("release")) else [], [])
        self.assertEqual([n for n in os.listdir(self.tmp.name) if n.startswith(".release")], [], "nothing half-made")

    def test_every_mistake_is_one_line_and_leaves_the_folder_as_it_was(self):
        text = self.write("notes.txt", b"not a program")
        os.mkdir(self.path("folder.exe"))
        os.makedirs(self.path("full"))
        self.write("full/old.exe", b"an earlier release")
        cases = [
            ("missing setup file", {"nomik30": self.path("absent.exe")}, "--nomik30", "No such file"),
            ("a folder as setup file", {"orvanepro": self.path("folder.exe")}, "--orvanepro", "Is a directory"),
            ("not a Windows program", {"nomik30": text}, "--nomik30", "not a Windows executable"),
            ("the same file twice", {"orvanepro": self.path("Nomik.exe")}, "same file"),
            ("the same token twice", {"orvanepro_token": TOKEN_1}, "the same"),
            ("bad host", {"host": "download.orvane.example:0"}, "--host"),
            ("bad token", {"nomik30_token": "0" * 31}, "--nomik30-token"),
            ("wrong password", {"pass_file": self.keys.wrong_password}, "--pkcs12", "password"),
            ("no password file", {"pass_file": None}, "--pass-file"),
            ("a password file that is not there", {"pass_file": self.path("absent.pass")}, "--pass-file", "no such"),
            ("no certificate in the CA file", {"ca_file": text}, "--ca-file", "no PEM certificate"),
            ("a time stamp with nothing to sign", {"pkcs12": None, "pass_file": None, "ca_file": None,
                                                   "timestamp": "http://127.0.0.1:1/"}, "--timestamp needs --pkcs12"),
            ("a time-stamping address that is none", {"timestamp": "timestamp.example"}, "--timestamp", "http://"),
            ("a missing option", {"orvanepro_token": None}, "--orvanepro-token is missing"),
            ("an unknown option", {"sign": "yes"}, "--sign: unknown option"),
            ("an output folder that is not empty", {"out": self.path("full")}, "--out", "not empty"),
            ("a company name with a quote", {"company": 'Acme "Best" Co.'}, "--company", "quotes"),
            ("an option where a value belongs", {"out": "-x"}, "--out: needs a value, not -x"),
            ("no compile jobs", {"jobs": "0"}, "--jobs 0: must be a number"),
            ("a host given with a scheme", {"host": "http://127.0.0.1:18080"}, "--host", "give the host alone"),
            ("a host given with a path", {"host": "h.example/x"}, "--host", "give the host alone"),
        ]
        if BUILT:  # signing is tried on a probe before the build; past the build, the exe is stamped
            cases += [
                ("signed by a CA other than the one given", {"ca_file": self.keys.other_ca}, "does not verify",
                 "--ca-file"),
                ("a private CA and no --ca-file", {"ca_file": None}, "system's CAs", "give --ca-file"),
                ("an unreachable time-stamping service", {"timestamp": "http://127.0.0.1:1/"}, "--timestamp",
                 "gave no time stamp"),
                ("a time stamp from a CA not trusted", {"timestamp": self.tsa.url("other-tsa")}, "--timestamp",
                 "its time stamp does not verify"),
            ]
        for name, change, *fragments in cases:
            with self.subTest(name):
                os.makedirs(self.path("release"), exist_ok=True)
                self.assert_mistake(release(*self.arguments(**change)), *fragments)
                self.assertEqual(os.listdir(self.path("full")), ["old.exe"])

    def test_trials_end_before_signing_and_ship_nothing(self):
        url = self.tsa.url("tsa")
        cases = [
            ("unsigned", {"pkcs12": None, "pass_file": None, "ca_file": None}),
            ("signed", {}),
            ("time-stamped", {"timestamp": url}),
            ("a password file with CR LF, as Notepad saves it", {"pass_file": self.write("crlf.pass", b"correct horse\r\n")}),
            ("a password file without a line end", {"pass_file": self.write("bare.pass", b"correct horse")}),
        ]
        if not BUILT:
            self.skipTest("SD_RELEASE_EXE names no built exe")
        for name, change in cases:
            with self.subTest(name):
                result = release(*self.arguments(**change))
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn(f"a trial on {BUILT}: every step passed but signing it; nothing shipped", result.stdout)
                self.assertFalse(os.path.exists(self.path("release")))
                self.assertEqual([n for n in os.listdir(self.tmp.name) if n.startswith(".release")], [])
                if "pkcs12" not in change and "timestamp" not in change:
                    self.assertIn("will not outlive the certificate", result.stderr)

    def test_a_stamp_tool_that_leaves_the_block_unstamped_ships_nothing(self):
        if not BUILT:
            self.skipTest("SD_RELEASE_EXE names no built exe")
        tree = self.path("tree")
        for name in ("scripts/release.sh", "tools/pe.py", "tools/make_ini.py", "res/resource.h"):
            os.makedirs(os.path.dirname(os.path.join(tree, name)), exist_ok=True)
            with open(os.path.join(ROOT, name), "rb") as f:
                self.write(os.path.join("tree", name), f.read())
        self.write("tree/tools/stamp.py", UNSTAMPING_TOOL.encode())
        git = ["git", "-C", tree, "-c", "user.name=t", "-c", "user.email=t@example"]
        for args in (["init", "-q"], ["add", "."], ["commit", "-qm", "tree"]):
            subprocess.run(git + args, check=True, capture_output=True)
        result = release(*self.arguments(pkcs12=None, pass_file=None, ca_file=None),
                         script=os.path.join(tree, "scripts", "release.sh"), SD_TEST_REAL_STAMP=STAMP)
        self.assert_mistake(result, "stamp.py --show calls it not stamped; refusing to sign or ship it")

    def check_release(self, result, signed, company=None, timestamp=None):
        self.assertEqual(result.returncode, 0, result.stderr)
        out = self.path("release")
        self.assertEqual(sorted(os.listdir(out)), ["SHA256SUMS", "SetupDownload.exe", "settings.ini"])
        exe = os.path.join(out, "SetupDownload.exe")
        nomik, orvane = self.path("Nomik.exe"), self.path("Orvane.exe")
        with open(os.path.join(out, "SHA256SUMS")) as f:
            self.assertEqual(f.read(), f"{sha256(exe)}  SetupDownload.exe\n{sha256(nomik)}  Nomik30_Install.exe\n"
                                       f"{sha256(orvane)}  OrvanePro_Install.exe\n")
        shown = subprocess.run([sys.executable, STAMP, "--show", exe], capture_output=True, text=True)
        self.assertEqual(shown.returncode, 0, shown.stderr)
        self.assertRegex(shown.stdout, r"^; version \d+\.\d+\.\d+\.\d+\n")
        for line in ("Host=download.orvane.example:8080", f"Token={TOKEN_1}", f"SHA256={sha256(nomik)}",
                     f"Token={TOKEN_2}", f"SHA256={sha256(orvane)}"):
            self.assertIn(line + "\n", shown.stdout)
        version = re.match(r"; version (\S+)", shown.stdout).group(1)
        company = company or "Unnamed vendor"
        self.assertIn(f"; company {company}\n", shown.stdout)
        self.assertRegex(result.stdout, rf"^SetupDownload {re.escape(version)} \(commit \w+\) of {re.escape(company)}, ")
        with open(os.path.join(out, "settings.ini"), newline="") as f:
            self.assertRegex(f.readline(), rf"^; SetupDownload {re.escape(version)}, commit \w+, company "
                                           rf"{re.escape(company)} \(-DSD_COMPANY_NAME\)\r\n$")
        for fragment in (TOKEN_1, TOKEN_2, f"{os.path.getsize(nomik)} bytes", sha256(orvane),
                         f"ct_id=215&pds_id=131&f={TOKEN_2}"):
            self.assertIn(fragment, result.stdout)
        verified = subprocess.run(["osslsigncode", "verify", "-in", exe, "-CAfile", self.keys.ca], capture_output=True,
                                  text=True)
        if signed:
            self.assertEqual(verified.returncode, 0, verified.stdout + verified.stderr)
            self.assertIn("Signature verification: ok", verified.stdout)
            signer = "signed by CN = Release Test Vendor, O = Test Vendor Co.; "
            if timestamp:
                self.assertIn(signer + f"time-stamped by {timestamp}", result.stdout)
                self.assertIn("time stamp's own signature verified", result.stdout)
                self.assertNotIn("will not outlive", result.stderr)
                stamped = subprocess.run(["osslsigncode", "verify", "-in", exe, "-CAfile", self.keys.ca, "-TSA-CAfile",
                                          self.keys.ca], capture_output=True, text=True)
                self.assertIn("Timestamp Server Signature verification: ok", stamped.stdout)
            else:
                self.assertIn(signer + "not time-stamped", result.stdout)
                self.assertIn("will not outlive the certificate", result.stderr)
        else:
            self.assertNotEqual(verified.returncode, 0)
            self.assertIn("NOT SIGNED", result.stdout)
        if company:
            checked = subprocess.run([sys.executable, CHECK_VERSION, exe, version, company], capture_output=True,
                                     text=True)
            self.assertEqual(checked.returncode, 0, checked.stderr)

    def test_a_stamped_unsigned_release_says_so(self):
        whole_release(self)
        self.check_release(release(*self.arguments(pkcs12=None, pass_file=None, ca_file=None), trial=False),
                           signed=False)

    def test_a_time_stamped_release_of_a_company_into_an_empty_folder(self):
        # Built from the commit whatever the environment names: an altered exe is never shipped.
        whole_release(self)
        with open(BUILT or SETUP, "rb") as f:
            altered = self.write("altered.exe", f.read() + b"ALTERED-EXE" * 16)
        os.mkdir(self.path("release"))
        url, company = self.tsa.url("tsa"), "Test Vendor Co."
        result = release(*self.arguments(company=company, timestamp=url), trial=False, SD_RELEASE_PREBUILT=altered,
                         SD_RELEASE_EXE=altered)
        self.check_release(result, signed=True, company=company, timestamp=url)
        shipped = self.path("release", "SetupDownload.exe")
        with open(shipped, "rb") as f:
            self.assertNotIn(b"ALTERED-EXE", f.read())
        self.check_the_rebuild_as_the_readme_says(shipped, company)

    def check_the_rebuild_as_the_readme_says(self, shipped, company):
        source, build = self.path("source"), self.path("build")
        os.mkdir(source)
        archive = subprocess.run(["git", "-C", ROOT, "archive", "HEAD"], check=True, capture_output=True).stdout
        subprocess.run(["tar", "-x", "-C", source], input=archive, check=True)
        commit_time = subprocess.run(["git", "-C", ROOT, "log", "-1", "--format=%ct"], check=True, capture_output=True,
                                     text=True).stdout.strip()
        env = {**os.environ, "SOURCE_DATE_EPOCH": commit_time}
        for command in (["cmake", "--preset", "win32", "-S", source, "-B", build, f"-DSD_COMPANY_NAME={company}"],
                        ["cmake", "--build", build, "--target", "SetupDownload"],
                        [sys.executable, STAMP, os.path.join(build, "app", "SetupDownload.exe"),
                         self.path("release", "settings.ini"), self.path("rebuilt.exe")],
                        ["osslsigncode", "remove-signature", "-in", shipped, "-out", self.path("unsigned.exe")]):
            done = subprocess.run(command, capture_output=True, text=True, env=env)
            self.assertEqual(done.returncode, 0, f"{command}: {done.stdout}{done.stderr}")
        self.assertEqual(sha256(self.path("rebuilt.exe")), sha256(self.path("unsigned.exe")))


if __name__ == "__main__":
    unittest.main()
