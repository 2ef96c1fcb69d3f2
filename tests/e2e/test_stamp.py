#!/usr/bin/env python3
"""tools/stamp.py as a release engineer meets it: its cases as tables, on small PE images made
here (PE32 and PE32+, with a decoy copy of the block outside the resources, and crafted ones the
loader would read otherwise) and on the built SetupDownload.exe, which SD_STAMP_EXE names (the
tests that need it fail without it). The PE checksum is checked by osslsigncode, an implementation of its own; the value rules
against tests/ui/setting_values.tsv, the table the program's tests read too."""
import contextlib
import hashlib
import io
import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
STAMP = os.path.join(ROOT, "tools", "stamp.py")
sys.path.insert(0, os.path.join(ROOT, "tools"))
import pe  # noqa: E402
import stamp  # noqa: E402  (its constants and layout only; the tool itself runs as a process)
import crafted_ids  # noqa: E402
import relocated_resources  # noqa: E402
import resource_tree  # noqa: E402
from resource_tree import resource_section  # noqa: E402

TOKEN_1, TOKEN_2 = "00112233445566778899aabbccddeeff", "ffeeddccbbaa99887766554433221100"
DIGEST_1, DIGEST_2 = hashlib.sha256(b"nomik").hexdigest(), hashlib.sha256(b"orvane").hexdigest()
SIZE_1, SIZE_2 = "5", "2147483647"
SETTINGS = (f"[Server]\nHost=127.0.0.1:18080\n[Nomik30]\nToken={TOKEN_1}\nSHA256={DIGEST_1}\nSize={SIZE_1}\n"
            f"[OrvanePro]\nToken={TOKEN_2}\nSHA256={DIGEST_2}\nSize={SIZE_2}\n")
SHOWN = SETTINGS  # --show prints the values as a settings file
OTHER_SETTINGS = SETTINGS.replace("127.0.0.1:18080", "download.orvane.example").replace(TOKEN_1, TOKEN_2)

def given(variable, what):
    """The file that an environment variable names, as CTest sets it: a test that needs it fails
    without it rather than passing, skipped, without having looked."""
    path = os.environ.get(variable)
    if not path or not os.path.isfile(path):
        raise AssertionError(f"{variable}={path or ''} names no {what}; CTest names it for this test")
    return path


UNSTAMPED = stamp.MAGIC + struct.pack("<II", stamp.FORMAT, 0) + bytes(stamp.BLOCK_SIZE - 24)
VALUES = os.path.join(ROOT, "tests", "ui", "setting_values.tsv")


# --- a PE image of our own ------------------------------------------------------------------

TABLE_SECTIONS = {1: b".idata", pe.DIRECTORY_BASE_RELOCATION: b".reloc", 13: b".didat"}


def align(data, to=0x200):
    return data + bytes(-len(data) % to)


def make_pe(block=UNSTAMPED, *, pe32plus=False, resources=None, signature=b"", second_tree_at=None,
            relocations=None, tables=None, empty_sections=0):
    """A small but well-formed image: .rdata holding a decoy copy of the block (as the program's
    own constants hold its magic), .rsrc holding the block as RCDATA 201 and an RCDATA 7, or
    resources (as resource_section takes them, or a function of the RVA giving the tree's bytes).
    second_tree_at: that many bytes past the file's end, one more section, .rsrc2, with a second
    resource tree, the one the resource directory names. tables: {data directory: its bytes, or a
    function of their RVA giving them}, each in a section of its own (TABLE_SECTIONS names it);
    relocations: the base relocation directory's. empty_sections: that many sections of
    uninitialized data at the end (with the headers grown to list them)."""
    if resources is None:
        resources = {10: {7: [(0, b"other data")], 201: [(0, block)]}}
    tables = dict(tables or {})
    if relocations is not None:
        tables[pe.DIRECTORY_BASE_RELOCATION] = relocations
    optional_size = 240 if pe32plus else 224
    count = 2 + (second_tree_at is not None) + len(tables) + empty_sections
    header_size = pe.align_up(0x40 + 24 + optional_size + 40 * count, 0x400)
    rdata_rva = pe.align_up(header_size, 0x1000)
    rdata = align(b"constants " + UNSTAMPED)
    tree_at = resources if callable(resources) else lambda rva: resource_section(rva, resources)
    rsrc = align(tree_at(rdata_rva + 0x1000))
    # (name, RVA, raw data, its file offset, virtual size)
    sections = [(b".rdata", rdata_rva, rdata, header_size, len(rdata)),
                (b".rsrc", rdata_rva + 0x1000, rsrc, header_size + len(rdata), len(rsrc))]
    directories = [(0, 0)] * 16
    directories[2] = (rdata_rva + 0x1000, len(rsrc))
    body = rdata + rsrc

    def add(name, data, gap=0, virtual_size=None):
        """(RVA, size) of data (bytes, or a function of their RVA) in a new section."""
        nonlocal body
        _, last_rva, _, _, last_size = sections[-1]
        rva = pe.align_up(last_rva + last_size, 0x1000)
        data = data(rva) if callable(data) else data
        raw = align(data)
        sections.append((name, rva, raw, header_size + len(body) + gap if raw else 0,
                         len(raw) if virtual_size is None else virtual_size))
        body += bytes(gap) + raw
        return rva, len(data)

    if second_tree_at is not None:
        directories[2] = add(b".rsrc2", lambda rva: align(tree_at(rva)), second_tree_at)
    for index, table in sorted(tables.items()):
        directories[index] = add(TABLE_SECTIONS[index], table)
    for i in range(empty_sections):
        add(b".bss%d" % i, b"", virtual_size=0x1000)
    _, last_rva, _, _, last_size = sections[-1]
    image_size = pe.align_up(last_rva + last_size, 0x1000)
    coff = struct.pack("<HHIIIHH", 0x8664 if pe32plus else 0x14C, len(sections), 0, 0, 0, optional_size, 0x0102)
    head = struct.pack("<HBBIIIII", 0x20B if pe32plus else 0x10B, 2, 0, 0, len(rdata), 0, rdata_rva, rdata_rva)
    if pe32plus:
        head += struct.pack("<Q", 0x140000000)
    else:
        head += struct.pack("<II", rdata_rva, 0x400000)
    head += struct.pack("<IIHHHHHHIIIIHH", 0x1000, 0x200, 6, 0, 0, 0, 6, 0, 0, image_size, header_size, 0, 2, 0x8140)
    sizes = (0x100000, 0x1000, 0x100000, 0x1000)
    head += struct.pack("<QQQQ", *sizes) if pe32plus else struct.pack("<IIII", *sizes)
    head += struct.pack("<II", 0, 16)
    table = b"".join(struct.pack("<8sIIIIIIHHI", name, size, rva, len(data), raw, 0, 0, 0, 0,
                                 0x40000040 if data else 0xC0000080)
                     for name, rva, data, raw, size in sections)
    if signature:
        directories[4] = (header_size + len(body), len(signature))
    optional = head + b"".join(struct.pack("<II", *d) for d in directories)
    dos = b"MZ" + bytes(0x3A) + struct.pack("<I", 0x40)
    headers = align(dos + b"PE\0\0" + coff + optional + table, header_size)
    return headers + body + signature


