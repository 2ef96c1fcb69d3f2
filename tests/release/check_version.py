#!/usr/bin/env python3
"""Reads the version resource and the manifest from a built SetupDownload.exe, with a PE reader of
its own, and checks that every place names one version and the given company:

  check_version.py EXE VERSION COMPANY

FileVersion and ProductVersion (the numbers and the strings of both string tables), the
manifest's assemblyIdentity and the first line of `stamp.py --show`. Exit status 0 when all
agree, 1 with one line per difference, 2 when EXE has no such resources."""
import os
import re
import struct
import subprocess
import sys

STAMP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "stamp.py")
RT_VERSION, RT_MANIFEST = 16, 24


def resource(data, type_id, name_id):
    """The bytes of resource type_id/name_id (its first language), or None."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    count, optional_size = struct.unpack_from("<H", data, pe + 6)[0], struct.unpack_from("<H", data, pe + 20)[0]
    optional = pe + 24
    directories = optional + (96 if struct.unpack_from("<H", data, optional)[0] == 0x10B else 112)
    rsrc_rva = struct.unpack_from("<I", data, directories + 16)[0]
    sections = [struct.unpack_from("<IIII", data, optional + optional_size + 40 * i + 8) for i in range(count)]

    def offset(rva):
        for size, va, raw_size, raw in sections:
            if va <= rva < va + max(size, raw_size):
                return raw + rva - va
        raise ValueError(f"RVA {rva:#x} in no section")

    base = offset(rsrc_rva)

    def child(directory, wanted):
        named, ids = struct.unpack_from("<HH", data, base + directory + 12)
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", data, base + directory + 16 + 8 * i)
            if wanted is None or name == wanted:
                return target & 0x7FFFFFFF
        return None

    entry = 0
    for wanted in (type_id, name_id, None):
        entry = child(entry, wanted)
        if entry is None:
            return None
    rva, size = struct.unpack_from("<II", data, base + entry)
    return data[offset(rva):offset(rva) + size]


def version_nodes(block, at=0):
    """(key, value bytes, value type, children) of the VS_VERSIONINFO node at `at`."""
    length, value_length, value_type = struct.unpack_from("<HHH", block, at)
    end = block.index(b"\0\0", at + 6)
    while (end - at - 6) % 2:  # the key is UTF-16: its terminator starts on an even offset
        end = block.index(b"\0\0", end + 1)
    key = block[at + 6:end].decode("utf-16-le")
    value_at = (end + 2 + 3) & ~3
    value_size = value_length * 2 if value_type == 1 else value_length
    value = block[value_at:value_at + value_size]
    children, child = [], (value_at + value_size + 3) & ~3
    while child < at + length:
        children.append(version_nodes(block, child))
        child = (child + struct.unpack_from("<H", block, child)[0] + 3) & ~3
    return key, value, value_type, children


def version_info(block):
    """(file version, product version) from the fixed part, {table: {name: text}}."""
    key, fixed, _, children = version_nodes(block)
    if key != "VS_VERSION_INFO" or struct.unpack_from("<I", fixed)[0] != 0xFEEF04BD:
        raise ValueError("not a VS_VERSION_INFO block")
    ms, ls, pms, pls = struct.unpack_from("<4I", fixed, 8)
    numbers = tuple(f"{a >> 16}.{a & 0xFFFF}.{b >> 16}.{b & 0xFFFF}" for a, b in ((ms, ls), (pms, pls)))
    tables = {}
    for name, _, _, kids in children:
        if name == "StringFileInfo":
            for table, _, _, strings in kids:
                tables[table] = {k: v.decode("utf-16-le").rstrip("\0") for k, v, _, _ in strings}
    return numbers, tables


def problems(exe, version, company):
    with open(exe, "rb") as f:
        data = f.read()
    block, manifest = resource(data, RT_VERSION, 1), resource(data, RT_MANIFEST, 1)
    if block is None or manifest is None:
        raise ValueError("no version resource or no manifest")
    (file_version, product_version), tables = version_info(block)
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
    found.append(("stamp.py --show, first line", shown.split("\n", 1)[0], f"; version {version}"))
    return [f"{what}: {got!r}, want {want!r}" for what, got, want in found if got != want]


def main(argv):
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        bad = problems(*argv[1:])
    except (OSError, ValueError, struct.error) as e:
        print(f"{argv[1]}: {e}", file=sys.stderr)
        return 2
    for line in bad:
        print(line, file=sys.stderr)
    if not bad:
        print(f"{argv[1]}: version {argv[2]} and company {argv[3]!r} in every place")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
