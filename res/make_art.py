#!/usr/bin/env python3
"""Draws the program's pictures and writes them as Windows resource files.

    SetupDownload.ico  two computers joined by a lightning bolt, at every size Windows asks for:
                       32x32 (the picture itself) and 16x16 (its own small drawing), then 20,
                       24, 40, 48 and 64, 256 colours, and 256x256 as PNG; the sizes other
                       than 16 are the 32 pixel picture drawn again on a finer or coarser grid
    glyph.bmp          24x24, 256 colours: a hammer and a wrench crossed, on magenta

Usage: make_art.py [output-directory]   (default: the directory of this script)

Standard library only and fully deterministic, so the committed files can be checked against a
fresh run and the cross build needs no Python. Everything is pixel art on integer grids: shapes
are tested at pixel centres, never blended, because the glyph's transparency is one exact colour
and a blended edge would leave a pink fringe on the buttons.
"""

import math
import os
import struct
import sys
import zlib

# ---------------------------------------------------------------------------------------------
# Palette: the colours the pictures use first, then a 6x6x6 colour cube and a grey ramp, so both
# files carry a full 256-entry table as a classic 256-colour picture does.

NAMED = [
    ("black", (0, 0, 0)),
    ("outline", (32, 32, 40)),
    ("white", (255, 255, 255)),
    ("case_hi", (248, 246, 236)),
    ("case", (218, 212, 190)),
    ("case_sh", (160, 154, 132)),
    ("case_dk", (112, 106, 90)),
    ("screen_dk", (0, 24, 96)),
    ("screen", (24, 72, 200)),
    ("screen_lt", (72, 136, 240)),
    ("screen_hi", (168, 208, 255)),
    ("led", (0, 208, 64)),
    ("bolt_hi", (255, 255, 176)),
    ("bolt", (255, 232, 0)),
    ("bolt_sh", (224, 152, 0)),
    ("bolt_ol", (72, 40, 0)),
    ("magenta", (255, 0, 255)),
    ("steel_hi", (240, 244, 250)),
    ("steel", (188, 196, 208)),
    ("steel_sh", (120, 128, 144)),
    ("steel_dk", (64, 70, 84)),
    ("iron_hi", (150, 156, 168)),
    ("iron", (92, 98, 112)),
    ("iron_sh", (54, 58, 68)),
    ("wood_hi", (236, 184, 112)),
    ("wood", (196, 128, 56)),
    ("wood_sh", (136, 80, 28)),
    ("wood_ol", (64, 34, 10)),
]


def build_palette():
    colours = [rgb for _, rgb in NAMED]
    for r in range(6):
        for g in range(6):
            for b in range(6):
                colours.append((r * 51, g * 51, b * 51))
    grey = 8
    while len(colours) < 256:
        colours.append((grey, grey, grey))
        grey += 10
    assert len(colours) == 256
    return colours


PALETTE = build_palette()
C = {name: i for i, (name, _) in enumerate(NAMED)}


# ---------------------------------------------------------------------------------------------
# Drawing on an index grid.

class Canvas:
    def __init__(self, w, h, fill):
        self.w, self.h = w, h
        self.px = [[fill] * w for _ in range(h)]

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def rect(self, x0, y0, x1, y1, c):
        """Fills the inclusive rectangle x0..x1, y0..y1."""
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.set(x, y, c)

    def paint(self, mask, c):
        for x, y in mask:
            self.set(x, y, c)


class ScaledCanvas(Canvas):
    """A canvas that takes the 32 pixel picture's coordinates: a unit there is `scale` pixels
    here. Every unit square covers the pixels whose left or top edges round into it, at least
    one, so a one-unit line stays a line when the picture shrinks."""

    def __init__(self, size, design, fill):
        super().__init__(size, size, fill)
        self.scale = size / design

    def pixel(self, u):
        return int(math.floor(u * self.scale + 0.5))

    def span(self, u0, u1):
        """Pixels of the units u0..u1 inclusive, as a half-open range."""
        p0 = self.pixel(u0)
        return p0, max(p0 + 1, self.pixel(u1 + 1))

    def set(self, x, y, c):
        self.rect(x, y, x, y, c)

    def rect(self, x0, y0, x1, y1, c):
        px0, px1 = self.span(x0, x1)
        py0, py1 = self.span(y0, y1)
        for y in range(py0, py1):
            for x in range(px0, px1):
                Canvas.set(self, x, y, c)


