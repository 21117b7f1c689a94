#!/usr/bin/python3
"""Draw the closing logo and write src/scenes/ending/end_logo.cpp.

Run from anywhere with Debian's Python and Pillow (apt-get install python3-pil fonts-dejavu-core):

    /usr/bin/python3 tools/assets/make_end_logo.py                          # writes end_logo.cpp
    /usr/bin/python3 tools/assets/make_end_logo.py --preview /tmp/logo.png  # also a 5:6 enlargement

The picture: a crescent moon over the lit wheel of a night fair, with striped tents at its feet
and the group's name underneath, in deep blues and purples with warm lights. It is drawn large
(SUPERSAMPLE times the final size) in display units, where the monitor's pixels are square, and
then boxed down to 82 x 140 pixels. The monitor shows each mode 13h pixel 1.2 times taller than
wide, so 140 pixel rows stand 168 display units tall: circles drawn here stay round on screen.
The box filter gives every edge its anti-aliasing; the colours are then cut to the 6 bits a
palette component holds and reduced to the 236 palette entries the picture may use.

The logo keeps to entries 0 to 236: 0 is its black ground, 237 to 255 stay white (254 is the
white of the closing lines). The output is deterministic: running the script twice gives the
same file.
"""

import argparse
import math
import os
import random

from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont

WIDTH, HEIGHT = 82, 140  # pixels of the logo
PIXEL_ASPECT = 1.2  # a mode 13h pixel is this much taller than wide on the monitor
VIEW_W, VIEW_H = WIDTH, round(HEIGHT * PIXEL_ASPECT)  # 82 x 168 display units
SUPERSAMPLE = 8
LAST_PICTURE_COLOUR = 236
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf"
GROUP_NAME = "MOONWAKE"

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OUTPUT = os.path.join(REPO, "src", "scenes", "ending", "end_logo.cpp")

# Composition, in display units (82 x 168).
MOON_CENTRE, MOON_RADIUS = (52.0, 34.0), 22.0
MOON_BITE_CENTRE, MOON_BITE_RADIUS = (61.0, 27.0), 19.5
WHEEL_HUB, WHEEL_RADIUS = (41.0, 96.0), 28.0
WHEEL_SPOKES = 16
WHEEL_BULBS = 32
GROUND_Y = 146.0
NAME_TOP = 152.0

STRUCTURE = (78, 66, 150)
STRUCTURE_DARK = (44, 34, 96)
WARM_LIGHTS = [(255, 214, 120), (255, 150, 70), (255, 110, 170), (255, 236, 180)]


def s(v):
    """Display units to canvas pixels."""
    return v * SUPERSAMPLE


def canvas(mode="RGB"):
    return Image.new(mode, (s(VIEW_W), s(VIEW_H)), 0)


def disc(draw, centre, radius, fill):
    cx, cy = centre
    draw.ellipse([s(cx - radius), s(cy - radius), s(cx + radius), s(cy + radius)], fill=fill)


def line(draw, a, b, width, fill):
    draw.line([s(a[0]), s(a[1]), s(b[0]), s(b[1])], fill=fill, width=max(1, round(s(width))))


def lerp(c0, c1, t):
    return tuple(round(a + (b - a) * t) for a, b in zip(c0, c1))


def vertical_gradient(stops):
    """An image whose rows run through the (y, colour) stops, y in display units."""
    img = canvas()
    draw = ImageDraw.Draw(img)
    for py in range(img.height):
        y = py / SUPERSAMPLE
        colour = stops[-1][1]
        for (y0, c0), (y1, c1) in zip(stops, stops[1:]):
            if y0 <= y <= y1:
                colour = lerp(c0, c1, (y - y0) / (y1 - y0))
                break
        if y < stops[0][0]:
            colour = stops[0][1]
        draw.line([0, py, img.width, py], fill=colour)
    return img


def glow(layer, radius):
    """A soft halo of a layer of lights, to be added onto the picture."""
    return layer.filter(ImageFilter.GaussianBlur(s(radius)))


def paint(base, colour_image, mask):
    base.paste(colour_image, (0, 0), mask)


def sky(base):
    """The night sky, deep blue overhead and warmer towards the fair."""
    base.paste(vertical_gradient([
        (0, (4, 4, 26)),
        (40, (14, 12, 58)),
        (95, (40, 18, 84)),
        (140, (92, 32, 96)),
        (160, (40, 12, 40)),
    ]))


