#!/usr/bin/python3
"""Generate src/machine/pc_fonts.{h,cpp}: the PC character patterns of the platform layer.

Run from anywhere with Debian's Python (standard library only):

    /usr/bin/python3 tools/assets/make_pc_fonts.py            # writes src/machine/pc_fonts.{h,cpp}
    /usr/bin/python3 tools/assets/make_pc_fonts.py --preview /tmp/pc_fonts.png   # also draws both tables

It needs the Debian package console-setup-linux (apt-get install console-setup-linux), which ships
the Linux console fonts in /usr/share/consolefonts/*.psf.gz. Those fonts are the IBM PC / VGA
character patterns with a Unicode table per glyph. Each code page 437 code is mapped to its
Unicode character (including the graphic symbols of codes 1-31 and 127) and the glyph for that
character is looked up in a list of fonts of the right height, first font first. A font whose
Unicode table gives one glyph to two different code page 437 characters (some tables map the
triangles to the arrows, for instance) is not trusted for either of them, and the next font is
asked. Codes 0, 32 and 255 are blank, as in the PC's ROM.

The output is deterministic: running the script twice gives the same files.
"""

import argparse
import gzip
import os
import struct
import sys
import zlib

FONT_DIR = "/usr/share/consolefonts"
PACKAGE = "console-setup-linux"

# 8 x 8 for the ROM table (codes 0-127). Lat2-VGA8 has the letter shapes of the PC BIOS's 8 x 8
# font (e.g. "A" = 30 78 CC CC FC CC CC 00); Uni2-VGA8 fills what it lacks.
FONTS_8 = ["Lat2-VGA8", "Uni2-VGA8", "Lat15-VGA8", "FullCyrSlav-VGA8", "FullGreek-VGA8"]
# 8 x 16 for the colour text modes (codes 0-255). Uni2-VGA16 is the VGA's 8 x 16 font; the
# symbols and blocks it has no Unicode entry for come from the Full* fonts of the same size.
FONTS_16 = ["Uni2-VGA16", "Uni1-VGA16", "Lat15-VGA16", "FullCyrSlav-VGA16", "FullGreek-VGA16"]

# Code page 437: codes 1-31 and 127 as the graphic symbols the PC draws for them.
CP437_LOW = [
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
]
CP437 = CP437_LOW + list(range(0x20, 0x7F)) + [0x2302] + [
    ord(bytes([c]).decode("cp437")) for c in range(0x80, 0x100)
]
# Other Unicode characters that fonts use for the same PC glyph.
ALTERNATES = {0x25BA: [0x25B6], 0x25C4: [0x25C0], 0x2022: [0x25CF], 0x03B2: [0x00DF], 0x00B5: [0x03BC]}
BLANK_CODES = {0x00, 0x20, 0xFF}


class PsfFont:
    def __init__(self, name):
        self.name = name
        self.path = os.path.join(FONT_DIR, name + ".psf.gz")
        with gzip.open(self.path, "rb") as f:
            data = f.read()
        self.map = {}  # Unicode code point -> glyph index (first glyph that lists it)
        if data[:2] == b"\x36\x04":  # PSF 1
            mode, self.height = data[2], data[3]
            self.width = 8
            count = 512 if mode & 1 else 256
            self.bytes_per_row = 1
            self.glyphs = [data[4 + i * self.height:4 + (i + 1) * self.height] for i in range(count)]
            if mode & 2:
                self._read_psf1_table(data, 4 + count * self.height, count)
        elif data[:4] == b"\x72\xb5\x4a\x86":  # PSF 2
            _, _, header, flags, count, size, self.height, self.width = struct.unpack_from("<8I", data, 0)
            self.bytes_per_row = (self.width + 7) // 8
            self.glyphs = [data[header + i * size:header + (i + 1) * size] for i in range(count)]
            if flags & 1:
                self._read_psf2_table(data, header + count * size, count)
        else:
            raise ValueError(f"{self.path}: not a PSF font")

    def _add(self, cp, glyph):
        self.map.setdefault(cp, glyph)

    def _read_psf1_table(self, data, off, count):
        glyph, in_sequence = 0, False
        while glyph < count and off + 2 <= len(data):
            (v,) = struct.unpack_from("<H", data, off)
            off += 2
            if v == 0xFFFF:
                glyph, in_sequence = glyph + 1, False
            elif v == 0xFFFE:
                in_sequence = True
            elif not in_sequence:
                self._add(v, glyph)

    def _read_psf2_table(self, data, off, count):
        glyph = 0
        while glyph < count and off < len(data):
            end = off
            while data[end] not in (0xFF, 0xFE):
                end += 1
            for ch in data[off:end].decode("utf-8"):
                self._add(ord(ch), glyph)
            if data[end] == 0xFE:  # sequences follow; skip them
                while data[end] != 0xFF:
                    end += 1
            off, glyph = end + 1, glyph + 1

    def lookup(self, codes):
        """Glyph index of the first code point in codes that this font has, or None."""
        for c in codes:
            if c in self.map:
                return self.map[c]
        return None


