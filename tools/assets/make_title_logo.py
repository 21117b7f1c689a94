#!/usr/bin/python3
"""Render the title logo of the opening titles: src/scenes/part1/title_logo.cpp.

Run with Debian's Python and python3-pil, and the script typeface of fonts-lobster
(apt-get install python3-pil fonts-lobster):

    /usr/bin/python3 tools/assets/make_title_logo.py                 # writes title_logo.cpp
    /usr/bin/python3 tools/assets/make_title_logo.py --preview /tmp/logo.png

The logo is 289 x 45 pixels of indices into its own 256-entry palette of 6-bit colours:

    0         the ground the logo stands on (the scene makes it white, then fades it to black)
    1 - 227   reds and pinks, dark to light, for the letters and their anti-aliased edges
    228 - 254 a grey ramp from (55, 55, 55) down in steps of 2, for the outline and the shadow
    255       white, for the sparkles' centres

How it is drawn: "NightCarnival" is set four times too large and squashed to 5/6 of its height
(mode 13h pixels are 1.2 times taller than wide, so on the screen the letters keep their shape).
The letters are filled with a vertical gradient from light pink through hot pink to deep crimson,
with a glossy band across their upper half and a lit rim along their top edges; they sit in a
grey outline, lighter above and darker below, and cast a dark grey shadow down and to the right.
The letters' edges are anti-aliased into a dark crimson rim, which looks the same on every ground;
the outline's own edge is hard, because the ground changes from white to black while it shows.
A few four-pointed sparkles decorate the script. The reds and pinks are chosen by median cut
from the colours the picture uses and sorted dark to light.

The --preview picture shows the logo on white, mid grey and black, scaled up with the screen's
pixel aspect. The output is deterministic: running the script twice gives the same file.
"""

import argparse
import os

from PIL import Image, ImageChops, ImageDraw, ImageFont

WIDTH, HEIGHT = 289, 45
SCALE = 4  # supersampling
PIXEL_ASPECT = 1.2
FONT = "/usr/share/fonts/opentype/lobster/lobster.otf"
TEXT = "NightCarnival"
REDS = range(1, 228)
GREYS = range(228, 255)
WHITE = 255
ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
OUTPUT = os.path.join(ROOT, "src", "scenes", "part1", "title_logo.cpp")

OUTLINE = 2  # pixels of grey around the letters
SHADOW = (2, 2)  # offset of the shadow, right and down
TEXT_MARGIN = (12, 5)  # room left and right for the sparkles, above and below for the outline
EDGE = (70, 0, 20)  # the letters' anti-aliased edges fade into this dark crimson


def grey_ramp():
    return [(55 - 2 * k,) * 3 for k in range(len(GREYS))]


def grey_index(level):
    """The ramp entry nearest to a 6-bit grey level."""
    k = round((55 - level) / 2)
    return GREYS[0] + max(0, min(len(GREYS) - 1, k))


def text_mask():
    """Coverage of the letters, 0 to 255, at four times the final size."""
    box_w = (WIDTH - 2 * TEXT_MARGIN[0]) * SCALE
    box_h = int((HEIGHT - 2 * TEXT_MARGIN[1]) * SCALE * PIXEL_ASPECT)
    size = 400
    while True:
        font = ImageFont.truetype(FONT, size)
        left, top, right, bottom = font.getbbox(TEXT)
        if right - left <= box_w and bottom - top <= box_h:
            break
        size -= 2
    tall = Image.new("L", (right - left, bottom - top), 0)
    ImageDraw.Draw(tall).text((-left, -top), TEXT, font=font, fill=255)
    squashed = tall.resize((tall.width, round(tall.height / PIXEL_ASPECT)), Image.LANCZOS)
    big = Image.new("L", (WIDTH * SCALE, HEIGHT * SCALE), 0)
    x = (big.width - squashed.width) // 2 - SHADOW[0] * SCALE // 2
    y = (big.height - squashed.height) // 2 - SHADOW[1] * SCALE // 2
    big.paste(squashed, (x, y))
    return big


def shrink(big):
    return big.resize((WIDTH, HEIGHT), Image.BOX)


def dilate(big, pixels):
    """Grows the letters by a disc of the given radius (a square filter would leave corners)."""
    radius = round(pixels * SCALE)
    grown = big
    for dy in range(-radius, radius + 1):
        for dx in range(-radius, radius + 1):
            if dx * dx + dy * dy <= radius * radius:
                grown = ImageChops.lighter(grown, ImageChops.offset(big, dx, dy))
    return grown


