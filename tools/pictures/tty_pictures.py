#!/usr/bin/python3
"""Makes the README's pictures of `ntcarn --tty` from captures of a real terminal.

Run from the repository root after a build (Debian's python3 with python3-pil, and tmux):

    /usr/bin/python3 tools/pictures/tty_pictures.py [BUILD_DIR]

Each picture runs `ntcarn --tty` in a tmux pane of a fixed size on a private tmux server, waits
until the show reaches the moment wanted (the show runs in real time, so a busy machine may
catch a slightly different frame), and captures the pane with its colours
(`tmux capture-pane -e`). The captured cells are then drawn as a terminal draws them, with the
show's own 8 x 16 text font: the upper half block as its two colours, every other character as
its glyph. The pictures land in docs/pictures/.
"""

import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import time

from PIL import Image

# (file name, terminal size, arguments, seconds to wait, keys typed after starting)
PICTURES = [
    ("tty-text", (80, 25), [], 11.0, []),
    ("tty-titles", (160, 50), ["--scene", "titles"], 8.8, []),
]

ROOT = pathlib.Path(__file__).resolve().parents[2]
CELL_WIDTH, CELL_HEIGHT = 8, 16
SOCKET = "ntcarn-tty-pictures"
DEFAULT_FOREGROUND, DEFAULT_BACKGROUND = (170, 170, 170), (0, 0, 0)
UPPER_HALF_BLOCK = "\u2580"
SGR = re.compile(r"\x1b\[([0-9;]*)m")


def text_font():
    """The 8 x 16 glyphs of src/machine/pc_fonts.cpp, keyed by the Unicode character each shows."""
    source = (ROOT / "src" / "machine" / "pc_fonts.cpp").read_text(encoding="utf-8")
    table = source[source.index("textFont8x16 = {"):]
    row = re.compile(r"^\s*((?:0x[0-9A-Fa-f]{2},\s*){16})\s*//\s*\d+\s+0x[0-9A-Fa-f]{2}\s+U\+([0-9A-F]{4})",
                     re.MULTILINE)
    glyphs = {}
    for match in row.finditer(table):
        pattern = [int(b, 16) for b in re.findall(r"0x([0-9A-Fa-f]{2})", match.group(1))]
        glyphs.setdefault(chr(int(match.group(2), 16)), pattern)
    return glyphs


def apply_sgr(parameters, pen):
    """Follows one SGR sequence: the colours and the underline a capture uses."""
    values = [int(p) if p else 0 for p in parameters.split(";")] if parameters else [0]
    i = 0
    while i < len(values):
        v = values[i]
        if v == 0:
            pen.update(fg=DEFAULT_FOREGROUND, bg=DEFAULT_BACKGROUND, underline=False)
        elif v in (38, 48) and i + 4 < len(values) and values[i + 1] == 2:
            pen["fg" if v == 38 else "bg"] = tuple(values[i + 2:i + 5])
            i += 4
        elif v == 39:
            pen["fg"] = DEFAULT_FOREGROUND
        elif v == 49:
            pen["bg"] = DEFAULT_BACKGROUND
        elif v == 4:
            pen["underline"] = True
        elif v == 24:
            pen["underline"] = False
        i += 1


def cells_of(capture, columns, rows):
    """The captured pane as rows of (character, foreground, background, underline)."""
    grid = [[(" ", DEFAULT_FOREGROUND, DEFAULT_BACKGROUND, False)] * columns for _ in range(rows)]
    # tmux sends a colour once and keeps it from line to line until it changes.
    pen = {"fg": DEFAULT_FOREGROUND, "bg": DEFAULT_BACKGROUND, "underline": False}
    for y, line in enumerate(capture.split("\n")[:rows]):
        x, at = 0, 0
        while at < len(line) and x < columns:
            match = SGR.match(line, at)
            if match:
                apply_sgr(match.group(1), pen)
                at = match.end()
                continue
            grid[y][x] = (line[at], pen["fg"], pen["bg"], pen["underline"])
            x += 1
            at += 1
        # tmux leaves out the blanks at the end of a line; they have the last background.
        for rest in range(x, columns):
            grid[y][rest] = (" ", pen["fg"], pen["bg"], False)
    return grid


def draw(grid, glyphs):
    rows, columns = len(grid), len(grid[0])
    image = Image.new("RGB", (columns * CELL_WIDTH, rows * CELL_HEIGHT))
    pixels = image.load()
    for y, row in enumerate(grid):
        for x, (char, fg, bg, underline) in enumerate(row):
            if char == UPPER_HALF_BLOCK:
                pattern = [0xFF] * (CELL_HEIGHT // 2) + [0x00] * (CELL_HEIGHT // 2)
            else:
                pattern = list(glyphs.get(char, [0] * CELL_HEIGHT))
            if underline:
                pattern[14] = pattern[15] = 0xFF
            for line, bits in enumerate(pattern):
                for dot in range(CELL_WIDTH):
                    colour = fg if bits & (0x80 >> dot) else bg
                    pixels[x * CELL_WIDTH + dot, y * CELL_HEIGHT + line] = colour
    return image


def tmux(*arguments, check=True):
    return subprocess.run(["tmux", "-L", SOCKET, *arguments], check=check, capture_output=True,
                          text=True)


def capture(ntcarn, size, arguments, wait_s, keys, folder):
    columns, rows = size
    # In true colour whatever the terminal this runs from says (COLORTERM reaches the pane from
    # it): the cells are drawn from their 24-bit colours.
    command = " ".join([str(ntcarn), "--tty", "--tty-colors", "true", *arguments]) + "; sleep 60"
    tmux("new-session", "-d", "-s", "picture", "-x", str(columns), "-y", str(rows), "-c", folder,
         command)
    try:
        time.sleep(wait_s)
        for key in keys:
            tmux("send-keys", "-t", "picture", key)
        return tmux("capture-pane", "-e", "-p", "-t", "picture").stdout
    finally:
        tmux("kill-server", check=False)


def main():
    build = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "build").resolve()
    ntcarn = build / "ntcarn"
    glyphs = text_font()
    out = ROOT / "docs" / "pictures"
    for name, size, arguments, wait_s, keys in PICTURES:
        with tempfile.TemporaryDirectory() as folder:
            shutil.copy(ROOT / "assets" / "music.dat", folder)
            text = capture(ntcarn, size, arguments, wait_s, keys, folder)
        draw(cells_of(text, *size), glyphs).save(out / f"{name}.png", optimize=True)
        print(out / f"{name}.png")


if __name__ == "__main__":
    main()
