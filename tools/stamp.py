#!/usr/bin/env python3
"""Stamps a release's settings into a copy of SetupDownload.exe, without rebuilding it.

  stamp.py SOURCE.exe SETTINGS.ini DEST.exe   DEST: SOURCE with the seven values written in
  stamp.py --show EXE                         prints EXE's version, company and product name
                                              (as comments) and the values it carries (exit 1: none)
  stamp.py --check EXE SETTINGS.ini           says whether EXE carries SETTINGS.ini's values
                                              (exit 1: one line per difference, or not stamped)
  stamp.py --product                          prints the product's fixed names and addresses
                                              (res/product.h) as shell assignments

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

The block's layout is read from res/resource.h, the same lines the program is built from; the
image is read as the Windows loader maps it (tools/pe.py), so the block stamped and shown is the
one the program reads, and an image the loader would read otherwise is refused.
Exit status 0 when done, 2 on any problem (one line on stderr; DEST is not written; SOURCE is
never modified), and for --show 1 when the exe is not stamped. --check also compares the version
and company that a release's settings.ini names in its first line (RECORD_HEADING) with the
exe's version resource. Standard library only.
"""
import array
import os
import re
import shlex
import string
import struct
import sys
import tempfile

import pe

RESOURCE_HEADER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "res", "resource.h")
PRODUCT_HEADER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "res", "product.h")
ENGLISH_STRINGS = "040904b0"  # the version resource's string table that --show reads
UNSTAMPED, STAMPED = 0, 1

DIGITS = frozenset(string.digits)
HEX = frozenset(string.hexdigits)
LOWER_HEX = frozenset("0123456789abcdef")
LABEL_CHARS = frozenset(string.ascii_letters + string.digits + "-")


class Problem(pe.PeError):
    """One thing wrong, said in one line."""


# --- the block's layout, as res/resource.h states it ----------------------------------------


def read_header(path, what):
    """The text of one of the C headers this tool reads its facts from."""
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except OSError as e:
        raise Problem(f"{path}: cannot read {what}: {e.strerror}")


def read_layout(path=RESOURCE_HEADER):
    """{name: value} of the block's constants and FIELDS: [(section, key, offset, size)]."""
    header = read_header(path, "the settings layout")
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


def read_product(path=PRODUCT_HEADER):
    """{macro: text} of the string macros of res/product.h."""
    header = read_header(path, "the product's names")
    found = dict(re.findall(r'^#define (SD_\w+) "([^"\\]*)"\s*$', header, re.M))
    if not found:
        raise Problem(f"{path}: names no SD_ string")
    return found


def product():
    for name, value in read_product().items():
        print(f"{name}={shlex.quote(value)}")
    return 0


try:
    _layout, FIELDS = read_layout()
    LAYOUT_PROBLEM = None
except Problem as unreadable:  # main() tells it: nothing can be stamped or shown without the layout
    _layout, FIELDS, LAYOUT_PROBLEM = dict.fromkeys(("IDR_SETTINGS", "BLOCK_SIZE", "MAGIC", "FORMAT",
                                                     "FORMAT_OFFSET", "STATE_OFFSET")), [], unreadable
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


# --- the settings block in the PE image ----------------------------------------------------