def relocation_block(page, *entries):
    """A base relocation block: its page's RVA, its size, and 16-bit entries (type << 12 | offset
    into the page), padded to whole 32 bits with an ABSOLUTE entry."""
    entries += (0,) * (len(entries) % 2)
    return struct.pack(f"<II{len(entries)}H", page, 8 + 2 * len(entries), *entries)


def version_node(key, value=b"", children=(), length=None):
    """A VS_VERSIONINFO node of binary value; length: its wLength, if not its true one."""
    def padded(data):
        return data + bytes(-len(data) % 4)

    node = bytearray(padded(bytes(6) + key.encode("utf-16-le") + b"\0\0") + padded(value)
                     + b"".join(map(padded, children)))
    struct.pack_into("<HHH", node, 0, len(node) if length is None else length, len(value), 0)
    return bytes(node)


# Where the optional header and a section header keep the fields pe.Image reads, by its names.
OPTIONAL_FIELDS = {"section_alignment": 32, "file_alignment": 36, "size_of_image": 56, "size_of_headers": 60}
SECTION_FIELDS = {"virtual_size": 8, "address": 12, "raw_size": 16, "raw_pointer": 20}


def edited(data, sections=None, directories=None, **fields):
    """data with optional header fields (fields, named as in OPTIONAL_FIELDS), section header fields
    ({section index: {field: value}}) and data directories ({index: (RVA, size)}) set anew."""
    image = pe.Image(data)
    out = bytearray(data)
    optional = struct.unpack_from("<I", data, 0x3C)[0] + 24
    for field, value in fields.items():
        struct.pack_into("<I", out, optional + OPTIONAL_FIELDS[field], value)
    for index, changes in (sections or {}).items():
        for field, value in changes.items():
            struct.pack_into("<I", out, image.section_table + 40 * index + SECTION_FIELDS[field], value)
    for index, entry in (directories or {}).items():
        struct.pack_into("<II", out, optional + (112 if image.pe32plus else 96) + 8 * index, *entry)
    return bytes(out)


def laid_out_as_mapped(data):
    """data with each section's raw data moved to the file offset that is its RVA."""
    image = pe.Image(data)
    out = bytearray(data[:image.size_of_headers])
    moved = {}
    for index, section in enumerate(image.sections):
        if section.raw_size:
            out += bytes(section.address - len(out))
            moved[index] = {"raw_pointer": section.address}
            out += data[section.raw_pointer:section.raw_pointer + section.raw_size]
    return edited(bytes(out), moved)


def flat(data, alignment=None):
    """data with SectionAlignment lowered to alignment (its FileAlignment unless given), SizeOfImage
    to match, as in an image the loader maps as the file lies."""
    image = pe.Image(data)
    alignment = alignment or image.file_alignment
    last = image.sections[-1]
    return edited(data, section_alignment=alignment,
                  size_of_image=pe.align_up(last.address + last.virtual_size, alignment))


def with_directories(data, count, room):
    """data whose optional header lists count data directories and holds room for room of them,
    the section table moved to follow it."""
    image = pe.Image(data)
    coff = struct.unpack_from("<I", data, 0x3C)[0] + 4
    optional, fixed = coff + 20, 112 if image.pe32plus else 96
    listed = data[optional + fixed:optional + fixed + 8 * image.directory_count] + bytes(8 * room)
    table = data[image.section_table:image.section_table + 40 * len(image.sections)]
    headers = bytearray(data[:optional + fixed - 4] + struct.pack("<I", count) + listed[:8 * room] + table)
    struct.pack_into("<H", headers, coff + 16, fixed + 8 * room)
    return bytes(headers.ljust(image.size_of_headers, b"\0")) + data[image.size_of_headers:]


def tree_poked(data, *writes):
    """data with each (offset into the resource tree, struct format, values...) written over it."""
    image = pe.Image(data)
    rva, size = image.directory(pe.DIRECTORY_RESOURCE)
    base = image.mapped_offset(rva, size, "the resource tree")
    out = bytearray(data)
    for at, fmt, *values in writes:
        struct.pack_into(fmt, out, base + at, *values)
    return bytes(out)


def named_entry(data, path, length):
    """data whose resource directory at path (IDs from the root) has its first ID entry made a named
    one, whose name's length word, length, lies 16 bytes before the resource tree's end: room for
    7 characters."""
    tree = resource_tree.tree_bytes(pe.Image(data))
    at = resource_tree.directory_at(tree, path)
    named, ids = struct.unpack_from("<HH", tree, at + 12)
    name_at = len(tree) - 16
    if any(tree[name_at:]):
        raise ValueError("the resource tree has no 16 bytes of padding at its end to hold the name")
    return tree_poked(data, (at + 12, "<HH", named + 1, ids - 1), (at + 16 + 8 * named, "<I", 0x80000000 | name_at),
                      (name_at, "<H", length))


def directory_at_the_end(data, path, inside):
    """data whose resource directory at path (a non-empty path of IDs from the root) is copied to
    the tree's last bytes, the entry that led to it leading there instead, and the resource
    directory's size cut to hold only inside of its entries."""
    image = pe.Image(data)
    tree = resource_tree.tree_bytes(image)
    parent, at = resource_tree.directory_at(tree, path[:-1]), resource_tree.directory_at(tree, path)
    size = 16 + 8 * len(resource_tree.entries_at(tree, at))
    copy_at = len(tree) - size
    if any(tree[copy_at:]):
        raise ValueError("the resource tree has no room at its end for the directory")
    entry = next(i for i, (name, _) in enumerate(resource_tree.entries_at(tree, parent)) if name == path[-1])
    rva, _ = image.directory(pe.DIRECTORY_RESOURCE)
    return edited(tree_poked(data, (copy_at, f"{size}s", tree[at:at + size]),
                             (parent + 16 + 8 * entry + 4, "<I", 0x80000000 | copy_at)),
                  directories={pe.DIRECTORY_RESOURCE: (rva, copy_at + 16 + 8 * inside)})


