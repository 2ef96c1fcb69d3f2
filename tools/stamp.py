#!/usr/bin/env python3
"""Stamps a release's settings into a copy of SetupDownload.exe, without rebuilding it.

  stamp.py SOURCE.exe SETTINGS.ini DEST.exe   DEST: SOURCE with the seven values written in
  stamp.py --show EXE                         prints EXE's version and the values it carries
                                              (exit 1: none)

The program reads its server, file tokens, expected digests and sizes from a fixed-size block in
its own image (an RCDATA resource) and from nowhere else, so nothing put beside the exe can change
where it downloads from or what it accepts. The block is rewritten in place: DEST has SOURCE's
size and a recomputed PE checksum. A stamped exe can be stamped again. Stamp first, then sign:
an exe that carries an Authenticode signature is refused, since any change would break it.

SETTINGS.ini (UTF-8 with or without BOM, CRLF or LF; ";" or "#" starts a comment at the start
of a line or after a blank), every value required:

  [Server]     Host=name or IPv4 address (four decimal numbers 0 to 255, no leading zeros),
               optionally :port (1 to 65535, no leading zeros)
  [Nomik30]    Token=32 lowercase hexadecimal digits
               SHA256=64 hexadecimal digits, the digest of Nomik30_Install.exe
               Size=its size in bytes, 1 to 2147483647 in decimal
  [OrvanePro]  Token, SHA256, Size likewise for OrvanePro_Install.exe

The block's layout is read from res/resource.h, the same lines the program is built from.
Exit status 0 when done, 2 on any problem (one line on stderr; DEST is not written; SOURCE is
never modified), and for --show 1 when the exe is not stamped. Standard library only.
"""
import array
import os
import re
import string
import struct
import sys
import tempfile

RESOURCE_HEADER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "res", "resource.h")
RT_RCDATA = 10
UNSTAMPED, STAMPED = 0, 1

DIGITS = frozenset(string.digits)
HEX = frozenset(string.hexdigits)
LOWER_HEX = frozenset("0123456789abcdef")
LABEL_CHARS = frozenset(string.ascii_letters + string.digits + "-")


class Problem(Exception):
    """One thing wrong, said in one line."""


# --- the block's layout, as res/resource.h states it ----------------------------------------


def read_layout(path=RESOURCE_HEADER):
    """{name: value} of the block's constants and FIELDS: [(section, key, offset, size)]."""
    try:
        with open(path, encoding="utf-8") as f:
            header = f.read()
    except OSError as e:
        raise Problem(f"{path}: cannot read the settings layout: {e.strerror}")
    defines = dict(re.findall(r"^#define (\w+) (.+?)\s*$", header, re.M))
    fields = [(s, k, int(o), int(n)) for s, k, o, n in
              re.findall(r"^\s*FIELD\((\w+), (\w+), (\d+), (\d+)\)", header, re.M)]
    try:
        constants = {
            "IDR_SETTINGS": int(defines["IDR_SETTINGS"]),
            "BLOCK_SIZE": int(defines["SD_SETTINGS_BLOCK_SIZE"]),
            "MAGIC": defines["SD_SETTINGS_MAGIC"].strip('"').encode("ascii"),
            "FORMAT": int(defines["SD_SETTINGS_FORMAT"].rstrip("L")),
            "FORMAT_OFFSET": int(defines["SD_SETTINGS_FORMAT_OFFSET"]),
            "STATE_OFFSET": int(defines["SD_SETTINGS_STATE_OFFSET"]),
        }
    except (KeyError, ValueError) as e:
        raise Problem(f"{path}: the settings layout lacks or misstates {e}")
    if not fields:
        raise Problem(f"{path}: the settings layout names no FIELD")
    return constants, fields


try:
    _layout, FIELDS = read_layout()
except Problem as _unreadable:  # nothing can be stamped or shown without the layout
    print(f"stamp.py: {_unreadable}", file=sys.stderr)
    sys.exit(2)
IDR_SETTINGS = _layout["IDR_SETTINGS"]
BLOCK_SIZE = _layout["BLOCK_SIZE"]
MAGIC = _layout["MAGIC"]
FORMAT = _layout["FORMAT"]
FORMAT_OFFSET = _layout["FORMAT_OFFSET"]
STATE_OFFSET = _layout["STATE_OFFSET"]
KEYS = {(section.lower(), key.lower()): (section, key) for section, key, *_ in FIELDS}
SECTIONS = {section.lower(): section for section, *_ in FIELDS}


