#!/usr/bin/env python3
"""Writes the game table's pictures to assets/art/table/: the four board pictures and
board-geometry.json they are drawn from, tokens, dice, crowns, pot, timer ring, chat,
emotes, seat and result panels and the options menu. docs/table-art.md describes them.

    tools/make-table-art.py [OUTPUT_DIR]      (default: assets/art/table)

Standard library only; the output is the same on every run. The SVG loader we use
(SDL2_image) knows no <text>, <use>, filters, masks or clip paths, so everything is
plain shapes, gradients and opacity.
"""
import json
import math
import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
OUTPUT = ROOT / "assets" / "art" / "table"

CELL = 46
GRID = 15
BOARD = CELL * GRID  # 690

# Seat number = colour index. Chosen to stay apart in lightness for colour-blind players
# (yellow lightest, green light, blue and red darker and far apart in hue); the white
# token marks carry the seat when colour does not.
SEATS = [("Blue", "#1f6fd6"), ("Yellow", "#f6c31c"), ("Red", "#cf3b2e"), ("Green", "#3cbf8a")]
MARKS = ["circle", "triangle", "square", "diamond"]
# The shade each colour darkens toward: a deeper hue of its own reads better than black.
DEEP = {"#1f6fd6": "#0a2a66", "#f6c31c": "#8a4b00", "#cf3b2e": "#5e1008", "#3cbf8a": "#0b4a33"}

# Each seat's 13 outer squares [col, row] in walking order. Square 8 is the seat's start.
OUTER = [
    [(8, 9), (8, 10), (8, 11), (8, 12), (8, 13), (8, 14), (7, 14), (6, 14),
     (6, 13), (6, 12), (6, 11), (6, 10), (6, 9)],
    [(5, 8), (4, 8), (3, 8), (2, 8), (1, 8), (0, 8), (0, 7), (0, 6),
     (1, 6), (2, 6), (3, 6), (4, 6), (5, 6)],
    [(6, 5), (6, 4), (6, 3), (6, 2), (6, 1), (6, 0), (7, 0), (8, 0),
     (8, 1), (8, 2), (8, 3), (8, 4), (8, 5)],
    [(9, 6), (10, 6), (11, 6), (12, 6), (13, 6), (14, 6), (14, 7), (14, 8),
     (13, 8), (12, 8), (11, 8), (10, 8), (9, 8)],
]
START_SQUARE = 8
SAFE_SQUARES = (3, START_SQUARE)
TIP_SQUARE = 6
# Blue's home column from the tip inward, then the centre of its home triangle; base
# slots 0-3 in its yard. The other seats get these turned a quarter clockwise per seat,
# which is how their arms relate (checked against OUTER below).
BLUE_INNER = [(7, 13), (7, 12), (7, 11), (7, 10), (7, 9), (7, 8)]
BLUE_BASE = [(1.5, 10.5), (3.5, 10.5), (1.5, 12.5), (3.5, 12.5)]


# ---------------------------------------------------------------- geometry

def turn_cw(p):
    """A quarter turn clockwise on screen about the board's centre, in cell units."""
    c, r = p
    return (GRID - 1 - r, c)


def turn_ccw(p):
    c, r = p
    return (r, GRID - 1 - c)


def repeat(fn, p, times):
    for _ in range(times):
        p = fn(p)
    return p


def geometry():
    seats = []
    for s, (name, colour) in enumerate(SEATS):
        outer = OUTER[s]
        turned = [repeat(turn_cw, p, s) for p in OUTER[0]]
        if turned != outer:
            raise SystemExit(f"outer squares of seat {s} are not seat 0's turned {s} quarters")
        seats.append({
            "seat": s,
            "name": name,
            "colour": colour,
            "outer": outer,
            "inner": [repeat(turn_cw, p, s) for p in BLUE_INNER],
            "base": [repeat(turn_cw, p, s) for p in BLUE_BASE],
        })
        seats[-1]["yard"] = yard_of(seats[-1]["base"])
    return seats


def yard_of(base):
    """Top-left cell of the 6x6 yard whose middle the four base slots surround."""
    xs = [b[0] for b in base]
    ys = [b[1] for b in base]
    return (round((min(xs) + max(xs)) / 2 + 0.5 - 3), round((min(ys) + max(ys)) / 2 + 0.5 - 3))


def num(x):
    """Short, stable number text: integers without a point, others to two places."""
    if isinstance(x, int):
        return str(x)
    if abs(x - round(x)) < 1e-9:
        return str(int(round(x)))
    text = f"{x:.2f}".rstrip("0").rstrip(".")
    return "0" if text in ("-0", "") else text


def geometry_json(seats):
    def pt(p):
        return "[" + num(p[0]) + ", " + num(p[1]) + "]"

    def pts(ps):
        return "[" + ", ".join(pt(p) for p in ps) + "]"

    lines = [
        "{",
        '  "comment": "Written by tools/make-table-art.py; docs/table-art.md explains it. [col, row] counts cells '
        'from the top-left; a point [c, r] is drawn at ((c + 0.5) * cell, (r + 0.5) * cell) px.",',
        f'  "cell": {CELL},',
        f'  "grid": {GRID},',
        f'  "board": [{BOARD}, {BOARD}],',
        f'  "startSquare": {START_SQUARE},',
        f'  "safeSquares": [{", ".join(str(i) for i in SAFE_SQUARES)}],',
        '  "seats": [',
    ]
    for i, seat in enumerate(seats):
        lines += [
            "    {",
            f'      "seat": {seat["seat"]},',
            f'      "name": "{seat["name"]}",',
            f'      "colour": "{seat["colour"]}",',
            f'      "outer": {pts(seat["outer"])},',
            f'      "inner": {pts(seat["inner"])},',
            f'      "base": {pts(seat["base"])},',
            f'      "yard": {pt(seat["yard"])}',
            "    }" + ("," if i + 1 < len(seats) else ""),
        ]
    lines += ["  ]", "}", ""]
    text = "\n".join(lines)
    json.loads(text)  # must stay valid JSON
    return text


# ---------------------------------------------------------------- drawing helpers

def rgb(hex_colour):
    h = hex_colour.lstrip("#")
    return tuple(int(h[i:i + 2], 16) for i in (0, 2, 4))


def hexc(c):
    return "#" + "".join(f"{max(0, min(255, int(round(v)))):02x}" for v in c)


def mix(a, b, t):
    ca, cb = rgb(a), rgb(b)
    return hexc(tuple(x + (y - x) * t for x, y in zip(ca, cb)))


def lighter(c, t):
    return mix(c, "#ffffff", t)


def darker(c, t):
    return mix(c, DEEP.get(c, "#000000"), min(1.0, t * 1.6) if c in DEEP else t)


class Svg:
    """One picture: gradients collected in <defs>, shapes in drawing order."""

    def __init__(self, w, h):
        self.w, self.h = w, h
        self.defs = []
        self.body = []
        self.ids = 0

    def add(self, element):
        self.body.append(element)

    def linear(self, stops, x1, y1, x2, y2):
        self.ids += 1
        gid = f"g{self.ids}"
        self.defs.append(
            f'<linearGradient id="{gid}" x1="{num(x1)}" y1="{num(y1)}" x2="{num(x2)}" y2="{num(y2)}" '
            f'gradientUnits="userSpaceOnUse">{stop_list(stops)}</linearGradient>')
        return f"url(#{gid})"

    def vertical(self, stops, y1, y2):
        return self.linear(stops, 0, y1, 0, y2)

    def radial(self, stops, cx, cy, r, fx=None, fy=None):
        self.ids += 1
        gid = f"g{self.ids}"
        focus = "" if fx is None else f' fx="{num(fx)}" fy="{num(fy)}"'
        self.defs.append(
            f'<radialGradient id="{gid}" cx="{num(cx)}" cy="{num(cy)}" r="{num(r)}"{focus} '
            f'gradientUnits="userSpaceOnUse">{stop_list(stops)}</radialGradient>')
        return f"url(#{gid})"

    def text(self):
        out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{num(self.w)}" height="{num(self.h)}" '
               f'viewBox="0 0 {num(self.w)} {num(self.h)}">']
        if self.defs:
            out.append("  <defs>")
            out += ["    " + d for d in self.defs]
            out.append("  </defs>")
        out += ["  " + b for b in self.body]
        out.append("</svg>")
        return "\n".join(out) + "\n"