def overlapping_directories(rva, count=4096):
    """The bytes of a resource tree at rva: RCDATA 201 as usual, and a type 3 whose count names lead
    to language directories 8 bytes apart, each overlapping the next, all leading to one data
    entry: few bytes that read as far more directories."""
    cell = struct.pack("<II", 0, 0x10000)  # as a directory's end: 1 ID; as its entry: data at 0x10000
    names = 624 + 8 * count
    tree = bytearray(struct.pack("<IIHHHH", 0, 0, 0, 0, 0, 2) + struct.pack("<IIII", 3, 0x80000260, 10, 0x80000020)
                     + struct.pack("<IIHHHHII", 0, 0, 0, 0, 0, 1, 201, 0x80000038)
                     + struct.pack("<IIHHHHII", 0, 0, 0, 0, 0, 1, 0, 0x50)
                     + struct.pack("<IIII", rva + 0x60, len(UNSTAMPED), 0, 0) + UNSTAMPED
                     + struct.pack("<IIHHHH", 0, 0, 0, 0, 0, count)
                     + b"".join(struct.pack("<II", i + 1, 0x80000000 | names + 8 * i) for i in range(count))
                     + cell * (count + 3))
    return bytes(tree.ljust(0x10010, b"\0"))


FIXED_VERSION = struct.pack("<13I", 0xFEEF04BD, 0x10000, 0x10000, 0, 0x10000, 0, 0x3F, 0, 4, 1, 0, 0, 0)
# Stamped with other settings: the block a crafted tree hides from a reader that compares 32 bits.
HIDDEN = stamp.block_bytes(stamp.parse_settings(OTHER_SETTINGS, "hidden"))


# --- running the tool ------------------------------------------------------------------------

def run(*args):
    # A tool that hangs fails the case that made it hang, not the whole run.
    return subprocess.run([sys.executable, STAMP, *args], capture_output=True, text=True, timeout=30)


def osslsigncode_checksum(path):
    """(in the header, as osslsigncode calculates it) for an image; equal when valid."""
    out = subprocess.run(["osslsigncode", "verify", "-in", path], capture_output=True, text=True)
    text = out.stdout + out.stderr
    valid = re.search(r"^PE checksum\s*:\s*([0-9A-F]{8})$", text, re.M)
    if valid:
        return valid.group(1), valid.group(1)
    current = re.search(r"Current PE checksum\s*:\s*([0-9A-F]{8})", text)
    calculated = re.search(r"Calculated PE checksum\s*:\s*([0-9A-F]{8})", text)
    if not current or not calculated:
        raise AssertionError(f"osslsigncode printed no checksum:\n{text}")
    return current.group(1), calculated.group(1)


def differing(a, b):
    return [i for i in range(len(a)) if a[i] != b[i]]


