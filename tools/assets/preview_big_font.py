#!/usr/bin/python3
"""Draw the big font's pictures (src/gfx/big_font_glyphs.cpp) as a PNG.

Run with Debian's Python and python3-pil (apt-get install python3-pil):

    /usr/bin/python3 tools/assets/preview_big_font.py            # writes docs/big-font.png
    /usr/bin/python3 tools/assets/preview_big_font.py -o out.png --scale 3

It reads the 14-character picture strings of the .cpp in order (40 glyphs of 15 rows), colours
glyph row r with palette index 15 - r as the show does, index 15 dark blue (3, 3, 27) x 4 up to
index 1 bright cyan (3, 59, 61) x 4 on black, and draws all 40 glyphs followed by a few of the
show's texts set with its 15-pixel advance.
"""

import argparse
import os
import re
import sys

from PIL import Image

W, H, COUNT, ADVANCE = 14, 15, 40, 15
ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
WORDS = ["PRESENTS", "NIGHTCARNIVAL", "MOONWAKE", "OUR MAIDEN VOYAGE", "GFX CODE MUSIC KORVAN",
         "AND NOW g PERSONAL GREETSff", "\\dda e h f  [\\]^_`abcd"]


def read_glyphs(path):
    with open(path, encoding="utf-8") as f:
        rows = re.findall(r'"([#.]+)"', f.read())
    if len(rows) != COUNT * H or any(len(r) != W for r in rows):
        sys.exit(f"{path}: want {COUNT * H} rows of {W} characters, found {len(rows)}")
    return [rows[g * H:(g + 1) * H] for g in range(COUNT)]


def colour(index):
    t = (15 - index) / 14  # 0 at index 15 (top row), 1 at index 1 (bottom row)
    r, g, b = 3, 3 + 56 * t, 27 + 34 * t
    return tuple(round(c) * 4 for c in (r, g, b))


def draw_glyph(img, glyph, x0, y0):
    for r, row in enumerate(glyph):
        for c, ch in enumerate(row):
            if ch == "#" and 0 <= x0 + c < img.width:
                img.putpixel((x0 + c, y0 + r), colour(15 - r))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("-i", "--input", default=os.path.join(ROOT, "src", "gfx", "big_font_glyphs.cpp"))
    ap.add_argument("-o", "--output", default=os.path.join(ROOT, "docs", "big-font.png"))
    ap.add_argument("--scale", type=int, default=3)
    args = ap.parse_args()
    glyphs = read_glyphs(args.input)

    per_line, cell_x, cell_y, margin = 10, W + 6, H + 6, 8
    grid_w = per_line * cell_x
    width = max(grid_w, max(len(w) for w in WORDS) * ADVANCE) + 2 * margin
    grid_h = (COUNT // per_line) * cell_y
    height = margin + grid_h + 6 + len(WORDS) * (H + 6) + margin
    img = Image.new("RGB", (width, height), (0, 0, 0))
    for g, glyph in enumerate(glyphs):
        draw_glyph(img, glyph, margin + (g % per_line) * cell_x, margin + (g // per_line) * cell_y)
    y = margin + grid_h + 6
    for text in WORDS:  # codes as the show's texts use them: "A".."h", space advances only
        x = margin
        for ch in text:
            if ch != " ":
                draw_glyph(img, glyphs[ord(ch) - 65], x, y)
            x += ADVANCE
        y += H + 6
    img = img.resize((width * args.scale, height * args.scale), Image.NEAREST)
    os.makedirs(os.path.dirname(os.path.abspath(args.output)), exist_ok=True)
    img.save(args.output, optimize=True)
    print("wrote", args.output)


if __name__ == "__main__":
    main()
