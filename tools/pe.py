"""A PE file read the way the Windows loader maps it, for every tool and test that reads one.

Image(data, name) checks the headers and the section table against the rules the loader (and the
PE format) applies, so an offset this module hands out is where the loader finds those bytes:
FileAlignment and SectionAlignment powers of two in their ranges; at most the 96 sections the
loader maps; every section's raw data at a multiple of FileAlignment (the loader rounds the pointer
down; a file that needs the rounding reads two ways and is refused), wholly inside the file, never
at pointer 0, and in a flat image (SectionAlignment below a page) at its own RVA, since the loader
maps such a file as it lies; sections ascending without overlap in the file and in memory;
SizeOfHeaders and SizeOfImage what the sections say.
The resource tree is read as the loader finds a resource: it binary-searches each level's IDs by
their low 16 bits, so an ID entry must have no other bits, and the IDs must be strictly ascending
after the named entries.
Every byte handed out (offset, bytes_at, the resource tree) is one that no base relocation
changes: the loader relocates an image whenever it maps it elsewhere than its ImageBase (always,
under ASLR), and a fixup in the headers, the tree or a resource would make the program read
other bytes than the file holds. The base relocations are read when the first bytes are asked
for, so check_file reads only the headers.

Anything else is a PeError: one line naming the problem. Importing this module has no effect.
Standard library only."""
import bisect
import mmap
import os
import struct

DIRECTORY_RESOURCE, DIRECTORY_SECURITY, DIRECTORY_BASE_RELOCATION = 2, 4, 5
RT_RCDATA, RT_VERSION, RT_MANIFEST = 10, 16, 24
TYPE_NAMES = {RT_RCDATA: "RCDATA", RT_VERSION: "version", RT_MANIFEST: "manifest"}
PAGE = 0x1000
MAX_SECTIONS = 96  # the Windows loader's, as the PE format states it; Wine 8 maps 96 and refuses 97
# Bytes each base relocation type changes: HIGH, LOW, HIGHLOW, HIGHADJ (whose next entry is its
# operand, not a fixup), DIR64. ABSOLUTE (0) pads a block; any other type is one the loader applies
# to other machines' code, or refuses.
FIXUP_SIZES = {1: 2, 2: 2, 3: 4, 4: 2, 10: 8}
HIGHADJ = 4


class PeError(Exception):
    """What is wrong with the file, in one line."""


def align_up(value, alignment):
    return (value + alignment - 1) // alignment * alignment


def power_of_two(value):
    return value > 0 and value & (value - 1) == 0


def first_overlap(ranges, starts, at, size):
    """The start of the first of the sorted, short ranges (starts: their starts) that overlaps
    size bytes at at; None when none does."""
    first = bisect.bisect_left(starts, at - max(FIXUP_SIZES.values()) + 1)
    for start, end in ranges[first:bisect.bisect_left(starts, at + size)]:
        if end > at:
            return start
    return None


class Section:
    def __init__(self, name, virtual_size, address, raw_size, raw_pointer):
        self.name = name.rstrip(b"\0").decode("latin-1")
        self.address, self.raw_size, self.raw_pointer = address, raw_size, raw_pointer
        self.virtual_size = virtual_size or raw_size  # 0: the loader maps SizeOfRawData

    def mapped(self):
        """How many bytes from the start of the section come from the file."""
        return min(self.virtual_size, self.raw_size)