def stop_list(stops):
    out = []
    for stop in stops:
        offset, colour = stop[0], stop[1]
        opacity = f' stop-opacity="{num(stop[2])}"' if len(stop) > 2 else ""
        out.append(f'<stop offset="{num(offset)}" stop-color="{colour}"{opacity}/>')
    return "".join(out)


def attrs(**kw):
    """Keyword attributes, with '_' standing for '-' (stroke_width -> stroke-width)."""
    parts = []
    for key, value in kw.items():
        if value is None:
            continue
        if isinstance(value, float) or isinstance(value, int):
            value = num(value)
        parts.append(f'{key.replace("_", "-")}="{value}"')
    return " ".join(parts)


def rect(x, y, w, h, rx=0, **kw):
    r = f' rx="{num(rx)}"' if rx else ""
    return f'<rect x="{num(x)}" y="{num(y)}" width="{num(w)}" height="{num(h)}"{r} {attrs(**kw)}/>'


def circle(cx, cy, r, **kw):
    return f'<circle cx="{num(cx)}" cy="{num(cy)}" r="{num(r)}" {attrs(**kw)}/>'


def ellipse(cx, cy, rx, ry, **kw):
    return f'<ellipse cx="{num(cx)}" cy="{num(cy)}" rx="{num(rx)}" ry="{num(ry)}" {attrs(**kw)}/>'


def path(d, **kw):
    return f'<path d="{d}" {attrs(**kw)}/>'


def polygon(points, **kw):
    return f'<polygon points="{" ".join(num(x) + "," + num(y) for x, y in points)}" {attrs(**kw)}/>'


def poly_d(points, close=True):
    d = "M" + " L".join(f"{num(x)} {num(y)}" for x, y in points)
    return d + (" Z" if close else "")


def star(cx, cy, outer, inner, n=5, turn=-90.0):
    pts = []
    for i in range(2 * n):
        r = outer if i % 2 == 0 else inner
        a = math.radians(turn + i * 180.0 / n)
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return pts


def rotated(points, cx, cy, degrees):
    a = math.radians(degrees)
    ca, sa = math.cos(a), math.sin(a)
    return [(cx + (x - cx) * ca - (y - cy) * sa, cy + (x - cx) * sa + (y - cy) * ca) for x, y in points]


# ---------------------------------------------------------------- board

INK = "#5b2a0c"          # dark brown lines, as on the lobby's cards
PAPER = "#fffaf0"        # the lobby's card cream
GROUT = "#e6d3b3"        # the gaps between squares
SAFE_STAR = "#c9ae86"


def cell_xy(p):
    return p[0] * CELL, p[1] * CELL


def board_picture(seats, t):
    """Picture t: seat t's yard bottom-left, the rest clockwise. It is picture 0 turned a
    quarter anticlockwise t times, except that light, stars and gloss stay upright."""
    svg = Svg(BOARD, BOARD)
    place = [
        {
            "colour": seat["colour"],
            "outer": [repeat(turn_ccw, p, t) for p in seat["outer"]],
            "inner": [repeat(turn_ccw, p, t) for p in seat["inner"]],
            "base": [repeat(turn_ccw, p, t) for p in seat["base"]],
        }
        for seat in seats
    ]
    svg.add(rect(0, 0, BOARD, BOARD, 18, fill=PAPER))
    # The cross of the four arms and the centre sits on grout so squares read as tiles.
    svg.add(rect(6 * CELL - 2, 0, 3 * CELL + 4, BOARD, fill=GROUT))
    svg.add(rect(0, 6 * CELL - 2, BOARD, 3 * CELL + 4, fill=GROUT))

    for seat in place:
        yard_c, yard_r = yard_of(seat["base"])
        yard(svg, yard_c * CELL, yard_r * CELL, seat["colour"], seat["base"])

    for seat in place:
        colour = seat["colour"]
        fill_home = svg.vertical([(0, lighter(colour, 0.25)), (1, colour)], 0, BOARD)
        for i, p in enumerate(seat["outer"]):
            x, y = cell_xy(p)
            if i == START_SQUARE:
                square(svg, x, y, colour, lighter(colour, 0.2))
                svg.add(polygon(star(x + 23, y + 24, 15, 6.5), fill="#ffffff", stroke=darker(colour, 0.25),
                                stroke_width=1.5, stroke_linejoin="round"))
            else:
                square(svg, x, y, None, "#ffffff")
                if i in SAFE_SQUARES:
                    svg.add(polygon(star(x + 23, y + 24, 15, 6.5), fill=SAFE_STAR, fill_opacity=0.55,
                                    stroke=SAFE_STAR, stroke_width=2, stroke_linejoin="round"))
            if i == TIP_SQUARE:
                # An arrow on the arm's tip points into the home column.
                nx, ny = seat["inner"][0]
                tip_arrow(svg, x + 23, y + 23, math.degrees(math.atan2(ny - p[1], nx - p[0])), colour)
        for p in seat["inner"][:5]:
            x, y = cell_xy(p)
            square(svg, x, y, colour, fill_home)

    centre(svg, place)
    svg.add(rect(2, 2, BOARD - 4, BOARD - 4, 17, fill="none", stroke=INK, stroke_width=4))
    return svg.text()


def square(svg, x, y, colour, fill):
    svg.add(rect(x + 1.5, y + 1.5, CELL - 3, CELL - 3, 6, fill=fill))
    if colour is None:
        svg.add(rect(x + 5, y + 3.5, CELL - 10, 6, 3, fill=PAPER))
    else:
        svg.add(rect(x + 5, y + 3.5, CELL - 10, 6, 3, fill="#ffffff", fill_opacity=0.28))


def tip_arrow(svg, cx, cy, degrees, colour):
    shape = [(-13, -6), (2, -6), (2, -13), (15, 0), (2, 13), (2, 6), (-13, 6)]
    pts = rotated([(cx + x, cy + y) for x, y in shape], cx, cy, degrees)
    svg.add(polygon(pts, fill=colour, stroke=darker(colour, 0.3), stroke_width=1.5, stroke_linejoin="round"))


def yard(svg, x, y, colour, slots):
    size = 6 * CELL
    fill = svg.vertical([(0, lighter(colour, 0.18)), (1, darker(colour, 0.12))], y, y + size)
    svg.add(rect(x + 3, y + 3, size - 6, size - 6, 22, fill=fill))
    svg.add(rect(x + 14, y + 9, size - 28, 14, 7, fill="#ffffff", fill_opacity=0.22))
    # The inner court, a little shadow under it.
    svg.add(rect(x + CELL - 4, y + CELL, 4 * CELL + 8, 4 * CELL + 8, 24, fill=darker(colour, 0.45), fill_opacity=0.35))
    svg.add(rect(x + CELL - 4, y + CELL - 4, 4 * CELL + 8, 4 * CELL + 8, 24, fill=PAPER,
                 stroke=darker(colour, 0.2), stroke_width=2))
    for c, r in slots:
        cx, cy = (c + 0.5) * CELL, (r + 0.5) * CELL
        svg.add(circle(cx, cy + 2, 25, fill=darker(colour, 0.4), fill_opacity=0.3))
        svg.add(circle(cx, cy, 25, fill=colour, stroke=darker(colour, 0.25), stroke_width=2))
        svg.add(circle(cx, cy, 17, fill=lighter(colour, 0.55)))
        svg.add(circle(cx, cy + 1.5, 17, fill="none", stroke=darker(colour, 0.2), stroke_width=1.5, stroke_opacity=0.5))
        svg.add(ellipse(cx, cy - 13, 13, 5, fill="#ffffff", fill_opacity=0.3))


def centre(svg, place):
    lo, hi, mid = 6 * CELL, 9 * CELL, 7.5 * CELL
    for seat in place:
        colour = seat["colour"]
        # The triangle faces the arm it is entered from: its base is the centre's edge
        # next to the home column's last square.
        c, r = seat["inner"][4]
        if r >= 9:
            tri = [(lo, hi), (hi, hi), (mid, mid)]
        elif r <= 5:
            tri = [(lo, lo), (hi, lo), (mid, mid)]
        elif c <= 5:
            tri = [(lo, lo), (lo, hi), (mid, mid)]
        else:
            tri = [(hi, lo), (hi, hi), (mid, mid)]
        fill = svg.vertical([(0, lighter(colour, 0.2)), (1, darker(colour, 0.08))], lo, hi)
        svg.add(polygon(tri, fill=fill, stroke="#ffffff", stroke_width=3, stroke_linejoin="round"))
    svg.add(circle(mid, mid + 2, 24, fill=INK, fill_opacity=0.25))
    svg.add(circle(mid, mid, 24, fill=PAPER, stroke=INK, stroke_width=2.5))
    svg.add(polygon(star(mid, mid + 1, 16, 7), fill="#ffb703", stroke="#e2581a", stroke_width=1.5,
                    stroke_linejoin="round"))


