#!/usr/bin/env python3
"""Writes a copy of a PE image whose resource directory names a copy of its resource tree, in one
added section, while the original tree, which the loader then never reads, carries a settings
block stamped with other settings: a decoy for any reader that finds the block otherwise than
the loader does.

  relocated_resources.py SOURCE.exe DECOY_SETTINGS.ini DEST.exe [SHIFT]

SHIFT (default 0): bytes past a FileAlignment boundary at which the added section's data starts;
0x100 makes the image the loader reads otherwise than its pointer says."""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import pe  # noqa: E402
import resource_tree  # noqa: E402
import stamp  # noqa: E402


def relocate_leaves(tree, at, delta, start, size):
    """Moves every data entry under the directory at offset at by delta; each must lie in the tree."""
    named, ids = struct.unpack_from("<HH", tree, at + 12)
    for i in range(named + ids):
        _, target = struct.unpack_from("<II", tree, at + 16 + 8 * i)
        if target & 0x80000000:
            relocate_leaves(tree, target & 0x7FFFFFFF, delta, start, size)
            continue
        rva = struct.unpack_from("<I", tree, target)[0]
        if not start <= rva < start + size:
            raise pe.PeError(f"a resource's data at {rva:#x} lies outside the resource directory")
        struct.pack_into("<I", tree, target, rva + delta)


def relocated(data, decoy_block, shift=0):
    image = pe.Image(data, "SOURCE")
    rva, size = image.directory(pe.DIRECTORY_RESOURCE)
    # The loader no longer reads the original block: stamp the decoy into it.
    out = bytearray(data)
    block_at = stamp.block_offset(image)
    out[block_at:block_at + len(decoy_block)] = decoy_block

    def moved(new_rva):
        tree = bytearray(image.bytes_at(rva, size, "the resource tree"))
        relocate_leaves(tree, 0, new_rva - rva, rva, size)
        return bytes(tree)

    return resource_tree.with_resource_section(bytes(out), moved, shift)


def main(argv):
    if len(argv) not in (4, 5):
        print(__doc__, file=sys.stderr)
        return 2
    source, decoy, dest = argv[1:4]

    def craft(data):
        decoy_block = stamp.block_bytes(stamp.read_settings(decoy))
        return relocated(data, decoy_block, int(argv[4], 0) if len(argv) == 5 else 0)

    return resource_tree.write_crafted("relocated_resources.py", source, dest, craft)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
