#!/usr/bin/env python3
"""check_imports.py on small PE images made here, with import and delay-load tables of both
forms: the exe the build leaves has no delay-load table, so its own run tells nothing of how one
is read. Every DLL name a table holds is found, however the table states its address."""
import os
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "check_imports.py")
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from test_stamp import make_pe  # noqa: E402

IMAGE_BASE = 0x400000  # make_pe's, for a PE32 image
IMPORTS, DELAY_IMPORTS = 1, 13


def names_after(rva, names):
    """(the RVA of each name, their bytes) for names laid out from rva on."""
    at, data = [], b""
    for name in names:
        at.append(rva + len(data))
        data += name.encode("ascii") + b"\0"
    return at, data


def import_table(names):
    """The import directory at an RVA naming DLLs names: a descriptor each (the tool reads only
    its Name), an empty one, then the names."""
    def at(rva):
        name_rvas, strings = names_after(rva + 20 * (len(names) + 1), names)
        return b"".join(struct.pack("<5I", 0, 0, 0, name, 0) for name in name_rvas) + bytes(20) + strings
    return at


def delay_table(entries):
    """The delay-load directory at an RVA: 32-byte descriptors of (name, old form), then an empty one
    and the names. The old form (Attributes bit 0 clear) states addresses (ImageBase plus the RVA),
    the new one RVAs."""
    def at(rva):
        name_rvas, strings = names_after(rva + 32 * (len(entries) + 1), [name for name, _ in entries])
        return b"".join(struct.pack("<II24x", 0, IMAGE_BASE + name) if old else struct.pack("<II24x", 1, name)
                        for name, (_, old) in zip(name_rvas, entries)) + bytes(32) + strings
    return at


class CheckImportsTest(unittest.TestCase):
    def test_every_dll_a_table_names_is_checked(self):
        # (case, imports, delay-loads as (name, old form), exit status, what it prints)
        cases = [
            ("system DLLs in every table and form", ["KERNEL32.dll", "msvcrt.dll"],
             [("gdi32.dll", False), ("advapi32.dll", True)], 0,
             "imports: KERNEL32.dll, msvcrt.dll, gdi32.dll, advapi32.dll"),
            ("another DLL imported", ["kernel32.dll", "evil.dll"], [], 1, "imports evil.dll"),
            ("another DLL delay-loaded", ["kernel32.dll"], [("user32.dll", False), ("evil.dll", False)], 1,
             "imports evil.dll"),
            ("another DLL delay-loaded in the old form", ["kernel32.dll"], [("user32.dll", True), ("evil.dll", True)],
             1, "imports evil.dll"),
        ]
        with tempfile.TemporaryDirectory() as tmp:
            exe = os.path.join(tmp, "image.exe")
            for name, imports, delayed, status, fragment in cases:
                with self.subTest(name):
                    tables = {IMPORTS: import_table(imports)}
                    if delayed:
                        tables[DELAY_IMPORTS] = delay_table(delayed)
                    with open(exe, "wb") as f:
                        f.write(make_pe(tables=tables))
                    result = subprocess.run([sys.executable, CHECK, exe], capture_output=True, text=True, timeout=30)
                    self.assertEqual(result.returncode, status, result.stderr)
                    self.assertIn(fragment, result.stdout + result.stderr)


if __name__ == "__main__":
    unittest.main()
