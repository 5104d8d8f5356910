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
            "start": outer[START_SQUARE],
            "safe": [outer[i] for i in SAFE_SQUARES],
        })
    for seat in seats:
        xs = [b[0] for b in seat["base"]]
        ys = [b[1] for b in seat["base"]]
        # The yard is the 6x6 square whose middle the four slots surround.
        seat["yard"] = (round((min(xs) + max(xs)) / 2 + 0.5 - 3), round((min(ys) + max(ys)) / 2 + 0.5 - 3))
    return seats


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


def arc_points(cx, cy, rx, ry, a0, a1, steps=16):
    return [(cx + rx * math.cos(math.radians(a0 + (a1 - a0) * i / steps)),
             cy + ry * math.sin(math.radians(a0 + (a1 - a0) * i / steps))) for i in range(steps + 1)]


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
        colour = seat["colour"]
        xs = [b[0] for b in seat["base"]]
        ys = [b[1] for b in seat["base"]]
        yard_c = round((min(xs) + max(xs)) / 2 + 0.5 - 3)
        yard_r = round((min(ys) + max(ys)) / 2 + 0.5 - 3)
        yard(svg, yard_c * CELL, yard_r * CELL, colour, seat["base"])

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
        svg.add(circle(cx, cy + 2, 30, fill=darker(colour, 0.4), fill_opacity=0.3))
        svg.add(circle(cx, cy, 30, fill=colour, stroke=darker(colour, 0.25), stroke_width=2))
        svg.add(circle(cx, cy, 21, fill=lighter(colour, 0.55)))
        svg.add(circle(cx, cy + 2, 21, fill="none", stroke=darker(colour, 0.2), stroke_width=1.5, stroke_opacity=0.5))
        svg.add(ellipse(cx, cy - 16, 16, 6, fill="#ffffff", fill_opacity=0.3))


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
    svg.add(circle(25, 25, 14.5, fill="#ffffff"))
    svg.add(circle(25, 25, 11.5, fill=darker(colour, 0.3)))
    svg.add(mark(kind, 25, 25.5, 12.5, fill="#ffffff"))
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
    return out


def main():
    output = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else OUTPUT
    output.mkdir(parents=True, exist_ok=True)
    seats = geometry()
    files = pictures(seats)
    files["board-geometry.json"] = geometry_json(seats)
    for name, text in sorted(files.items()):
        (output / name).write_text(text, encoding="ascii")
    print(f"{output}: {len(files)} files")
    return 0


if __name__ == "__main__":
    sys.exit(main())