class Image:
    """The headers, sections and data directories of a PE32 or PE32+ file."""

    def __init__(self, data, name="the file"):
        self.data, self.name = data, name
        self._fixups, self._tree_checked = None, False
        self._read_headers()
        self._check_sections()

    def fail(self, why):
        raise PeError(f"{self.name}: {why}")

    def unpack(self, fmt, offset, what):
        if offset < 0 or offset + struct.calcsize(fmt) > len(self.data):
            self.fail(f"cut short: {what} lies past the end of the file")
        return struct.unpack_from(fmt, self.data, offset)

    def u16(self, offset, what):
        return self.unpack("<H", offset, what)[0]

    def u32(self, offset, what):
        return self.unpack("<I", offset, what)[0]

    def _read_headers(self):
        if self.data[:2] != b"MZ":
            self.fail("not a Windows executable (no MZ header)")
        pe = self.u32(0x3C, "the PE header's offset") if len(self.data) >= 0x40 else len(self.data)
        if self.data[pe:pe + 4] != b"PE\0\0":
            self.fail("not a Windows executable (no PE header)")
        coff = pe + 4
        self.machine, count, self.time_stamp = self.unpack("<HHI", coff, "the COFF header")
        if count > MAX_SECTIONS:
            self.fail(f"has {count} sections, more than the {MAX_SECTIONS} the loader maps")
        optional_size = self.u16(coff + 16, "the COFF header")
        optional = coff + 20
        magic = self.u16(optional, "the optional header")
        if magic not in (0x10B, 0x20B):
            self.fail("not a Windows executable (unknown optional header)")
        self.pe32plus = magic == 0x20B
        fixed = 112 if self.pe32plus else 96
        if optional_size < fixed:
            self.fail(f"its optional header has {optional_size} bytes, fewer than its fixed {fixed}")
        self.image_base = (self.unpack("<Q", optional + 24, "the optional header")[0] if self.pe32plus else
                           self.u32(optional + 28, "the optional header"))
        self.section_alignment, self.file_alignment = self.unpack("<II", optional + 32, "the optional header")
        self.size_of_image, self.size_of_headers = self.unpack("<II", optional + 56, "the optional header")
        self.checksum_offset = optional + 64
        self.u32(self.checksum_offset, "the checksum field")
        directories = optional + fixed
        self.directory_count = self.u32(directories - 4, "the optional header")
        if self.directory_count > 16 or fixed + 8 * self.directory_count > optional_size:
            self.fail(f"its optional header holds no room for its {self.directory_count} data directories")
        self.directories = [self.unpack("<II", directories + 8 * i, "the data directories")
                            for i in range(self.directory_count)]
        self.section_table = optional + optional_size
        self.sections = [Section(*self.unpack("<8sIIII", self.section_table + 40 * i, "the section table"))
                         for i in range(count)]

    def _check_sections(self):
        fa, sa = self.file_alignment, self.section_alignment
        if not power_of_two(fa) or not 512 <= fa <= 0x10000:
            self.fail(f"FileAlignment {fa:#x} is not a power of two from 0x200 to 0x10000")
        if not power_of_two(sa) or sa < fa or (sa < PAGE and sa != fa):
            self.fail(f"SectionAlignment {sa:#x} does not suit FileAlignment {fa:#x}")
        table_end = self.section_table + 40 * len(self.sections)
        if not table_end <= self.size_of_headers <= len(self.data) or self.size_of_headers % fa:
            self.fail(f"SizeOfHeaders {self.size_of_headers:#x} does not hold the headers in whole FileAlignment units")
        if not self.sections:
            self.fail("has no sections")
        memory_end, file_end = align_up(self.size_of_headers, sa), self.size_of_headers
        for section in self.sections:
            where = f"section {section.name or '?'}"
            if section.address % sa or section.address < memory_end:
                self.fail(f"{where} at RVA {section.address:#x} is out of order or overlaps the one before in memory")
            memory_end = align_up(section.address + section.virtual_size, sa)
            if section.raw_size == 0:
                continue
            if section.raw_pointer == 0:
                self.fail(f"{where} has raw data at file offset 0")
            if section.raw_pointer % fa:
                self.fail(f"{where}'s raw data at {section.raw_pointer:#x} is not a multiple of FileAlignment {fa:#x}"
                          " (the loader would read it elsewhere)")
            if sa < PAGE and section.raw_pointer != section.address:
                self.fail(f"{where}'s raw data at {section.raw_pointer:#x} is not at its RVA {section.address:#x},"
                          f" as SectionAlignment {sa:#x} needs (the loader maps such an image as the file lies)")
            if section.raw_pointer < file_end:
                self.fail(f"{where}'s raw data at {section.raw_pointer:#x} is out of order or overlaps the one before"
                          " in the file")
            file_end = section.raw_pointer + section.raw_size
            if file_end > len(self.data):
                self.fail(f"cut short: {where}'s raw data runs past the end of the file")
        if self.size_of_image != memory_end:
            self.fail(f"SizeOfImage {self.size_of_image:#x} is not the end of the last section, {memory_end:#x}")

    def directory(self, index):
        return self.directories[index] if index < self.directory_count else (0, 0)

    def signed(self):
        return self.directory(DIRECTORY_SECURITY)[1] != 0

    def mapped_offset(self, rva, size, what):
        """The file offset of size bytes at rva, all of them mapped from one section's raw data."""
        for section in self.sections:
            if section.address <= rva and rva + size <= section.address + section.mapped():
                return section.raw_pointer + rva - section.address
        self.fail(f"{what} lies outside every section's data")

    def offset(self, rva, size, what):
        """mapped_offset, for bytes that no base relocation changes: what the loaded image holds there."""
        at = self.mapped_offset(rva, size, what)
        self.check_unrelocated(rva, size, what)
        return at

    def bytes_at(self, rva, size, what):
        at = self.offset(rva, size, what)
        return self.data[at:at + size]

    # --- base relocations ----------------------------------------------------------------------

    def _fixup_table(self):
        """(sorted [(start, end)] of the RVA ranges the base relocations change, their starts), read
        once; none may change the headers, which the loader reads in memory too (the resource
        directory's address among them)."""
        if self._fixups is None:
            found = sorted(self._read_fixups())
            starts = [start for start, _ in found]
            headers = first_overlap(found, starts, 0, self.size_of_headers)
            if headers is not None:
                self.fail(f"a base relocation at RVA {headers:#x} changes the headers when the loader moves the image")
            self._fixups = found, starts
        return self._fixups

    def _read_fixups(self):
        """(start, end) of each fixup: the directory is blocks of a page's RVA and the block's size,
        each followed by 16-bit entries of a type (top 4 bits) and an offset into the page, tiling
        the directory as the loader walks it."""
        rva, size = self.directory(DIRECTORY_BASE_RELOCATION)
        if not size:
            return
        at, done = self.mapped_offset(rva, size, "the base relocations"), 0
        while done < size:
            left = size - done
            page, block_size = self.unpack("<II", at + done, "the base relocations") if left >= 8 else (0, left)
            if not 8 <= block_size <= left or block_size % 2:
                self.fail(f"its base relocation block at RVA {rva + done:#x} has size {block_size}, not an 8-byte"
                          f" head and whole 2-byte entries within the {left} bytes left of the directory")
            operand = False
            for (entry,) in struct.iter_unpack("<H", self.data[at + done + 8:at + done + block_size]):
                kind, where = entry >> 12, page + (entry & 0xFFF)
                if operand or kind == 0:
                    operand = False
                    continue
                if kind not in FIXUP_SIZES:
                    self.fail(f"has a base relocation of type {kind} at RVA {where:#x}, which the loader applies"
                              " to other machines' code or refuses")
                if where + FIXUP_SIZES[kind] > self.size_of_image:
                    self.fail(f"has a base relocation at RVA {where:#x}, past the image's end")
                yield where, where + FIXUP_SIZES[kind]
                operand = kind == HIGHADJ
            if operand:
                self.fail(f"its base relocation block at RVA {rva + done:#x} ends without the operand of its last"
                          " HIGHADJ entry")
            done += block_size

    def check_unrelocated(self, rva, size, what):
        """Refuses size bytes at rva when a base relocation changes any of them."""
        where = first_overlap(*self._fixup_table(), rva, size)
        if where is not None:
            self.fail(f"a base relocation at RVA {where:#x} changes {what} when the loader moves the image"
                      " (as ASLR does)")

    # --- resources ---------------------------------------------------------------------------

    def _resource_section(self):
        rva, size = self.directory(DIRECTORY_RESOURCE)
        if not size:
            return None, 0
        base = self.offset(rva, size, "the resource section")
        if not self._tree_checked:
            self._check_tree(base, size)
            self._tree_checked = True
        return base, size

    def _check_tree(self, base, limit):
        """Every directory of the tree checked as the loader would search it, not only those on the way
        to a resource asked for: the types, their names, and the languages, which hold data entries.
        A directory that several entries lead to is read once; directories that together take more
        bytes than the section holds overlap, and are refused before their reading could take long."""
        seen, room = set(), limit

        def entries_once(at, level, what):
            nonlocal room
            if (at, level) in seen:
                return []
            seen.add((at, level))
            entries = self._entries(base, limit, at, what)
            room -= 16 + 8 * len(entries)
            if room < 0:
                self.fail("its resource directories take more room than the resource section has: they overlap")
            return entries

        for type_id, names in entries_once(0, 0, "resource root"):
            type_name = TYPE_NAMES.get(type_id, f"type {type_id}") if type_id <= 0xFFFF else "(named)"
            names_at = self._directory(names, "resource root")
            for name_id, languages in entries_once(names_at, 1, f"{type_name} directory"):
                what = f"{type_name} {name_id if name_id <= 0xFFFF else '(named)'}"
                languages_at = self._directory(languages, f"{type_name} directory")
                for _, leaf in entries_once(languages_at, 2, f"directory of {what}"):
                    if leaf & 0x80000000 or leaf + 16 > limit:
                        self.fail(f"the data entry of {what} is missing or outside the resource section")

    def _directory(self, target, what):
        """The offset of the directory an entry of what leads to; data there is refused."""
        if not target & 0x80000000:
            self.fail(f"its {what} has data where a directory belongs")
        return target & 0x7FFFFFFF

    def _entries(self, base, limit, at, what):
        """[(name, target)] of the entries of the resource directory at offset at: the named ones
        (bit 31 set, an offset to the name) first, then the IDs."""
        if at + 16 > limit:
            self.fail(f"its {what} lies outside the resource section")
        named, ids = self.unpack("<HH", base + at + 12, what)
        if at + 16 + 8 * (named + ids) > limit:
            self.fail(f"the entries of its {what} run past the resource section")
        entries = [self.unpack("<II", base + at + 16 + 8 * i, what) for i in range(named + ids)]
        for name, _ in entries[:named]:
            offset = name & 0x7FFFFFFF
            if not name & 0x80000000 or offset + 2 > limit or offset + 2 + 2 * self.u16(base + offset, what) > limit:
                self.fail(f"its {what} has a named entry whose name lies outside the resource section")
        previous = None
        for name, _ in entries[named:]:
            if name & 0x80000000:
                self.fail(f"its {what} has a named entry among the IDs")
            if name > 0xFFFF:
                self.fail(f"its {what} lists ID {name:#x}, which the loader reads as ID {name & 0xFFFF}"
                          " (resource IDs have 16 bits)")
            if previous is not None and name <= previous:
                word = "twice" if name == previous else "out of order"
                self.fail(f"its {what} lists ID {name} {word} (the loader would pick either)")
            previous = name
        for _, target in entries:
            if (target & 0x7FFFFFFF) >= limit:
                self.fail(f"an entry of its {what} points outside the resource section")
        return entries

    def _child(self, base, limit, at, wanted, what):
        for name, target in self._entries(base, limit, at, what):
            if name == wanted:
                return self._directory(target, what)
        return None

    def resource(self, type_id, name_id, what):
        """[(language, rva, size)] of resource type_id/name_id; [] when the image has none."""
        base, limit = self._resource_section()
        if base is None:
            return []
        names = self._child(base, limit, 0, type_id, "resource root")
        type_name = TYPE_NAMES.get(type_id, f"type {type_id}")
        languages = names is not None and self._child(base, limit, names, name_id, f"{type_name} directory")
        if not languages:
            return []
        found = []
        for language, leaf in self._entries(base, limit, languages, f"directory of {what}"):
            if leaf & 0x80000000 or leaf + 16 > limit:
                self.fail(f"the data entry of {what} is missing or outside the resource section")
            found.append((language, *self.unpack("<II", base + leaf, f"the data entry of {what}")))
        if self.u16(base + languages + 12, f"directory of {what}"):
            self.fail(f"{what} is there under a named language")
        return found

    def resource_bytes(self, type_id, name_id, what):
        """The bytes of the first language of a resource, None without one."""
        found = self.resource(type_id, name_id, what)
        if not found:
            return None
        _, rva, size = found[0]
        return self.bytes_at(rva, size, what)