def in_polygon(px, py, pts):
    inside = False
    n = len(pts)
    for i in range(n):
        x0, y0 = pts[i]
        x1, y1 = pts[(i + 1) % n]
        if (y0 > py) != (y1 > py):
            if px < x0 + (py - y0) * (x1 - x0) / (y1 - y0):
                inside = not inside
    return inside


def polygon_mask(pts, w, h):
    return {(x, y) for y in range(h) for x in range(w) if in_polygon(x + 0.5, y + 0.5, pts)}


def seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def capsule_mask(a, b, r, w, h):
    return {(x, y) for y in range(h) for x in range(w)
            if seg_dist(x + 0.5, y + 0.5, a[0], a[1], b[0], b[1]) <= r}


def disc_mask(cx, cy, r, w, h):
    return {(x, y) for y in range(h) for x in range(w) if math.hypot(x + 0.5 - cx, y + 0.5 - cy) <= r}


def ring8(mask, width=1):
    """The pixels within `width` steps of the mask (8-neighbourhood) but outside it: an
    outline that many pixels wide."""
    out = set()
    for x, y in mask:
        for dy in range(-width, width + 1):
            for dx in range(-width, width + 1):
                p = (x + dx, y + dy)
                if p not in mask:
                    out.add(p)
    return out


def shade(cv, mask, hi, mid, sh, width=1):
    """Fills a shape lit from the top left: a bright rim where the shape ends up-left, a dark
    rim where it ends down-right, each `width` pixels wide. Gives the flat shapes some depth
    at no cost in clarity."""
    steps = range(1, width + 1)
    for x, y in mask:
        if any((x - d, y - d) not in mask or (x, y - d) not in mask for d in steps):
            c = hi
        elif any((x + d, y + d) not in mask or (x + d, y) not in mask for d in steps):
            c = sh
        else:
            c = mid
        Canvas.set(cv, x, y, c)


def solid(cv, mask, outline, hi, mid, sh):
    cv.paint(ring8(mask), outline)
    shade(cv, mask, hi, mid, sh)


# ---------------------------------------------------------------------------------------------
# The icon: two computers, a monitor on a flat desktop case each, joined by a lightning bolt.

def computer(cv, ox, oy, s):
    """One computer with its top-left corner at ox, oy. s selects the 32 or the 16 pixel design."""
    o, hi, mid, sh, dk = C["outline"], C["case_hi"], C["case"], C["case_sh"], C["case_dk"]
    if s == 32:
        mw, mh = 15, 12      # monitor, outline included
        bw, bh = 15, 4       # desktop case under it
    else:
        mw, mh = 8, 7
        bw, bh = 8, 2
    cv.rect(ox, oy, ox + mw - 1, oy + mh - 1, o)
    cv.rect(ox + 1, oy + 1, ox + mw - 2, oy + mh - 2, mid)
    if s == 32:
        cv.rect(ox + 1, oy + 1, ox + mw - 2, oy + 1, hi)
        cv.rect(ox + 1, oy + 1, ox + 1, oy + mh - 2, hi)
        cv.rect(ox + 2, oy + mh - 2, ox + mw - 2, oy + mh - 2, sh)
        cv.rect(ox + mw - 2, oy + 2, ox + mw - 2, oy + mh - 2, sh)
        # Round the bezel's corners: the outline steps in by one pixel diagonally.
        for cx, cy, dx, dy in ((ox, oy, 1, 1), (ox + mw - 1, oy, -1, 1),
                               (ox, oy + mh - 1, 1, -1), (ox + mw - 1, oy + mh - 1, -1, -1)):
            cv.set(cx, cy, None)
            cv.set(cx + dx, cy + dy, o)
        # Screen: dark frame, blue glass, a glare streak top left.
        sx0, sy0, sx1, sy1 = ox + 3, oy + 3, ox + mw - 4, oy + mh - 4
        cv.rect(sx0 - 1, sy0 - 1, sx1 + 1, sy1 + 1, C["case_dk"])
        cv.rect(sx0, sy0, sx1, sy1, C["screen"])
        cv.rect(sx0, sy1, sx1, sy1, C["screen_dk"])
        cv.rect(sx1, sy0, sx1, sy1, C["screen_dk"])
        for i in range(4):
            cv.set(sx0 + 1 + i, sy0 + 1, C["screen_hi"] if i < 2 else C["screen_lt"])
        cv.set(sx0 + 1, sy0 + 2, C["screen_hi"])
        cv.set(sx0 + 1, sy0 + 3, C["screen_lt"])
        cv.set(sx0 + 2, sy0 + 2, C["screen_lt"])
        # Power light on the bezel.
        cv.set(ox + mw - 3, oy + mh - 2, C["led"])
        # Neck.
        nx = ox + mw // 2 - 2
        cv.rect(nx, oy + mh, nx + 4, oy + mh, o)
        cv.rect(nx + 1, oy + mh, nx + 3, oy + mh, sh)
        # Desktop case: drive slot and a light.
        by = oy + mh + 1
        cv.rect(ox, by, ox + bw - 1, by + bh - 1, o)
        cv.rect(ox + 1, by + 1, ox + bw - 2, by + bh - 2, mid)
        cv.rect(ox + 1, by + 1, ox + bw - 2, by + 1, hi)
        cv.rect(ox + 7, by + 2, ox + bw - 3, by + 2, dk)
        cv.set(ox + 2, by + 2, C["led"])
        cv.set(ox + 3, by + 2, sh)
    else:
        # At 16 pixels a bezel frame would eat the beige; the glass sits right in the case.
        cv.rect(ox + 1, oy + 1, ox + mw - 2, oy + 1, hi)
        cv.rect(ox + 2, oy + 2, ox + mw - 3, oy + mh - 3, C["screen"])
        cv.set(ox + 2, oy + 2, C["screen_hi"])
        cv.rect(ox + 3, oy + mh - 3, ox + mw - 3, oy + mh - 3, C["screen_dk"])
        by = oy + mh
        cv.rect(ox, by, ox + bw - 1, by + bh - 1, o)
        cv.rect(ox + 1, by, ox + bw - 2, by, mid)
        cv.set(ox + 1, by, C["led"])