def arch_window(picture):
    """Shows the scene through an arched window whose edges fade into the black ground."""
    arch = canvas("L")
    draw = ImageDraw.Draw(arch)
    left, right = 5, VIEW_W - 5
    draw.ellipse([s(left), s(4), s(right), s(4 + (right - left) * 1.6)], fill=255)
    draw.rectangle([s(left), s(60), s(right), s(GROUND_Y)], fill=255)
    arch = arch.filter(ImageFilter.GaussianBlur(s(3)))
    return Image.composite(picture, canvas(), arch)


def stars(base):
    rng = random.Random(1996)
    lights = canvas()
    draw = ImageDraw.Draw(lights)
    placed = []
    while len(placed) < 28:
        x, y = rng.uniform(5, VIEW_W - 5), rng.uniform(5, 72)
        near_moon = math.dist((x, y), MOON_CENTRE) < MOON_RADIUS + 5
        behind_wheel = math.dist((x, y), WHEEL_HUB) < WHEEL_RADIUS + 4
        crowded = any(math.dist((x, y), other) < 6 for other in placed)
        if near_moon or behind_wheel or crowded or math.dist((x, y), (VIEW_W / 2, 60)) > 44:
            continue
        brightness = rng.uniform(0.35, 1.0)
        colour = lerp((0, 0, 0), rng.choice([(200, 210, 255), (255, 240, 210), (170, 190, 255)]),
                      brightness)
        disc(draw, (x, y), 0.35 + 0.45 * brightness, colour)
        if brightness > 0.85:
            line(draw, (x - 2.2, y), (x + 2.2, y), 0.25, colour)
            line(draw, (x, y - 2.2), (x, y + 2.2), 0.25, colour)
        placed.append((x, y))
    base.paste(ImageChops.add(base, lights))
    base.paste(ImageChops.add(base, glow(lights, 0.8)))


def crescent_mask():
    mask = canvas("L")
    draw = ImageDraw.Draw(mask)
    disc(draw, MOON_CENTRE, MOON_RADIUS, 255)
    disc(draw, MOON_BITE_CENTRE, MOON_BITE_RADIUS, 0)
    return mask


def moon(base):
    mask = crescent_mask()
    halo = Image.new("RGB", mask.size, (70, 90, 200))
    halo_mask = mask.filter(ImageFilter.GaussianBlur(s(7))).point(lambda v: v * 0.75)
    base.paste(ImageChops.add(base, Image.composite(halo, canvas(), halo_mask)))

    # Lit from the left: cream on the outer edge turning to a cooler gold towards the horns.
    surface = canvas()
    draw = ImageDraw.Draw(surface)
    for step in range(64, 0, -1):
        t = step / 64
        centre = (MOON_CENTRE[0] - 6 * (1 - t), MOON_CENTRE[1] + 2 * (1 - t))
        disc(draw, centre, MOON_RADIUS * t + 8 * (1 - t),
             lerp((255, 250, 226), (214, 168, 104), t ** 2))
    # Faint seas, blurred so that they shade the surface rather than spot it.
    seas = canvas("L")
    for (cx, cy, r) in [(37.0, 31.0, 3.2), (40.0, 45.0, 2.2), (44.0, 20.0, 1.8)]:
        disc(ImageDraw.Draw(seas), (cx, cy), r, 90)
    seas = seas.filter(ImageFilter.GaussianBlur(s(0.9)))
    surface.paste(Image.new("RGB", surface.size, (200, 150, 100)), (0, 0), seas)
    paint(base, surface, mask.filter(ImageFilter.GaussianBlur(s(0.25))))


def wheel_point(angle, radius):
    return (WHEEL_HUB[0] + radius * math.cos(angle), WHEEL_HUB[1] + radius * math.sin(angle))


