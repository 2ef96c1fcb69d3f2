#!/usr/bin/env python3
"""Reads the import table (and the delay-load table) of a PE file and fails unless every DLL it
names is one that Windows always takes from the system directory: a name beyond those would be
looked for in the exe's own folder first, before any of the program's code could run.

Usage: check_imports.py EXE [ALLOWED_NAME...]   (default allowed: the list below)
Exit status 0 when all names are allowed, 1 when not, 2 when the file is no PE image."""
import struct
import sys

# Each is one of the KnownDLLs on every Windows the program supports, mapped from the system
# directory whatever the search order says.
ALLOWED = {"kernel32.dll", "user32.dll", "gdi32.dll", "msvcrt.dll", "advapi32.dll"}

IMPORT_DIRECTORY, DELAY_IMPORT_DIRECTORY = 1, 13


class NotPe(Exception):
    pass


class Image:
    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise NotPe("no MZ header")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise NotPe("no PE signature")
        sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
        optional = pe + 24
        magic = struct.unpack_from("<H", data, optional)[0]
        if magic == 0x10B:
            self.image_base = struct.unpack_from("<I", data, optional + 28)[0]
            directories = optional + 96
        elif magic == 0x20B:
            self.image_base = struct.unpack_from("<Q", data, optional + 24)[0]
            directories = optional + 112
        else:
            raise NotPe(f"optional header magic {magic:#x}")
        count = struct.unpack_from("<I", data, directories - 4)[0]
        self.directories = [struct.unpack_from("<II", data, directories + 8 * i) for i in range(count)]
        table = optional + optional_size
        self.sections = [struct.unpack_from("<8xIIII", data, table + 40 * i) for i in range(sections)]

    def offset(self, rva):
        for virtual_size, address, raw_size, raw_offset in self.sections:
            if address <= rva < address + max(virtual_size, raw_size):
                return raw_offset + rva - address
        raise NotPe(f"RVA {rva:#x} lies in no section")

    def string(self, rva):
        start = self.offset(rva)
        return self.data[start:self.data.index(b"\0", start)].decode("ascii")

    def directory(self, index):
        return self.directories[index] if index < len(self.directories) else (0, 0)

    def imported_names(self):
        names = []
        rva, _ = self.directory(IMPORT_DIRECTORY)
        while rva:
            descriptor = struct.unpack_from("<5I", self.data, self.offset(rva))
            if not any(descriptor):
                break
            names.append(self.string(descriptor[3]))
            rva += 20
        rva, size = self.directory(DELAY_IMPORT_DIRECTORY)
        end = rva + size
        while rva and rva + 32 <= end:
            attributes, name = struct.unpack_from("<II", self.data, self.offset(rva))
            if not name:
                break
            # Attribute bit 0 clear: the old form, which holds addresses instead of RVAs.
            names.append(self.string(name if attributes & 1 else name - self.image_base))
            rva += 32
        return names


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    allowed = {name.lower() for name in argv[2:]} or ALLOWED
    try:
        with open(argv[1], "rb") as f:
            names = Image(f.read()).imported_names()
    except (OSError, NotPe, struct.error, ValueError) as e:
        print(f"{argv[1]}: {e}", file=sys.stderr)
        return 2
    print("imports: " + ", ".join(names))
    refused = [name for name in names if name.lower() not in allowed]
    for name in refused:
        print(f"{argv[1]}: imports {name}, which Windows may load from the exe's folder", file=sys.stderr)
    return 1 if refused else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