def read(path):
    """The Image of the file at path; OSError when it cannot be read."""
    with open(path, "rb") as f:
        return Image(f.read(), path)


def check_file(path):
    """Refuses (PeError) a file that is not a PE image, without reading all of a large one."""
    with open(path, "rb") as f:
        if os.fstat(f.fileno()).st_size == 0:
            raise PeError(f"{path}: not a Windows executable (empty)")
        with mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as data:
            Image(data, path)


# --- the version resource -------------------------------------------------------------------


VERSION_NODE_HEAD = 6  # wLength, wValueLength, wType
VERSION_DEPTH = 3  # VS_VERSION_INFO, StringFileInfo, StringTable, String


def version_nodes(block, at=0, end=None, depth=0):
    """(key, value bytes, value type, children) of the VS_VERSIONINFO node at `at`, which must lie
    inside its parent, ending at end: a node shorter than its head would never let its parent's
    walk move on. PeError (without the file's name) for such a node, ValueError for other damage."""
    end = len(block) if end is None else end
    length, value_length, value_type = struct.unpack_from("<HHH", block, at)
    if length < VERSION_NODE_HEAD or at + length > end:
        raise PeError(f"its version resource has a node of {length} bytes at {at:#x}, shorter than its"
                      f" {VERSION_NODE_HEAD}-byte head or past its parent's end at {end:#x}")
    if depth > VERSION_DEPTH:
        raise PeError(f"its version resource nests deeper than {VERSION_DEPTH} levels at {at:#x}")
    node_end = at + length
    key_end = block.index(b"\0\0", at + VERSION_NODE_HEAD, node_end)
    while (key_end - at - VERSION_NODE_HEAD) % 2:  # the key is UTF-16: its terminator starts on an even offset
        key_end = block.index(b"\0\0", key_end + 1, node_end)
    key = block[at + VERSION_NODE_HEAD:key_end].decode("utf-16-le")
    value_at = (key_end + 2 + 3) & ~3
    value_size = value_length * 2 if value_type == 1 else value_length
    if value_at + value_size > node_end:
        raise ValueError
    value = block[value_at:value_at + value_size]
    children, child = [], (value_at + value_size + 3) & ~3
    while child < node_end:
        children.append(version_nodes(block, child, node_end, depth + 1))
        child = (child + struct.unpack_from("<H", block, child)[0] + 3) & ~3
    return key, value, value_type, children


