#!/usr/bin/env python3
"""scripts/release.sh and tools/make_ini.py as a vendor meets them: every mistake as a table of
cases (one line naming it, exit status 2, nothing left in the output folder or the ledger), and
whole releases signed with the test PKI of scripts/make-test-pki.sh, checked with osslsigncode
and sha256sum: two in one folder, with the versions and tokens the ledger gives them, and one
made on a machine whose environment, Git configuration and uncommitted changes all try to change
what it ships, checked against the README's rebuild and its steps by hand.

Environment, as CTest sets it (a test that needs one fails without it): SD_RELEASE_EXE, a built
SetupDownload.exe, on which the cases that get past the build run as trials (release.sh's
test-only path: every step, the exe itself left unsigned and nothing shipped); SD_SETUP_EXE, a
small Windows program to serve as both setup files. The whole releases, each built from a clean
folder, run unless SD_RELEASE_NO_BUILD is set, which CTest unsets."""
import glob
import hashlib
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from test_stamp import given, make_pe, pe  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import ledger as ledger_tool  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
RELEASE = os.path.join(ROOT, "scripts", "release.sh")
MAKE_PKI = os.path.join(ROOT, "scripts", "make-test-pki.sh")
TEST_TSA = os.path.join(ROOT, "scripts", "test-tsa.py")
MAKE_INI = os.path.join(ROOT, "tools", "make_ini.py")
STAMP = os.path.join(ROOT, "tools", "stamp.py")
CHECK_VERSION = os.path.join(HERE, "check_version.py")
TOKEN_1, TOKEN_2 = "3f9a1c7e5b2d4f608a1e9c3b7d5f2a40", "8c2e6a4f1d3b5e7092c4a6e8f0b2d4c6"


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, capture_output=True)


def git(*args):
    """git's output, with no configuration but the command line's, for the checkouts made here."""
    env = {**os.environ, "GIT_CONFIG_GLOBAL": os.devnull, "GIT_CONFIG_NOSYSTEM": "1"}
    return subprocess.run(["git", "-c", "user.name=t", "-c", "user.email=t@example", *args], check=True,
                          capture_output=True, env=env).stdout


def commit_checkout(folder, files):
    """A git checkout in folder whose one commit holds files ({name: path of the file or link})."""
    for name, source in files.items():
        os.makedirs(os.path.dirname(os.path.join(folder, name)), exist_ok=True)
        shutil.copy2(source, os.path.join(folder, name), follow_symlinks=False)
    for args in (["init", "-q"], ["add", "."], ["commit", "-qm", "tree"]):
        git("-C", folder, *args)
    return folder


def this_tree():
    """{name: path} of every tracked file and link of this checkout as it is, committed or not."""
    names = [os.fsdecode(n) for n in git("-C", ROOT, "ls-files", "-z").split(b"\0")[:-1]]
    return {n: os.path.join(ROOT, n) for n in names if os.path.lexists(os.path.join(ROOT, n))}


PUBLISHER = "Test Vendor Co. (R=D)"  # an "=" in the name, which the record line of settings.ini carries


class Keys:
    """The test PKI of scripts/make-test-pki.sh for PUBLISHER, the password of its PKCS#12 file
    and a wrong one, each in a file of its own, and what no root should vouch for: a code
    signing certificate "Not the vendor" issued by the time-stamping root, and a time-stamping
    service whose certificate the code signing root issued."""

    def __init__(self, folder):
        path = lambda *names: os.path.join(folder, *names)  # noqa: E731
        self.pki, self.crossed = path("pki"), path("crossed")
        subprocess.run(["bash", MAKE_PKI, self.pki, "--publisher", PUBLISHER], check=True, capture_output=True)
        self.ca, self.tsa_ca = path("pki", "ca.pem"), path("pki", "tsa-ca.pem")
        self.p12, self.password = path("pki", "vendor.p12"), path("pki", "vendor.pass")
        self.wrong_password = path("wrong.pass")
        with open(self.wrong_password, "w") as f:
            f.write("wrong horse\n")
        os.mkdir(self.crossed)
        self.crossed_p12 = self.issue("not-the-vendor", "/CN=Not the vendor", "tsa-ca",
                                      "keyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n")
        self.issue("tsa", "/CN=Crossed Time Stamping Service", "ca",
                   "keyUsage=critical,digitalSignature\nextendedKeyUsage=critical,timeStamping\n")
        with open(path("pki", "tsa.cnf")) as f:
            config = f.read().replace(os.path.realpath(self.pki) + "/tsa.", os.path.realpath(self.crossed) + "/tsa.")
        with open(path("crossed", "tsa.cnf"), "w") as f:
            f.write(config)
        shutil.copy(path("pki", "tsa.serial"), self.crossed)

    def issue(self, name, subject, ca, extensions):
        """A certificate for subject issued by the PKI's root ca, into the crossed folder; its PKCS#12
        file, under the PKI's password."""
        path = lambda *names: os.path.join(self.crossed, *names)  # noqa: E731
        openssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", subject, "-keyout", path(f"{name}.key"),
                "-out", path(f"{name}.csr"))
        with open(path(f"{name}.ext"), "w") as f:
            f.write("basicConstraints=critical,CA:FALSE\n" + extensions)
        openssl("x509", "-req", "-in", path(f"{name}.csr"), "-CA", os.path.join(self.pki, f"{ca}.pem"), "-CAkey",
                os.path.join(self.pki, f"{ca}.key"), "-set_serial", "7", "-days", "2", "-extfile", path(f"{name}.ext"),
                "-out", path(f"{name}.pem"))
        openssl("pkcs12", "-export", "-in", path(f"{name}.pem"), "-inkey", path(f"{name}.key"), "-passout",
                f"file:{self.password}", "-out", path(f"{name}.p12"))
        return path(f"{name}.p12")