# ---------------------------------------------------------------- tokens

TOKEN_W, TOKEN_H = 50, 80
TOKEN_FOOT = (25, 75)   # the point that stands on the square


def mark(kind, cx, cy, size, **kw):
    if kind == "circle":
        return circle(cx, cy, size * 0.5, **kw)
    if kind == "square":
        s = size * 0.86
        return rect(cx - s / 2, cy - s / 2, s, s, 1.5, **kw)
    if kind == "triangle":
        h = size * 1.0
        return polygon([(cx, cy - h * 0.58), (cx + h * 0.6, cy + h * 0.45), (cx - h * 0.6, cy + h * 0.45)],
                       stroke_linejoin="round", **kw)
    s = size * 0.66
    return polygon([(cx, cy - s), (cx + s * 0.82, cy), (cx, cy + s), (cx - s * 0.82, cy)], **kw)


def token(colour, kind):
    svg = Svg(TOKEN_W, TOKEN_H)
    fx, fy = TOKEN_FOOT
    body = f"M{fx} {fy - 1} C 19 62 5 45 5 25 A 20 20 0 0 1 45 25 C 45 45 31 62 {fx} {fy - 1} Z"
    svg.add(ellipse(fx, fy, 12, 4, fill="#2a1000", fill_opacity=0.35))
    svg.add(path(body, fill=darker(colour, 0.45), transform="translate(0 1.5)"))
    fill = svg.radial([(0, lighter(colour, 0.45)), (0.55, colour), (1, darker(colour, 0.25))], 18, 16, 42, 16, 12)
    svg.add(path(body, fill=fill, stroke=darker(colour, 0.35), stroke_width=2, stroke_linejoin="round"))
    # The head: a white rim round a deeper disc that carries the seat's white mark.
    svg.add(circle(25, 25, 16, fill="#ffffff"))
    svg.add(circle(25, 25, 13.5, fill=darker(colour, 0.3)))
    svg.add(mark(kind, 25, 25.5, 15, fill="#ffffff"))
    svg.add(ellipse(17, 12, 7, 4, fill="#ffffff", fill_opacity=0.55, transform="rotate(-30 17 12)"))
    return svg.text()


def hint_ring():
    svg = Svg(64, 64)
    svg.add(circle(32, 32, 27, fill="none", stroke="#3d1000", stroke_opacity=0.35, stroke_width=9))
    svg.add(circle(32, 32, 27, fill="none", stroke="#ffffff", stroke_width=5))
    for a in range(0, 360, 45):
        x, y = 32 + 27 * math.cos(math.radians(a)), 32 + 27 * math.sin(math.radians(a))
        svg.add(circle(x, y, 3.2, fill="#ffffff"))
    return svg.text()


def hint_arrow():
    svg = Svg(32, 40)
    shape = [(10, 3), (22, 3), (22, 19), (29, 19), (16, 36), (3, 19), (10, 19)]
    svg.add(polygon([(x, y + 2) for x, y in shape], fill="#3d1000", fill_opacity=0.35, stroke="#3d1000",
                    stroke_opacity=0.35, stroke_width=3, stroke_linejoin="round"))
    svg.add(polygon(shape, fill="#ffffff", stroke="#3d1000", stroke_opacity=0.6, stroke_width=1.5,
                    stroke_linejoin="round"))
    return svg.text()


def yard_highlight():
    """Laid over the yard of the seat whose turn it is; white, tinted in code."""
    size = 6 * CELL
    svg = Svg(size, size)
    svg.add(rect(4, 4, size - 8, size - 8, 22, fill="none", stroke="#ffffff", stroke_opacity=0.35, stroke_width=8))
    svg.add(rect(4, 4, size - 8, size - 8, 22, fill="none", stroke="#ffffff", stroke_width=4))
    return svg.text()


def step_glow():
    svg = Svg(CELL, CELL)
    fill = svg.radial([(0, "#ffffff", 0.95), (0.45, "#ffffff", 0.7), (1, "#ffffff", 0)], 23, 23, 23)
    svg.add(circle(23, 23, 23, fill=fill))
    return svg.text()


# ---------------------------------------------------------------- dice

DICE = 80
PIP = "#d62828"        # the preloader's dice
PIP_DEEP = "#6a040f"
PIPS = {
    1: [(0, 0)], 2: [(-1, -1), (1, 1)], 3: [(-1, -1), (0, 0), (1, 1)],
    4: [(-1, -1), (1, -1), (-1, 1), (1, 1)], 5: [(-1, -1), (1, -1), (0, 0), (-1, 1), (1, 1)],
    6: [(-1, -1), (1, -1), (-1, 0), (1, 0), (-1, 1), (1, 1)],
}


def dice_body(svg):
    svg.add(rect(7, 10, 68, 68, 16, fill="#5c1a00", fill_opacity=0.3))
    face = svg.linear([(0, "#ffffff"), (1, "#e9e4da")], 6, 6, 74, 74)
    svg.add(rect(6, 6, 68, 68, 16, fill=face, stroke="#d6cfc2", stroke_width=2))
    svg.add(rect(14, 10, 52, 10, 5, fill="#ffffff", fill_opacity=0.7))


def dice_face(value):
    svg = Svg(DICE, DICE)
    dice_body(svg)
    r = 9.5 if value == 1 else 7
    for gx, gy in PIPS[value]:
        cx, cy = 40 + gx * 19, 40 + gy * 19
        svg.add(circle(cx, cy + 1.3, r, fill=PIP_DEEP))
        svg.add(circle(cx, cy, r, fill=PIP))
        svg.add(circle(cx - r * 0.3, cy - r * 0.35, r * 0.35, fill="#ffffff", fill_opacity=0.45))
    return svg.text()


def dice_idle():
    """Before the first roll: a blank face with a star, so it never reads as a number."""
    svg = Svg(DICE, DICE)
    dice_body(svg)
    svg.add(polygon(star(40, 42.5, 22, 9.5), fill="#e2581a", fill_opacity=0.35, stroke_linejoin="round"))
    svg.add(polygon(star(40, 41, 22, 9.5), fill="#ffb703", stroke="#e2581a", stroke_width=2, stroke_linejoin="round"))
    return svg.text()


def rotation_matrix(axis, degrees):
    x, y, z = axis
    n = math.sqrt(x * x + y * y + z * z)
    x, y, z = x / n, y / n, z / n
    a = math.radians(degrees)
    c, s, k = math.cos(a), math.sin(a), 1 - math.cos(a)
    return [[c + x * x * k, x * y * k - z * s, x * z * k + y * s],
            [y * x * k + z * s, c + y * y * k, y * z * k - x * s],
            [z * x * k - y * s, z * y * k + x * s, c + z * z * k]]


def apply(m, v):
    return tuple(sum(m[i][j] * v[j] for j in range(3)) for i in range(3))


# A cube face: its normal, two in-plane axes and its value (opposite faces add to 7).
CUBE_FACES = [((0, 0, 1), (1, 0, 0), (0, 1, 0), 1), ((0, 0, -1), (-1, 0, 0), (0, 1, 0), 6),
              ((1, 0, 0), (0, 0, -1), (0, 1, 0), 2), ((-1, 0, 0), (0, 0, 1), (0, 1, 0), 5),
              ((0, 1, 0), (1, 0, 0), (0, 0, -1), 3), ((0, -1, 0), (1, 0, 0), (0, 0, 1), 4)]