def letter_colour(x, y, top, bottom, rim):
    """The letters' fill at a pixel: gradient, gloss and rim, as 8-bit RGB."""
    t = (y - top) / max(1, bottom - top)  # 0 at the top of the letters, 1 at the bottom
    stops = [(0.0, (255, 170, 205)), (0.30, (255, 80, 150)), (0.55, (225, 20, 75)),
             (0.80, (150, 0, 40)), (1.0, (80, 0, 25))]
    for (t0, c0), (t1, c1) in zip(stops, stops[1:]):
        if t <= t1:
            f = (t - t0) / (t1 - t0)
            colour = [a + (b - a) * f for a, b in zip(c0, c1)]
            break
    else:
        colour = list(stops[-1][1])
    if 0.12 < t < 0.32:  # the glossy band
        colour = [c + (255 - c) * 0.35 for c in colour]
    if rim:
        colour = [c + (255 - c) * 0.55 for c in colour]
    return [max(0, min(255, c)) for c in colour]


def render():
    big = text_mask()
    letters = shrink(big)
    outline = shrink(dilate(big, OUTLINE))
    solid = outline.point(lambda v: 255 if v >= 128 else 0)
    shadow = ImageChops.offset(solid, *SHADOW)
    bbox = letters.getbbox()
    top, bottom = bbox[1], bbox[3] - 1

    cover = letters.load()
    ring = solid.load()
    shade = shadow.load()
    truecolour = {}
    layer = {}
    for y in range(HEIGHT):
        for x in range(WIDTH):
            a = cover[x, y] / 255
            if ring[x, y] and a > 0:
                rim = y > 0 and cover[x, y - 1] < 96 and a > 0.5
                fill = letter_colour(x, y, top, bottom, rim)
                truecolour[x, y] = tuple(round(f * a + e * (1 - a)) for f, e in zip(fill, EDGE))
                layer[x, y] = "red"
            elif ring[x, y]:
                layer[x, y] = "outline"
            elif shade[x, y]:
                layer[x, y] = "shadow"
    for (x, y), colour in sparkle_pixels().items():
        assert (x, y) not in layer, f"sparkle at ({x}, {y}) touches the script"
        if colour is None:
            layer[x, y] = "white"
        else:
            truecolour[x, y] = colour
            layer[x, y] = "red"
    return truecolour, layer, top, bottom


def outline_grey(y, top, bottom):
    """The outline is lit from above: light grey at the top, darker at the bottom."""
    t = (y - top) / max(1, bottom - top)
    return 49 - 24 * max(0.0, min(1.0, t))


def choose_reds(truecolour):
    """Median cut over the letters' colours, to 6 bits, sorted dark to light, filled to 227."""
    colours = list(truecolour.values())
    sample = Image.new("RGB", (len(colours), 1))
    sample.putdata(colours)
    quantised = sample.quantize(colors=len(REDS), method=Image.Quantize.MEDIANCUT)
    flat = quantised.getpalette()[: 3 * len(REDS)]
    used = {tuple(round(c * 63 / 255) for c in flat[i:i + 3]) for i in range(0, len(flat), 3)}
    # Entries the picture leaves unused come from a dark-to-light red ramp, so the table stays
    # all reds and pinks.
    ramp = dict.fromkeys((round(12 + 51 * f), round(50 * f * f), round(6 + 44 * f * f))
                         for f in (k / (len(REDS) - 1) for k in range(len(REDS))))
    reds = list(used) + [c for c in ramp if c not in used][: len(REDS) - len(used)]
    assert len(reds) == len(REDS), "not enough distinct reds"
    return sorted(reds, key=lambda c: (luma(c), c))


def luma(c):
    return 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2]


def nearest(colour6, reds):
    best = min(range(len(reds)), key=lambda i: sum((a - b) ** 2 for a, b in zip(colour6, reds[i])))
    return REDS[0] + best


# Sparkles on the ground around the script: (centre x, centre y, arm length).
SPARKLES = [(14, 10, 5), (277, 9, 5), (178, 5, 3), (237, 4, 2), (273, 34, 3), (21, 37, 2)]
SPARKLE_TIP = (255, 60, 140)
SPARKLE_INNER = (255, 200, 225)