def version_info(block, name=None):
    """((file version, product version) from the fixed part, {table: {name: text}}); PeError
    (naming the file when given its name) when the block is not a VS_VERSIONINFO."""
    prefix = f"{name}: " if name else ""
    try:
        key, fixed, _, children = version_nodes(block)
        if key != "VS_VERSION_INFO" or struct.unpack_from("<I", fixed)[0] != 0xFEEF04BD:
            raise ValueError
        ms, ls, pms, pls = struct.unpack_from("<4I", fixed, 8)
        numbers = tuple(f"{a >> 16}.{a & 0xFFFF}.{b >> 16}.{b & 0xFFFF}" for a, b in ((ms, ls), (pms, pls)))
        tables = {}
        for node, _, _, kids in children:
            if node == "StringFileInfo":
                for table, _, _, strings in kids:
                    tables[table] = {k: v.decode("utf-16-le").rstrip("\0") for k, v, _, _ in strings}
    except PeError as e:
        raise PeError(f"{prefix}{e}") from None
    except (ValueError, struct.error, UnicodeDecodeError):
        raise PeError(f"{prefix}its version resource is no VS_VERSIONINFO block") from None
    return numbers, tables


def minimal_image():
    """The bytes of a small valid PE32 image with one section of data and no code: something to
    sign and verify before the real exe is built."""
    section = b"signing probe".ljust(0x200, b"\0")
    coff = struct.pack("<HHIIIHH", 0x14C, 1, 0, 0, 0, 224, 0x0102)
    optional = struct.pack("<HBBIIIIIIIIIHHHHHHIIIIHHIIIIII", 0x10B, 2, 0, 0, len(section), 0, 0, 0x1000, 0x1000,
                           0x400000, PAGE, 0x200, 6, 0, 0, 0, 6, 0, 0, 2 * PAGE, 0x200, 0, 2, 0x8140, 0x100000,
                           PAGE, 0x100000, PAGE, 0, 16) + bytes(8 * 16)
    table = struct.pack("<8sIIIIIIHHI", b".rdata", len(section), PAGE, len(section), 0x200, 0, 0, 0, 0, 0x40000040)
    headers = b"MZ" + bytes(0x3A) + struct.pack("<I", 0x40) + b"PE\0\0" + coff + optional + table
    return headers.ljust(0x200, b"\0") + section