def cube(svg, m, cx, cy, size, opacity):
    """A die turned by m, seen straight on: visible faces shaded by how they face the light."""
    light = (-0.35, -0.55, 0.76)
    half = size / 2
    faces = []
    for normal, u, v, value in CUBE_FACES:
        n = apply(m, normal)
        if n[2] <= 0.02:
            continue
        uu, vv = apply(m, u), apply(m, v)
        corners = []
        for a, b in ((-1, -1), (1, -1), (1, 1), (-1, 1)):
            p = tuple(n[i] + uu[i] * a * 0.86 + vv[i] * b * 0.86 for i in range(3))
            corners.append((cx + p[0] * half, cy + p[1] * half))
        lit = max(0.0, sum(n[i] * light[i] for i in range(3)))
        faces.append((n[2], corners, n, uu, vv, value, lit))
    faces.sort(key=lambda f: f[0])
    group = []
    for _, corners, n, uu, vv, value, lit in faces:
        shade = mix("#cfc6b6", "#ffffff", min(1.0, 0.35 + 0.75 * lit))
        group.append(path(poly_d(corners), fill=shade, stroke="#b8ad9a", stroke_width=1.5, stroke_linejoin="round"))
        for gx, gy in PIPS[value]:
            ring = []
            for k in range(12):
                a = math.radians(k * 30)
                du, dv = gx * 0.47 + 0.17 * math.cos(a), gy * 0.47 + 0.17 * math.sin(a)
                p = tuple(n[i] + uu[i] * du + vv[i] * dv for i in range(3))
                ring.append((cx + p[0] * half, cy + p[1] * half))
            group.append(path(poly_d(ring), fill=mix(PIP, PIP_DEEP, 0.4 * (1 - lit))))
    svg.add(f'<g opacity="{num(opacity)}">' + "".join(group) + "</g>")


def dice_roll(frame):
    """Roll frames 0-4: the die tumbles a fifth of a turn per frame, with two fading
    copies of where it just was and a few speed strokes."""
    svg = Svg(DICE, DICE)
    axis = (1, 0.8, 0.35)
    angle = 40 + frame * 72
    swing = [(-9, 4), (6, -5), (8, 6), (-6, -7), (3, 8)][frame]
    svg.add(ellipse(40, 73, 24, 5, fill="#5c1a00", fill_opacity=0.22))
    for k, opacity in ((2, 0.18), (1, 0.32)):
        cube(svg, rotation_matrix(axis, angle - 22 * k), 40 + swing[0] * k * 0.5, 40 + swing[1] * k * 0.5, 37,
             opacity)
    cube(svg, rotation_matrix(axis, angle), 40, 40, 37, 1.0)
    a = math.degrees(math.atan2(swing[1], swing[0]))
    for off in (-12, 0, 12):
        pts = rotated([(40 + 28, 40 + off), (40 + 36, 40 + off)], 40, 40, a)
        svg.add(path(poly_d(pts, False), fill="none", stroke="#ffffff", stroke_opacity=0.8, stroke_width=3,
                     stroke_linecap="round"))
    return svg.text()


def dice_hint():
    """"Tap the dice": a golden ring of dashes round the die and a tapping hand."""
    svg = Svg(140, 140)
    glow = svg.radial([(0, "#fff3b0", 0), (0.7, "#ffd166", 0.35), (1, "#ffd166", 0)], 70, 70, 70)
    svg.add(circle(70, 70, 70, fill=glow))
    svg.add(circle(70, 70, 56, fill="none", stroke="#8a2b00", stroke_opacity=0.35, stroke_width=8,
                   stroke_dasharray="14 8", stroke_linecap="round"))
    svg.add(circle(70, 70, 56, fill="none", stroke="#ffd43b", stroke_width=5, stroke_dasharray="14 8",
                   stroke_linecap="round"))
    hand(svg, 104, 106, 1.0)
    return svg.text()


def hand(svg, x, y, scale):
    """A hand whose index finger points up-left at (x, y) minus a bit: tap here."""
    def t(points):
        return rotated([(x + px * scale, y + py * scale) for px, py in points], x, y, -35)
    finger = [(-5, -30), (5, -30), (5, -4), (-5, -4)]
    palm = [(-9, -8), (15, -8), (17, 8), (12, 20), (-6, 20), (-11, 8)]
    thumb = [(-8, -6), (-16, -12), (-20, -8), (-11, 4)]
    for dx, dy, fill, stroke in ((1.5, 2.5, "#5c1a00", None), (0, 0, "#ffffff", "#5c1a00")):
        kw = dict(fill=fill, stroke=stroke, stroke_width=2.5 if stroke else None, stroke_linejoin="round")
        if stroke is None:
            kw["fill_opacity"] = 0.35
        for shape in (palm, thumb):
            svg.add(polygon([(px + dx, py + dy) for px, py in t(shape)], **kw))
        f = t(finger)
        tip = ((f[0][0] + f[1][0]) / 2 + dx, (f[0][1] + f[1][1]) / 2 + dy)
        svg.add(polygon([(px + dx, py + dy) for px, py in f], **kw))
        svg.add(circle(tip[0], tip[1], 5 * scale, **kw))
    # A few strokes where the fingertip touches.
    f = t(finger)
    tip = ((f[0][0] + f[1][0]) / 2, (f[0][1] + f[1][1]) / 2)
    for a in (-80, -35, 10):
        pts = [(tip[0] + 10 * math.cos(math.radians(a + 180)), tip[1] + 10 * math.sin(math.radians(a + 180))),
               (tip[0] + 17 * math.cos(math.radians(a + 180)), tip[1] + 17 * math.sin(math.radians(a + 180)))]
        svg.add(path(poly_d(pts, False), fill="none", stroke="#ffffff", stroke_width=3, stroke_linecap="round"))


# ---------------------------------------------------------------- crowns, pot, timer

METALS = {
    1: ("#fff1a8", "#ffc233", "#d9780f", "#8a4b00"),   # gold
    2: ("#ffffff", "#cfd8e3", "#8796a8", "#4a5563"),   # silver
    3: ("#ffe0bd", "#d9925a", "#9c5524", "#5c2c0c"),   # bronze
}
CROWN_W, CROWN_H = 72, 64
CROWN_MEDAL = (36, 42, 11)   # centre and radius of the disc the rank digit is written on


def crown(svg, metal, x=0, y=0, s=1.0, jewel="#d62828"):
    hi, mid, lo, deep = metal
    def p(px, py):
        return (x + px * s, y + py * s)
    outline = [p(6, 52), p(4, 18), p(20, 32), p(36, 8), p(52, 32), p(68, 18), p(66, 52)]
    svg.add(polygon([(a, b + 3 * s) for a, b in outline], fill=deep, fill_opacity=0.45, stroke_linejoin="round"))
    fill = svg.vertical([(0, hi), (0.55, mid), (1, lo)], y + 8 * s, y + 60 * s)
    svg.add(polygon(outline, fill=fill, stroke=deep, stroke_width=2.5 * s, stroke_linejoin="round"))
    band = svg.vertical([(0, mid), (1, lo)], y + 46 * s, y + 60 * s)
    svg.add(rect(x + 5 * s, y + 48 * s, 62 * s, 12 * s, 4 * s, fill=band, stroke=deep, stroke_width=2 * s))
    for bx, by in ((4, 18), (36, 8), (68, 18)):
        cx, cy = p(bx, by)
        svg.add(circle(cx, cy, 4.5 * s, fill=hi, stroke=deep, stroke_width=2 * s))
    for jx in (16, 56):
        cx, cy = p(jx, 54)
        svg.add(circle(cx, cy, 3 * s, fill=jewel, stroke=deep, stroke_width=1 * s))
    mx, my, mr = CROWN_MEDAL
    cx, cy = p(mx, my)
    svg.add(circle(cx, cy, (mr + 2) * s, fill=hi, stroke=deep, stroke_width=2 * s))
    svg.add(circle(cx, cy, mr * s, fill=deep))
    svg.add(path(poly_d([p(10, 24), p(20, 36), p(34, 18)], False), fill="none", stroke="#ffffff",
                 stroke_opacity=0.45, stroke_width=2.5 * s, stroke_linecap="round", stroke_linejoin="round"))


def crown_picture(rank):
    svg = Svg(CROWN_W, CROWN_H)
    crown(svg, METALS[rank])
    return svg.text()