def block_offset(image):
    """File offset of the settings block in a pe.Image; Problem when it has none or reads oddly."""
    found = image.resource(pe.RT_RCDATA, IDR_SETTINGS, f"RCDATA {IDR_SETTINGS}")
    if not found:
        raise Problem(f"{image.name}: has no settings block (RCDATA {IDR_SETTINGS}); is it SetupDownload.exe?")
    if len(found) != 1:
        image.fail("the settings block is there in more than one language")
    _, rva, size = found[0]
    if size != BLOCK_SIZE:
        image.fail(f"the settings block has {size} bytes, not {BLOCK_SIZE}")
    offset = image.offset(rva, size, "the settings block")
    block = image.data[offset:offset + BLOCK_SIZE]
    block_format = struct.unpack_from("<I", block, FORMAT_OFFSET)[0]
    if block[:len(MAGIC)] != MAGIC:
        image.fail("the settings block has another magic")
    if block_format != FORMAT:
        image.fail(f"the settings block is in format {block_format}, this tool reads and writes format {FORMAT}:"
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


def version_strings(image):
    """(FileVersion "a.b.c.d", {name: text} of the English string table) of the exe's version
    resource; (None, {}) without one."""
    block = image.resource_bytes(pe.RT_VERSION, 1, "the version resource")
    if block is None:
        return None, {}
    (file_version, _), tables = pe.version_info(block, image.name)
    return file_version, tables.get(ENGLISH_STRINGS, {})


def read_image(path):
    return pe.Image(read_bytes(path), path)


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
    offset = block_offset(image)
    version_strings(image)  # what --show reads too: an exe it would refuse to show is not stamped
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
    offset = block_offset(image)
    values = block_values(image.data[offset:offset + BLOCK_SIZE], exe)
    version, strings = version_strings(image)
    # Comments, so that the output still reads as a settings file.
    if version:
        print(f"; version {version}")
    for word, name in SHOWN_STRINGS:
        if name in strings:
            print(f"; {word} {strings[name]}")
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


# What users see of the vendor and the product, as the version resource states it.
SHOWN_STRINGS = (("company", "CompanyName"), ("product", "ProductName"))

# The first line of a release's settings.ini (scripts/release.sh writes it): which build the
# values were stamped into, so that the exe can be rebuilt from it and checked against it.
# The build options name where each goes.
RECORD_HEADING = re.compile(r"; SetupDownload (?P<version>\d+\.\d+\.\d+\.\d+), commit (?P<commit>[0-9a-f]+), "
                            r"company (?P<company>.+) \((?:-DSD_VERSION, )?-DSD_COMPANY_NAME\)\r?$")


def record_heading_line(version, commit, company):
    line = f"; SetupDownload {version}, commit {commit}, company {company} (-DSD_VERSION, -DSD_COMPANY_NAME)"
    if not RECORD_HEADING.fullmatch(line):
        raise Problem(f"not a version, a commit and a company: {version!r}, {commit!r}, {company!r}")
    return line


def record_heading(path):
    """The version, commit and company a release's settings.ini names in its first line, or {}."""
    first = read_bytes(path).decode("utf-8-sig", "replace").split("\n", 1)[0]
    found = RECORD_HEADING.match(first)
    return found.groupdict() if found else {}


def comparable(key, value):
    # The program compares digests in either case.
    return value.lower() if key == "SHA256" else value


def check(exe, settings):
    wanted = read_settings(settings)
    image = read_image(exe)
    offset = block_offset(image)
    carried = block_values(image.data[offset:offset + BLOCK_SIZE], exe)
    version, strings = version_strings(image)
    if carried is None:
        print(f"{exe}: not stamped")
        return 1
    differences = [f"[{section}] {key} is {carried[(section, key)]}, {settings} says {wanted[(section, key)]}"
                   for section, key, *_ in FIELDS
                   if comparable(key, carried[(section, key)]) != comparable(key, wanted[(section, key)])]
    heading = record_heading(settings)
    for word, found in (("version", version), ("company", strings.get("CompanyName"))):
        if word in heading and heading[word] != found:
            differences.append(f"{word} is {found}, {settings} says {heading[word]}")
    for difference in differences:
        print(f"{exe}: {difference}")
    if not differences:
        named = f" and its version {version} and company {heading['company']}" if heading else ""
        print(f"{exe}: carries the values of {settings}{named}")
    return 1 if differences else 0


USAGE = ("usage: stamp.py SOURCE.exe SETTINGS.ini DEST.exe | stamp.py --show EXE | stamp.py --check EXE SETTINGS.ini"
         " | stamp.py --product")


def main(argv):
    try:
        if argv in (["-h"], ["--help"]):
            print(__doc__)
            return 0
        if LAYOUT_PROBLEM:
            raise LAYOUT_PROBLEM
        if argv == ["--product"]:
            return product()
        if len(argv) == 2 and argv[0] == "--show":
            return show(argv[1])
        if len(argv) == 3 and argv[0] == "--check":
            return check(argv[1], argv[2])
        if len(argv) == 3 and not any(a.startswith("-") for a in argv):
            return stamp(*argv)
        raise Problem(USAGE)
    except (Problem, pe.PeError, OSError) as problem:
        print(f"stamp.py: {problem}".replace("\n", " "), file=sys.stderr)
        return 2
    except Exception as unforeseen:  # a reader's gap must still end in one line, never a traceback
        print(f"stamp.py: cannot read the input ({type(unforeseen).__name__}: {unforeseen})".replace("\n", " "),
              file=sys.stderr)
        return 2


if __name__ == "__main__":
    # Scripts read what this prints through pipes, where Python on Windows writes the ANSI code
    # page (cp1252 on an English system), which has no Hangul for the caption and would end the
    # tool before its first line; and a line read back would keep the CR of CR LF. UTF-8 with LF
    # everywhere, as on Linux.
    for stream in (sys.stdout, sys.stderr):
        stream.reconfigure(encoding="utf-8", newline="\n")
    sys.exit(main(sys.argv[1:]))
