#!/usr/bin/env python3
"""Pixel checks on the driver's screen shots (24-bit BMP): the window's cut corners, the
gauge's outline and filled width, where the two buttons are and how a hovered one looks; and
"png SHOT.bmp OUT.png", a copy to look at. Exit 1 with the reasons when a check fails.
Rectangles are screen coordinates, right and bottom exclusive."""
import struct
import sys
import zlib

FILL = (182, 189, 210)
# Cut pixels per row on each side, counted from the top edge down and the bottom edge up.
TOP_CUTS = (15, 13, 11, 10, 9, 8, 7, 7, 6, 6, 5, 4, 3, 2, 2) + (1,) * 7
BOTTOM_CUTS = (5, 3, 2, 1, 1)


class Shot:
    def __init__(self, path):
        with open(path, "rb") as f:
            data = f.read()
        if data[:2] != b"BM":
            raise ValueError(f"{path}: not a BMP")
        offset = struct.unpack_from("<I", data, 10)[0]
        self.w, h, _, bits = struct.unpack_from("<iiHH", data, 18)
        if bits != 24:
            raise ValueError(f"{path}: {bits} bits per pixel, want 24")
        self.bottom_up = h > 0
        self.h = abs(h)
        self.stride = (self.w * 3 + 3) & ~3
        self.data = data[offset:]

    def row_start(self, y):
        return (self.h - 1 - y if self.bottom_up else y) * self.stride

    def at(self, x, y):
        i = self.row_start(y) + x * 3
        b, g, r = self.data[i:i + 3]
        return (r, g, b)

    def rgb_row(self, y):
        bgr = self.data[self.row_start(y):self.row_start(y) + self.w * 3]
        rgb = bytearray(len(bgr))
        rgb[0::3], rgb[1::3], rgb[2::3] = bgr[2::3], bgr[1::3], bgr[0::3]
        return bytes(rgb)


