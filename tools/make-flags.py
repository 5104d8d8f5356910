#!/usr/bin/env python3
"""Writes one simple flag picture per country of assets/countries.json to
assets/art/flags/<code>.svg: two coloured bands around a light band that
carries the country code in capitals.

The letters are drawn as rectangles from a 3x5 pixel font because the SVG
loader we use (SDL2_image) does not render <text>. Colours come from a hash
of the code, so the output is the same on every run.

Usage: tools/make-flags.py [COUNTRIES_JSON] [OUTPUT_DIR]
"""
import json
import pathlib
import sys
import zlib

ROOT = pathlib.Path(__file__).resolve().parent.parent
COUNTRIES = ROOT / "assets" / "countries.json"
OUTPUT = ROOT / "assets" / "art" / "flags"

PALETTE = ["#c8102e", "#00247d", "#009b3a", "#ffcc00", "#ff7f00", "#0072c6",
           "#6a1b9a", "#000000", "#00a3a3", "#8b4513", "#e4007c", "#2e7d32"]

# Rows top to bottom, three columns each ("#" is ink).
FONT = {
    "A": ["###", "#.#", "###", "#.#", "#.#"], "B": ["##.", "#.#", "##.", "#.#", "##."],
    "C": ["###", "#..", "#..", "#..", "###"], "D": ["##.", "#.#", "#.#", "#.#", "##."],
    "E": ["###", "#..", "##.", "#..", "###"], "F": ["###", "#..", "##.", "#..", "#.."],
    "G": ["###", "#..", "#.#", "#.#", "###"], "H": ["#.#", "#.#", "###", "#.#", "#.#"],
    "I": ["###", ".#.", ".#.", ".#.", "###"], "J": ["..#", "..#", "..#", "#.#", "###"],
    "K": ["#.#", "#.#", "##.", "#.#", "#.#"], "L": ["#..", "#..", "#..", "#..", "###"],
    "M": ["#.#", "###", "###", "#.#", "#.#"], "N": ["##.", "#.#", "#.#", "#.#", "#.#"],
    "O": ["###", "#.#", "#.#", "#.#", "###"], "P": ["###", "#.#", "###", "#..", "#.."],
    "Q": ["###", "#.#", "#.#", "###", "..#"], "R": ["###", "#.#", "##.", "#.#", "#.#"],
    "S": ["###", "#..", "###", "..#", "###"], "T": ["###", ".#.", ".#.", ".#.", ".#."],
    "U": ["#.#", "#.#", "#.#", "#.#", "###"], "V": ["#.#", "#.#", "#.#", "#.#", ".#."],
    "W": ["#.#", "#.#", "###", "###", "#.#"], "X": ["#.#", "#.#", ".#.", "#.#", "#.#"],
    "Y": ["#.#", "#.#", ".#.", ".#.", ".#."], "Z": ["###", "..#", ".#.", "#..", "###"],
}

WIDTH, HEIGHT, BAND, MIDDLE, PIXEL = 72, 48, 12, 24, 3


def letters_path(code: str) -> str:
    text = code.upper()
    glyph_w = 3 * PIXEL
    total_w = len(text) * glyph_w + (len(text) - 1) * PIXEL
    x0 = (WIDTH - total_w) // 2
    y0 = BAND + (MIDDLE - 5 * PIXEL) // 2
    parts = []
    for i, ch in enumerate(text):
        gx = x0 + i * (glyph_w + PIXEL)
        for row, bits in enumerate(FONT[ch]):
            col = 0
            while col < 3:
                if bits[col] != "#":
                    col += 1
                    continue
                start = col
                while col < 3 and bits[col] == "#":
                    col += 1
                w = (col - start) * PIXEL
                parts.append(f"M{gx + start * PIXEL} {y0 + row * PIXEL}h{w}v{PIXEL}h-{w}z")
    return "".join(parts)


def flag_svg(code: str) -> str:
    h = zlib.crc32(code.encode("ascii"))
    top = PALETTE[h % len(PALETTE)]
    bottom = PALETTE[(h // len(PALETTE)) % (len(PALETTE) - 1)]
    if bottom == top:
        bottom = PALETTE[-1]
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{WIDTH}" height="{HEIGHT}" '
            f'viewBox="0 0 {WIDTH} {HEIGHT}">'
            f'<rect width="{WIDTH}" height="{BAND}" fill="{top}"/>'
            f'<rect y="{BAND}" width="{WIDTH}" height="{MIDDLE}" fill="#f4f4f4"/>'
            f'<rect y="{BAND + MIDDLE}" width="{WIDTH}" height="{BAND}" fill="{bottom}"/>'
            f'<path fill="#222" d="{letters_path(code)}"/></svg>\n')


def main() -> int:
    countries = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else COUNTRIES
    output = pathlib.Path(sys.argv[2]) if len(sys.argv) > 2 else OUTPUT
    output.mkdir(parents=True, exist_ok=True)
    codes = [c["code"] for c in json.loads(countries.read_text(encoding="utf-8"))]
    for old in output.glob("*.svg"):
        if old.stem not in codes:
            old.unlink()
    for code in codes:
        (output / f"{code}.svg").write_text(flag_svg(code), encoding="ascii")
    print(f"{output}: {len(codes)} flags")
    return 0


if __name__ == "__main__":
    sys.exit(main())