# --- the rules the program applies to each value (the same words as ui/installer_actions.cpp) ---

BAD_HOST = "must be a host name or IPv4 address, optionally with :port"
BAD_ADDRESS = "must be an IPv4 address of four decimal numbers 0 to 255 without leading zeros"
BAD_PORT = "must have a port of 1 to 65535 without leading zeros"
BAD_TOKEN = "must be 32 lowercase hexadecimal digits"
BAD_DIGEST = "must be 64 hexadecimal digits"
BAD_SIZE = "must be the file's size in bytes, 1 to 2147483647, without leading zeros"
MAX_SIZE = 2147483647


def plain_decimal(digits, max_digits, maximum):
    """The value of 1 to max_digits ASCII digits without leading zeros, at most maximum; else None."""
    if not 1 <= len(digits) <= max_digits or not set(digits) <= DIGITS:
        return None
    if len(digits) > 1 and digits[0] == "0":
        return None
    value = int(digits)
    return value if value <= maximum else None


def reads_as_number(label):
    # What inet_addr and inet_aton read as a number: decimal, octal with a leading 0, hex with 0x.
    if label[:2] in ("0x", "0X"):
        return set(label[2:]) <= HEX
    return set(label) <= DIGITS


def host_name_problem(name):
    # RFC 1123 labels; a name whose last label reads as a number is an address.
    if not 1 <= len(name) <= 253:
        return BAD_HOST
    labels = name.split(".")
    if not all(1 <= len(label) <= 63 and label[0] != "-" and label[-1] != "-" and set(label) <= LABEL_CHARS
               for label in labels):
        return BAD_HOST
    if not reads_as_number(labels[-1]):
        return None
    if len(labels) == 4 and all(plain_decimal(label, 3, 255) is not None for label in labels):
        return None
    return BAD_ADDRESS


def host_problem(value):
    name, colon, port = value.partition(":")
    problem = host_name_problem(name)
    if problem or not colon:
        return problem
    return None if (plain_decimal(port, 5, 65535) or 0) >= 1 else BAD_PORT


def token_problem(value):
    return None if len(value) == 32 and set(value) <= LOWER_HEX else BAD_TOKEN


def digest_problem(value):
    return None if len(value) == 64 and set(value) <= HEX else BAD_DIGEST


def size_problem(value):
    return None if (plain_decimal(value, 10, MAX_SIZE) or 0) >= 1 else BAD_SIZE


RULES = {"Host": host_problem, "Token": token_problem, "SHA256": digest_problem, "Size": size_problem}


def check_values(values, where=""):
    """values: {(section, key): text}. Raises Problem for the first missing or bad one."""
    for section, key, _, size in FIELDS:
        value = values.get((section, key))
        if value is None:
            raise Problem(f"{where}[{section}] {key}: missing")
        if value == "":
            raise Problem(f"{where}[{section}] {key}: empty")
        problem = RULES[key](value)
        if problem:
            raise Problem(f"{where}[{section}] {key}: {problem}, not {value!r}")
        if len(value.encode("ascii")) > size:
            raise Problem(f"{where}[{section}] {key}: longer than its {size} bytes")


# --- SETTINGS.ini ---------------------------------------------------------------------------


def without_comment(line):
    for i, c in enumerate(line):
        if c in ";#" and (i == 0 or line[i - 1] in " \t"):
            return line[:i]
    return line


def parse_settings(text, name):
    """{(section, key): value} of the settings text; Problem for anything it does not expect."""
    values, lines = {}, {}
    section = None
    for number, raw in enumerate(text.split("\n"), 1):
        line = without_comment(raw.removesuffix("\r")).strip(" \t")
        if not line:
            continue
        if line.startswith("[") and line.endswith("]"):
            wanted = line[1:-1].strip(" \t")
            if wanted.lower() not in SECTIONS:
                raise Problem(f"{name}: [{wanted}]: unknown section (line {number})")
            section = SECTIONS[wanted.lower()]
            continue
        key, equals, value = line.partition("=")
        key, value = key.strip(" \t"), value.strip(" \t")
        if not equals:
            raise Problem(f"{name}: line {number} is neither [section] nor key=value: {line!r}")
        if section is None:
            raise Problem(f"{name}: {key}: stands before any [section] (line {number})")
        found = KEYS.get((section.lower(), key.lower()))
        if found is None:
            raise Problem(f"{name}: [{section}] {key}: unknown key (line {number})")
        if found in values:
            raise Problem(f"{name}: [{section}] {found[1]}: given twice (lines {lines[found]} and {number})")
        values[found], lines[found] = value, number
    check_values(values, f"{name}: ")
    return values