def bolt(cv, pts, hi, scale=1.0):
    """The bolt's polygon, given in the design's units, at `scale` pixels a unit."""
    width = max(1, int(math.floor(scale + 0.5)))
    mask = polygon_mask([(x * scale, y * scale) for x, y in pts], cv.w, cv.h)
    for x, y in ring8(mask, width):
        Canvas.set(cv, x, y, C["bolt_ol"])
    shade(cv, mask, hi, C["bolt"], C["bolt_sh"], width)


# Zig-zag bolts from the upper computer down to the lower one: a stroke down and to the right,
# a step back, a second stroke ending in a point.
BOLT32 = [(10.0, 4.5), (13.5, 4.5), (15.5, 10.5), (20.0, 9.0), (23.5, 23.5),
          (16.0, 14.5), (11.5, 16.0)]
BOLT16 = [(6.0, 3.0), (8.0, 3.0), (8.5, 6.5), (10.5, 6.5), (11.0, 12.0), (7.5, 9.0), (6.0, 9.0)]


# Every size Windows asks for, in the icon file's order: the picture the program is known by
# first, then the rest from small to large. 256 goes as PNG, as Windows takes it from Vista on.
ICON_SIZES = [32, 16, 20, 24, 40, 48, 64, 256]
PNG_SIZES = {256}


def draw_icon(size):
    # None marks transparent pixels while drawing; they become the AND mask, and their colour
    # bits are written as index 0 (black), as Windows expects of a masked icon.
    if size != 16:
        # The 32 pixel picture on a grid of this size.
        cv = ScaledCanvas(size, 32, None)
        computer(cv, 0, 0, 32)
        computer(cv, 17, 14, 32)
        bolt(cv, BOLT32, C["bolt_hi"], cv.scale)
    else:
        cv = Canvas(size, size, None)
        computer(cv, 0, 0, 16)
        computer(cv, 8, 7, 16)
        # Two pixels wide, the 16 pixel bolt would be all highlight rim: plain yellow instead.
        bolt(cv, BOLT16, C["bolt"])
    opaque = {(x, y) for y in range(size) for x in range(size) if cv.px[y][x] is not None}
    return cv, opaque


# ---------------------------------------------------------------------------------------------
# The glyph: a wrench lying from top left to bottom right, a hammer across it the other way.

