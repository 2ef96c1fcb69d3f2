#!/usr/bin/env python3
"""Writes a copy of SetupDownload.exe whose resource tree lists resource IDs that differ only above
their 16 bits: the loader compares the low 16 bits (resource IDs are 16-bit) and binary-searches
on them, so of RCDATA 201 listed as 0xC9, 0x100C9 and 0x200C9 (ascending as 32-bit values) it
finds 0x100C9, while a reader that compares all 32 bits finds 0xC9. The block the loader finds is
stamped beforehand with HIDDEN_SETTINGS.ini; the others stay as in SOURCE, or carry
SHOWN_SETTINGS.ini, as a stamp tool that reads the first match would have left them.

  crafted_ids.py SOURCE.exe HIDDEN_SETTINGS.ini DEST.exe name|type [SHOWN_SETTINGS.ini]

name: the RCDATA directory lists the copies of 201; type: the resource root lists copies of every
type (0x1000A is RCDATA to the loader), the one the loader finds for RCDATA holding the hidden
block. Every other resource the loader looks for, it finds with its own bytes."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import pe  # noqa: E402
import resource_tree  # noqa: E402
import stamp  # noqa: E402

LEVELS = ("name", "type")


def loader_finds(ids, wanted):
    """The ID the loader's search for wanted ends at among the ascending ids: a binary search that
    compares each ID's low 16 bits (Windows' and Wine's alike)."""
    low, high = 0, len(ids) - 1
    while low <= high:
        middle = (low + high) // 2
        if ids[middle] & 0xFFFF == wanted:
            return ids[middle]
        if ids[middle] & 0xFFFF > wanted:
            high = middle - 1
        else:
            low = middle + 1
    return None


def copies(ids, wanted):
    """ids and copies of them above 16 bits (0x10000 | id, 0x20000 | id, ...), as few as make the
    loader's search for wanted end at a copy: (every ID, ascending; the copy it finds)."""
    for layers in range(2, 9):
        listed = [layer << 16 | i for layer in range(layers) for i in sorted(ids)]
        found = loader_finds(listed, wanted)
        if found != wanted:
            return listed, found
    raise pe.PeError(f"no layout of copies hides ID {wanted} from a 32-bit reader")


def crafted(data, hidden_block, level, shown_block=None):
    image = pe.Image(data, "SOURCE")
    tree = resource_tree.read_tree(image)
    rcdata = dict(tree[pe.RT_RCDATA])
    if shown_block is not None:
        rcdata[stamp.IDR_SETTINGS] = [(0, shown_block)]
    hidden = {**rcdata, stamp.IDR_SETTINGS: [(0, hidden_block)]}
    tree[pe.RT_RCDATA] = rcdata
    if level == "name":
        listed, found = copies(rcdata, stamp.IDR_SETTINGS)
        tree[pe.RT_RCDATA] = {i: hidden[i & 0xFFFF] if i == found else rcdata[i & 0xFFFF] for i in listed}
    else:
        listed, found = copies(tree, pe.RT_RCDATA)
        tree = {i: hidden if i == found else tree[i & 0xFFFF] for i in listed}
    return resource_tree.with_resource_section(data, lambda rva: resource_tree.resource_section(rva, tree))


def main(argv):
    if len(argv) not in (5, 6) or argv[4] not in LEVELS:
        print(__doc__, file=sys.stderr)
        return 2
    source, hidden, dest, level = argv[1:5]

    def craft(data):
        hidden_block = stamp.block_bytes(stamp.read_settings(hidden))
        shown_block = stamp.block_bytes(stamp.read_settings(argv[5])) if len(argv) == 6 else None
        return crafted(data, hidden_block, level, shown_block)

    return resource_tree.write_crafted("crafted_ids.py", source, dest, craft)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
