"""A PE image's resource tree as data, for the crafted images of the stamp tests and the end-to-end
scenarios: read from an image, written anew at an RVA, and put into a copy of the image in a
section of its own that the resource directory then names. Standard library only."""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import pe  # noqa: E402


def tree_bytes(image):
    """The bytes of a pe.Image's resource tree (the resource directory's)."""
    rva, size = image.directory(pe.DIRECTORY_RESOURCE)
    return image.bytes_at(rva, size, "the resource tree")


def entries_at(tree, at):
    """[(name, target)] of the resource directory at offset at of the tree: named ones, then IDs."""
    named, ids = struct.unpack_from("<HH", tree, at + 12)
    return [struct.unpack_from("<II", tree, at + 16 + 8 * i) for i in range(named + ids)]


def directory_at(tree, path):
    """The offset of the directory reached from the tree's root through the IDs of path."""
    at = 0
    for wanted in path:
        at = next(target for name, target in entries_at(tree, at) if name == wanted) & 0x7FFFFFFF
    return at


def read_tree(image):
    """{type: {id: [(language, data)]}} of a pe.Image whose tree has IDs only."""
    tree = tree_bytes(image)

    def entries(at):
        if struct.unpack_from("<H", tree, at + 12)[0]:
            raise pe.PeError(f"{image.name}: its resource tree has named entries, which this reader does not copy")
        return entries_at(tree, at)

    def data(leaf):
        at, length = struct.unpack_from("<II", tree, leaf)
        return image.bytes_at(at, length, "a resource")

    return {t: {n: [(language, data(leaf)) for language, leaf in entries(names & 0x7FFFFFFF)]
                for n, names in entries(types & 0x7FFFFFFF)}
            for t, types in entries(0)}


def resource_section(rva, resources):
    """The bytes of a .rsrc section at rva: {type: {id: [(language, data), ...]}}. A type may map
    to a list of (id, [(language, data), ...]) instead, written in that order, duplicates and all,
    to craft a directory the loader would read otherwise than a first-match reader."""
    def directory(entries):  # entries: [(id, target)], target already flagged
        return struct.pack("<IIHHHH", 0, 0, 0, 0, 0, len(entries)) + b"".join(
            struct.pack("<II", i, t) for i, t in entries)

    def items(named):
        return sorted(named.items()) if isinstance(named, dict) else list(named)

    # Lay out: root, one directory per type, one per name, then data entries, then data.
    types = sorted(resources)
    names = [(t, i, n, leaves) for t in types for i, (n, leaves) in enumerate(items(resources[t]))]
    size_of = lambda count: 16 + 8 * count  # noqa: E731
    offset = size_of(len(types))
    type_at = {}
    for t in types:
        type_at[t], offset = offset, offset + size_of(len(resources[t]))
    name_at = {}
    for t, i, n, leaves in names:
        name_at[(t, i)], offset = offset, offset + size_of(len(leaves))
    entry_at, data_at = {}, {}
    for t, i, n, leaves in names:
        for j, _ in enumerate(leaves):
            entry_at[(t, i, j)], offset = offset, offset + 16
    for t, i, n, leaves in names:
        for j, (_, data) in enumerate(leaves):
            data_at[(t, i, j)], offset = offset, offset + (len(data) + 7) // 8 * 8

    out = bytearray(offset)
    out[0:size_of(len(types))] = directory([(t, type_at[t] | 0x80000000) for t in types])
    for t in types:
        entries = [(n, name_at[(t, i)] | 0x80000000) for t2, i, n, _ in names if t2 == t]
        out[type_at[t]:type_at[t] + size_of(len(entries))] = directory(entries)
    for t, i, n, leaves in names:
        out[name_at[(t, i)]:name_at[(t, i)] + size_of(len(leaves))] = directory(
            [(lang, entry_at[(t, i, j)]) for j, (lang, _) in enumerate(leaves)])
        for j, (_, data) in enumerate(leaves):
            at = entry_at[(t, i, j)]
            out[at:at + 16] = struct.pack("<IIII", rva + data_at[(t, i, j)], len(data), 0, 0)
            out[data_at[(t, i, j)]:data_at[(t, i, j)] + len(data)] = data
    return bytes(out)


def with_resource_section(data, tree_at, shift=0):
    """A copy of the image data with one more section, .rsrc2, at the end of the image and the
    file, holding tree_at(its RVA), and the resource directory naming it. shift: bytes past a
    FileAlignment boundary at which the section's data starts (0x100 makes an image the loader
    reads otherwise than its pointer says)."""
    image = pe.Image(data, "SOURCE")
    new_rva = image.size_of_image
    tree = tree_at(new_rva)
    fa, sa = image.file_alignment, image.section_alignment
    header_at = image.section_table + 40 * len(image.sections)
    if header_at + 40 > min(image.size_of_headers, *(s.raw_pointer for s in image.sections if s.raw_size)):
        raise pe.PeError("no room for one more section header")
    out = bytearray(data)
    out += bytes(pe.align_up(len(out), fa) - len(out) + shift)
    raw_pointer = len(out)
    out += tree + bytes(pe.align_up(len(tree), fa) - len(tree))
    out[header_at:header_at + 40] = struct.pack("<8sIIIIIIHHI", b".rsrc2", len(tree), new_rva,
                                                pe.align_up(len(tree), fa), raw_pointer, 0, 0, 0, 0, 0x40000040)
    coff = struct.unpack_from("<I", out, 0x3C)[0] + 4
    optional = coff + 20
    struct.pack_into("<H", out, coff + 2, len(image.sections) + 1)
    struct.pack_into("<I", out, optional + 56, pe.align_up(new_rva + len(tree), sa))
    directories = optional + (112 if image.pe32plus else 96)
    struct.pack_into("<II", out, directories + 8 * pe.DIRECTORY_RESOURCE, new_rva, len(tree))
    return bytes(out)


def write_crafted(tool, source, dest, craft):
    """A crafting tool's whole run: craft(data) makes DEST's bytes from SOURCE's; a file that cannot
    be read or written, or an image the tools refuse, is one line naming the tool and exit 2."""
    try:
        with open(source, "rb") as f:
            data = craft(f.read())
        with open(dest, "wb") as f:
            f.write(data)
    except (OSError, pe.PeError) as e:
        print(f"{tool}: {e}", file=sys.stderr)
        return 2
    return 0
