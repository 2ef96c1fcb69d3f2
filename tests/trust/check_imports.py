#!/usr/bin/env python3
"""Reads the import table (and the delay-load table) of a PE file (with tools/pe.py) and fails unless every DLL it
names is one that Windows always takes from the system directory: a name beyond those would be
looked for in the exe's own folder first, before any of the program's code could run.

Usage: check_imports.py EXE [ALLOWED_NAME...]   (default allowed: the list below)
Exit status 0 when all names are allowed, 1 when not, 2 when the file is no PE image."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import pe  # noqa: E402

# Each is one of the KnownDLLs on every Windows the program supports, mapped from the system
# directory whatever the search order says.
ALLOWED = {"kernel32.dll", "user32.dll", "gdi32.dll", "msvcrt.dll", "advapi32.dll"}

IMPORT_DIRECTORY, DELAY_IMPORT_DIRECTORY = 1, 13


def string(image, rva):
    start = image.offset(rva, 1, "a DLL's name")
    end = image.data.find(b"\0", start)
    if end < 0:
        image.fail("a DLL's name runs past the end of the file")
    image.offset(rva, end - start + 1, "a DLL's name")  # the whole name as the loader reads it
    return image.data[start:end].decode("ascii")


def imported_names(image):
    names = []
    rva, _ = image.directory(IMPORT_DIRECTORY)
    while rva:
        descriptor = image.unpack("<5I", image.offset(rva, 20, "the import table"), "the import table")
        if not any(descriptor):
            break
        names.append(string(image, descriptor[3]))
        rva += 20
    rva, size = image.directory(DELAY_IMPORT_DIRECTORY)
    end = rva + size
    while rva and rva + 32 <= end:
        attributes, name = image.unpack("<II", image.offset(rva, 8, "the delay-load table"), "the delay-load table")
        if not name:
            break
        # Attribute bit 0 clear: the old form, which holds addresses instead of RVAs.
        names.append(string(image, name if attributes & 1 else name - image.image_base))
        rva += 32
    return names


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    allowed = {name.lower() for name in argv[2:]} or ALLOWED
    try:
        names = imported_names(pe.read(argv[1]))
    except pe.PeError as e:
        print(e, file=sys.stderr)
        return 2
    except (OSError, ValueError) as e:
        print(f"{argv[1]}: {e}", file=sys.stderr)
        return 2
    print("imports: " + ", ".join(names))
    refused = [name for name in names if name.lower() not in allowed]
    for name in refused:
        print(f"{argv[1]}: imports {name}, which Windows may load from the exe's folder", file=sys.stderr)
    return 1 if refused else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