def draw_glyph():
    w = h = 24
    cv = Canvas(w, h, C["magenta"])

    # Wrench: a shaft, an open jaw at the top left (a disc with a slot cut into it) and a ring
    # at the bottom right (a disc with a hole).
    shaft = capsule_mask((5.5, 5.5), (18.5, 18.5), 1.6, w, h)
    jaw = disc_mask(4.6, 4.6, 3.9, w, h)
    slot = capsule_mask((3.4, 3.4), (-1.0, -1.0), 1.5, w, h)
    ring = disc_mask(19.2, 19.2, 3.3, w, h)
    hole = disc_mask(19.2, 19.2, 1.2, w, h)
    wrench = (shaft | jaw | ring) - slot - hole
    solid(cv, wrench, C["steel_dk"], C["steel_hi"], C["steel"], C["steel_sh"])
    # The hole and the slot show the background again; outline their rims.
    for x, y in ring8(slot | hole) & wrench:
        cv.set(x, y, C["steel_sh"])
    cv.paint(slot | hole, C["magenta"])

    # Hammer: wooden handle from bottom left up to the head; the head lies across the handle's
    # end, a square striking face on the upper left and a peen tapering to the lower right.
    handle = capsule_mask((2.8, 21.2), (15.0, 9.0), 1.55, w, h)
    cx, cy = 16.6, 7.4                       # middle of the head
    ax, ay = 0.7071, 0.7071                  # along the head
    nx, ny = 0.7071, -0.7071                 # across it, away from the handle
    local = [(-6.4, -2.5), (-6.4, 2.5), (-2.0, 2.3), (1.5, 1.6), (6.0, 1.1), (6.0, -1.1),
             (1.5, -1.6), (-2.0, -2.3)]
    head = polygon_mask([(cx + t * ax + u * nx, cy + t * ay + u * ny) for t, u in local], w, h)
    handle -= head
    solid(cv, handle, C["wood_ol"], C["wood_hi"], C["wood"], C["wood_sh"])
    solid(cv, head, C["outline"], C["iron_hi"], C["iron"], C["iron_sh"])

    # The bottom-left pixel names the transparent colour for the buttons; it must stay magenta.
    assert cv.px[h - 1][0] == C["magenta"]
    return cv


# ---------------------------------------------------------------------------------------------
# File formats.

def palette_bytes():
    return b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)


def row_bytes(row):
    data = bytes(0 if c is None else c for c in row)
    return data + b"\0" * (-len(data) % 4)


def dib(cv, and_mask=None):
    """A BITMAPINFOHEADER, the palette and the bottom-up pixel rows; for an icon also the AND
    mask (1 = transparent), and the header counts both halves in its height."""
    height = cv.h * 2 if and_mask is not None else cv.h
    pixels = b"".join(row_bytes(cv.px[y]) for y in reversed(range(cv.h)))
    header = struct.pack("<IiiHHIIiiII", 40, cv.w, height, 1, 8, 0, 0, 0, 0, 256, 0)
    body = header + palette_bytes() + pixels
    if and_mask is not None:
        for y in reversed(range(cv.h)):
            bits = bytearray((cv.w + 7) // 8)
            for x in range(cv.w):
                if (x, y) not in and_mask:
                    bits[x // 8] |= 0x80 >> (x % 8)
            body += row_bytes(bits)
    return body


def png(cv, opaque):
    """The picture as a PNG, 8-bit RGBA, no filtering; the transparent pixels have alpha 0.
    Deterministic: the same picture gives the same bytes."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    rows = b""
    for y in range(cv.h):
        rows += b"\0"
        for x in range(cv.w):
            if (x, y) in opaque:
                rows += bytes(PALETTE[cv.px[y][x]]) + b"\xff"
            else:
                rows += b"\0\0\0\0"
    header = struct.pack(">IIBBBBB", cv.w, cv.h, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9))
            + chunk(b"IEND", b""))


def ico(images):
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    blobs = []
    for cv, opaque in images:
        if cv.w in PNG_SIZES:
            blob, bpp = png(cv, opaque), 32
        else:
            blob, bpp = dib(cv, opaque), 8
        # A directory byte of 0 means 256.
        out += struct.pack("<BBBBHHII", cv.w % 256, cv.h % 256, 0, 0, 1, bpp, len(blob), offset)
        offset += len(blob)
        blobs.append(blob)
    return out + b"".join(blobs)


def bmp(cv):
    body = dib(cv)
    return struct.pack("<2sIHHI", b"BM", 14 + len(body), 0, 0, 14 + 40 + 1024) + body


def main(argv):
    out_dir = argv[1] if len(argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    os.makedirs(out_dir, exist_ok=True)
    files = {
        "SetupDownload.ico": ico([draw_icon(size) for size in ICON_SIZES]),
        "glyph.bmp": bmp(draw_glyph()),
    }
    for name, data in files.items():
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