def build_table(font_names, height, count):
    fonts = [PsfFont(n) for n in font_names]
    for f in fonts:
        if f.width != 8 or f.height != height:
            sys.exit(f"{f.path}: is {f.width} x {f.height}, want 8 x {height}")
    # Per font: glyph index of every code, and which glyphs are claimed by more than one code.
    found = []
    for f in fonts:
        idx = {c: f.lookup([CP437[c]] + ALTERNATES.get(CP437[c], [])) for c in range(count) if c not in BLANK_CODES}
        users = {}
        for c, g in idx.items():
            if g is not None:
                users.setdefault(g, []).append(c)
        found.append({c: g for c, g in idx.items() if g is not None and len(users[g]) == 1})
    table, sources = [], []
    for c in range(count):
        if c in BLANK_CODES:
            table.append(bytes(height))
            sources.append("blank")
            continue
        for f, idx in zip(fonts, found):
            if c in idx:
                table.append(bytes(f.glyphs[idx[c]]))
                sources.append(f.name)
                break
        else:
            sys.exit(f"code {c} (U+{CP437[c]:04X}) is in none of {font_names}")
    return table, sources


def char_name(c):
    cp = CP437[c]
    if c == 0:
        return "NUL"
    if c == 0x20:
        return "space"
    if c == 0xFF:
        return "no-break space"
    if c == 0x5C:
        return "backslash"
    return f"'{chr(cp)}'"


def emit_array(lines, name, table, sources, primary):
    height = len(table[0])
    lines.append(f"const std::array<std::uint8_t, {len(table)} * {height}> {name} = {{")
    for c, (pattern, src) in enumerate(zip(table, sources)):
        body = ", ".join(f"0x{b:02X}" for b in pattern)
        note = "" if src in ("blank", primary) else f" (from {src})"
        lines.append(f"    {body},  // {c:3d} 0x{c:02X} U+{CP437[c]:04X} {char_name(c)}{note}")
    lines.append("};")


HEADER = """\
#pragma once
#include <array>
#include <cstdint>
namespace machine {
// The standard PC 8 x 8 patterns for codes 0-127 (the ROM table text routines draw from):
// 8 bytes a character, top row first, bit 7 the leftmost pixel.
extern const std::array<std::uint8_t, 128 * 8> romFont8x8;
// The 8 x 16 code page 437 patterns of the colour text modes, 256 characters, 16 bytes each.
extern const std::array<std::uint8_t, 256 * 16> textFont8x16;
}  // namespace machine
"""


def write_png(path, width, height, rows):
    def chunk(kind, payload):
        c = kind + payload
        return struct.pack(">I", len(payload)) + c + struct.pack(">I", zlib.crc32(c) & 0xFFFFFFFF)
    raw = b"".join(b"\x00" + bytes(r) for r in rows)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def preview(path, table8, table16, scale=3):
    """Both tables as 16 characters a row, 8 x 8 above 8 x 16, white on black, grey cell grid."""
    def grid(table, h):
        rows = []
        for line in range((len(table) + 15) // 16):
            for r in range(h + 1):
                row = []
                for col in range(16):
                    pattern = table[line * 16 + col]
                    for b in range(9):
                        if r == h or b == 8:
                            row.append(60)
                        else:
                            row.append(255 if pattern[r] & (0x80 >> b) else 0)
                rows.append(row)
        return rows
    rows = grid(table8, 8) + [[0] * (16 * 9)] * 4 + grid(table16, 16)
    big = []
    for row in rows:
        wide = [v for v in row for _ in range(scale)]
        big.extend([wide] * scale)
    write_png(path, len(big[0]), len(big), big)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    root = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
    ap.add_argument("--out-dir", default=os.path.join(root, "src", "machine"))
    ap.add_argument("--preview", help="also write a PNG of both tables to this path")
    args = ap.parse_args()

    table8, src8 = build_table(FONTS_8, 8, 128)
    table16, src16 = build_table(FONTS_16, 16, 256)

    lines = [
        "// Generated by tools/assets/make_pc_fonts.py; do not edit by hand, rerun the script.",
        f"// Source: the Debian package {PACKAGE}, Linux console fonts in {FONT_DIR}:",
        f"//   romFont8x8   from {FONTS_8[0]}.psf.gz, characters it lacks from the other fonts named below;",
        f"//   textFont8x16 from {FONTS_16[0]}.psf.gz, characters it lacks from the other fonts named below.",
        "// Each code page 437 code is mapped to its Unicode character and the glyph that the font's",
        "// Unicode table gives for it. Codes 0, 32 and 255 are blank.",
        "// One character a line: its bytes top row first (bit 7 = leftmost pixel), then code and character.",
        '#include "machine/pc_fonts.h"',
        "",
        "namespace machine {",
        "",
        "// clang-format off",
    ]
    emit_array(lines, "romFont8x8", table8, src8, FONTS_8[0])
    lines.append("")
    emit_array(lines, "textFont8x16", table16, src16, FONTS_16[0])
    lines += ["// clang-format on", "", "}  // namespace machine", ""]

    os.makedirs(args.out_dir, exist_ok=True)
    with open(os.path.join(args.out_dir, "pc_fonts.h"), "w", encoding="utf-8") as f:
        f.write(HEADER)
    with open(os.path.join(args.out_dir, "pc_fonts.cpp"), "w", encoding="utf-8") as f:
        f.write("\n".join(lines))
    for name, srcs, primary in (("8x8", src8, FONTS_8[0]), ("8x16", src16, FONTS_16[0])):
        others = sorted({s for s in srcs if s not in ("blank", primary)})
        print(f"{name}: {srcs.count(primary)} from {primary}" + "".join(
            f", {srcs.count(o)} from {o}" for o in others))
    if args.preview:
        preview(args.preview, table8, table16)
        print("preview:", args.preview)


if __name__ == "__main__":
    main()
