#!/usr/bin/env python3
"""sd_driver's stand-in: a desktop on which the program's window is up, as the driver reports
it, with the commands the scenarios run here. Button 1's default action starts a transfer that
the gauge shows for a few seconds and then reports done. Screen shots are small BMPs written to
the Windows path given; a path of any other kind fails, as it would on Windows. The window's
texts are the ones e2e.sh expects; $SD_DESKTOP_STATE is the folder that keeps the transfer's
start between calls."""
import os
import re
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import msys  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
TRANSFER_SECONDS = 8
WINDOW = (300, 400, 973, 557)


def shell_texts():
    """NAME="text" assignments of the scenarios and their library."""
    texts = {}
    for name in ("tests/e2e/e2e.sh", "scripts/e2e-lib.sh"):
        with open(os.path.join(ROOT, name), encoding="utf-8") as f:
            texts.update(re.findall(r'^(TEXT_\w+|SD_BUTTON\d)="(.*)"$', f.read(), re.M))
    # The caption is the product's, as the scripts read it.
    product = subprocess.run([sys.executable, os.path.join(ROOT, "tools", "stamp.py"), "--product"],
                             capture_output=True, encoding="utf-8", check=True).stdout.replace("\r", "")
    texts["SD_TITLE"] = dict(re.findall(r"^(\w+)='(.*)'$", product, re.M))["SD_WINDOW_CAPTION"]
    return texts


TEXTS = shell_texts()
STARTED = os.path.join(os.environ.get("SD_DESKTOP_STATE", "."), "transfer-started")


def status():
    """The gauge's status text and percentage now."""
    if not os.path.exists(STARTED):
        return TEXTS["TEXT_START"], 0
    elapsed = time.time() - os.path.getmtime(STARTED)
    if elapsed >= TRANSFER_SECONDS:
        return TEXTS["TEXT_DONE"], 0
    return TEXTS["TEXT_BUSY"], int(elapsed * 100 / TRANSFER_SECONDS)


def offset(dx, dy, w, h):
    return (WINDOW[0] + dx, WINDOW[1] + dy, WINDOW[0] + dx + w, WINDOW[1] + dy + h)


# index -> (kind, rect, text)
def children():
    text, percent = status()
    return [("panel", offset(7, 30, 659, 67), ""),
            ("gauge", offset(9, 32, 655, 63), f"{text}{percent}%"),
            ("panel", offset(7, 97, 659, 53), ""),
            ("button", offset(13, 102, 316, 39), TEXTS["SD_BUTTON1"]),
            ("button", offset(340, 102, 316, 39), TEXTS["SD_BUTTON2"])]


def rect_text(r):
    return " ".join(map(str, r))


def write_bmp(path, w=64, h=48):
    stride = (w * 3 + 3) & ~3
    pixels = bytes(range(256)) * (stride * h // 256 + 1)
    with open(msys.openable(path), "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", 54 + stride * h, 0, 0, 54)
                + struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, stride * h, 2835, 2835, 0, 0)
                + pixels[:stride * h])


def acc(index):
    kind, _, text = children()[int(index)]
    name, percent = status()
    fields = {"panel": (20, "", "", "", ""),
              "gauge": (48, name, f"{percent}%", "", ""),
              "button": (43, text, "", "Press", text[:1])}[kind]
    for key, value in zip(("role", "name", "value", "action", "shortcut"), fields):
        print(f"{key}={value}")
    print("state=0")


def main(cmd, *a):
    if a[:1] and cmd not in ("screenshot", "move-to", "syscolor") and a[0] != TEXTS["SD_TITLE"]:
        print(f"sd_driver: no window \"{a[0]}\"", file=sys.stderr)
        return 1
    if cmd in ("wait-window", "window-rect"):
        print(rect_text(WINDOW))
    elif cmd == "children":
        for i, (_, r, text) in enumerate(children()):
            print(f"{i}\t{rect_text(r)}\t{text}")
    elif cmd == "screenshot":
        write_bmp(a[0])
    elif cmd == "syscolor":
        print({"btnshadow": "160 160 160", "window": "255 255 255", "btnface": "240 240 240"}.get(a[0], "0 0 0"))
    elif cmd == "acc":
        acc(a[1])
    elif cmd == "acc-do":
        if children()[int(a[1])][2] == TEXTS["SD_BUTTON1"] and status()[0] == TEXTS["TEXT_START"]:
            open(STARTED, "w").close()
    elif cmd in ("click-at", "click-child", "key", "move-to"):
        pass
    elif cmd != "wait-gone":
        print(f"sd_driver stand-in: no command {cmd}", file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