def write_png(shot, path):
    """The shot as an 8-bit RGB PNG, to look at."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    rows = b"".join(b"\0" + shot.rgb_row(y) for y in range(shot.h))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", shot.w, shot.h, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def rgb(text):
    return tuple(int(v) for v in text.split())


def rect(text):
    return tuple(int(v) for v in text.split())


def corners(shot, before, win):
    """The cut corners show what was on the screen before the window came; the pixel just
    inside each cut belongs to the window."""
    l, t, r, b = win
    errors = []
    rows = [(t + i, c) for i, c in enumerate(TOP_CUTS)] + [(b - 1 - i, c) for i, c in enumerate(BOTTOM_CUTS)]
    for y, cut in rows:
        for x in list(range(l, l + cut)) + list(range(r - cut, r)):
            if shot.at(x, y) != before.at(x, y):
                errors.append(f"({x - l},{y - t}) should be cut away but shows {shot.at(x, y)}")
    changed = sum(shot.at(x, y) != before.at(x, y) for y, cut in rows for x in (l + cut, r - 1 - cut))
    if changed < len(rows):
        errors.append(f"only {changed} of {2 * len(rows)} pixels next to the cuts differ from the desktop")
    return errors


def gauge(shot, g, shadow, window, lo, hi):
    """One-pixel outline in the button-shadow colour; a run of fill colour from the bar's left
    edge whose width fits the percentage the gauge showed around the shot."""
    l, t, r, b = g
    errors = []
    edge = [(x, t) for x in range(l, r)] + [(x, b - 1) for x in range(l, r)]
    edge += [(l, y) for y in range(t, b)] + [(r - 1, y) for y in range(t, b)]
    wrong = [p for p in edge if shot.at(*p) != shadow]
    if wrong:
        errors.append(f"{len(wrong)} outline pixels are not {shadow}, e.g. {wrong[0]} is {shot.at(*wrong[0])}")
    bar = r - l - 2
    runs = set()
    for y in (t + 1, t + 2, t + 3, b - 2):
        x = l + 1
        while x < r - 1 and shot.at(x, y) == FILL:
            x += 1
        runs.add(x - l - 1)
        if x < r - 1 and shot.at(x, y) != window:
            errors.append(f"after the fill at row {y - t} comes {shot.at(x, y)}, not the window colour {window}")
    if len(runs) != 1:
        errors.append(f"the filled part is not one rectangle: widths {sorted(runs)}")
    width = min(runs)
    low, high = bar * lo // 100, bar * (hi + 1) // 100
    if not (width < bar and low <= width <= high):
        errors.append(f"filled {width} of {bar} px, want {low}..{high} for {lo}..{hi}%")
    print(f"gauge filled {width} of {bar} px ({lo}..{hi}% shown)")
    return errors


def buttons(shot, panel, b1, b2):
    """Across the buttons' rows, what differs from the panel must start and end at each
    button's edges. The panel may shade from top to bottom, so each row is compared with the
    same row in the gap between the two buttons."""
    pl, pt, pr, pb = panel
    gap_x = (b1[2] + b2[0]) // 2
    errors = []
    for name, (l, t, r, b) in (("left", b1), ("right", b2)):
        # The panel's own edge is left out: it may have a bevel.
        lo_x, hi_x = (pl + 3, gap_x) if name == "left" else (gap_x + 1, pr - 3)
        cols = [x for x in range(lo_x, hi_x)
                if any(shot.at(x, y) != shot.at(gap_x, y) for y in range(t + 3, b - 3))]
        if not cols:
            errors.append(f"no {name} button drawn in the panel")
            continue
        if abs(cols[0] - l) > 1 or abs(cols[-1] - (r - 1)) > 1:
            errors.append(f"{name} button drawn over x {cols[0] - pl}..{cols[-1] - pl} of the panel, "
                          f"its window is {l - pl}..{r - 1 - pl}")
        rows = [y for y in range(pt, pb) if any(shot.at(x, y) != shot.at(gap_x, y) for x in range(l + 3, r - 3))]
        if abs(rows[0] - t) > 1 or abs(rows[-1] - (b - 1)) > 1:
            errors.append(f"{name} button drawn over y {rows[0] - pt}..{rows[-1] - pt} of the panel, "
                          f"its window is {t - pt}..{b - 1 - pt}")
    return errors


def hovered(shot, normal, hot, other):
    """The caption of the button under the pointer turns from black to white; the other
    button keeps its look."""
    l, t, r, b = hot
    turned = sum(normal.at(x, y) == (0, 0, 0) and shot.at(x, y) == (255, 255, 255)
                 for y in range(t + 3, b - 3) for x in range(l + 3, r - 3))
    errors = []
    if turned < 50:
        errors.append(f"only {turned} caption pixels of the hovered button went from black to white")
    l, t, r, b = other
    changed = sum(normal.at(x, y) != shot.at(x, y) for y in range(t, b) for x in range(l, r))
    if changed:
        errors.append(f"{changed} pixels of the other button changed")
    print(f"{turned} caption pixels turned white")
    return errors


def main(argv):
    cmd, path = argv[0], argv[1]
    shot = Shot(path)
    if cmd == "corners":
        errors = corners(shot, Shot(argv[2]), rect(argv[3]))
    elif cmd == "gauge":
        errors = gauge(shot, rect(argv[2]), rgb(argv[3]), rgb(argv[4]), int(argv[5]), int(argv[6]))
    elif cmd == "buttons":
        errors = buttons(shot, rect(argv[2]), rect(argv[3]), rect(argv[4]))
    elif cmd == "hovered":
        errors = hovered(shot, Shot(argv[2]), rect(argv[3]), rect(argv[4]))
    elif cmd == "png":
        write_png(shot, argv[2])
        return 0
    elif cmd == "pixel":
        print(*shot.at(int(argv[2]), int(argv[3])))
        return 0
    else:
        print(f"unknown check {cmd}", file=sys.stderr)
        return 2
    for e in errors:
        print(f"{cmd}: {e}", file=sys.stderr)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