def read_bytes(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError as e:
        raise Problem(f"{path}: cannot read it: {e.strerror}")


def read_settings(path):
    data = read_bytes(path)
    try:
        text = data.decode("utf-8-sig")
    except UnicodeDecodeError as e:
        raise Problem(f"{path}: not UTF-8 (byte {e.start})")
    return parse_settings(text, path)


# --- the PE image ---------------------------------------------------------------------------


class Image:
    """Where the checksum, the signature's directory and the settings block sit in a PE file.
    Every read is checked against the file's end: a cut or crafted file is a Problem."""

    def __init__(self, data, name):
        self.data, self.name = data, name
        self._parse()

    def fail(self, why):
        raise Problem(f"{self.name}: {why}")

    def unpack(self, fmt, offset, what):
        if offset < 0 or offset + struct.calcsize(fmt) > len(self.data):
            self.fail(f"cut short: {what} lies past the end of the file")
        return struct.unpack_from(fmt, self.data, offset)

    def u16(self, offset, what):
        return self.unpack("<H", offset, what)[0]

    def u32(self, offset, what):
        return self.unpack("<I", offset, what)[0]

    def _parse(self):
        if self.data[:2] != b"MZ":
            self.fail("not a Windows executable (no MZ header)")
        pe = self.u32(0x3C, "the PE header's offset")
        if self.data[pe:pe + 4] != b"PE\0\0":
            self.fail("not a Windows executable (no PE header)")
        coff = pe + 4
        sections, optional_size = self.u16(coff + 2, "the COFF header"), self.u16(coff + 16, "the COFF header")
        optional = coff + 20
        directories = {0x10B: optional + 96, 0x20B: optional + 112}.get(self.u16(optional, "the optional header"))
        if directories is None:
            self.fail("not a Windows executable (unknown optional header)")
        self.checksum_offset = optional + 64
        self.u32(self.checksum_offset, "the checksum field")
        count = self.u32(directories - 4, "the optional header")

        def directory(index):
            at = directories + 8 * index
            return self.unpack("<II", at, "the data directories") if index < count else (0, 0)

        self.security = directory(4)
        self.resources = directory(2)
        table = optional + optional_size
        self.sections = [self.unpack("<IIII", table + 40 * i + 8, "the section table") for i in range(sections)]

    def signed(self):
        return self.security[1] != 0

    def file_offset(self, rva, size, what):
        """The file offset of size bytes at rva, wholly inside one section's raw data and the file."""
        for virtual_size, address, raw_size, raw_pointer in self.sections:
            if address <= rva and rva + size <= address + min(virtual_size or raw_size, raw_size):
                offset = raw_pointer + rva - address
                if offset + size > len(self.data):
                    self.fail(f"cut short: {what} runs past the end of the file")
                return offset
        self.fail(f"{what} lies outside every section")

    # The resources, read as the Windows loader finds a resource: at each level it binary-searches
    # the IDs, so they must be strictly ascending after the named entries, or the loader may find
    # another entry than a first-match reader would.

    def _directory(self, base, limit, at, what):
        """[(id, target)] of the ID entries of the resource directory at offset at."""
        if at + 16 > limit:
            self.fail(f"its {what} lies outside the resource section")
        named = self.u16(base + at + 12, what)
        ids = self.u16(base + at + 14, what)
        if at + 16 + 8 * (named + ids) > limit:
            self.fail(f"the entries of its {what} run past the resource section")
        entries = [self.unpack("<II", base + at + 16 + 8 * i, what) for i in range(named + ids)]
        for name, _ in entries[:named]:
            if not name & 0x80000000 or (name & 0x7FFFFFFF) + 2 > limit:
                self.fail(f"its {what} has a bad named entry")
        found = []
        for name, target in entries[named:]:
            if name & 0x80000000:
                self.fail(f"its {what} has a named entry among the IDs")
            if found and name <= found[-1][0]:
                word = "twice" if name == found[-1][0] else "out of order"
                self.fail(f"its {what} lists ID {name} {word} (the loader would pick either)")
            if (target & 0x7FFFFFFF) >= limit:
                self.fail(f"an entry of its {what} points outside the resource section")
            found.append((name, target))
        return found

    def _subdirectory(self, base, limit, at, wanted, what):
        """Offset of the subdirectory with ID wanted in the directory at at, or None."""
        for name, target in self._directory(base, limit, at, what):
            if name == wanted:
                if not target & 0x80000000:
                    self.fail(f"its {what} has data where a directory belongs")
                return target & 0x7FFFFFFF
        return None

    def block_offset(self):
        """File offset of the settings block; Problem when the image has none or reads oddly."""
        missing = Problem(f"{self.name}: has no settings block (RCDATA {IDR_SETTINGS}); is it SetupDownload.exe?")
        rva, size = self.resources
        if size == 0:
            raise missing
        base = self.file_offset(rva, size, "the resource section")
        names = self._subdirectory(base, size, 0, RT_RCDATA, "resource root")
        if names is None:
            raise missing
        languages = self._subdirectory(base, size, names, IDR_SETTINGS, "RCDATA directory")
        if languages is None:
            raise missing
        leaves = self._directory(base, size, languages, f"directory of RCDATA {IDR_SETTINGS}")
        if len(leaves) != 1 or self.u16(base + languages + 12, "its language directory") != 0:
            self.fail("the settings block is there in more than one language, or in none")
        leaf = leaves[0][1]
        if leaf & 0x80000000 or leaf + 16 > size:
            self.fail("the settings block's data entry is missing or outside the resource section")
        data_rva, data_size = self.unpack("<II", base + leaf, "the settings block's data entry")
        if data_size != BLOCK_SIZE:
            self.fail(f"the settings block has {data_size} bytes, not {BLOCK_SIZE}")
        offset = self.file_offset(data_rva, data_size, "the settings block")
        block = self.data[offset:offset + BLOCK_SIZE]
        block_format = struct.unpack_from("<I", block, FORMAT_OFFSET)[0]
        if block[:len(MAGIC)] != MAGIC:
            self.fail("the settings block has another magic")
        if block_format != FORMAT:
            self.fail(f"the settings block is in format {block_format}, this tool reads and writes format {FORMAT}:"
                      " use the stamp tool of that exe's release")
        return offset


def pe_checksum(data, checksum_offset):
    """The PE checksum: 16-bit one's-complement sum of the file with the field as zero, plus
    the file's length (the algorithm of imagehlp's CheckSumMappedFile)."""
    image = bytearray(data)
    image[checksum_offset:checksum_offset + 4] = bytes(4)
    if len(image) % 2:
        image.append(0)
    words = array.array("H", bytes(image))
    if sys.byteorder == "big":
        words.byteswap()
    total = sum(words)
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return (total + len(data)) & 0xFFFFFFFF


def block_bytes(values):
    block = bytearray(BLOCK_SIZE)
    block[0:len(MAGIC)] = MAGIC
    struct.pack_into("<I", block, FORMAT_OFFSET, FORMAT)
    struct.pack_into("<I", block, STATE_OFFSET, STAMPED)
    for section, key, offset, size in FIELDS:
        encoded = values[(section, key)].encode("ascii")  # the checks keep it ASCII and within size
        block[offset:offset + len(encoded)] = encoded
    return bytes(block)


def block_values(block, name):
    """The values a block carries, None when it is not stamped; Problem when it is damaged."""
    state = struct.unpack_from("<I", block, STATE_OFFSET)[0]
    if state == UNSTAMPED:
        return None
    if state != STAMPED:
        raise Problem(f"{name}: damaged settings block (state {state})")
    values = {}
    for section, key, offset, size in FIELDS:
        text, _, padding = block[offset:offset + size].partition(b"\0")
        if padding.strip(b"\0"):
            raise Problem(f"{name}: damaged settings block: [{section}] {key} has bytes after its end")
        values[(section, key)] = text.decode("latin-1")
    check_values(values, f"{name}: damaged settings block: ")
    return values


def file_version(data):
    """FileVersion of the exe's VERSIONINFO resource (type 16, ID 1) as "a.b.c.d", None without one."""
    u16, u32 = (lambda at: struct.unpack_from("<H", data, at)[0]), (lambda at: struct.unpack_from("<I", data, at)[0])
    try:
        pe = u32(0x3C)
        optional = pe + 24
        table = optional + u16(pe + 20)
        rva = u32(optional + {0x10B: 96, 0x20B: 112}[u16(optional)] + 16)
        sections = [struct.unpack_from("<IIII", data, table + 40 * i + 8) for i in range(u16(pe + 6))]
        at = lambda r: next(raw + r - va for size, va, raw_size, raw in sections if va <= r < va + max(size, raw_size))  # noqa: E731
        base = at(rva)
        entry = 0
        for wanted in (16, 1, None):  # type, name, first language
            for i in range(u16(base + entry + 12) + u16(base + entry + 14)):
                name, target = struct.unpack_from("<II", data, base + entry + 16 + 8 * i)
                if wanted is None or name == wanted:
                    entry = target & 0x7FFFFFFF
                    break
            else:
                return None
        start = at(u32(base + entry))
        fixed = data.index(struct.pack("<I", 0xFEEF04BD), start, start + u32(base + entry + 4))
        ms, ls = u32(fixed + 8), u32(fixed + 12)
    except (struct.error, KeyError, StopIteration, ValueError):
        return None
    return f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"


def read_image(path):
    return Image(read_bytes(path), path)


# --- commands -------------------------------------------------------------------------------


def write_atomically(path, data, mode_from):
    """DEST appears whole or not at all; a failed write leaves what was there before."""
    folder = os.path.dirname(os.path.abspath(path))
    try:
        fd, temporary = tempfile.mkstemp(dir=folder, prefix=".stamp-", suffix=".exe")
    except OSError as e:
        raise Problem(f"{path}: cannot write there: {e.strerror}")
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        os.chmod(temporary, os.stat(mode_from).st_mode & 0o777)
        os.replace(temporary, path)
    except OSError as e:
        os.unlink(temporary)
        raise Problem(f"{path}: cannot write it: {e.strerror}")


def stamp(source, settings, dest):
    image = read_image(source)
    if os.path.exists(dest) and os.path.samefile(source, dest):
        raise Problem(f"{dest}: is SOURCE, which is never modified; name another DEST")
    if image.signed():
        raise Problem(f"{source}: carries an Authenticode signature; stamp first, then sign")
    offset = image.block_offset()
    values = read_settings(settings)
    out = bytearray(image.data)
    out[offset:offset + BLOCK_SIZE] = block_bytes(values)
    struct.pack_into("<I", out, image.checksum_offset, pe_checksum(out, image.checksum_offset))
    if len(out) != len(image.data):  # the block is rewritten in place, never grown
        raise Problem(f"{source}: the settings block does not lie inside the file")
    write_atomically(dest, bytes(out), source)
    print(f"stamped {dest}")
    return 0


def show(exe):
    image = read_image(exe)
    offset = image.block_offset()
    values = block_values(image.data[offset:offset + BLOCK_SIZE], exe)
    version = file_version(image.data)
    if version:
        print(f"; version {version}")  # a comment, so the output still reads as a settings file
    if values is None:
        print(f"{exe}: not stamped")
        return 1
    section_now = None
    for section, key, *_ in FIELDS:
        if section != section_now:
            print(f"[{section}]")
            section_now = section
        print(f"{key}={values[(section, key)]}")
    return 0


USAGE = "usage: stamp.py SOURCE.exe SETTINGS.ini DEST.exe | stamp.py --show EXE"


def main(argv):
    try:
        if argv in (["-h"], ["--help"]):
            print(__doc__)
            return 0
        if len(argv) == 2 and argv[0] == "--show":
            return show(argv[1])
        if len(argv) == 3 and not any(a.startswith("-") for a in argv):
            return stamp(*argv)
        raise Problem(USAGE)
    except (Problem, OSError) as problem:
        print(f"stamp.py: {problem}".replace("\n", " "), file=sys.stderr)
        return 2
    except Exception as unforeseen:  # a reader's gap must still end in one line, never a traceback
        print(f"stamp.py: cannot read the input ({type(unforeseen).__name__}: {unforeseen})".replace("\n", " "),
              file=sys.stderr)
        return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