def coin(svg, cx, cy, rx, ry, thickness):
    svg.add(ellipse(cx, cy + thickness, rx, ry, fill="#a05a00"))
    svg.add(rect(cx - rx, cy, 2 * rx, thickness, fill="#c97a00"))
    top = svg.vertical([(0, "#ffe066"), (1, "#f59f00")], cy - ry, cy + ry)
    svg.add(ellipse(cx, cy, rx, ry, fill=top, stroke="#e67700", stroke_width=1.5))
    svg.add(ellipse(cx, cy, rx * 0.68, ry * 0.68, fill="none", stroke="#fff4c2", stroke_opacity=0.7, stroke_width=1.5))


def pot():
    """A pile of coins for the pot panel."""
    svg = Svg(120, 96)
    svg.add(ellipse(60, 86, 52, 9, fill="#3d1000", fill_opacity=0.3))
    for cx, cy in ((30, 74), (60, 78), (90, 74), (44, 62), (76, 62), (60, 48)):
        for level in range(3 if cy > 70 else 2):
            coin(svg, cx, cy - level * 7, 20, 8, 6)
    front = svg.vertical([(0, "#ffe066"), (1, "#f59f00")], 22, 70)
    svg.add(circle(60, 40, 24, fill="#a05a00"))
    svg.add(circle(60, 37, 24, fill=front, stroke="#e67700", stroke_width=2))
    svg.add(circle(60, 37, 17, fill="none", stroke="#fff4c2", stroke_width=2))
    svg.add(polygon(star(60, 38, 11, 4.6), fill="#fff4c2"))
    for x, y, r in ((24, 38, 5), (100, 46, 4), (88, 18, 3.5)):
        svg.add(polygon(star(x, y, r, r * 0.35, 4, -90), fill="#ffffff", fill_opacity=0.9))
    return svg.text()


def timer_ring():
    """A full ring, white so the table can tint it; drawn with a radial fill from the top."""
    svg = Svg(112, 112)
    svg.add(circle(56, 56, 51, fill="none", stroke="#ffffff", stroke_width=8))
    svg.add(circle(56, 56, 54.5, fill="none", stroke="#d0d0d0", stroke_width=1.5))
    svg.add(circle(56, 56, 47.5, fill="none", stroke="#d0d0d0", stroke_width=1.5))
    return svg.text()


# ---------------------------------------------------------------- buttons and icons
# Round orange buttons with a white glyph, like the lobby's round buttons and the
# settings icons. Glyphs are drawn in a 64-unit box centred on (32, 31).

ORANGE_TOP, ORANGE_BOTTOM, ORANGE_DEEP, ORANGE_RIM = "#ffbe3b", "#f3701a", "#8a2b00", "#fff1c2"


def round_button(size, glyph, tint=None):
    svg = Svg(size, size)
    k = size / 64
    top, bottom, deep = tint or (ORANGE_TOP, ORANGE_BOTTOM, ORANGE_DEEP)
    c, r = size / 2, size / 2 - 4 * k
    svg.add(circle(c, c + 3 * k, r, fill=deep))
    fill = svg.vertical([(0, top), (1, bottom)], 4 * k, size - 4 * k)
    svg.add(circle(c, c - 1 * k, r, fill=fill, stroke=ORANGE_RIM, stroke_width=2.5 * k))
    svg.add(ellipse(c, c - r * 0.55, r * 0.6, r * 0.25, fill="#ffffff", fill_opacity=0.22))
    svg.add(f'<g transform="scale({num(k)})">' + "".join(glyph(bottom)) + "</g>")
    return svg.text()


W = "#ffffff"


def glyph_chat(accent):
    return [path("M14 18 Q14 12 20 12 H44 Q50 12 50 18 V36 Q50 42 44 42 H28 L18 51 L20 42 Q14 42 14 36 Z", fill=W),
            circle(23, 27, 3.3, fill=accent), circle(32, 27, 3.3, fill=accent), circle(41, 27, 3.3, fill=accent)]


def glyph_sound(accent):
    return [path("M15 25 L23 25 L32 17 L32 45 L23 37 L15 37 Z", fill=W, stroke=W, stroke_width=2, stroke_linejoin="round"),
            path("M38 24 Q43 31 38 38 M43 19 Q51 31 43 43", fill="none", stroke=W, stroke_width=4, stroke_linecap="round")]


def glyph_sound_off(accent):
    return [path("M13 25 L21 25 L30 17 L30 45 L21 37 L13 37 Z", fill=W, stroke=W, stroke_width=2, stroke_linejoin="round"),
            path("M37 24 L50 38 M50 24 L37 38", fill="none", stroke=W, stroke_width=4.5, stroke_linecap="round")]


def glyph_phone(accent):
    return [rect(23, 15, 18, 32, 4, fill=W), rect(27, 20, 10, 19, 1.5, fill=accent)]


def glyph_vibration(accent):
    return glyph_phone(accent) + [
        path("M17 23 L14 27 L17 31 L14 35 M47 23 L50 27 L47 31 L50 35", fill="none", stroke=W, stroke_width=3,
             stroke_linecap="round", stroke_linejoin="round")]


def glyph_vibration_off(accent):
    return glyph_phone(accent) + [
        path("M15 50 L49 12", fill="none", stroke=accent, stroke_width=8, stroke_linecap="round"),
        path("M15 50 L49 12", fill="none", stroke=W, stroke_width=4, stroke_linecap="round")]


def glyph_leave(accent):
    return [path("M16 14 H34 V22 M34 40 V48 H16 Z", fill="none", stroke=W, stroke_width=4, stroke_linejoin="round",
                 stroke_linecap="round"),
            path("M16 14 L28 18 V52 L16 48 Z", fill=W, stroke=W, stroke_width=2, stroke_linejoin="round"),
            path("M33 31 H50 M43 24 L50 31 L43 38", fill="none", stroke=W, stroke_width=4.5, stroke_linecap="round",
                 stroke_linejoin="round")]


def glyph_rules(accent):
    return [path("M32 20 Q24 14 12 16 V46 Q24 44 32 50 Q40 44 52 46 V16 Q40 14 32 20 Z", fill=W, stroke=W,
                 stroke_width=2, stroke_linejoin="round"),
            path("M32 21 V48", fill="none", stroke=accent, stroke_width=2.5),
            path("M17 24 Q23 23 28 26 M17 31 Q23 30 28 33 M17 38 Q23 37 28 40 "
                 "M47 24 Q41 23 36 26 M47 31 Q41 30 36 33 M47 38 Q41 37 36 40",
                 fill="none", stroke=accent, stroke_width=2, stroke_linecap="round")]


def glyph_settings(accent):
    teeth = []
    for i in range(16):
        a = math.radians(i * 22.5 - 90)
        r = 19 if i % 2 == 0 else 14.5
        teeth.append((32 + r * math.cos(a), 31 + r * math.sin(a)))
    return [polygon(teeth, fill=W, stroke=W, stroke_width=3, stroke_linejoin="round"), circle(32, 31, 6.5, fill=accent)]


def glyph_share(accent):
    return [path("M22 31 L41 20 M22 31 L41 42", fill="none", stroke=W, stroke_width=4),
            circle(21, 31, 7, fill=W), circle(42, 19, 7, fill=W), circle(42, 43, 7, fill=W)]


def glyph_menu(accent):
    return [path("M18 21 H46 M18 31 H46 M18 41 H46", fill="none", stroke=W, stroke_width=5, stroke_linecap="round")]


def glyph_back(accent):
    return [path("M46 31 H20 M30 20 L19 31 L30 42", fill="none", stroke=W, stroke_width=6, stroke_linecap="round",
                 stroke_linejoin="round")]


def glyph_close(accent):
    return [path("M21 20 L43 42 M43 20 L21 42", fill="none", stroke=W, stroke_width=6, stroke_linecap="round")]


def robot_badge():
    """For seats the server plays: a small robot head on a blue-grey disc."""
    svg = Svg(40, 40)
    svg.add(circle(20, 21.5, 18, fill="#1c2b3a", fill_opacity=0.5))
    fill = svg.vertical([(0, "#8fb3d9"), (1, "#3d6690")], 2, 38)
    svg.add(circle(20, 20, 18, fill=fill, stroke="#ffffff", stroke_width=2))
    svg.add(path("M20 8 V12", fill="none", stroke="#ffffff", stroke_width=2, stroke_linecap="round"))
    svg.add(circle(20, 7.5, 2.3, fill="#ffd43b"))
    svg.add(rect(10, 12, 20, 15, 4.5, fill="#ffffff"))
    svg.add(rect(7.5, 16.5, 2.5, 6, 1, fill="#ffffff"))
    svg.add(rect(30, 16.5, 2.5, 6, 1, fill="#ffffff"))
    svg.add(circle(15.5, 18.5, 2.6, fill="#2b4c70"))
    svg.add(circle(24.5, 18.5, 2.6, fill="#2b4c70"))
    svg.add(rect(15, 23, 10, 1.8, 0.9, fill="#2b4c70"))
    svg.add(path("M13 27 Q20 33 27 27 Z", fill="#ffffff"))
    return svg.text()