def wheel(base):
    hx, hy = WHEEL_HUB
    frame = ImageDraw.Draw(base)
    # Legs to the ground behind the wheel.
    for foot in [(hx - 17, GROUND_Y + 2), (hx + 17, GROUND_Y + 2)]:
        line(frame, WHEEL_HUB, foot, 1.6, STRUCTURE)
    line(frame, (hx - 10.5, hy + 31), (hx + 10.5, hy + 31), 1.0, STRUCTURE)

    # Spokes, the two rims and the bracing between them.
    rim_inner = WHEEL_RADIUS - 3.5
    for i in range(WHEEL_SPOKES):
        a = 2 * math.pi * i / WHEEL_SPOKES
        line(frame, WHEEL_HUB, wheel_point(a, WHEEL_RADIUS), 0.55, STRUCTURE)
    for radius in (WHEEL_RADIUS, rim_inner):
        cx, cy = WHEEL_HUB
        frame.ellipse([s(cx - radius), s(cy - radius), s(cx + radius), s(cy + radius)],
                      outline=STRUCTURE, width=round(s(0.75)))
    for i in range(WHEEL_SPOKES * 2):
        a0 = 2 * math.pi * i / (WHEEL_SPOKES * 2)
        a1 = 2 * math.pi * (i + 1) / (WHEEL_SPOKES * 2)
        inner, outer = (rim_inner, WHEEL_RADIUS) if i % 2 == 0 else (WHEEL_RADIUS, rim_inner)
        line(frame, wheel_point(a0, inner), wheel_point(a1, outer), 0.4, STRUCTURE_DARK)

    # The lights: bulbs round the rim, a ring on the spokes, the hub.
    lights = canvas()
    bulbs = ImageDraw.Draw(lights)
    for i in range(WHEEL_BULBS):
        a = 2 * math.pi * (i + 0.5) / WHEEL_BULBS
        disc(bulbs, wheel_point(a, WHEEL_RADIUS), 0.9, WARM_LIGHTS[i % len(WARM_LIGHTS)])
    for i in range(WHEEL_SPOKES):
        a = 2 * math.pi * i / WHEEL_SPOKES
        disc(bulbs, wheel_point(a, 12.0), 0.6, (255, 190, 110))
    disc(bulbs, WHEEL_HUB, 2.2, (255, 226, 160))
    base.paste(ImageChops.add(base, glow(lights, 3.0)))
    base.paste(ImageChops.add(base, glow(lights, 1.2)))
    base.paste(ImageChops.lighter(base, lights))

    # Cabins hang below every other spoke end, each with a lit window.
    cabins = ImageDraw.Draw(base)
    for i in range(0, WHEEL_SPOKES, 2):
        a = 2 * math.pi * i / WHEEL_SPOKES
        px, py = wheel_point(a, WHEEL_RADIUS)
        line(cabins, (px, py), (px, py + 2.0), 0.4, STRUCTURE)
        body = [s(px - 2.6), s(py + 1.8), s(px + 2.6), s(py + 6.2)]
        cabins.rounded_rectangle(body, radius=s(1.2), fill=(170, 50, 90))
        cabins.rectangle([s(px - 1.6), s(py + 2.6), s(px + 1.6), s(py + 4.2)], fill=(255, 200, 110))


def tents(base):
    draw = ImageDraw.Draw(base)
    haze = canvas()
    ImageDraw.Draw(haze).ellipse([s(-10), s(GROUND_Y - 12), s(VIEW_W + 10), s(GROUND_Y + 8)],
                                 fill=(150, 60, 30))
    base.paste(ImageChops.add(base, glow(haze, 5.0)))
    for left, right, apex_y in [(4.0, 22.0, 128.0), (60.0, 78.0, 127.0), (22.0, 31.0, 136.0)]:
        apex_x = (left + right) / 2
        eave = GROUND_Y - 7
        stripes = 6
        for k in range(stripes):
            x0 = left + (right - left) * k / stripes
            x1 = left + (right - left) * (k + 1) / stripes
            colour = (190, 44, 70) if k % 2 == 0 else (236, 206, 176)
            draw.polygon([(s(apex_x), s(apex_y)), (s(x0), s(eave)), (s(x1), s(eave))], fill=colour)
            wall = (120, 28, 52) if k % 2 == 0 else (150, 120, 110)
            draw.rectangle([s(x0 + 0.8), s(eave), s(x1 + 0.8), s(GROUND_Y)], fill=wall)
        door_x = apex_x
        draw.rectangle([s(door_x - 1.6), s(eave + 2), s(door_x + 1.6), s(GROUND_Y)],
                       fill=(255, 190, 96))
        disc(draw, (apex_x, apex_y - 1.0), 0.8, (255, 220, 140))
    draw.rectangle([0, s(GROUND_Y), s(VIEW_W), s(VIEW_H)], fill=(0, 0, 0))


def group_name(base):
    font = ImageFont.truetype(FONT, round(s(11)))
    letters = canvas("L")
    draw = ImageDraw.Draw(letters)
    spacing = s(1.0)
    widths = [draw.textlength(c, font=font) for c in GROUP_NAME]
    total = sum(widths) + spacing * (len(GROUP_NAME) - 1)
    x = (letters.width - total) / 2
    for c, w in zip(GROUP_NAME, widths):
        draw.text((x, s(NAME_TOP)), c, font=font, fill=255)
        x += w + spacing
    gold = vertical_gradient([(NAME_TOP, (255, 246, 200)), (NAME_TOP + 11, (236, 150, 60))])
    halo = Image.new("RGB", letters.size, (120, 50, 140))
    base.paste(ImageChops.add(base, Image.composite(halo, canvas(), glow(letters, 1.5))))
    paint(base, gold, letters)


