#!/usr/bin/env python3
"""Stamps a release's settings into a copy of SetupDownload.exe, without rebuilding it.

  stamp.py SOURCE.exe SETTINGS.ini DEST.exe   DEST: SOURCE with the five values written in
  stamp.py --show EXE                         prints EXE's version and the values it carries
                                              (exit 1: none)

The program reads its server, file tokens and expected digests from a fixed-size block in its
own image (an RCDATA resource) and from nowhere else, so nothing put beside the exe can change
where it downloads from or what it accepts. The block is rewritten in place: DEST has SOURCE's
size and a recomputed PE checksum. A stamped exe can be stamped again. Stamp first, then sign:
an exe that carries an Authenticode signature is refused, since any change would break it.

SETTINGS.ini (UTF-8 with or without BOM, CRLF or LF; ";" or "#" starts a comment at the start
of a line or after a blank), every value required:

  [Server]     Host=name or IPv4 address, optionally :port (1 to 65535)
  [Nomik30]    Token=32 lowercase hexadecimal digits
               SHA256=64 hexadecimal digits, the digest of Nomik30_Install.exe
  [OrvanePro]  Token, SHA256 likewise for OrvanePro_Install.exe

Exit status 0 when done, 2 on any problem (one line on stderr; DEST is not written; SOURCE is
never modified), and for --show 1 when the exe is not stamped. Standard library only.
"""
import array
import os
import string
import struct
import sys
import tempfile

# As res/resource.h defines the block.
IDR_SETTINGS = 201
BLOCK_SIZE = 512
MAGIC = b"SetupDownloadCfg"
FORMAT = 1
UNSTAMPED, STAMPED = 0, 1
RT_RCDATA = 10

HEX = set(string.hexdigits)
LOWER_HEX = set("0123456789abcdef")
LABEL_CHARS = set(string.ascii_letters + string.digits + "-")


class Problem(Exception):
    """One thing wrong, said in one line."""


# --- the rules the program applies to each value ------------------------------------------


def host_name_ok(name):
    # RFC 1123 labels; a dotted IPv4 address passes as numeric labels.
    if not 1 <= len(name) <= 253:
        return False
    return all(1 <= len(label) <= 63 and label[0] != "-" and label[-1] != "-" and set(label) <= LABEL_CHARS
               for label in name.split("."))


def port_ok(port):
    return 1 <= len(port) <= 5 and set(port) <= set(string.digits) and 1 <= int(port) <= 65535


def host_problem(value):
    name, colon, port = value.partition(":")
    if host_name_ok(name) and (not colon or port_ok(port)):
        return None
    return "must be a host name or IPv4 address, optionally with :port (1 to 65535)"


def token_problem(value):
    return None if len(value) == 32 and set(value) <= LOWER_HEX else "must be 32 lowercase hexadecimal digits"


def digest_problem(value):
    return None if len(value) == 64 and set(value) <= HEX else "must be 64 hexadecimal digits"


# (section, key, offset in the block, field size, check), in the block's order.
FIELDS = (
    ("Server", "Host", 24, 264, host_problem),
    ("Nomik30", "Token", 288, 32, token_problem),
    ("Nomik30", "SHA256", 320, 64, digest_problem),
    ("OrvanePro", "Token", 384, 32, token_problem),
    ("OrvanePro", "SHA256", 416, 64, digest_problem),
)
KEYS = {(section.lower(), key.lower()): (section, key) for section, key, *_ in FIELDS}
SECTIONS = {section.lower(): section for section, *_ in FIELDS}