# ---------------------------------------------------------------- chat

BUBBLE_W, BUBBLE_H = 240, 96
EMOTE_BUBBLE = 112


def bubble(w, h, left):
    """A white speech bubble whose tail, low on one side, points left (toward a seat panel
    on its left) or right. The right one is the left one mirrored."""
    svg = Svg(w, h)
    x0, x1, y0, y1, r = 20, w - 4, 4, h - 12, 22
    ty = y1 - 44
    d_left = (f"M{x0 + r} {y0} H{x1 - r} Q{x1} {y0} {x1} {y0 + r} V{y1 - r} Q{x1} {y1} {x1 - r} {y1} "
              f"H{x0 + r} Q{x0} {y1} {x0} {y1 - r} V{ty + 32} L1 {ty + 42} L{x0} {ty + 6} V{y0 + r} "
              f"Q{x0} {y0} {x0 + r} {y0} Z")
    svg.add(path(d_left, fill="#3d1000", fill_opacity=0.3, transform="translate(0 5)"))
    svg.add(path(d_left, fill="#ffffff", stroke="#f3701a", stroke_width=3, stroke_linejoin="round"))
    svg.add(rect(x0 + 14, 9, w - x0 - 4 - 28, 8, 4, fill="#ffe7c2", fill_opacity=0.8))
    if not left:
        svg.body = [f'<g transform="translate({num(w)} 0) scale(-1 1)">'] + svg.body + ["</g>"]
    return svg.text()


def cream_panel(w, h, header, radius=30):
    """The lobby's pop-up look: cream card, orange band on top, orange rim, soft shadow."""
    svg = Svg(w, h)
    svg.add(rect(6, 12, w - 12, h - 16, radius, fill="#3d1000", fill_opacity=0.3))
    svg.add(rect(4, 4, w - 8, h - 16, radius, fill="#fffaf0"))
    if header:
        top = svg.vertical([(0, "#ffb703"), (1, "#f3701a")], 4, 4 + header)
        svg.add(path(f"M4 {4 + radius} Q4 4 {4 + radius} 4 H{w - 4 - radius} Q{w - 4} 4 {w - 4} {4 + radius} "
                     f"V{4 + header} H4 Z", fill=top))
        svg.add(path(f"M{4 + radius} 14 H{w - 4 - radius}", stroke="#ffffff", stroke_opacity=0.35, stroke_width=8,
                     stroke_linecap="round"))
    svg.add(rect(4, 4, w - 8, h - 16, radius, fill="none", stroke="#fb8500", stroke_width=4))
    return svg


def emote_panel():
    return cream_panel(620, 620, 72).text()


def phrase_cell():
    svg = Svg(280, 64)
    svg.add(rect(2, 6, 276, 56, 28, fill="#8a2b00", fill_opacity=0.3))
    fill = svg.vertical([(0, "#fff3dc"), (1, "#ffe0b0")], 2, 58)
    svg.add(rect(2, 2, 276, 56, 28, fill=fill, stroke="#f3a34a", stroke_width=2.5))
    svg.add(rect(18, 6, 244, 12, 6, fill="#ffffff", fill_opacity=0.6))
    return svg.text()


def emote_cell():
    svg = Svg(104, 104)
    svg.add(rect(4, 8, 96, 94, 22, fill="#8a2b00", fill_opacity=0.3))
    fill = svg.vertical([(0, "#fff3dc"), (1, "#ffe0b0")], 4, 98)
    svg.add(rect(4, 4, 96, 94, 22, fill=fill, stroke="#f3a34a", stroke_width=2.5))
    return svg.text()


# ---------------------------------------------------------------- emotes

FACE_INK = "#5c2a00"
EMOTES = ["smile", "laugh", "wow", "sad", "angry", "love", "cool", "wink"]


def heart(cx, cy, s, **kw):
    d = (f"M{num(cx)} {num(cy + 0.9 * s)} C{num(cx - 1.4 * s)} {num(cy)} {num(cx - 0.9 * s)} {num(cy - 0.9 * s)} "
         f"{num(cx)} {num(cy - 0.35 * s)} C{num(cx + 0.9 * s)} {num(cy - 0.9 * s)} {num(cx + 1.4 * s)} {num(cy)} "
         f"{num(cx)} {num(cy + 0.9 * s)} Z")
    return path(d, **kw)


def emote(kind):
    svg = Svg(96, 96)
    cx, cy, r = 48, 47, 40
    svg.add(circle(cx, cy + 3, r, fill="#8a3b00", fill_opacity=0.35))
    if kind == "angry":
        fill = svg.vertical([(0, "#ff6b4a"), (0.6, "#ffa94d"), (1, "#f59f00")], cy - r, cy + r)
    else:
        fill = svg.radial([(0, "#fff3a0"), (0.6, "#ffd43b"), (1, "#f59f00")], cx - 10, cy - 14, r * 1.5)
    svg.add(circle(cx, cy, r, fill=fill, stroke="#d9780f", stroke_width=2.5))
    svg.add(ellipse(cx - 14, cy - 24, 13, 7, fill="#ffffff", fill_opacity=0.4, transform=f"rotate(-25 {cx - 14} {cy - 24})"))
    ink = dict(fill="none", stroke=FACE_INK, stroke_width=4, stroke_linecap="round", stroke_linejoin="round")

    def eyes_dot(ry=7):
        svg.add(ellipse(34, 40, 5, ry, fill=FACE_INK))
        svg.add(ellipse(62, 40, 5, ry, fill=FACE_INK))
        svg.add(circle(35.5, 37, 1.8, fill="#ffffff"))
        svg.add(circle(63.5, 37, 1.8, fill="#ffffff"))

    def cheeks():
        svg.add(ellipse(25, 56, 7, 4, fill="#ff6b6b", fill_opacity=0.35))
        svg.add(ellipse(71, 56, 7, 4, fill="#ff6b6b", fill_opacity=0.35))

    if kind == "smile":
        eyes_dot()
        cheeks()
        svg.add(path("M30 58 Q48 74 66 58", **ink))
    elif kind == "laugh":
        svg.add(path("M27 42 Q34 33 41 42 M55 42 Q62 33 69 42", **ink))
        svg.add(path("M26 54 H70 Q68 78 48 78 Q28 78 26 54 Z", fill=FACE_INK))
        svg.add(path("M36 70 Q48 62 60 70 Q56 77 48 77 Q40 77 36 70 Z", fill="#ff6b6b"))
        svg.add(path("M29 55 H67 V59 H29 Z", fill="#ffffff"))
        for x, flip in ((17, 1), (79, -1)):
            svg.add(path(f"M{x} 42 Q{x - 6 * flip} 52 {x} 56 Q{x + 6 * flip} 52 {x} 42 Z", fill="#74c0fc",
                         stroke="#1c7ed6", stroke_width=1.5))
    elif kind == "wow":
        svg.add(path("M26 28 Q34 22 42 27 M54 27 Q62 22 70 28", **ink))
        svg.add(circle(34, 42, 8, fill="#ffffff", stroke=FACE_INK, stroke_width=2.5))
        svg.add(circle(62, 42, 8, fill="#ffffff", stroke=FACE_INK, stroke_width=2.5))
        svg.add(circle(34, 43, 4, fill=FACE_INK))
        svg.add(circle(62, 43, 4, fill=FACE_INK))
        svg.add(ellipse(48, 66, 8, 10, fill=FACE_INK))
    elif kind == "sad":
        svg.add(path("M26 32 Q33 30 40 26 M56 26 Q63 30 70 32", **ink))
        eyes_dot(6)
        svg.add(path("M32 68 Q48 56 64 68", **ink))
        svg.add(path("M63 47 Q57 58 63 62 Q69 58 63 47 Z", fill="#74c0fc", stroke="#1c7ed6", stroke_width=1.5))
    elif kind == "angry":
        svg.add(path("M24 30 L42 38 M72 30 L54 38", fill="none", stroke=FACE_INK, stroke_width=5, stroke_linecap="round"))
        svg.add(ellipse(36, 45, 4.5, 5, fill=FACE_INK))
        svg.add(ellipse(60, 45, 4.5, 5, fill=FACE_INK))
        svg.add(path("M32 67 Q48 57 64 67", **ink))
        svg.add(path("M70 14 L76 22 M78 10 L80 19 M84 16 L80 22", fill="none", stroke="#e03131", stroke_width=3.5,
                     stroke_linecap="round"))
    elif kind == "love":
        svg.add(heart(34, 40, 10, fill="#e03131", stroke="#a61e1e", stroke_width=1.5))
        svg.add(heart(62, 40, 10, fill="#e03131", stroke="#a61e1e", stroke_width=1.5))
        svg.add(circle(30.5, 36.5, 2, fill="#ffffff", fill_opacity=0.8))
        svg.add(circle(58.5, 36.5, 2, fill="#ffffff", fill_opacity=0.8))
        svg.add(path("M30 58 Q48 76 66 58 Z", fill=FACE_INK))
        svg.add(path("M38 66 Q48 72 58 66 Q54 70 48 70.5 Q42 70 38 66 Z", fill="#ff6b6b"))
    elif kind == "cool":
        svg.add(path("M18 35 H78", fill="none", stroke="#1b1b1b", stroke_width=4, stroke_linecap="round"))
        svg.add(path("M22 35 H44 Q44 50 33 50 Q22 50 22 35 Z", fill="#1b1b1b"))
        svg.add(path("M52 35 H74 Q74 50 63 50 Q52 50 52 35 Z", fill="#1b1b1b"))
        svg.add(path("M26 38 L32 38 M56 38 L62 38", fill="none", stroke="#ffffff", stroke_opacity=0.6, stroke_width=2.5,
                     stroke_linecap="round"))
        svg.add(path("M36 64 Q52 72 64 59", **ink))
    elif kind == "wink":
        svg.add(ellipse(34, 40, 5, 7, fill=FACE_INK))
        svg.add(circle(35.5, 37, 1.8, fill="#ffffff"))
        svg.add(path("M55 42 Q62 36 69 42", **ink))
        cheeks()
        svg.add(path("M30 58 Q48 74 66 58", **ink))
        svg.add(path("M52 66 Q56 76 62 68", fill="#ff6b6b", stroke=FACE_INK, stroke_width=2.5, stroke_linejoin="round"))
    return svg.text()