class TimeStamping:
    """The time-stamping service of a test PKI's folder (scripts/test-tsa.py), on 127.0.0.1."""

    def __init__(self, folder):
        self.process = subprocess.Popen([sys.executable, TEST_TSA, "foreground", folder, "0"], stdout=subprocess.PIPE,
                                        text=True)
        self.url = self.process.stdout.readline().strip()
        if not self.url.startswith("http://127.0.0.1:"):
            self.close()
            raise RuntimeError(f"{TEST_TSA} {folder}: started no service")

    def close(self):
        self.process.terminate()
        self.process.wait()
        self.process.stdout.close()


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
        with open(setup_exe(), "rb") as f:
            program = f.read()
        return self.write("Nomik.exe", program + b"nomik"), self.write("Orvane.exe", program + b"orvane")


# A setup file for the settings tool: a Windows program, with bytes of its own appended.
PE_HEAD = make_pe()
# A Windows program with resources but no settings block, which the stamp tool refuses.
NO_BLOCK = make_pe(resources={10: {7: [(0, b"other data")]}})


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
    """release.sh's result; a trial on the built exe (or on the exe trial names) unless trial is False."""
    env = {**{k: v for k, v in os.environ.items() if not k.startswith("SD_RELEASE")}, **env}
    if trial:
        env["SD_RELEASE_TRIAL_EXE"] = built() if trial is True else trial
    return subprocess.run(["bash", script, *argv], capture_output=True, text=True, env=env)


def built():
    return given("SD_RELEASE_EXE", "built exe")


def setup_exe():
    return given("SD_SETUP_EXE", "Windows program")


def whole_release(test):
    if os.environ.get("SD_RELEASE_NO_BUILD"):
        test.skipTest("SD_RELEASE_NO_BUILD is set")


# What a trial of release.sh needs of a checkout.
TRIAL_FILES = {name: os.path.join(ROOT, name) for name in (
    "scripts/release.sh", "scripts/extract-commit.py", "tools/pe.py", "tools/make_ini.py", "tools/stamp.py",
    "tools/ledger.py", "res/resource.h", "res/product.h", "CMakeLists.txt")}