def sparkle_pixels():
    """Four-pointed stars: a white centre, arms from pale pink out to hot pink, and a pale pink
    ring of four pixels on the diagonals. Returns {(x, y): colour or None for white}."""
    pixels = {}
    for cx, cy, arm in SPARKLES:
        pixels[cx, cy] = None
        for d in range(1, arm + 1):
            f = (d - 1) / max(1, arm - 1)
            colour = tuple(round(a + (b - a) * f) for a, b in zip(SPARKLE_INNER, SPARKLE_TIP))
            for dx, dy in ((d, 0), (-d, 0), (0, d), (0, -d)):
                pixels[cx + dx, cy + dy] = colour
        if arm >= 3:
            for dx, dy in ((1, 1), (1, -1), (-1, 1), (-1, -1)):
                pixels[cx + dx, cy + dy] = SPARKLE_TIP
    return pixels


def build():
    truecolour, layer, top, bottom = render()
    reds = choose_reds(truecolour)
    palette = [(0, 0, 0)] + reds + grey_ramp() + [(63, 63, 63)]
    assert len(palette) == 256
    pixels = [0] * (WIDTH * HEIGHT)
    cache = {}
    for (x, y), kind in layer.items():
        if kind == "red":
            c6 = tuple(round(c * 63 / 255) for c in truecolour[x, y])
            if c6 not in cache:
                cache[c6] = nearest(c6, reds)
            pixels[y * WIDTH + x] = cache[c6]
        elif kind == "outline":
            pixels[y * WIDTH + x] = grey_index(outline_grey(y, top, bottom))
        elif kind == "shadow":
            pixels[y * WIDTH + x] = grey_index(13)
        else:
            pixels[y * WIDTH + x] = WHITE
    return pixels, palette


def write_cpp(pixels, palette, path):
    lines = [
        "// Generated by tools/assets/make_title_logo.py; edit the script, not this file.",
        "// clang-format off",
        "#include <iterator>",
        "",
        '#include "scenes/part1/title_art.h"',
        "",
        "namespace scenes::part1 {",
        "",
        "namespace {",
        "",
        f"// {WIDTH} x {HEIGHT} palette indices, one row a line.",
        "constexpr std::uint8_t logoRows[] = {",
    ]
    for y in range(HEIGHT):
        row = pixels[y * WIDTH:(y + 1) * WIDTH]
        lines.append("    " + ",".join(f"{v:3d}" for v in row) + ",")
    lines += [
        "};",
        "static_assert(std::size(logoRows) == titleLogoWidth * titleLogoHeight);",
        "",
        "// (r, g, b), 6 bits each: 0 black, 1-227 reds and pinks dark to light, 228-254 the grey",
        "// ramp, 255 white.",
        "constexpr std::uint8_t logoColours[] = {",
    ]
    for i, (r, g, b) in enumerate(palette):
        lines.append(f"    {r:2d}, {g:2d}, {b:2d},  // {i}")
    lines += [
        "};",
        "static_assert(std::size(logoColours) == 256 * 3);",
        "",
        "}  // namespace",
        "",
        "const std::array<std::uint8_t, titleLogoWidth * titleLogoHeight> titleLogo =",
        "    std::to_array(logoRows);",
        "const gfx::Palette logoPalette = std::to_array(logoColours);",
        "",
        "}  // namespace scenes::part1",
        "// clang-format on",
        "",
    ]
    with open(path, "w", encoding="ascii") as f:
        f.write("\n".join(lines))


def to_rgb(c6):
    return tuple((c << 2) | (c >> 4) for c in c6)


def preview(pixels, palette, path, zoom=4):
    grounds = [(63, 63, 63), (32, 32, 32), (1, 1, 1)]
    strip_h = HEIGHT + 10
    sheet = Image.new("RGB", (WIDTH + 20, strip_h * len(grounds)))
    for n, ground in enumerate(grounds):
        colours = [to_rgb(ground)] + [to_rgb(c) for c in palette[1:]]
        tile = Image.new("RGB", (WIDTH + 20, strip_h), to_rgb(ground))
        picture = Image.new("RGB", (WIDTH, HEIGHT))
        picture.putdata([colours[p] for p in pixels])
        tile.paste(picture, (10, 5))
        sheet.paste(tile, (0, n * strip_h))
    sheet = sheet.resize((sheet.width * zoom, round(sheet.height * zoom * PIXEL_ASPECT)),
                         Image.NEAREST)
    sheet.save(path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("-o", "--output", default=OUTPUT)
    parser.add_argument("--preview", help="also draw the logo on three grounds into this PNG")
    args = parser.parse_args()
    pixels, palette = build()
    write_cpp(pixels, palette, args.output)
    if args.preview:
        preview(pixels, palette, args.preview)
    background = pixels.count(0) / len(pixels)
    print(f"wrote {args.output}: background {background:.1%} of the pixels")


if __name__ == "__main__":
    main()