# ---------------------------------------------------------------- seat panel

PANEL_W, PANEL_H = 340, 112
# Regions of the left-hand panel in its own pixels (x, y, w, h); the right-hand panel is
# its mirror image.
PANEL_AVATAR = (12, 12, 88, 88)
PANEL_TEXT = (108, 14, 128, 84)
PANEL_DICE = (244, 14, 84, 84)


def seat_panel(left):
    svg = Svg(PANEL_W, PANEL_H)

    def mx(x, w=0):
        return x if left else PANEL_W - x - w

    svg.add(rect(4, 8, PANEL_W - 8, PANEL_H - 8, 26, fill="#3d0c00", fill_opacity=0.35))
    svg.add(rect(4, 4, PANEL_W - 8, PANEL_H - 8, 26, fill="#4a1202", fill_opacity=0.8))
    svg.add(rect(4, 4, PANEL_W - 8, PANEL_H - 8, 26, fill="none", stroke="#ffb347", stroke_width=2.5, stroke_opacity=0.8))
    svg.add(rect(20, 8, PANEL_W - 40, 12, 6, fill="#ffffff", fill_opacity=0.08))
    ax, ay, aw, ah = PANEL_AVATAR
    svg.add(rect(mx(ax, aw), ay, aw, ah, 20, fill="#2a0800", fill_opacity=0.6))
    dx, dy, dw, dh = PANEL_DICE
    well = svg.vertical([(0, "#2a0800"), (1, "#5a1c06")], dy, dy + dh)
    svg.add(rect(mx(dx, dw), dy, dw, dh, 18, fill=well, fill_opacity=0.8, stroke="#ffb347", stroke_opacity=0.35,
                 stroke_width=2))
    tx, ty, tw, th = PANEL_TEXT
    # A darker strip under the chips line.
    svg.add(rect(mx(tx, tw), ty + th / 2 + 4, tw, th / 2 - 8, 14, fill="#2a0800", fill_opacity=0.5))
    return svg.text()


# ---------------------------------------------------------------- result pop-up

RESULT_W, RESULT_H = 620, 800
ROW_W, ROW_H = 540, 92
BANNER_W, BANNER_H = 600, 220


def result_panel():
    svg = cream_panel(RESULT_W, RESULT_H, 0, 34)
    # Room for the banner at the top: a warm band it sits on.
    band = svg.vertical([(0, "#ffe7c2"), (1, "#fffaf0")], 4, 200)
    svg.add(path(f"M4 38 Q4 4 38 4 H{RESULT_W - 38} Q{RESULT_W - 4} 4 {RESULT_W - 4} 38 V200 H4 Z", fill=band))
    svg.add(rect(4, 4, RESULT_W - 8, RESULT_H - 16, 34, fill="none", stroke="#fb8500", stroke_width=4))
    return svg.text()


def banner(win):
    svg = Svg(BANNER_W, BANNER_H)
    if win:
        main, deep, tail = ("#ff8a1f", "#e2581a"), "#8a2b00", "#c2410c"
        rays = "#ffd43b"
    else:
        main, deep, tail = ("#7d8fa6", "#56657a"), "#2c3644", "#3e4a5c"
        rays = "#b8c4d4"
    cx = BANNER_W / 2
    if win:
        for i in range(7):
            a0, a1 = math.radians(i * 30 - 180 - 6), math.radians(i * 30 - 180 + 6)
            pts = [(cx, 84), (cx + 150 * math.cos(a0), 84 + 84 * math.sin(a0)),
                   (cx + 150 * math.cos(a1), 84 + 84 * math.sin(a1))]
            svg.add(polygon(pts, fill=rays, fill_opacity=0.35))
    # The ribbon: two folded tails behind a wide band; the title is written on the band.
    for side in (-1, 1):
        x_out = cx + side * 296
        x_in = cx + side * 232
        svg.add(polygon([(x_in, 132), (x_out, 132), (x_out - side * 22, 160), (x_out, 188), (x_in, 188)], fill=tail,
                        stroke=deep, stroke_width=3, stroke_linejoin="round"))
        svg.add(polygon([(x_in, 188), (cx + side * 252, 188), (x_in, 172)], fill=deep))
    fill = svg.vertical([(0, main[0]), (1, main[1])], 112, 176)
    d = f"M{cx - 252} 116 Q{cx} 96 {cx + 252} 116 V172 Q{cx} 152 {cx - 252} 172 Z"
    svg.add(path(d, fill=deep, transform="translate(0 4)"))
    svg.add(path(d, fill=fill, stroke=deep, stroke_width=3, stroke_linejoin="round"))
    svg.add(path(f"M{cx - 236} 122 Q{cx} 104 {cx + 236} 122", fill="none", stroke="#ffffff", stroke_opacity=0.35,
                 stroke_width=5, stroke_linecap="round"))
    if win:
        for x, y, r in ((cx - 150, 44, 12), (cx + 154, 58, 9), (cx + 96, 16, 7), (cx - 104, 90, 6)):
            svg.add(polygon(star(x, y, r, r * 0.4), fill="#fff4c2", stroke="#f59f00", stroke_width=1.5,
                            stroke_linejoin="round"))
    return svg.text()


CROWN_BIG_W, CROWN_BIG_H = 140, 124


def result_crown(win):
    """The big crown over the result banner: gold and upright for a win, grey and
    knocked askew for a loss."""
    svg = Svg(CROWN_BIG_W, CROWN_BIG_H)
    if win:
        crown(svg, METALS[1], 9, 8, 1.7)
    else:
        svg.add(f'<g transform="rotate(-14 70 66)">')
        crown(svg, METALS[2], 14, 12, 1.7, jewel="#7d8fa6")
        svg.add("</g>")
    return svg.text()