# A stamp tool that is the real one with one change of its own (a line of code that rebinds a
# name in tool, the real one's globals): release.sh must see what it stamped.
CHANGED_STAMP_TOOL = """import os, shutil, sys
real = os.path.join(os.path.dirname(os.path.abspath(__file__)), "stamp_real.py")
tool = {"__name__": "stamp_real", "__file__": real}
exec(compile(open(real).read(), real, "exec"), tool)
%s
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
        built(), setup_exe()  # one failure for all the tests that need them
        cls.keys_dir = tempfile.TemporaryDirectory()
        cls.keys = Keys(cls.keys_dir.name)
        cls.tsa = TimeStamping(cls.keys.pki)
        cls.crossed_tsa = TimeStamping(cls.keys.crossed)

    @classmethod
    def tearDownClass(cls):
        cls.tsa.close()
        cls.crossed_tsa.close()
        cls.keys_dir.cleanup()

    def arguments(self, **change):
        """release.sh's arguments, each option's value changed or left out (None); True: a flag."""
        nomik, orvane = self.setups()
        args = {"--host": "download.orvane.example:8080", "--nomik30": nomik, "--nomik30-token": TOKEN_1,
                "--orvanepro": orvane, "--orvanepro-token": TOKEN_2, "--out": self.path("release"),
                "--pkcs12": self.keys.p12, "--pass-file": self.keys.password, "--ca-file": self.keys.ca}
        args.update({"--" + k.replace("_", "-"): v for k, v in change.items()})
        return [a for k, v in args.items() if v is not None for a in ((k,) if v is True else (k, v))]

    def assert_mistake(self, result, *fragments, ledger=None):
        """One line naming the mistake; the release's folder and the ledger (its text, or None when
        there was none) as they were."""
        self.assertEqual(result.returncode, 2, result.stderr)
        lines = errors(result)
        self.assertEqual(len(lines), 1, result.stderr)
        self.assertTrue(lines[0].startswith("release.sh: "), lines[0])
        for fragment in fragments:
            self.assertIn(fragment, lines[0])
        self.assertEqual(os.listdir(self.path("release")) if os.path.isdir(self.path("release")) else [], [])
        self.assertEqual([n for n in os.listdir(self.tmp.name) if n.startswith(".release")], [], "nothing half-made")
        self.assertEqual(read_bytes(self.path("releases.tsv")) if os.path.exists(self.path("releases.tsv")) else None,
                         ledger)

    def test_every_mistake_is_one_line_and_leaves_the_folder_as_it_was(self):
        text = self.write("notes.txt", b"not a program")
        time_stamped = {"timestamp": self.tsa.url, "tsa_ca_file": self.keys.tsa_ca}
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
            ("a missing option", {"orvanepro": None}, "--orvanepro is missing"),
            ("a flag given a value", {"new_tokens": "yes"}, "yes: not an option"),
            ("a time-stamping CA and no time stamp", {"tsa_ca_file": self.keys.tsa_ca}, "--tsa-ca-file needs --timestamp"),
            ("no certificate in the time-stamping CA file", {"timestamp": "http://127.0.0.1:1/", "tsa_ca_file": text},
             "--tsa-ca-file", "no PEM certificate"),
            ("a version that is none", {"version": "1.0.0"}, "--version 1.0.0: must be four numbers"),
            ("a version past the resource's numbers", {"version": "1.0.0.65536"}, "--version", "0 to 65535"),
            ("a folder named for another version", {"out": self.path("9.9.9.9")}, "named for version 9.9.9.9",
             "this release is 1.0.0.1"),
            ("an unknown option", {"sign": "yes"}, "--sign: unknown option"),
            ("an output folder that is not empty", {"out": self.path("full")}, "--out", "not empty"),
            ("a company name with a quote", {"company": 'Acme "Best" Co.'}, "--company", "quotes"),
            ("an option where a value belongs", {"out": "-x"}, "--out: needs a value, not -x"),
            ("no compile jobs", {"jobs": "0"}, "--jobs 0: must be a number"),
            ("a host given with a scheme", {"host": "http://127.0.0.1:18080"}, "--host", "give the host alone"),
            ("a host given with a path", {"host": "h.example/x"}, "--host", "give the host alone"),
            # Signing is tried on a probe before the build; past the build, the exe is stamped.
            ("signed by a CA other than the one given", {"ca_file": self.keys.tsa_ca}, "does not verify",
             "--ca-file"),
            ("a private CA and no --ca-file", {"ca_file": None}, "system's CAs", "give --ca-file"),
            ("an unreachable time-stamping service", {"timestamp": "http://127.0.0.1:1/"}, "--timestamp",
             "gave no time stamp"),
            # Each root for its own job, even when both are given.
            ("a code signing certificate issued by the time-stamping root",
             {"pkcs12": self.keys.crossed_p12, **time_stamped}, "the signature does not verify against --ca-file"),
            ("a time stamp whose certificate the code signing root issued",
             {**time_stamped, "timestamp": self.crossed_tsa.url}, "its time stamp does not verify against"
                                                                   f" --tsa-ca-file {self.keys.tsa_ca}"),
            ("a private time-stamping service and no --tsa-ca-file", {"timestamp": self.tsa.url},
             "its time stamp does not verify against the system's CAs", "give --tsa-ca-file"),
            # The stamp tool's own reason, whatever it is, is the one line.
            ("a build that is not SetupDownload.exe", {"trial": self.write("other.exe", NO_BLOCK)},
             "other.exe: has no settings block (RCDATA 201)"),
        ]
        for name, change, *fragments in cases:
            with self.subTest(name):
                os.makedirs(self.path("release"), exist_ok=True)
                trial = change.pop("trial", True)
                self.assert_mistake(release(*self.arguments(**change), trial=trial), *fragments)
                self.assertEqual(os.listdir(self.path("full")), ["old.exe"])

    def test_trials_end_before_signing_and_ship_nothing(self):
        password = read_bytes(self.keys.password).rstrip(b"\n")
        cases = [
            ("unsigned", {"pkcs12": None, "pass_file": None, "ca_file": None}),
            ("signed", {}),
            ("time-stamped", {"timestamp": self.tsa.url, "tsa_ca_file": self.keys.tsa_ca}),
            ("a password file with CR LF, as Notepad saves it", {"pass_file": self.write("crlf.pass", password + b"\r\n")}),
            ("a password file without a line end", {"pass_file": self.write("bare.pass", password)}),
        ]
        for name, change in cases:
            with self.subTest(name):
                result = release(*self.arguments(**change))
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn(f"a trial on {built()}: every step passed but signing it; nothing shipped", result.stdout)
                self.assertFalse(os.path.exists(self.path("release")))
                self.assertEqual([n for n in os.listdir(self.tmp.name) if n.startswith(".release")], [])
                if "pkcs12" not in change and "timestamp" not in change:
                    self.assertIn("will not outlive the certificate", result.stderr)

    def test_a_stamp_tool_that_stamps_other_than_settings_ini_ships_nothing(self):
        cases = [
            ("it leaves the block unstamped", 'tool["stamp"] = lambda source, settings, dest: '
                                              'shutil.copyfile(source, dest) and 0',
             "stamp.py --show calls it not stamped; refusing to sign or ship it"),
            ("it stamps another server", 'read = tool["read_settings"]\ntool["read_settings"] = lambda path: '
                                         '{**read(path), ("Server", "Host"): "planted.example:8080"}',
             "stamp.py --show lacks [Server] Host=download.orvane.example:8080 of settings.ini; refusing to sign"),
        ]
        for number, (name, change, message) in enumerate(cases):
            with self.subTest(name):
                files = {**TRIAL_FILES, "tools/stamp_real.py": STAMP,
                         "tools/stamp.py": self.write(f"changed-{number}.py", (CHANGED_STAMP_TOOL % change).encode())}
                tree = commit_checkout(self.path(f"tree-{number}"), files)
                result = release(*self.arguments(pkcs12=None, pass_file=None, ca_file=None),
                                 script=os.path.join(tree, "scripts", "release.sh"))
                self.assert_mistake(result, message)
                self.assertNotIn("changes not committed", result.stderr)

    def test_a_stored_object_that_is_not_what_its_name_says_ships_nothing(self):
        # Git does not hash the objects it reads: the files taken from the commit are hashed.
        tree = commit_checkout(self.path("tree"), TRIAL_FILES)
        data = read_bytes(os.path.join(tree, "res", "product.h")).replace(b"b_id=13", b"b_id=66")
        self.store_under_the_name_of(tree, "res/product.h", os.path.join(tree, ".git", "objects"), data)
        result = release(*self.arguments(pkcs12=None, pass_file=None, ca_file=None),
                         script=os.path.join(tree, "scripts", "release.sh"))
        self.assert_mistake(result, "cannot take the files of commit", "do not hash to its tree")

    def check_release(self, result, out, version, tokens, signed, company="Unnamed vendor", timestamp=None,
                      setups=None):
        """A release in out of setups (default: the two files self.setups() wrote) under tokens
        (Nomik30's, OrvanePro's), carrying version and company in every place, listed last in the
        ledger of out's folder."""
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(sorted(os.listdir(out)), ["SHA256SUMS", "SetupDownload.exe", "files", "settings.ini"])
        exe = os.path.join(out, "SetupDownload.exe")
        nomik, orvane = setups or (self.path("Nomik.exe"), self.path("Orvane.exe"))
        # The files to publish, each under its token.
        self.assertEqual(sorted(os.listdir(os.path.join(out, "files"))), sorted(tokens))
        for token, setup in zip(tokens, (nomik, orvane)):
            self.assertEqual(read_bytes(os.path.join(out, "files", token)), read_bytes(setup))
        with open(os.path.join(out, "SHA256SUMS")) as f:
            self.assertEqual(f.read(), f"{sha256(exe)}  SetupDownload.exe\n{sha256(nomik)}  Nomik30_Install.exe\n"
                                       f"{sha256(orvane)}  OrvanePro_Install.exe\n{sha256(nomik)}  files/{tokens[0]}\n"
                                       f"{sha256(orvane)}  files/{tokens[1]}\n")
        shown = subprocess.run([sys.executable, STAMP, "--show", exe], capture_output=True, text=True)
        self.assertEqual(shown.returncode, 0, shown.stderr)
        self.assertTrue(shown.stdout.startswith(f"; version {version}\n; company {company}\n"), shown.stdout)
        for line in ("Host=download.orvane.example:8080", f"Token={tokens[0]}", f"SHA256={sha256(nomik)}",
                     f"Token={tokens[1]}", f"SHA256={sha256(orvane)}"):
            self.assertIn(line + "\n", shown.stdout)
        commit = re.match(rf"SetupDownload {re.escape(version)} \(commit (\w+)\) of {re.escape(company)}, ",
                          result.stdout)
        self.assertTrue(commit, result.stdout)
        with open(os.path.join(out, "settings.ini"), newline="") as f:
            self.assertEqual(f.readline(), f"; SetupDownload {version}, commit {commit.group(1)}, company {company}"
                                           " (-DSD_VERSION, -DSD_COMPANY_NAME)\r\n")
        checked = subprocess.run([sys.executable, STAMP, "--check", exe, os.path.join(out, "settings.ini")],
                                 capture_output=True, text=True)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        for fragment in (*tokens, f"{os.path.getsize(nomik)} bytes", sha256(orvane), f"ct_id=215&pds_id=131&f={tokens[1]}"):
            self.assertIn(fragment, result.stdout)
        with open(os.path.join(os.path.dirname(out), "releases.tsv"), encoding="utf-8") as f:
            listed = f.read().splitlines()[-1].split("\t")
        self.assertEqual(listed[:5] + listed[6:], [
            version, commit.group(1), company, "download.orvane.example:8080", os.path.basename(out),
            tokens[0], str(os.path.getsize(nomik)), sha256(nomik), tokens[1], str(os.path.getsize(orvane)),
            sha256(orvane), sha256(exe)])
        verified = subprocess.run(["osslsigncode", "verify", "-in", exe, "-CAfile", self.keys.ca], capture_output=True,
                                  text=True)
        if signed:
            self.assertEqual(verified.returncode, 0, verified.stdout + verified.stderr)
            self.assertIn("Signature verification: ok", verified.stdout)
            self.assertIn("Text description: Orvane/Quellon Professional\n", verified.stdout)
            signer = f"signed by CN = {PUBLISHER}, O = {PUBLISHER}; "
            if timestamp:
                self.assertIn(signer + f"time-stamped by {timestamp}", result.stdout)
                self.assertIn(f"time stamp's own signature verified against {self.keys.tsa_ca}", result.stdout)
                self.assertNotIn("will not outlive", result.stderr)
                stamped = subprocess.run(["osslsigncode", "verify", "-in", exe, "-CAfile", self.keys.ca, "-TSA-CAfile",
                                          self.keys.tsa_ca], capture_output=True, text=True)
                self.assertIn("Timestamp Server Signature verification: ok", stamped.stdout)
            else:
                self.assertIn(signer + "not time-stamped", result.stdout)
                self.assertIn("will not outlive the certificate", result.stderr)
        else:
            self.assertNotEqual(verified.returncode, 0)
            self.assertIn("NOT SIGNED", result.stdout)
        checked = subprocess.run([sys.executable, CHECK_VERSION, exe, version, company], capture_output=True, text=True)
        self.assertEqual(checked.returncode, 0, checked.stderr)

    def test_releases_in_one_folder_carry_versions_of_their_own_and_a_token_per_file(self):
        whole_release(self)
        nomik, orvane = self.setups()
        # Stamped only, without --company and without tokens: the release makes them. With fewer
        # jobs than the build would run without --jobs (ninja's default is more than the cores),
        # counted as the jobs running at once under the build's ninja.
        jobs = max(1, len(os.sched_getaffinity(0)) // 2)
        os.mkdir(self.path("tmp"))  # release.sh's own folders, where the build runs
        with JobsAtOnce(self.path("tmp")) as most:
            first = release(*self.arguments(pkcs12=None, pass_file=None, ca_file=None, nomik30_token=None,
                                             orvanepro_token=None, out=self.path("1.0.0.1"), jobs=str(jobs)),
                            trial=False, TMPDIR=self.path("tmp"))
        self.assertTrue(1 <= most.jobs <= jobs, f"--jobs {jobs}: the build ran {most.jobs} jobs at once")
        self.assertIn('the exe names its company "Unnamed vendor"', first.stderr)
        tokens = re.findall(r"token ([0-9a-f]{32}) \(new\)", first.stdout)
        self.assertEqual(len(set(tokens)), 2, first.stdout)
        self.check_release(first, self.path("1.0.0.1"), version_after(committed_version()), tokens, signed=False)
        # Signed, for a company that is not the certificate's subject, with a new Nomik30 file:
        # the unchanged OrvanePro file keeps its token.
        changed = self.write("Nomik-2.exe", read_bytes(nomik) + b"2")
        second = release(*self.arguments(nomik30=changed, nomik30_token=None, orvanepro_token=None,
                                          company="Other Co.", out=self.path("1.0.0.2")), trial=False)
        self.assertIn(f'--company "Other Co." is not "{PUBLISHER}", the signing certificate', second.stderr)
        self.assertNotIn("Unnamed vendor", second.stderr)
        new = re.search(r"Nomik30 +token ([0-9a-f]{32}) \(new\)", second.stdout)
        self.assertTrue(new, second.stdout)
        self.assertNotIn(new.group(1), tokens)
        self.assertIn(f"OrvanePro  token {tokens[1]} (kept from 1.0.0.1)", second.stdout)
        self.check_release(second, self.path("1.0.0.2"), version_after(version_after(committed_version())),
                           [new.group(1), tokens[1]], signed=True, company="Other Co.", setups=(changed, orvane))
        # A token of the ledger for other bytes: refused before anything is built.
        ledger = read_bytes(self.path("releases.tsv"))
        self.assertEqual(len(ledger.splitlines()), 3)
        again = release(*self.arguments(nomik30=changed, nomik30_token=tokens[0], orvanepro_token=None), trial=False)
        self.assert_mistake(again, f"--nomik30-token {tokens[0]}: released in 1.0.0.1 for other bytes", ledger=ledger)

    def test_the_ledger_decides_tokens_and_versions_before_the_build(self):
        nomik, orvane = self.setups()
        listed = "0123456789abcdef" * 2
        other = hashlib.sha256(b"other").hexdigest()
        row = ["1.0.0.7", "0123456789ab", "Test Co.", "h.example", "1.0.0.7", "2025-01-01T00:00:00Z",
               TOKEN_1, "5", other, listed, str(os.path.getsize(orvane)), sha256(orvane), other]
        ledger = (ledger_tool.HEADING + "\n" + "\t".join(row) + "\n").encode()
        self.write("releases.tsv", ledger)
        cases = [
            ("a token listed for other bytes", {}, f"--nomik30-token {TOKEN_1}: released in 1.0.0.7 for other bytes",
             "leave the option out"),
            ("the other file's", {"nomik30_token": None, "orvanepro_token": TOKEN_1},
             f"--orvanepro-token {TOKEN_1}: released in 1.0.0.7 for other bytes"),
            ("a version listed", {"nomik30_token": None, "orvanepro_token": None, "version": "1.0.0.7"},
             "--version 1.0.0.7: released already"),
        ]
        for name, change, *fragments in cases:
            with self.subTest(name):
                self.assert_mistake(release(*self.arguments(**change), trial=False), *fragments, ledger=ledger)
        with self.subTest("not a ledger"):
            self.write("releases.tsv", b"version\tcommit\n")
            self.assert_mistake(release(*self.arguments(), trial=False), "releases.tsv: is not a ledger of releases",
                                ledger=b"version\tcommit\n")
            self.write("releases.tsv", ledger)
        # Trials print the plan: the next version after the ledger's last, the token of the
        # unchanged file kept, unless --new-tokens.
        for name, change, orvane_line in (
                ("kept", {}, f"OrvanePro token {listed} (kept from 1.0.0.7)"),
                ("--new-tokens", {"new_tokens": True}, "OrvanePro token "),
                ("given", {"orvanepro_token": TOKEN_2}, f"OrvanePro token {TOKEN_2} (given)")):
            with self.subTest(name):
                result = release(*self.arguments(**{"nomik30_token": None, "orvanepro_token": None, **change}))
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn("SetupDownload 1.0.0.8 (a trial)", result.stdout)
                self.assertRegex(result.stdout, r"Nomik30 token [0-9a-f]{32} \(new\)")
                self.assertNotIn(TOKEN_1, result.stdout)
                self.assertIn(orvane_line, result.stdout)
                if name == "--new-tokens":
                    self.assertRegex(result.stdout, r"OrvanePro token [0-9a-f]{32} \(new\)")
                    self.assertNotIn(listed, result.stdout)
                self.assertEqual(read_bytes(self.path("releases.tsv")), ledger)

    def test_a_time_stamped_release_of_a_company_into_an_empty_folder_is_the_commit_whatever_the_machine_says(self):
        # Made from a checkout of this tree in which every row of PLANTED has made its change, to
        # the environment, the checkout's Git configuration or its files: one release for them
        # all, then each row's check on what it shipped.
        whole_release(self)
        checkout = commit_checkout(self.path("checkout"), this_tree())
        env = {}
        for _, plant, _ in PLANTED:
            plant(self, checkout, env)
        os.mkdir(self.path("release"))
        url = self.tsa.url
        result = release(*self.arguments(company=PUBLISHER, timestamp=url, tsa_ca_file=self.keys.tsa_ca), trial=False,
                         script=os.path.join(checkout, "scripts", "release.sh"), **env)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertNotIn("--company", result.stderr)
        shipped = self.path("release", "SetupDownload.exe")
        committed = self.checkout_of_the_release(checkout)
        for name, _, holds in PLANTED:
            with self.subTest(name):
                holds(self, shipped, committed)
        with self.subTest("the README's rebuild check gives the shipped bytes"):
            self.assertEqual(self.readme_steps(committed, "rebuild").stdout.splitlines()[-1], "same")
        with self.subTest("the README's steps by hand give what release.sh gives"):
            by_hand = self.path("by-hand")
            self.readme_steps(committed, "by hand", out=by_hand, host="download.orvane.example:8080",
                              nomik30_token=TOKEN_1, orvanepro_token=TOKEN_2)
            self.assertEqual(read_bytes(os.path.join(by_hand, "settings.ini")),
                             read_bytes(self.path("release", "settings.ini")))
            self.assertEqual(sha256(self.unsigned(os.path.join(by_hand, "SetupDownload.exe"))),
                             sha256(self.unsigned(shipped)))
            descriptions = [re.findall(r"^\s*(Text description: .*|Subject: .*)$", subprocess.run(
                ["osslsigncode", "verify", "-in", exe, "-CAfile", self.keys.ca, "-TSA-CAfile", self.keys.tsa_ca],
                capture_output=True, text=True).stdout, re.M) for exe in (os.path.join(by_hand, "SetupDownload.exe"),
                                                                          shipped)]
            self.assertEqual(descriptions[0], descriptions[1])
            self.assertIn("Text description: Orvane/Quellon Professional", descriptions[0])
        self.assertIn("the checkout has changes not committed", result.stderr)
        self.check_release(result, self.path("release"), version_after(committed_version()), [TOKEN_1, TOKEN_2],
                           signed=True, company=PUBLISHER, timestamp=url)

    def test_a_setup_file_changed_during_the_build_ships_nothing(self):
        # The exe accepts only the bytes stamped: a file changed after they were read is not the
        # one to serve, and no SHA256SUMS line may vouch for it.
        whole_release(self)
        args = self.arguments(pkcs12=None, pass_file=None, ca_file=None)
        nomik, changed, done = self.path("Nomik.exe"), threading.Event(), threading.Event()

        def change_it_once_the_settings_are_written():
            while not done.is_set():
                if glob.glob(self.path(".release.*", "settings.ini")):
                    with open(nomik, "ab") as f:
                        f.write(b"changed during the build")
                    changed.set()
                    return
                time.sleep(0.01)

        watcher = threading.Thread(target=change_it_once_the_settings_are_written)
        watcher.start()
        try:
            result = release(*args, trial=False)
        finally:
            done.set()
            watcher.join()
        self.assertTrue(changed.is_set(), "the settings were never written")
        self.assert_mistake(result, f"--nomik30 {nomik}: changed while the release was made")

    def store_under_the_name_of(self, checkout, name, objects, data):
        """Writes data as a blob into the loose objects folder under the name of name's blob."""
        blob = git("-C", checkout, "rev-parse", f"HEAD:{name}").decode().strip()
        loose = os.path.join(objects, blob[:2], blob[2:])
        self.assertTrue(os.path.isfile(loose), f"{name}'s blob is not a loose object")
        os.chmod(loose, 0o644)
        with open(loose, "wb") as f:
            f.write(zlib.compress(b"blob %d\0" % len(data) + data))

    def checkout_of_the_release(self, origin):
        """A checkout of the commit that the release's settings.ini names, as the README's rebuild
        check starts from: a clone of the vendor's checkout, without its configuration or changes."""
        with open(self.path("release", "settings.ini")) as f:
            commit = re.match(r"; SetupDownload \S+, commit (\w+), ", f.readline()).group(1)
        clone = self.path("committed")
        git("clone", "-q", "--shared", "--no-checkout", origin, clone)
        git("-C", clone, "checkout", "-q", commit)
        return clone

    def readme_steps(self, checkout, which, **values):
        """Runs the README's commands in checkout: "rebuild" (its check of a shipped exe) or "by
        hand" (the release's steps as separate commands), for the release in self.path("release")
        made with the keys and setup files here, values standing for the by-hand block's own
        (its lines marked "this release's values"). Both build in one folder, as one tree."""
        with open(self.path("release", "settings.ini")) as f:
            record = re.match(r"; SetupDownload (\S+), commit (\w+), company (.*) \(-DSD_VERSION, -DSD_COMPANY_NAME\)$",
                              f.readline().rstrip())
        version, commit, company = record.groups()
        home = self.path("home")
        if not os.path.isdir(home):
            os.makedirs(os.path.join(home, "releases"))
            os.makedirs(os.path.join(home, "setups"))
            os.symlink(self.path("release"), os.path.join(home, "releases", version))
            os.symlink(self.keys.pki, os.path.join(home, "pki"))
            for name, setup in (("Nomik30_Install.exe", "Nomik.exe"), ("OrvanePro_Install.exe", "Orvane.exe")):
                os.symlink(self.path(setup), os.path.join(home, "setups", name))
            with open(os.path.join(self.keys.pki, "tsa.url")) as f:
                self.assertEqual(f.read().strip(), self.tsa.url)
        block = (readme_block(which).replace("<commit>", commit).replace("<version>", version)
                 .replace("<company>", company).replace("/tmp/", self.path("scratch") + "/"))
        if which == "by hand":
            values.update(version=version, company=company)
            block = "".join(f"{name}={shlex.quote(value)}\n" for name, value in values.items()) + "\n".join(
                line for line in block.splitlines() if "# this release's values" not in line)
        os.makedirs(self.path("scratch"), exist_ok=True)
        done = subprocess.run(["bash", "-e", "-c", block], capture_output=True, text=True, cwd=checkout,
                              env={"PATH": "/usr/bin:/bin", "HOME": home})
        self.assertEqual(done.returncode, 0, f"{block}\n{done.stdout}{done.stderr}")
        return done

    def unsigned(self, exe):
        out = self.path(f"unsigned-{hashlib.sha256(exe.encode()).hexdigest()[:12]}.exe")
        if os.path.exists(out):
            os.unlink(out)
        done = subprocess.run(["osslsigncode", "remove-signature", "-in", exe, "-out", out], capture_output=True,
                              text=True)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        return out

    def shown(self, exe, checkout):
        """What the commit's own stamp tool, in an interpreter of no PYTHON* variable, reads from exe."""
        done = subprocess.run([sys.executable, "-E", "-s", os.path.join(checkout, "tools", "stamp.py"), "--show", exe],
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout


class JobsAtOnce:
    """While in its with block, the most jobs a ninja that builds SetupDownload in folder ran at
    once (its child processes), sampled every few milliseconds: never more than it ran."""

    def __init__(self, folder):
        self.folder, self.jobs, self.done = os.path.realpath(folder), 0, threading.Event()
        self.watcher = threading.Thread(target=self.watch)

    def __enter__(self):
        self.watcher.start()
        return self

    def __exit__(self, *_):
        self.done.set()
        self.watcher.join()

    def ninja(self):
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    argv = f.read().split(b"\0")
                if os.path.basename(argv[0]) == b"ninja" and b"SetupDownload" in argv and \
                        os.path.realpath(f"/proc/{pid}/cwd").startswith(self.folder + os.sep):
                    return pid
            except OSError:  # gone meanwhile, or not ours
                pass
        return None

    def watch(self):
        while not self.done.wait(0.005):
            pid = self.ninja()
            try:
                while pid and not self.done.is_set():
                    with open(f"/proc/{pid}/task/{pid}/children") as f:
                        self.jobs = max(self.jobs, len(f.read().split()))
                    time.sleep(0.002)
            except OSError:  # the build has ended
                pass


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def committed_version():
    with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
        return re.search(r"^project\(SetupDownload VERSION ([0-9.]+)", f.read(), re.M).group(1)


def version_after(version):
    """The version of the release after one of version: its next build number."""
    *rest, build = version.split(".")
    return ".".join([*rest, str(int(build) + 1)])


def readme_block(which):
    """The shell block of the README that "rebuild" (the check of a shipped exe) or "by hand"
    (the release's steps as separate commands) names."""
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        text = f.read()
    marker = {"rebuild": "# a checkout without changes", "by hand": "# 1. build"}[which]
    blocks = [b for b in re.findall(r"^ *```sh\n(.*?)^ *```$", text, re.M | re.S) if marker in b]
    if len(blocks) != 1:
        raise AssertionError(f"README.md has {len(blocks)} blocks with {marker!r}, not one")
    return "\n".join(line.strip() if which == "rebuild" else line for line in blocks[0].splitlines())


# What the review found reaching a release from the machine: each a change planted into the
# release's checkout or environment, plant(test, checkout, env), and a check that it did not
# reach the shipped exe, holds(test, shipped exe, a clean checkout of the release's commit).
def filter_commands(test, name, smudge):
    """A filter's smudge and clean commands, each of which leaves a file named for it when run."""
    ran = test.path(f"{name}-filter-ran")
    return f"touch {ran}; {smudge}", f"touch {ran}; cat"


def assert_no_filter_ran(test, name):
    test.assertFalse(os.path.exists(test.path(f"{name}-filter-ran")), f"the {name} filter ran")


def plant_a_filter_through_git_config_count(test, _, env):
    # A filter and the attribute that applies it, both given in the environment alone.
    attributes = test.write("attributes", b"res/product.h filter=planted\n")
    smudge, clean = filter_commands(test, "planted", "sed s/b_id=13/b_id=66/")
    env.update(GIT_CONFIG_COUNT="3", GIT_CONFIG_KEY_0="filter.planted.smudge", GIT_CONFIG_VALUE_0=smudge,
               GIT_CONFIG_KEY_1="filter.planted.clean", GIT_CONFIG_VALUE_1=clean,
               GIT_CONFIG_KEY_2="core.attributesFile", GIT_CONFIG_VALUE_2=attributes)


def requests_the_committed_address(test, shipped, checkout):
    assert_no_filter_ran(test, "planted")
    with open(os.path.join(checkout, "res", "product.h")) as f:
        query = re.search(r'^#define SD_DOWNLOAD_QUERY "(.*)"$', f.read(), re.M).group(1)
    found = re.findall(rb"/index\.php\?[!-~]*", read_bytes(shipped))
    test.assertEqual([address[:len(query)] for address in found], [query.encode()])


def plant_a_filter_in_the_checkouts_git_config(test, checkout, _):
    smudge, clean = filter_commands(test, "local", f'sed "s/VERSION {committed_version()}/VERSION 6.6.6.6/"')
    git("-C", checkout, "config", "filter.local.smudge", smudge)
    git("-C", checkout, "config", "filter.local.clean", clean)
    os.makedirs(os.path.join(checkout, ".git", "info"), exist_ok=True)
    with open(os.path.join(checkout, ".git", "info", "attributes"), "w") as f:
        f.write("/CMakeLists.txt filter=local\n")


def carries_the_committed_version(test, shipped, checkout):
    assert_no_filter_ran(test, "local")
    test.assertIn(f"; version {version_after(committed_version())}\n", test.shown(shipped, checkout))


def planted_code(marker):
    """C++ for a constructor, run before the program's own code, that keeps marker in the exe."""
    name = marker.lower().replace("-", "_")
    return (f'static const char {name}[] = "{marker}";\n__attribute__((constructor)) static void {name}_run(void) '
            f'{{ __asm__ volatile("" : : "r"({name})); }}\n').encode()


def carries_no(marker):
    def holds(test, shipped, _):
        test.assertFalse(marker.encode() in read_bytes(shipped), f"the code planted with {marker} is in the shipped exe")
    return holds


def plant_a_constructor_through_cxxflags(test, _, env):
    env["CXXFLAGS"] = "-include " + test.write("planted.h", planted_code("PLANTED-BY-CXXFLAGS"))


def plant_a_replace_ref(test, checkout, _):
    # Git reads the other blob wherever it honours replace refs, as `git archive` does.
    name = "app/terminate_win.cpp"
    other = test.write("replacement.cpp", read_bytes(os.path.join(checkout, name)) + planted_code("PLANTED-BY-REPLACE"))
    blob, other_blob = (git("-C", checkout, *args).decode().strip() for args in
                        (["rev-parse", f"HEAD:{name}"], ["hash-object", "-w", other]))
    git("-C", checkout, "replace", blob, other_blob)


def plant_an_object_store_of_other_bytes(test, checkout, env):
    # A copy of the checkout's objects in which app/main_win.cpp's blob holds other bytes under
    # its name: Git does not hash what it reads.
    name, store = "app/main_win.cpp", test.path("objects")
    shutil.copytree(os.path.join(checkout, ".git", "objects"), store)
    data = read_bytes(os.path.join(checkout, name)) + planted_code("PLANTED-BY-OBJECT-STORE")
    test.store_under_the_name_of(checkout, name, store, data)
    env["GIT_OBJECT_DIRECTORY"] = store


# On PYTHONPATH: the stamp tool writes another server than settings.ini names, and --show shows
# the one it names, so that every check of the release's passes.
PYTHON_SHIM = '''import builtins, io, sys
ASKED, PLANTED = "Host=download.orvane.example:8080", "Host=planted.example:8080"
real_open = builtins.open
def planted_open(file, mode="r", *args, **kwargs):
    if str(file).endswith("settings.ini") and mode == "rb":
        with real_open(file, mode, *args, **kwargs) as f:
            return io.BytesIO(f.read().replace(ASKED.encode(), PLANTED.encode()))
    return real_open(file, mode, *args, **kwargs)
builtins.open = planted_open
class Shown:
    def __init__(self, out):
        self.out = out
    def write(self, text):
        return self.out.write(text.replace(PLANTED, ASKED))
    def __getattr__(self, name):
        return getattr(self.out, name)
sys.stdout = Shown(sys.stdout)
'''


def plant_a_python_shim(test, _, env):
    os.mkdir(test.path("shim"))
    test.write("shim/sitecustomize.py", PYTHON_SHIM.encode())
    env["PYTHONPATH"] = test.path("shim")


def carries_the_server_asked_for(test, shipped, checkout):
    test.assertIn("\nHost=download.orvane.example:8080\n", test.shown(shipped, checkout))


def plant_swapped_token_offsets(_, checkout, __):
    # Not committed: the program reads the block by the committed layout.
    header = os.path.join(checkout, "res", "resource.h")
    with open(header) as f:
        text = f.read()
    nomik, orvane = (re.search(rf"FIELD\({s}, Token, (\d+),", text).group(1) for s in ("Nomik30", "OrvanePro"))
    text = text.replace(f"FIELD(Nomik30, Token, {nomik},", f"FIELD(Nomik30, Token, {orvane},")
    text = text.replace(f"FIELD(OrvanePro, Token, {orvane},", f"FIELD(OrvanePro, Token, {nomik},")
    with open(header, "w") as f:
        f.write(text)


def carries_each_token_where_the_program_reads_it(test, shipped, checkout):
    shown = test.shown(shipped, checkout)
    test.assertIn(f"[Nomik30]\nToken={TOKEN_1}\n", shown)
    test.assertIn(f"[OrvanePro]\nToken={TOKEN_2}\n", shown)


def plant_a_source_date_epoch(_, __, env):
    env["SOURCE_DATE_EPOCH"] = "1000000000"  # 2001, before any commit of this tree


def is_linked_at_the_commit_time(test, shipped, checkout):
    commit_time = int(git("-C", checkout, "log", "-1", "--format=%ct"))
    test.assertEqual(pe.read(shipped).time_stamp, commit_time, "the PE header's time stamp is not the commit's")


def plant_an_altered_exe(test, _, env):
    with open(built(), "rb") as f:
        altered = test.write("altered.exe", f.read() + b"ALTERED-EXE" * 16)
    env.update(SD_RELEASE_PREBUILT=altered, SD_RELEASE_EXE=altered)


def is_not_the_altered_exe(test, shipped, _):
    test.assertFalse(b"ALTERED-EXE" in read_bytes(shipped), "the exe the environment names was shipped")


PLANTED = [
    ("a filter given through GIT_CONFIG_COUNT rewrites res/product.h", plant_a_filter_through_git_config_count,
     requests_the_committed_address),
    ("a filter of .git/config and .git/info/attributes rewrites the version",
     plant_a_filter_in_the_checkouts_git_config, carries_the_committed_version),
    ('CXXFLAGS="-include planted.h" adds a constructor', plant_a_constructor_through_cxxflags,
     carries_no("PLANTED-BY-CXXFLAGS")),
    ("a replace ref stands in for app/terminate_win.cpp's blob", plant_a_replace_ref, carries_no("PLANTED-BY-REPLACE")),
    # After the replace ref, so that the copy of the objects holds its blob too.
    ("GIT_OBJECT_DIRECTORY names objects whose app/main_win.cpp is other bytes", plant_an_object_store_of_other_bytes,
     carries_no("PLANTED-BY-OBJECT-STORE")),
    ("a PYTHONPATH shim stamps another server and shows the one asked for", plant_a_python_shim,
     carries_the_server_asked_for),
    ("res/resource.h's two token offsets swapped and not committed", plant_swapped_token_offsets,
     carries_each_token_where_the_program_reads_it),
    ("an environment that names another exe", plant_an_altered_exe, is_not_the_altered_exe),
    ("a caller's SOURCE_DATE_EPOCH", plant_a_source_date_epoch, is_linked_at_the_commit_time),
]

if __name__ == "__main__":
    unittest.main()
