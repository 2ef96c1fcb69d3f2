#!/usr/bin/env python3
"""Reads the version resource and the manifest from a built SetupDownload.exe (with tools/pe.py,
natively) and checks that every place names one version and the given company:

  check_version.py EXE VERSION COMPANY

FileVersion and ProductVersion (the numbers and the strings of both string tables), the
manifest's assemblyIdentity and the first line of `stamp.py --show`. Exit status 0 when all
agree, 1 with one line per difference, 2 when EXE has no such resources."""
import os
import re
import subprocess
import sys

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools")
STAMP = os.path.join(TOOLS, "stamp.py")
sys.path.insert(0, TOOLS)
import pe  # noqa: E402


def problems(exe, version, company):
    image = pe.read(exe)
    block = image.resource_bytes(pe.RT_VERSION, 1, "the version resource")
    manifest = image.resource_bytes(pe.RT_MANIFEST, 1, "the manifest")
    if block is None or manifest is None:
        raise pe.PeError("no version resource or no manifest")
    (file_version, product_version), tables = pe.version_info(block)
    found = [("fixed FileVersion", file_version, version), ("fixed ProductVersion", product_version, version)]
    if sorted(tables) != ["040904b0", "041204b0"]:
        found.append(("string tables", sorted(tables), ["040904b0", "041204b0"]))
    for table, strings in sorted(tables.items()):
        for name, want in (("FileVersion", version), ("ProductVersion", version),
                           ("ProductName", "Orvane/Quellon Professional"), ("FileDescription", "SetupDownload"),
                           ("OriginalFilename", "SetupDownload.exe"), ("CompanyName", company),
                           ("LegalCopyright", f"Copyright (C) {company}")):
            found.append((f"{table} {name}", strings.get(name), want))
    identity = re.search(r'<assemblyIdentity type="win32" name="Orvane\.SetupDownload" version="([^"]*)"',
                         manifest.decode("utf-8"))
    found.append(("manifest assemblyIdentity version", identity and identity.group(1), version))
    shown = subprocess.run([sys.executable, STAMP, "--show", exe], capture_output=True, text=True).stdout
    found.append(("stamp.py --show, first lines", shown.split("\n")[:2], [f"; version {version}", f"; company {company}"]))
    return [f"{what}: {got!r}, want {want!r}" for what, got, want in found if got != want]


def main(argv):
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        bad = problems(*argv[1:])
    except pe.PeError as e:
        print(e, file=sys.stderr)
        return 2
    except (OSError, ValueError) as e:
        print(f"{argv[1]}: {e}", file=sys.stderr)
        return 2
    for line in bad:
        print(line, file=sys.stderr)
    if not bad:
        print(f"{argv[1]}: version {argv[2]} and company {argv[3]!r} in every place")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