def result_row(local):
    svg = Svg(ROW_W, ROW_H)
    svg.add(rect(2, 8, ROW_W - 4, ROW_H - 10, 22, fill="#8a2b00", fill_opacity=0.25))
    if local:
        fill = svg.vertical([(0, "#c3f0a8"), (1, "#7ed957")], 2, ROW_H - 6)
        stroke = "#2f9e44"
    else:
        fill = svg.vertical([(0, "#fff3dc"), (1, "#ffe0b0")], 2, ROW_H - 6)
        stroke = "#f3a34a"
    svg.add(rect(2, 2, ROW_W - 4, ROW_H - 8, 22, fill=fill, stroke=stroke, stroke_width=2.5))
    svg.add(rect(18, 6, ROW_W - 36, 14, 7, fill="#ffffff", fill_opacity=0.45))
    # The rank disc at the left; the crown sits over it.
    svg.add(circle(48, 41, 28, fill="#ffffff", fill_opacity=0.55, stroke=stroke, stroke_width=2))
    return svg.text()


def result_mark(win):
    """Beside a row's amount: an up arrow for a win, a down arrow for a loss."""
    svg = Svg(40, 40)
    colour, deep = ("#2f9e44", "#135c1a") if win else ("#e03131", "#7d1a12")
    svg.add(circle(20, 22, 17, fill=deep))
    svg.add(circle(20, 20, 17, fill=colour, stroke="#ffffff", stroke_width=2))
    shape = [(20, 9), (30, 20), (24, 20), (24, 31), (16, 31), (16, 20), (10, 20)]
    if not win:
        shape = [(x, 40 - y) for x, y in shape]
    svg.add(polygon(shape, fill="#ffffff", stroke_linejoin="round"))
    return svg.text()


# ---------------------------------------------------------------- options menu, table backdrop

def options_panel():
    """The in-game menu drops from the menu button at the top right: a notch points up at it."""
    w, h = 230, 210
    svg = Svg(w, h)
    d = (f"M22 14 H{w - 44} L{w - 32} 2 L{w - 20} 14 H{w - 22} Q{w - 4} 14 {w - 4} 32 V{h - 24} "
         f"Q{w - 4} {h - 6} {w - 22} {h - 6} H22 Q4 {h - 6} 4 {h - 24} V32 Q4 14 22 14 Z")
    svg.add(path(d, fill="#3d0c00", fill_opacity=0.35, transform="translate(0 4)"))
    svg.add(path(d, fill="#4a1202", fill_opacity=0.94, stroke="#ffb347", stroke_width=2.5, stroke_linejoin="round"))
    for i in range(1, 4):
        y = 14 + (h - 20) * i / 4
        svg.add(path(f"M18 {num(y)} H{w - 18}", stroke="#ffb347", stroke_opacity=0.25, stroke_width=1.5))
    return svg.text()


def backdrop():
    svg = Svg(720, 1280)
    sky = svg.vertical([(0, "#b8460f"), (0.5, "#8f2a08"), (1, "#5e1604")], 0, 1280)
    svg.add(rect(0, 0, 720, 1280, fill=sky))
    glow = svg.radial([(0, "#ffb347", 0.55), (0.6, "#ff8a1f", 0.18), (1, "#ff8a1f", 0)], 360, 640, 560)
    svg.add(rect(0, 0, 720, 1280, fill=glow))
    rays = []
    for i in range(16):
        a0, a1 = math.radians(i * 22.5 - 4), math.radians(i * 22.5 + 4)
        rays.append(poly_d([(360, 640), (360 + 1500 * math.cos(a0), 640 + 1500 * math.sin(a0)),
                            (360 + 1500 * math.cos(a1), 640 + 1500 * math.sin(a1))]))
    svg.add(path(" ".join(rays), fill="#ffffff", fill_opacity=0.04))
    for x, y, r in ((60, 180, 5), (660, 240, 6), (620, 1080, 5), (90, 1120, 6), (40, 560, 4), (690, 760, 4)):
        svg.add(circle(x, y, r, fill="#ffffff", fill_opacity=0.1))
    return svg.text()


def board_frame():
    """The plate under the board: 12 px of golden rim round the 690 px board."""
    size = BOARD + 24
    svg = Svg(size, size + 8)
    svg.add(rect(0, 8, size, size, 30, fill="#2a0800", fill_opacity=0.45))
    rim = svg.vertical([(0, "#fff1a8"), (0.5, "#ffc233"), (1, "#d9780f")], 0, size)
    svg.add(rect(0, 0, size, size, 30, fill=rim))
    svg.add(rect(1.5, 1.5, size - 3, size - 3, 29, fill="none", stroke="#7d2106", stroke_width=3))
    svg.add(rect(10, 10, size - 20, size - 20, 21, fill="#7d2106"))
    return svg.text()


# ---------------------------------------------------------------- output

def pictures(seats):
    out = {}
    for t in range(4):
        out[f"board-{t}.svg"] = board_picture(seats, t)
    for s, (_, colour) in enumerate(SEATS):
        out[f"token-{s}.svg"] = token(colour, MARKS[s])
    out["hint-ring.svg"] = hint_ring()
    out["hint-arrow.svg"] = hint_arrow()
    out["step-glow.svg"] = step_glow()
    out["yard-highlight.svg"] = yard_highlight()
    for v in range(1, 7):
        out[f"dice-{v}.svg"] = dice_face(v)
    out["dice-idle.svg"] = dice_idle()
    for f in range(5):
        out[f"dice-roll-{f}.svg"] = dice_roll(f)
    out["dice-hint.svg"] = dice_hint()
    for rank in (1, 2, 3):
        out[f"crown-{rank}.svg"] = crown_picture(rank)
    out["pot.svg"] = pot()
    out["timer-ring.svg"] = timer_ring()
    out["robot-badge.svg"] = robot_badge()
    out["chat-bubble-left.svg"] = bubble(BUBBLE_W, BUBBLE_H, True)
    out["chat-bubble-right.svg"] = bubble(BUBBLE_W, BUBBLE_H, False)
    out["emote-bubble-left.svg"] = bubble(EMOTE_BUBBLE, EMOTE_BUBBLE, True)
    out["emote-bubble-right.svg"] = bubble(EMOTE_BUBBLE, EMOTE_BUBBLE, False)
    out["chat-button.svg"] = round_button(88, glyph_chat)
    out["emote-panel.svg"] = emote_panel()
    out["phrase-cell.svg"] = phrase_cell()
    out["emote-cell.svg"] = emote_cell()
    for i, kind in enumerate(EMOTES):
        out[f"emote-{i}.svg"] = emote(kind)
    out["seat-panel-left.svg"] = seat_panel(True)
    out["seat-panel-right.svg"] = seat_panel(False)
    out["result-panel.svg"] = result_panel()
    out["result-banner-win.svg"] = banner(True)
    out["result-banner-lose.svg"] = banner(False)
    out["crown-win.svg"] = result_crown(True)
    out["crown-lose.svg"] = result_crown(False)
    out["result-row.svg"] = result_row(False)
    out["result-row-local.svg"] = result_row(True)
    out["result-mark-win.svg"] = result_mark(True)
    out["result-mark-lose.svg"] = result_mark(False)
    out["options-panel.svg"] = options_panel()
    icons = {"sound": glyph_sound, "sound-off": glyph_sound_off, "vibration": glyph_vibration,
             "vibration-off": glyph_vibration_off, "leave": glyph_leave, "rules": glyph_rules,
             "settings": glyph_settings, "share": glyph_share, "close": glyph_close}
    for name, glyph in icons.items():
        out[f"icon-{name}.svg"] = round_button(56, glyph)
    for name, glyph in (("menu", glyph_menu), ("back", glyph_back), ("share", glyph_share)):
        out[f"button-{name}.svg"] = round_button(88, glyph)
    out["backdrop.svg"] = backdrop()
    out["board-frame.svg"] = board_frame()
    return out


def main():
    output = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else OUTPUT
    output.mkdir(parents=True, exist_ok=True)
    seats = geometry()
    files = pictures(seats)
    files["board-geometry.json"] = geometry_json(seats)
    # The folder is wholly generated: a picture no longer made goes.
    for old in output.glob("*.svg"):
        if old.name not in files:
            old.unlink()
    for name, text in sorted(files.items()):
        (output / name).write_text(text, encoding="ascii")
    print(f"{output}: {len(files)} files")
    return 0


if __name__ == "__main__":
    sys.exit(main())
