#!/usr/bin/python3
"""Makes the desktop icon from the show's closing logo: the moonlit fairground in its arch.

Run from the repository root after a build (Debian's python3 with python3-pil):

    /usr/bin/python3 tools/icon/make_icon.py [BUILD_DIR]

The logo is captured by `ntcarn --headless --scene ending`, shown as a VGA monitor showed it
(4:3, pixels 1.2 times taller than wide: a sharp enlargement by whole numbers, then one smooth
step down), cut to a square around the arch, and written as assets/icons/ntcarn-SIZE.png for
each size a desktop asks for. The black around the arch (every dark pixel joined to the square's
edge) is made transparent, so that the icon is the arch on any theme, not a black square.
"""

import pathlib
import subprocess
import sys
import tempfile

from PIL import Image, ImageDraw

SEED, FRAME = 7, 100  # the closing logo fully drawn
MONITOR = (1280, 960)  # large enough for the largest icon to be a step down too
ARCH = (350, 152, 934, 736)  # the arch and its fairground, on the 1280 x 960 monitor
SIZES = (512, 256, 128, 64, 48, 32, 24, 16)
DARK = 24  # a pixel whose every channel is below this is the background's black
ROOT = pathlib.Path(__file__).resolve().parents[2]


def capture(build: pathlib.Path, folder: pathlib.Path) -> Image.Image:
    subprocess.run(
        [str(build / "ntcarn"), "--headless", "--seed", str(SEED), "--scene", "ending",
         "--capture", str(folder), "--frames", str(FRAME)],
        cwd=ROOT / "assets", check=True)
    return Image.open(folder / f"frame-{FRAME:06d}.png").convert("RGB")


def on_monitor(frame: Image.Image) -> Image.Image:
    sharp = frame.resize((frame.width * 8, frame.height * 12), Image.NEAREST)
    return sharp.resize(MONITOR, Image.LANCZOS)


def cut_out(logo: Image.Image) -> Image.Image:
    """The logo with the dark background joined to its edge made transparent."""
    pixels = logo.load()
    joined = Image.new("L", logo.size, 0)
    for y in range(logo.height):
        for x in range(logo.width):
            if max(pixels[x, y]) < DARK:
                joined.putpixel((x, y), 255)
    for corner in ((0, 0), (logo.width - 1, 0), (0, logo.height - 1),
                   (logo.width - 1, logo.height - 1)):
        if joined.getpixel(corner) == 255:
            ImageDraw.floodfill(joined, corner, 128)
    alpha = joined.point(lambda v: 0 if v == 128 else 255)
    cut = logo.convert("RGBA")
    cut.putalpha(alpha)
    return cut


def scaled(logo: Image.Image, size: int) -> Image.Image:
    """A smooth step down with the colours weighed by their opacity, so that no dark fringe of
    the transparent black bleeds into the arch's edge."""
    return logo.convert("RGBa").resize((size, size), Image.LANCZOS).convert("RGBA")


def main() -> None:
    build = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "build").resolve()
    with tempfile.TemporaryDirectory() as folder:
        logo = cut_out(on_monitor(capture(build, pathlib.Path(folder))).crop(ARCH))
    out = ROOT / "assets" / "icons"
    out.mkdir(parents=True, exist_ok=True)
    for size in SIZES:
        scaled(logo, size).save(out / f"ntcarn-{size}.png", optimize=True)
        print(f"assets/icons/ntcarn-{size}.png")


if __name__ == "__main__":
    main()