class Workspace(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)

    def path(self, name):
        return os.path.join(self.tmp.name, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode("utf-8", "surrogateescape"))
        return self.path(name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def assert_one_line_problem(self, result, *fragments):
        self.assertEqual(result.returncode, 2, result.stderr)
        lines = result.stderr.splitlines()
        self.assertEqual(len(lines), 1, result.stderr)
        self.assertTrue(lines[0].startswith("stamp.py: "), lines[0])
        for fragment in fragments:
            self.assertIn(fragment, lines[0])


def images():
    """(name, bytes) of every image the positive cases run on."""
    found = [("PE32 fixture", make_pe()), ("PE32+ fixture", make_pe(pe32plus=True)),
             ("resources in an added section", make_pe(second_tree_at=0)),
             # HIGHLOW, HIGHADJ with its operand (which reads as a type the loader refuses, were it
             # taken for an entry), DIR64, all in .rdata, where the tool reads nothing.
             ("base relocations outside the resources",
              make_pe(relocations=relocation_block(0x1000, 0x3100, 0x4104, 0x7123, 0xA108))),
             ("96 sections, as many as the loader maps", make_pe(empty_sections=94)),
             ("a flat image, laid out as the loader maps it", flat(laid_out_as_mapped(make_pe())))]
    with open(given("SD_STAMP_EXE", "built exe"), "rb") as f:
        found.append(("SetupDownload.exe", f.read()))
    return found


class StampTest(Workspace):
    def test_stamps_a_copy_in_place_with_a_valid_checksum(self):
        for name, image in images():
            with self.subTest(name):
                source = self.write("source.exe", image)
                settings = self.write("settings.ini", SETTINGS)
                result = run(source, settings, self.path("dest.exe"))
                self.assertEqual(result.returncode, 0, result.stderr)
                dest = self.read("dest.exe")
                self.assertEqual(self.read("source.exe"), image, "SOURCE is never modified")
                self.assertEqual(len(dest), len(image))
                shown = run("--show", self.path("dest.exe"))
                # The built exe's version, company and product come first, as comments; the fixtures
                # have none.
                self.assertEqual((shown.returncode, re.sub(r"^(; .*\n)*", "", shown.stdout)), (0, SHOWN))
                # Only the resource's block (the last copy: a fixture's decoy comes first) and the
                # checksum field change.
                start = image.rindex(UNSTAMPED)
                checksum_field = pe.Image(image, name).checksum_offset
                changed = differing(image, dest)
                self.assertTrue(changed)
                self.assertTrue(all(start <= i < start + stamp.BLOCK_SIZE or checksum_field <= i < checksum_field + 4
                                    for i in changed))
                current, calculated = osslsigncode_checksum(self.path("dest.exe"))
                self.assertEqual(current, calculated)
                self.assertNotEqual(current, "00000000")
                unstamped = run("--show", source)
                self.assertEqual(unstamped.returncode, 1)
                self.assertIn("not stamped", unstamped.stdout)

    def test_the_linkers_checksum_is_the_one_the_tool_computes(self):
        exe = given("SD_STAMP_EXE", "built exe")
        with open(exe, "rb") as f:
            data = f.read()
        image = pe.Image(data, exe)
        self.assertEqual(stamp.pe_checksum(data, image.checksum_offset),
                         struct.unpack_from("<I", data, image.checksum_offset)[0])

    def test_stamping_again_replaces_the_values(self):
        for name, image in images():
            with self.subTest(name):
                source = self.write("source.exe", image)
                first, again, direct = self.path("first.exe"), self.path("again.exe"), self.path("direct.exe")
                self.assertEqual(run(source, self.write("a.ini", SETTINGS), first).returncode, 0)
                self.assertEqual(run(first, self.write("b.ini", OTHER_SETTINGS), again).returncode, 0)
                self.assertEqual(run(source, self.path("b.ini"), direct).returncode, 0)
                self.assertEqual(self.read("again.exe"), self.read("direct.exe"), "nothing of the first stamp is left")
                self.assertIn("Host=download.orvane.example\n", run("--show", again).stdout)

    def test_the_settings_files_forms(self):
        bom, crlf = "\ufeff", lambda text: text.replace("\n", "\r\n")
        commented = ("; release settings\n# made by make_ini.py\n\n[ Server ]  ; the support server\n"
                     "Host = 127.0.0.1:18080 ; the demo\n  ; indented\n[Nomik30]\n"
                     f"Token={TOKEN_1}\t# a tab before\nSHA256 =\t{DIGEST_1}\nsize = {SIZE_1}\n\n[OrvanePro]\n"
                     f"Token={TOKEN_2} ;\nSHA256={DIGEST_2}\n  Size={SIZE_2}  # bytes\n")
        cases = [
            ("LF", SETTINGS),
            ("CRLF", crlf(SETTINGS)),
            ("BOM and CRLF", bom + crlf(SETTINGS)),
            ("BOM and LF", bom + SETTINGS),
            ("comments, blanks and tabs", commented),
            ("names in any case", SETTINGS.replace("[Server]\nHost", "[server]\nhost").replace("SHA256", "sha256")),
            ("no line end at the end", SETTINGS.rstrip("\n")),
        ]
        source = self.write("source.exe", make_pe())
        for name, text in cases:
            with self.subTest(name):
                settings = self.write("settings.ini", text)
                result = run(source, settings, self.path("dest.exe"))
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(run("--show", self.path("dest.exe")).stdout, SHOWN)
        upper = SETTINGS.replace(DIGEST_2, DIGEST_2.upper())
        self.assertEqual(run(source, self.write("upper.ini", upper), self.path("dest.exe")).returncode, 0)
        self.assertIn(f"SHA256={DIGEST_2.upper()}\n", run("--show", self.path("dest.exe")).stdout)

    def test_every_settings_problem_is_one_line_and_writes_nothing(self):
        def without(line):
            return SETTINGS.replace(line + "\n", "")

        cases = [
            ("no host", without("Host=127.0.0.1:18080"), "[Server] Host: missing"),
            ("empty host", SETTINGS.replace("Host=127.0.0.1:18080", "Host="), "[Server] Host: empty"),
            ("host with a path", SETTINGS.replace("127.0.0.1:18080", "evil.example/x"), "[Server] Host: must be"),
            ("port 0", SETTINGS.replace("127.0.0.1:18080", "127.0.0.1:0"), "[Server] Host: must have a port"),
            ("port 65536", SETTINGS.replace("127.0.0.1:18080", "127.0.0.1:65536"), "[Server] Host: must have a port"),
            ("two ports", SETTINGS.replace("127.0.0.1:18080", "h:80:81"), "[Server] Host: must have a port"),
            ("label with a leading hyphen", SETTINGS.replace("127.0.0.1:18080", "-x.example"), "[Server] Host"),
            ("octal address", SETTINGS.replace("127.0.0.1:18080", "0177.0.0.1"),
             "[Server] Host: " + stamp.BAD_ADDRESS + ", not '0177.0.0.1'"),
            ("address as one number", SETTINGS.replace("127.0.0.1:18080", "2130706433"), "[Server] Host: must be an IPv4"),
            ("hex address", SETTINGS.replace("127.0.0.1:18080", "0x7f.1"), "[Server] Host: must be an IPv4"),
            ("port with a leading zero", SETTINGS.replace("127.0.0.1:18080", "127.0.0.1:00080"),
             "[Server] Host: " + stamp.BAD_PORT),
            ("no Nomik30 size", without(f"Size={SIZE_1}"), "[Nomik30] Size: missing"),
            ("empty OrvanePro size", SETTINGS.replace(f"Size={SIZE_2}", "Size="), "[OrvanePro] Size: empty"),
            ("size 0", SETTINGS.replace(f"Size={SIZE_1}", "Size=0"), "[Nomik30] Size: " + stamp.BAD_SIZE),
            ("size 2^31", SETTINGS.replace(f"Size={SIZE_2}", "Size=2147483648"), "[OrvanePro] Size: must be"),
            ("size with a leading zero", SETTINGS.replace(f"Size={SIZE_1}", "Size=05"), "[Nomik30] Size: must be"),
            ("uppercase token", SETTINGS.replace(TOKEN_1, TOKEN_1.upper()), "[Nomik30] Token: must be 32 lowercase"),
            ("31-digit token", SETTINGS.replace(TOKEN_2, TOKEN_2[:31]), "[OrvanePro] Token: must be 32"),
            ("no Nomik30 token", without(f"Token={TOKEN_1}"), "[Nomik30] Token: missing"),
            ("no OrvanePro digest", without(f"SHA256={DIGEST_2}"), "[OrvanePro] SHA256: missing"),
            ("63-digit digest", SETTINGS.replace(DIGEST_1, DIGEST_1[:63]), "[Nomik30] SHA256: must be 64"),
            ("digest not hex", SETTINGS.replace(DIGEST_2, "g" + DIGEST_2[1:]), "[OrvanePro] SHA256: must be 64"),
            ("comment glued to a value", SETTINGS.replace(TOKEN_1, TOKEN_1 + ";x"), "[Nomik30] Token: must be"),
            ("unknown key", SETTINGS + "SHA-256=x\n", "[OrvanePro] SHA-256: unknown key"),
            ("key given twice", SETTINGS.replace("[OrvanePro]", f"Token={TOKEN_1}\n[OrvanePro]"),
             "[Nomik30] Token: given twice"),
            ("unknown section", SETTINGS + "[Evil]\nHost=evil.example\n", "[Evil]: unknown section"),
            ("a key before any section", "Host=evil.example\n" + SETTINGS, "Host: stands before any [section]"),
            ("neither section nor key", SETTINGS.replace("[Nomik30]", "[Nomik30]\njunk"), "line 4 is neither"),
            ("not UTF-8", SETTINGS.replace("Host", "Ho\udcffst"), "not UTF-8"),
            ("no settings file", None, "cannot read"),
        ]
        image = make_pe()
        source = self.write("source.exe", image)
        for name, text, fragment in cases:
            with self.subTest(name):
                settings = self.path("absent.ini") if text is None else self.write("settings.ini", text)
                self.write("dest.exe", b"old")
                result = run(source, settings, self.path("dest.exe"))
                self.assert_one_line_problem(result, fragment)
                self.assertEqual(self.read("dest.exe"), b"old", "DEST is not written")
                self.assertEqual(self.read("source.exe"), image)
                self.assertEqual([n for n in os.listdir(self.tmp.name) if n.startswith(".")], [], "no temporary left")

    def test_every_image_problem_is_one_line_and_writes_nothing(self):
        old_format = stamp.MAGIC + struct.pack("<II", 1, 0) + bytes(stamp.BLOCK_SIZE - 24)
        other_magic = b"SetupDownloadCfX" + UNSTAMPED[16:]
        image = make_pe()
        block_at = image.rindex(UNSTAMPED)
        block_rva = 0x2000 + block_at - 0x800  # .rsrc starts at file offset 0x800, RVA 0x2000

        def patched(old, new, source=image):
            data = bytearray(source)
            at = data.index(old, 0x800)
            data[at:at + len(new)] = new
            return bytes(data)

        cases = [
            ("not an exe", SETTINGS.encode(), "not a Windows executable"),
            ("cut short", image[:0x90], "cut short"),
            ("resources cut short", image[:0x800 + 20], "past the end of the file"),
            ("SOURCE ends inside the block", image[:block_at + 100], "runs past the end of the file"),
            ("no settings block", make_pe(resources={10: {7: [(0, UNSTAMPED)]}}), "has no settings block"),
            ("block under another type", make_pe(resources={6: {201: [(0, UNSTAMPED)]}}), "has no settings block"),
            ("block of another size", make_pe(UNSTAMPED[:511]), "has 511 bytes, not 512"),
            ("block one byte longer", make_pe(UNSTAMPED + b"\0"), "has 513 bytes, not 512"),
            # The loader would read the tree 0x100 bytes before where the pointer says.
            ("resources in a section off its file alignment", make_pe(second_tree_at=0x100),
             "section .rsrc2's raw data at 0xd00 is not a multiple of FileAlignment 0x200"),
            ("cut inside the last section", image[:-0x100], "cut short: section .rsrc's raw data runs past"),
            ("a named entry whose name lies past the section", patched(struct.pack("<HHI", 0, 1, 10),
                                                                       struct.pack("<HHI", 1, 0, 0x80007000)),
             "resource root has a named entry whose name lies outside the resource section"),
            ("the format before Size", make_pe(old_format), "is in format 1, this tool reads and writes format 2"),
            ("another magic", make_pe(other_magic), "another magic"),
            ("two languages", make_pe(resources={10: {201: [(0, UNSTAMPED), (1042, UNSTAMPED)]}}),
             "more than one language"),
            ("RCDATA 201 twice", make_pe(resources={10: [(7, [(0, b"other")]), (201, [(0, UNSTAMPED)]),
                                                         (201, [(0, UNSTAMPED)])]}),
             "RCDATA directory lists ID 201 twice"),
            ("IDs out of order", make_pe(resources={10: [(201, [(0, UNSTAMPED)]), (7, [(0, b"other")])]}),
             "lists ID 7 out of order"),
            ("block outside every section", patched(struct.pack("<II", block_rva, 512), struct.pack("<I", 0x9000)),
             "the settings block lies outside every section"),
            ("directory entry outside the resources", patched(struct.pack("<I", 10), struct.pack("<II", 10, 0x80007000)),
             "points outside the resource section"),
            # The loader compares resource IDs by their low 16 bits: of 201 listed as 0xC9, 0x100C9 and
            # 0x200C9 it finds 0x100C9, and of RCDATA listed as 10, 0x1000A and 0x2000A, 0x1000A.
            ("RCDATA 201 also as 0x100c9 and 0x200c9",
             make_pe(resources={10: {201: [(0, UNSTAMPED)], 0x100C9: [(0, HIDDEN)], 0x200C9: [(0, UNSTAMPED)]}}),
             "RCDATA directory lists ID 0x100c9, which the loader reads as ID 201 (resource IDs have 16 bits)"),
            ("RCDATA also as types 0x1000a and 0x2000a",
             make_pe(resources={10: {201: [(0, UNSTAMPED)]}, 0x1000A: {201: [(0, HIDDEN)]},
                                0x2000A: {201: [(0, UNSTAMPED)]}}),
             "resource root lists ID 0x1000a, which the loader reads as ID 10"),
            ("the block's language as 0x10000", make_pe(resources={10: {201: [(0x10000, UNSTAMPED)]}}),
             "directory of RCDATA 201 lists ID 0x10000, which the loader reads as ID 0"),
            ("a manifest as 0x10001, in a type the tool does not read",
             make_pe(resources={10: {201: [(0, UNSTAMPED)]}, 24: {0x10001: [(0, b"<assembly/>")]}}),
             "manifest directory lists ID 0x10001, which the loader reads as ID 1"),
            ("resource directories that overlap", make_pe(resources=overlapping_directories),
             "its resource directories take more room than the resource section has: they overlap"),
            # The loader maps a flat image (SectionAlignment below a page) as the file lies, and
            # refuses one whose sections' file offsets are not their RVAs (error 193).
            ("a flat image with sections off their RVAs", flat(image),
             "section .rdata's raw data at 0x400 is not at its RVA 0x1000, as SectionAlignment 0x200 needs"),
            ("97 sections", make_pe(empty_sections=95), "has 97 sections, more than the 96 the loader maps"),
            # Each of the next images breaks one rule of the headers and the sections and keeps the
            # others: .rdata at RVA 0x1000 and .rsrc at 0x2000, 0x400 bytes of raw data each, at file
            # offsets 0x400 and 0x800, SizeOfImage 0x3000.
            ("FileAlignment below 512", edited(image, file_alignment=0x100),
             "FileAlignment 0x100 is not a power of two from 0x200 to 0x10000"),
            ("a flat image's SectionAlignment above its FileAlignment", flat(laid_out_as_mapped(image), 0x400),
             "SectionAlignment 0x400 does not suit FileAlignment 0x200"),
            ("SizeOfHeaders off FileAlignment", edited(image, size_of_headers=0x300),
             "SizeOfHeaders 0x300 does not hold the headers in whole FileAlignment units"),
            ("the section table past SizeOfHeaders", edited(make_pe(empty_sections=4), size_of_headers=0x200),
             "SizeOfHeaders 0x200 does not hold the headers in whole FileAlignment units"),
            ("a section over the one before in memory",
             edited(make_pe(empty_sections=1), {2: {"address": 0x2000}}, size_of_image=0x3000),
             "section .bss0 at RVA 0x2000 is out of order or overlaps the one before in memory"),
            # .rdata's raw data ends at .rsrc's RVA; its VirtualSize, which the loader maps, goes past.
            ("a VirtualSize that reaches the next section", edited(image, {0: {"virtual_size": 0x1001}}),
             "section .rsrc at RVA 0x2000 is out of order or overlaps the one before in memory"),
            # Stamping the block would change bytes that .rdata maps too.
            ("raw data that runs into the next section's",
             edited(image, {0: {"raw_size": 0x600, "virtual_size": 0x600}}),
             "section .rsrc's raw data at 0x800 is out of order or overlaps the one before in the file"),
            ("SizeOfImage a page past the last section", edited(image, size_of_image=0x4000),
             "SizeOfImage 0x4000 is not the end of the last section, 0x3000"),
            ("SizeOfImage a page short of the last section", edited(image, size_of_image=0x2000),
             "SizeOfImage 0x2000 is not the end of the last section, 0x3000"),
            # The block's raw data lies past .rsrc's VirtualSize, in RVAs where the loader maps
            # .bss0's zeros: a tool that read SizeOfRawData would stamp bytes the program never sees.
            ("the block past its section's VirtualSize",
             edited(make_pe(resources={10: {7: [(0, bytes(0x1000))], 201: [(0, UNSTAMPED)]}}, empty_sections=1),
                    {1: {"virtual_size": 0x1000}, 2: {"address": 0x3000}}, {pe.DIRECTORY_RESOURCE: (0x2000, 0x1000)},
                    size_of_image=0x4000),
             "the settings block lies outside every section's data"),
            ("17 data directories", with_directories(image, 17, 17),
             "its optional header holds no room for its 17 data directories"),
            # The 16th would be read from the section table.
            ("16 data directories in room for 15", with_directories(image, 16, 15),
             "its optional header holds no room for its 16 data directories"),
            # A type the tool does not read, named by 8 characters where 7 fit.
            ("a resource name that runs past the resource section",
             named_entry(make_pe(resources={6: {1: [(0, b"x")]}, 10: {201: [(0, UNSTAMPED)]}}), (), 8),
             "resource root has a named entry whose name lies outside the resource section"),
            # The loader finds a resource by its language's ID: a named one it never finds.
            ("the block under a named language", named_entry(make_pe(resources={10: {201: [(0, UNSTAMPED)]}}),
                                                             (10, 201), 0),
             "RCDATA 201 is there under a named language"),
            # RCDATA 201's entry lies past the resource directory's end, in bytes the tool has not
            # checked as the loader maps them (a base relocation may change them).
            ("a directory whose entries run past the resource section", directory_at_the_end(image, (10,), 1),
             "the entries of its RCDATA directory run past the resource section"),
            # Under ASLR the loader moves the exe, and a fixup changes what the program then reads.
            ("a base relocation in the settings block",
             make_pe(relocations=relocation_block(0x2000, 0x3000 | block_rva + 32 - 0x2000)),
             f"a base relocation at RVA {block_rva + 32:#x} changes the resource section when the loader moves"),
            ("a base relocation in the resource tree", make_pe(relocations=relocation_block(0x2000, 0x1014)),
             "a base relocation at RVA 0x2014 changes the resource section"),
            ("a base relocation in a settings block outside the resource section",
             patched(struct.pack("<II", block_rva, 512), struct.pack("<I", 0x100A),
                     make_pe(relocations=relocation_block(0x1000, 0xA00A + 40))),
             "a base relocation at RVA 0x1032 changes the settings block"),
            ("a base relocation in the headers' resource directory entry",
             make_pe(relocations=relocation_block(0, 0x3000 | 0x58 + 96 + 8 * 2)),
             "a base relocation at RVA 0xc8 changes the headers"),
            ("a base relocation block of size 0", make_pe(relocations=struct.pack("<II", 0x1000, 0)),
             "its base relocation block at RVA 0x3000 has size 0, not an 8-byte head"),
            ("a base relocation of a type for other machines", make_pe(relocations=relocation_block(0x1000, 0x7004)),
             "has a base relocation of type 7 at RVA 0x1004"),
            # A version node is walked by its length: one shorter than its head, or longer than its
            # parent, would never let the walk move on, or read past the parent.
            ("a version node of length 0", make_pe(resources={10: {201: [(0, UNSTAMPED)]}, 16: {1: [(0, version_node(
                "VS_VERSION_INFO", FIXED_VERSION, [version_node("StringFileInfo", length=0)]))]}}),
             "its version resource has a node of 0 bytes at 0x5c, shorter than its 6-byte head or past its"
             " parent's end at 0x80"),
            ("a version node past its parent's end", make_pe(resources={10: {201: [(0, UNSTAMPED)]}, 16: {1: [(
                0, version_node("VS_VERSION_INFO", FIXED_VERSION, [version_node("StringFileInfo", length=0x400)]))]}}),
             "its version resource has a node of 1024 bytes at 0x5c, shorter than its 6-byte head or past its"
             " parent's end at 0x80"),
            ("signed", make_pe(signature=bytes(0x200)), "carries an Authenticode signature; stamp first, then sign"),
        ]
        settings = self.write("settings.ini", SETTINGS)
        for number, (name, data, fragment) in enumerate(cases):
            with self.subTest(name):
                source, dest = self.write("source.exe", data), self.path(f"dest{number}.exe")
                result = run(source, settings, dest)
                self.assert_one_line_problem(result, fragment)
                self.assertFalse(os.path.exists(dest), "DEST is not written")
                self.assertEqual(self.read("source.exe"), data)
                if name != "signed":
                    self.assert_one_line_problem(run("--show", source), fragment)

    def test_an_image_cut_inside_its_last_section_is_refused(self):
        # The built exe's last section is .reloc, past the resources: the block is whole, yet the
        # loader cannot map the file.
        settings = self.write("settings.ini", SETTINGS)
        for name, image in images():
            with self.subTest(name):
                source = self.write("source.exe", image[:-0x100])
                self.assert_one_line_problem(run(source, settings, self.path("dest.exe")), "cut short", "raw data")
                self.assertFalse(os.path.exists(self.path("dest.exe")), "DEST is not written")
                self.assert_one_line_problem(run("--show", source), "cut short", "raw data")

    def test_the_built_exe_with_its_resources_moved_to_an_added_section(self):
        # The original tree keeps a block stamped with other settings: a decoy the loader never reads.
        exe = given("SD_STAMP_EXE", "built exe")
        with open(exe, "rb") as f:
            image = f.read()
        decoy = stamp.block_bytes(stamp.parse_settings(OTHER_SETTINGS, "decoy"))
        settings = self.write("settings.ini", SETTINGS)
        source = self.write("moved.exe", relocated_resources.relocated(image, decoy))
        self.assertEqual(run(source, settings, self.path("dest.exe")).returncode, 0)
        self.assertEqual(re.sub(r"^(; .*\n)*", "", run("--show", self.path("dest.exe")).stdout), SHOWN)
        self.assertIn(decoy, self.read("dest.exe"), "the decoy is left as it was")
        source = self.write("shifted.exe", relocated_resources.relocated(image, decoy, 0x100))
        for result in (run(source, settings, self.path("shifted-dest.exe")), run("--show", source)):
            self.assert_one_line_problem(result, "section .rsrc2's raw data", "not a multiple of FileAlignment")
        self.assertFalse(os.path.exists(self.path("shifted-dest.exe")))

    def test_the_built_exe_with_resource_ids_that_differ_above_16_bits(self):
        # The copies of 201 (or of RCDATA) the loader finds hold another server's block; the tool
        # refuses to stamp or show the exe, also with the stamped values in the copies it would read.
        exe = given("SD_STAMP_EXE", "built exe")
        with open(exe, "rb") as f:
            image = f.read()
        settings = self.write("settings.ini", SETTINGS)
        shown = stamp.block_bytes(stamp.parse_settings(SETTINGS, "shown"))
        for level, listed in (("name", "RCDATA directory lists ID 0x100c9"),
                              ("type", "resource root lists ID 0x10002")):
            with self.subTest(level):
                source = self.write(f"{level}.exe", crafted_ids.crafted(image, HIDDEN, level))
                self.assert_one_line_problem(run(source, settings, self.path("dest.exe")), listed,
                                             "which the loader reads as ID")
                self.assertFalse(os.path.exists(self.path("dest.exe")), "DEST is not written")
                source = self.write(f"{level}-shown.exe", crafted_ids.crafted(image, HIDDEN, level, shown))
                self.assert_one_line_problem(run("--show", source), listed)

    def test_any_cut_of_source_is_one_line_and_no_dest(self):
        # In the tool's own process, so that every cut can be tried: never a traceback, never a DEST.
        image = make_pe()
        source, dest = self.write("source.exe", image), self.path("dest.exe")
        settings = self.write("settings.ini", SETTINGS)
        for length in range(0, len(image), 5):
            self.write("source.exe", image[:length])
            err = io.StringIO()
            with contextlib.redirect_stderr(err), contextlib.redirect_stdout(io.StringIO()):
                rc = stamp.main([source, settings, dest])
            self.assertEqual((rc, len(err.getvalue().splitlines())), (2, 1), f"cut at {length}: {err.getvalue()}")
            self.assertFalse(os.path.exists(dest), f"cut at {length}")

    def test_check_tells_each_value_that_differs(self):
        swapped = SETTINGS.replace(TOKEN_1, "x").replace(TOKEN_2, TOKEN_1).replace("x", TOKEN_2)
        cases = [
            ("the same values", SETTINGS, []),
            ("a digest in capitals", SETTINGS.replace(DIGEST_1, DIGEST_1.upper()), []),
            ("another host", SETTINGS.replace("127.0.0.1:18080", "download.orvane.example"),
             ["[Server] Host is 127.0.0.1:18080, {} says download.orvane.example"]),
            ("two tokens swapped", swapped,
             [f"[Nomik30] Token is {TOKEN_1}, {{}} says {TOKEN_2}",
              f"[OrvanePro] Token is {TOKEN_2}, {{}} says {TOKEN_1}"]),
            ("another size", SETTINGS.replace(f"Size={SIZE_1}", "Size=6"),
             [f"[Nomik30] Size is {SIZE_1}, {{}} says 6"]),
        ]
        exe = self.path("dest.exe")
        self.assertEqual(run(self.write("source.exe", make_pe()), self.write("s.ini", SETTINGS), exe).returncode, 0)
        for name, text, differences in cases:
            with self.subTest(name):
                settings = self.write("other.ini", text)
                result = run("--check", exe, settings)
                want = [f"{exe}: " + line.format(settings) for line in differences]
                self.assertEqual((result.returncode, result.stdout.splitlines()),
                                 (1, want) if want else (0, [f"{exe}: carries the values of {settings}"]), result.stderr)
        unstamped = run("--check", self.path("source.exe"), self.path("s.ini"))
        self.assertEqual((unstamped.returncode, unstamped.stdout), (1, f"{self.path('source.exe')}: not stamped\n"))
        self.assert_one_line_problem(run("--check", exe, self.write("bad.ini", "[Server]\n")), "missing")

    def test_check_compares_the_version_and_company_a_record_names(self):
        built = given("SD_STAMP_EXE", "built exe")
        exe = self.path("dest.exe")
        self.assertEqual(run(built, self.write("s.ini", SETTINGS), exe).returncode, 0)
        version, strings = stamp.version_strings(pe.read(built))
        company = strings["CompanyName"]
        cases = [
            ("its own", version, company, 0, None),
            ("another version", "9.9.9.9", company, 1, f"version is {version}, {{}} says 9.9.9.9"),
            ("another company", version, "Another Co.", 1, f"company is {company}, {{}} says Another Co."),
        ]
        for name, named_version, named_company, status, fragment in cases:
            with self.subTest(name):
                heading = (f"; SetupDownload {named_version}, commit 0123456789ab, company {named_company}"
                           " (-DSD_COMPANY_NAME)\r\n")
                settings = self.write("record.ini", heading + SETTINGS.replace("\n", "\r\n"))
                result = run("--check", exe, settings)
                self.assertEqual(result.returncode, status, result.stdout + result.stderr)
                if fragment:
                    self.assertEqual(result.stdout, f"{exe}: {fragment.format(settings)}\n")
                else:
                    self.assertIn(f"and its version {version} and company {company}", result.stdout)

    def test_dest_naming_source_is_refused(self):
        image = make_pe()
        source = self.write("source.exe", image)
        self.assert_one_line_problem(run(source, self.write("s.ini", SETTINGS), source), "is SOURCE")
        self.assertEqual(self.read("source.exe"), image)

    def test_usage_problems(self):
        for args in ([], ["--show"], ["a", "b"], ["a", "b", "c", "d"], ["--shows", "a"], ["--check", "a"]):
            with self.subTest(args):
                self.assert_one_line_problem(run(*args), "usage")

    def test_show_tells_a_damaged_block(self):
        good = {(s, k): v for s, k, v in (
            ("Server", "Host", "download.example"), ("Nomik30", "Token", TOKEN_1), ("Nomik30", "SHA256", DIGEST_1),
            ("Nomik30", "Size", SIZE_1), ("OrvanePro", "Token", TOKEN_2), ("OrvanePro", "SHA256", DIGEST_2),
            ("OrvanePro", "Size", SIZE_2))}
        host_at = next(offset for _, key, offset, _ in stamp.FIELDS if key == "Host")
        size_end = next(offset + size for section, key, offset, size in stamp.FIELDS if (section, key) == ("Nomik30", "Size"))
        cases = [
            ("a value the program refuses", {("Server", "Host"): "evil host"}, None, "[Server] Host: must be"),
            ("a byte after a value's end", {}, host_at + len("download.example") + 1, "[Server] Host has bytes after"),
            ("a byte at a field's last place", {}, size_end - 1, "[Nomik30] Size has bytes after"),
        ]
        for name, change, stray_at, fragment in cases:
            with self.subTest(name):
                block = bytearray(stamp.block_bytes({**good, **change}))
                if stray_at is not None:
                    block[stray_at] = ord("x")
                self.assert_one_line_problem(run("--show", self.write("bad.exe", make_pe(bytes(block)))),
                                             "damaged settings block", fragment)

    def test_show_reads_the_state_whole(self):
        # Stamped by its low byte, but not by its other three: a damaged block, not a stamped one.
        block = bytearray(stamp.block_bytes({(s, k): v for s, k, v in (
            ("Server", "Host", "download.example"), ("Nomik30", "Token", TOKEN_1), ("Nomik30", "SHA256", DIGEST_1),
            ("Nomik30", "Size", SIZE_1), ("OrvanePro", "Token", TOKEN_2), ("OrvanePro", "SHA256", DIGEST_2),
            ("OrvanePro", "Size", SIZE_2))}))
        self.assertEqual(run("--show", self.write("good.exe", make_pe(bytes(block)))).returncode, 0)
        block[stamp.STATE_OFFSET + 3] = 1
        self.assert_one_line_problem(run("--show", self.write("bad.exe", make_pe(bytes(block)))),
                                     "damaged settings block")


def value_table():
    """(messages, rows) of the table the program's tests read too."""
    messages, rows = {}, []
    with open(VALUES, encoding="utf-8", newline="") as f:
        for number, line in enumerate(f.read().split("\n"), 1):
            if not line or line.startswith("#"):
                continue
            kind, value, verdict = line.split("\t")
            if kind == "message":
                messages[value] = verdict
            else:
                rows.append((number, kind, value, verdict))
    return messages, rows


RULE_OF_KEY = {"Host": "host", "Token": "token", "SHA256": "sha256", "Size": "size"}


class ValueRulesTest(unittest.TestCase):
    """The tool's rules give the table's verdicts in its words, the program's tests' words too."""

    def test_each_rule_gives_the_tables_verdict(self):
        messages, rows = value_table()
        self.assertGreaterEqual(len(rows), 60)
        rules = {RULE_OF_KEY[key]: rule for key, rule in stamp.RULES.items()}
        for number, kind, value, verdict in rows:
            with self.subTest(line=number, value=value):
                self.assertEqual(rules[kind](value), None if verdict == "ok" else messages[verdict])

    def test_a_settings_file_takes_a_value_exactly_when_its_rule_does(self):
        messages, rows = value_table()
        good = stamp.parse_settings(SETTINGS, "s.ini")
        for number, kind, value, verdict in rows:
            for section, key, _, size in stamp.FIELDS:
                if RULE_OF_KEY[key] != kind or value != value.strip(" \t"):
                    continue  # the settings file trims blanks around a value
                with self.subTest(line=number, field=f"[{section}] {key}", value=value):
                    text = "".join(f"[{s}]\n" * (k == "Host" or k == "Token") + f"{k}={value if (s, k) == (section, key) else v}\n"
                                   for (s, k), v in good.items())
                    if verdict == "ok":
                        self.assertEqual(stamp.parse_settings(text, "s.ini")[(section, key)], value)
                    else:
                        with self.assertRaises(stamp.Problem) as raised:
                            stamp.parse_settings(text, "s.ini")
                        self.assertIn(f"[{section}] {key}: ", str(raised.exception))
                        self.assertIn(messages[verdict] if value else "empty", str(raised.exception))


class LayoutTest(unittest.TestCase):
    """The tool's idea of the block is the one res/resource.h states and the program is built from."""

    def test_the_fields_fill_the_block_side_by_side_and_hold_their_longest_values(self):
        end = stamp.STATE_OFFSET + 4
        longest = {"Host": 253 + 6, "Token": 32, "SHA256": 64, "Size": 10}
        for section, key, offset, size in stamp.FIELDS:
            self.assertEqual(offset, end, key)
            self.assertGreaterEqual(size, longest[key], key)
            end = offset + size
        self.assertEqual(end, stamp.BLOCK_SIZE)
        self.assertEqual(set(stamp.RULES), {key for _, key, *_ in stamp.FIELDS})

    def test_the_products_names_read_back_in_a_shell(self):
        names = stamp.read_product()
        self.assertEqual(names["SD_NOMIK30_FILE"], "Nomik30_Install.exe")
        # Through a pipe as Python on Windows writes one: in the ANSI code page, which lacks Hangul.
        windows_pipe = {k: v for k, v in os.environ.items() if k != "PYTHONUTF8"} | {"PYTHONIOENCODING": "cp1252"}
        shell = subprocess.run(["bash", "-c", f'eval "$({sys.executable} {STAMP} --product)" && '
                                'printf "%s\\n" "$SD_PRODUCT_NAME" "$SD_WINDOW_CAPTION" "$SD_DOWNLOAD_QUERY"'],
                               capture_output=True, text=True, encoding="utf-8", env=windows_pipe)
        self.assertEqual(shell.stdout.splitlines(), [names["SD_PRODUCT_NAME"], names["SD_WINDOW_CAPTION"],
                                                     names["SD_DOWNLOAD_QUERY"]], shell.stderr)
        self.assertIn("&b_id=13", names["SD_DOWNLOAD_QUERY"])

    def test_the_layout_comes_from_the_resource_header(self):
        with tempfile.TemporaryDirectory() as tmp:
            header = os.path.join(tmp, "resource.h")
            with open(os.path.join(ROOT, "res", "resource.h")) as f:
                text = f.read()
            with open(header, "w") as f:
                f.write(text.replace("FIELD(Nomik30, Size, 384, 16)", "FIELD(Nomik30, Size, 384, 15)"))
            _, fields = stamp.read_layout(header)
            self.assertIn(("Nomik30", "Size", 384, 15), fields)
            with open(header, "w") as f:
                f.write(text.replace("#define SD_SETTINGS_FORMAT ", "#define SD_SETTINGS_FMT "))
            with self.assertRaises(stamp.Problem):
                stamp.read_layout(header)


if __name__ == "__main__":
    unittest.main()