def check_values(values, where=""):
    """values: {(section, key): text}. Raises Problem for the first missing or bad one."""
    for section, key, _, _, problem_of in FIELDS:
        value = values.get((section, key))
        if value is None:
            raise Problem(f"{where}[{section}] {key}: missing")
        if value == "":
            raise Problem(f"{where}[{section}] {key}: empty")
        problem = problem_of(value)
        if problem:
            raise Problem(f"{where}[{section}] {key}: {problem}, not {value!r}")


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
    """Where the checksum, the signature's directory and the settings block sit in a PE file."""

    def __init__(self, data, name):
        self.data, self.name = data, name
        try:
            self._parse()
        except struct.error:
            raise Problem(f"{name}: not a Windows executable (cut short)")

    def u16(self, offset):
        return struct.unpack_from("<H", self.data, offset)[0]

    def u32(self, offset):
        return struct.unpack_from("<I", self.data, offset)[0]

    def _parse(self):
        if self.data[:2] != b"MZ":
            raise Problem(f"{self.name}: not a Windows executable (no MZ header)")
        pe = self.u32(0x3C)
        if self.data[pe:pe + 4] != b"PE\0\0":
            raise Problem(f"{self.name}: not a Windows executable (no PE header)")
        coff = pe + 4
        sections, optional_size = self.u16(coff + 2), self.u16(coff + 16)
        optional = coff + 20
        directories = {0x10B: optional + 96, 0x20B: optional + 112}.get(self.u16(optional))
        if directories is None:
            raise Problem(f"{self.name}: not a Windows executable (unknown optional header)")
        self.checksum_offset = optional + 64
        count = self.u32(directories - 4)

        def directory(index):
            at = directories + 8 * index
            return (self.u32(at), self.u32(at + 4)) if index < count else (0, 0)

        self.security = directory(4)
        self.resources = directory(2)
        table = optional + optional_size
        self.sections = [struct.unpack_from("<IIII", self.data, table + 40 * i + 8) for i in range(sections)]

    def signed(self):
        return self.security[1] != 0

    def file_offset(self, rva, size):
        for virtual_size, address, raw_size, raw_pointer in self.sections:
            if address <= rva and rva + size <= address + min(virtual_size or raw_size, raw_size):
                return raw_pointer + rva - address
        raise Problem(f"{self.name}: resource data outside every section")

    def _entry(self, base, directory, wanted):
        """The target of the entry with ID wanted in a resource directory, or None."""
        named, ids = self.u16(base + directory + 12), self.u16(base + directory + 14)
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", self.data, base + directory + 16 + 8 * i)
            if name == wanted:
                return target
        return None

    def block_offset(self):
        """File offset of the settings block; Problem when the image has none."""
        try:
            return self._block_offset()
        except struct.error:
            raise Problem(f"{self.name}: its resources point past the end of the file")

    def _block_offset(self):
        missing = Problem(f"{self.name}: has no settings block (RCDATA {IDR_SETTINGS}); is it SetupDownload.exe?")
        rva, size = self.resources
        if size == 0:
            raise missing
        base = self.file_offset(rva, size)
        names = self._entry(base, 0, RT_RCDATA)
        if names is None or not names & 0x80000000:
            raise missing
        languages = self._entry(base, names & 0x7FFFFFFF, IDR_SETTINGS)
        if languages is None or not languages & 0x80000000:
            raise missing
        languages &= 0x7FFFFFFF
        if self.u16(base + languages + 12) + self.u16(base + languages + 14) != 1:
            raise Problem(f"{self.name}: the settings block is there in more than one language")
        leaf = self.u32(base + languages + 16 + 4)
        if leaf & 0x80000000:
            raise missing
        data_rva, data_size = struct.unpack_from("<II", self.data, base + leaf)
        if data_size != BLOCK_SIZE:
            raise Problem(f"{self.name}: the settings block has {data_size} bytes, not {BLOCK_SIZE}")
        offset = self.file_offset(data_rva, data_size)
        if self.data[offset:offset + 16] != MAGIC or struct.unpack_from("<I", self.data, offset + 16)[0] != FORMAT:
            raise Problem(f"{self.name}: the settings block has another magic or format")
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
    block[0:24] = MAGIC + struct.pack("<II", FORMAT, STAMPED)
    for section, key, offset, size, _ in FIELDS:
        encoded = values[(section, key)].encode("ascii")  # the checks keep it ASCII and within size
        block[offset:offset + len(encoded)] = encoded
    return bytes(block)


def block_values(block, name):
    """The values a block carries, None when it is not stamped; Problem when it is damaged."""
    state = struct.unpack_from("<I", block, 20)[0]
    if state == UNSTAMPED:
        return None
    if state != STAMPED:
        raise Problem(f"{name}: damaged settings block (state {state})")
    values = {}
    for section, key, offset, size, _ in FIELDS:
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


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
