#!/usr/bin/python3
"""Makes the desktop icon from the show's closing logo: the moonlit fairground in its arch.

Run from the repository root after a build (Debian's python3 with python3-pil):

    /usr/bin/python3 tools/icon/make_icon.py [BUILD_DIR]

The logo is captured by `ntcarn --headless --scene ending`, shown as a VGA monitor showed it
(4:3, pixels 1.2 times taller than wide: a sharp enlargement by whole numbers, then one smooth
step down), cut to a square around the arch, and written as assets/icons/ntcarn-SIZE.png for
each size a desktop asks for.
"""

import pathlib
import subprocess
import sys
import tempfile

from PIL import Image

SEED, FRAME = 7, 100  # the closing logo fully drawn
MONITOR = (640, 480)
ARCH = (175, 76, 467, 368)  # the arch and its fairground, on the 640 x 480 monitor
SIZES = (256, 128, 64, 48)
ROOT = pathlib.Path(__file__).resolve().parents[2]


def capture(build: pathlib.Path, folder: pathlib.Path) -> Image.Image:
    subprocess.run(
        [str(build / "ntcarn"), "--headless", "--seed", str(SEED), "--scene", "ending",
         "--capture", str(folder), "--frames", str(FRAME)],
        cwd=ROOT / "assets", check=True)
    return Image.open(folder / f"frame-{FRAME:06d}.png").convert("RGB")


def on_monitor(frame: Image.Image) -> Image.Image:
    sharp = frame.resize((frame.width * 4, frame.height * 6), Image.NEAREST)
    return sharp.resize(MONITOR, Image.LANCZOS)


def main() -> None:
    build = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "build").resolve()
    with tempfile.TemporaryDirectory() as folder:
        logo = on_monitor(capture(build, pathlib.Path(folder))).crop(ARCH)
    out = ROOT / "assets" / "icons"
    out.mkdir(parents=True, exist_ok=True)
    for size in SIZES:
        logo.resize((size, size), Image.LANCZOS).save(out / f"ntcarn-{size}.png", optimize=True)
        print(f"assets/icons/ntcarn-{size}.png")


if __name__ == "__main__":
    main()
