#!/usr/bin/python3
"""Makes the README's pictures of the show from headless captures.

Run from the repository root after a build (Debian's python3 with python3-pil):

    /usr/bin/python3 tools/pictures/readme_pictures.py [BUILD_DIR]

Each picture is one frame of the whole show or of one scene run alone, with a fixed seed,
captured by `ntcarn --headless` and shown as a VGA monitor showed it: at 4:3, its pixels
1.2 times taller than wide (a sharp enlargement by whole numbers, then one smooth step
down). The pictures land in docs/pictures/.

Beside them, part three and the title logo in both looks (--look sharp and vga) at the video's
1440 x 1080, drawn by the shared picture rule itself (ntcarn-look-picture, built with the
program), as look-NAME-LOOK.png.
"""

import pathlib
import shutil
import subprocess
import sys
import tempfile

from PIL import Image

# (file name, scene or None for the whole show, seed, frame or "end" for the screen the run
# ends with): the frames that show each part of the show at its best.
PICTURES = [
    ("prank", None, 1996, 300),
    ("setup", None, 1996, 560),
    ("intro", "intro", 7, 1430),
    ("switch-off", "intro", 7, 1452),
    ("titles", "titles", 3, 130),
    ("logo", "titles", 3, 600),
    ("part2", "part2", 5, 1600),
    ("part3", "part3", 5, 472),
    ("credits", "credits", 3, 420),
    ("ending", "ending", 7, 100),
    ("closing", None, 1996, "end"),
]

WIDTH, HEIGHT = 640, 480

# (file name, scene, seed, frame) of the pictures drawn in each look, at LOOK_SIZE.
LOOK_PICTURES = [("part3", "part3", 5, 472), ("logo", "titles", 3, 600)]
LOOKS = ["sharp", "vga"]
LOOK_SIZE = "1440x1080"
ROOT = pathlib.Path(__file__).resolve().parents[2]


def capture(ntcarn, scene, seed, frame, folder):
    command = [ntcarn, "--headless", "--seed", str(seed), "--capture", folder]
    if scene:
        command += ["--scene", scene]
    else:
        shutil.copy(ROOT / "assets" / "music.dat", folder)
    if frame == "end":
        # A sound file keeps the run from stopping at its last listed frame.
        command += ["--frames", "0", "--wav", str(pathlib.Path(folder) / "show.wav")]
    else:
        command += ["--frames", str(frame)]
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, cwd=folder)
    name = "end.png" if frame == "end" else f"frame-{frame:06d}.png"
    return pathlib.Path(folder) / name


def monitor_view(path):
    frame = Image.open(path).convert("RGB")
    factor = max(1, -(-WIDTH // frame.width), -(-HEIGHT // frame.height))
    sharp = frame.resize((frame.width * factor, frame.height * factor), Image.NEAREST)
    return sharp.resize((WIDTH, HEIGHT), Image.LANCZOS)


def main():
    build = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "build").resolve()
    out = ROOT / "docs" / "pictures"
    out.mkdir(parents=True, exist_ok=True)
    for name, scene, seed, frame in PICTURES:
        with tempfile.TemporaryDirectory() as folder:
            monitor_view(capture(str(build / "ntcarn"), scene, seed, frame, folder)).save(out / f"{name}.png")
        print(f"docs/pictures/{name}.png: {scene or 'show'}, seed {seed}, frame {frame}")
    for name, scene, seed, frame in LOOK_PICTURES:
        with tempfile.TemporaryDirectory() as folder:
            captured = capture(str(build / "ntcarn"), scene, seed, frame, folder)
            for look in LOOKS:
                target = out / f"look-{name}-{look}.png"
                drawn = pathlib.Path(folder) / f"{look}.png"
                subprocess.run([str(build / "tools" / "pictures" / "ntcarn-look-picture"), look,
                                LOOK_SIZE, str(captured), str(drawn)], check=True)
                Image.open(drawn).save(target, optimize=True)
                print(f"{target.relative_to(ROOT)}: {scene}, seed {seed}, frame {frame}, "
                      f"--look {look} at {LOOK_SIZE}")


if __name__ == "__main__":
    main()