def draw_picture():
    scene = canvas()
    sky(scene)
    stars(scene)
    moon(scene)
    wheel(scene)
    tents(scene)
    picture = arch_window(scene)
    group_name(picture)
    return picture.resize((WIDTH, HEIGHT), Image.BOX)


def to_6bit(c):
    return (c * 63 + 127) // 255


def to_8bit(c):
    return (c << 2) | (c >> 4)


def index_picture(picture):
    """Palette indices and a 256-entry 6-bit palette: 0 black, the picture's colours sorted from
    dark to light in 1 to 236, white above."""
    rgb6 = [tuple(to_6bit(c) for c in p) for p in picture.getdata()]
    coloured = [p for p in rgb6 if p != (0, 0, 0)]
    strip = Image.new("RGB", (len(coloured), 1))
    strip.putdata([tuple(to_8bit(c) for c in p) for p in coloured])
    reduced = strip.quantize(colors=LAST_PICTURE_COLOUR, method=Image.Quantize.MEDIANCUT,
                             kmeans=4, dither=Image.Dither.NONE)
    flat = reduced.getpalette()[: 3 * LAST_PICTURE_COLOUR]
    entries = [tuple(to_6bit(c) for c in flat[i:i + 3]) for i in range(0, len(flat), 3)]
    used = sorted(set(reduced.getdata()))

    def luminance(e):
        return 0.30 * e[0] + 0.59 * e[1] + 0.11 * e[2]

    order = sorted(used, key=lambda i: (luminance(entries[i]), entries[i]))
    new_index = {old: new + 1 for new, old in enumerate(order)}
    indices = iter(reduced.getdata())
    pixels = [0 if p == (0, 0, 0) else new_index[next(indices)] for p in rgb6]
    palette = [(0, 0, 0)] + [entries[i] for i in order]
    palette += [(0, 0, 0)] * (LAST_PICTURE_COLOUR + 1 - len(palette))
    palette += [(63, 63, 63)] * (256 - len(palette))
    return pixels, palette


def cpp_source(pixels, palette):
    out = [
        "// Generated by tools/assets/make_end_logo.py; edit the script and run it again.",
        "// The closing logo: a crescent moon over the lit wheel of a night fair, 82 x 140 pixels on",
        "// a black ground, and its palette (6-bit components; 237 to 255 white).",
        '#include "scenes/ending/end_logo.h"',
        "",
        "#include <algorithm>",
        "",
        "namespace scenes {",
        "",
        "// clang-format off",
        "constexpr std::array<std::uint8_t, endLogoWidth * endLogoHeight> endLogo{",
    ]
    for row in range(HEIGHT):
        values = pixels[row * WIDTH:(row + 1) * WIDTH]
        out.append("    " + ",".join(f"{v:3d}" for v in values) + f",  // row {row}")
    out += [
        "};",
        "",
        "constexpr gfx::Palette endPalette{",
        "    //  r,  g,  b     entry",
    ]
    for i, (r, g, b) in enumerate(palette):
        out.append(f"    {r:3d}, {g:3d}, {b:3d},  // {i}")
    out += [
        "};",
        "// clang-format on",
        "",
        "static_assert(endLogo.size() == 11'480);",
        "static_assert(endPalette.size() == 256 * 3);",
        "static_assert(*std::max_element(endLogo.begin(), endLogo.end()) <= lastEndLogoColour,",
        '              "the logo uses only the picture\'s own entries");',
        "static_assert(endPalette[0] == 0 && endPalette[1] == 0 && endPalette[2] == 0);",
        "static_assert(std::all_of(endPalette.begin() + 3 * (lastEndLogoColour + 1), endPalette.end(),",
        "                          [](std::uint8_t c) { return c == 63; }),",
        '              "entries 237 to 255, the closing white among them, are white");',
        "",
        "}  // namespace scenes",
        "",
    ]
    return "\n".join(out)


def write_preview(pixels, palette, path):
    img = Image.new("P", (WIDTH, HEIGHT))
    img.putdata(pixels)
    img.putpalette([to_8bit(c) for entry in palette for c in entry])
    img.convert("RGB").resize((WIDTH * 5, HEIGHT * 6), Image.NEAREST).save(path)


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--preview", metavar="PNG", help="also write the logo enlarged 5 x 6")
    args = ap.parse_args()
    pixels, palette = index_picture(draw_picture())
    with open(OUTPUT, "w", encoding="ascii") as f:
        f.write(cpp_source(pixels, palette))
    if args.preview:
        write_preview(pixels, palette, args.preview)
    print(f"{OUTPUT}: {len(set(pixels)) - 1} colours")


if __name__ == "__main__":
    main()
