#!/usr/bin/env python3
"""Checks res/SetupDownload.ico and res/glyph.bmp: the formats the program relies on (the icon at
every size Windows asks for, 256 as PNG), and that
they are byte for byte what res/make_art.py draws (so nobody edits them by hand and forgets the
generator, or changes the generator and forgets to commit its output).

Usage: check_art.py <res-directory>
"""

import os
import struct
import subprocess
import sys
import tempfile
import zlib

MAGENTA = (255, 0, 255)
# Windows asks for 16, 20, 24 and 32 pixels at 100 to 200 % scaling, 40, 48 and 64 in
# Explorer's views, 256 for its largest.
ICON_SIZES = {16, 20, 24, 32, 40, 48, 64, 256}
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
    return cond


def parse_dib(data, off, icon):
    """Returns (width, height, bpp, palette, rows top-down, and-mask rows top-down or None)."""
    (size, w, h, planes, bpp, comp, _img, _xppm, _yppm, used, _imp) = struct.unpack_from(
        "<IiiHHIIiiII", data, off)
    check(size == 40, "BITMAPINFOHEADER size %d" % size)
    check(planes == 1, "planes %d" % planes)
    check(comp == 0, "compression %d (want BI_RGB)" % comp)
    rows = h // 2 if icon else h
    check(h > 0, "bottom-up rows expected")
    ncol = used or (1 << bpp)
    pal_off = off + size
    palette = [struct.unpack_from("<BBBB", data, pal_off + 4 * i)[2::-1] for i in range(ncol)]
    stride = (w * bpp + 31) // 32 * 4
    bits = pal_off + 4 * ncol
    xor = [list(data[bits + stride * (rows - 1 - y): bits + stride * (rows - 1 - y) + w])
           for y in range(rows)]
    mask = None
    if icon:
        mstride = (w + 31) // 32 * 4
        mbits = bits + stride * rows
        check(len(data) >= mbits + mstride * rows, "icon image ends before its AND mask")
        mask = []
        for y in range(rows):
            row = data[mbits + mstride * (rows - 1 - y): mbits + mstride * (rows - 1 - y) + mstride]
            mask.append([(row[x // 8] >> (7 - x % 8)) & 1 for x in range(w)])
    return w, rows, bpp, palette, xor, mask


def parse_png(data, what):
    """Returns (width, height, rows of (r, g, b, a)) of an 8-bit RGBA PNG without filters."""
    check(data[:8] == PNG_SIGNATURE, what + ": no PNG signature")
    pos, chunks = 8, {}
    while pos + 8 <= len(data):
        length, kind = struct.unpack_from(">I4s", data, pos)
        body = data[pos + 8:pos + 8 + length]
        crc = struct.unpack_from(">I", data, pos + 8 + length)[0]
        check(zlib.crc32(kind + body) == crc, what + ": bad CRC in " + kind.decode("latin-1"))
        chunks[kind] = chunks.get(kind, b"") + body
        pos += 12 + length
    w, h, depth, colour, _c, _f, interlace = struct.unpack(">IIBBBBB", chunks[b"IHDR"])
    check((depth, colour, interlace) == (8, 6, 0), what + ": not 8-bit RGBA without interlace")
    raw = zlib.decompress(chunks[b"IDAT"])
    stride = 1 + 4 * w
    check(len(raw) == stride * h, what + ": pixel data of the wrong size")
    rows = []
    for y in range(h):
        line = raw[y * stride:(y + 1) * stride]
        check(line[0] == 0, what + ": a filtered row")
        rows.append([tuple(line[1 + 4 * x:5 + 4 * x]) for x in range(w)])
    return w, h, rows


def check_colours(used, i):
    yellow = [c for c in used if c[0] > 200 and c[1] > 200 and c[2] < 80]
    blue = [c for c in used if c[2] > 150 and c[0] < 100]
    check(yellow and blue, "icon image %d: expected a yellow bolt and blue screens" % i)
    check(len(used) > 8, "icon image %d: only %d colours in use" % (i, len(used)))


def check_icon(data):
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    check(reserved == 0 and kind == 1, "not an icon file")
    check(count >= 1, "icon file without images")
    sizes = []
    for i in range(count):
        bw, bh, ncol, _r, planes, bpp, nbytes, off = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        w, h = bw or 256, bh or 256
        sizes.append(w)
        check(off + nbytes <= len(data), "icon entry %d runs past the file" % i)
        image = data[off:off + nbytes]
        if image[:8] == PNG_SIGNATURE:
            check(w == 256, "icon entry %d: PNG at %d pixels; only 256 is stored so" % (i, w))
            check(ncol == 0 and planes == 1 and bpp == 32, "icon entry %d: PNG entry not 32 bits" % i)
            pw, ph, rows = parse_png(image, "icon image %d" % i)
            check((pw, ph) == (w, h), "icon entry %d: directory says %dx%d, PNG %dx%d" % (i, w, h, pw, ph))
            alphas = {p[3] for row in rows for p in row}
            check(alphas == {0, 255}, "icon image %d: alpha other than fully clear and fully opaque" % i)
            check(all(p[:3] == (0, 0, 0) for row in rows for p in row if p[3] == 0),
                  "icon image %d: transparent pixels are not black" % i)
            check_colours({p[:3] for row in rows for p in row if p[3] == 255}, i)
            continue
        check(ncol == 0 and planes == 1 and bpp == 8, "icon entry %d: not 256 colours" % i)
        dw, dh, dbpp, palette, xor, mask = parse_dib(data, off, True)
        check((dw, dh) == (w, h), "icon entry %d: directory says %dx%d, image %dx%d" % (i, w, h, dw, dh))
        check(dbpp == 8, "icon image %d: %d bits per pixel" % (i, dbpp))
        check(len(palette) == 256, "icon image %d: palette of %d" % (i, len(palette)))
        check(nbytes == 40 + 1024 + h * ((w + 3) // 4 * 4) + h * ((w + 31) // 32 * 4),
              "icon image %d: size does not match header, palette, colours and AND mask" % i)
        opaque = sum(1 for row in mask for m in row if m == 0)
        check(0 < opaque < w * h, "icon image %d: AND mask is all opaque or all clear" % i)
        # Masked-out pixels must be black or they tint what lies under the icon.
        check(all(palette[xor[y][x]] == (0, 0, 0) for y in range(h) for x in range(w) if mask[y][x]),
              "icon image %d: transparent pixels are not black" % i)
        check_colours({palette[xor[y][x]] for y in range(h) for x in range(w) if not mask[y][x]}, i)
    check(sizes[:1] == [32], "icon: the 32x32 picture is not the first image")
    check(sorted(sizes) == sorted(ICON_SIZES), "icon sizes %s, want %s" % (sorted(sizes), sorted(ICON_SIZES)))


def check_glyph(data):
    magic, fsize, _r1, _r2, bits_off = struct.unpack_from("<2sIHHI", data, 0)
    check(magic == b"BM", "glyph: not a BMP")
    check(fsize == len(data), "glyph: file size field %d, file %d" % (fsize, len(data)))
    check(bits_off == 14 + 40 + 1024, "glyph: pixel offset %d" % bits_off)
    w, h, bpp, palette, rows, _ = parse_dib(data, 14, False)
    check((w, h) == (24, 24), "glyph: %dx%d" % (w, h))
    check(bpp == 8, "glyph: %d bits per pixel" % bpp)
    check(len(palette) == 256, "glyph: palette of %d" % len(palette))
    check(palette[rows[h - 1][0]] == MAGENTA, "glyph: bottom-left pixel is not magenta")
    drawn = sum(1 for row in rows for i in row if palette[i] != MAGENTA)
    check(drawn > 100, "glyph: only %d pixels drawn" % drawn)
    # No near-magenta: the buttons key on the exact colour, anything close would show as pink.
    near = [palette[i] for row in rows for i in row
            if palette[i] != MAGENTA and abs(palette[i][0] - 255) + palette[i][1] + abs(palette[i][2] - 255) < 96]
    check(not near, "glyph: colours close to magenta %r" % near[:3])


def main(argv):
    res = argv[1]
    names = ["SetupDownload.ico", "glyph.bmp"]
    committed = {}
    for n in names:
        with open(os.path.join(res, n), "rb") as f:
            committed[n] = f.read()
    check_icon(committed["SetupDownload.ico"])
    check_glyph(committed["glyph.bmp"])
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run([sys.executable, os.path.join(res, "make_art.py"), tmp], check=True)
        for n in names:
            with open(os.path.join(tmp, n), "rb") as f:
                check(f.read() == committed[n], "%s differs from what make_art.py draws" % n)
    for f in failures:
        print("FAIL:", f)
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
