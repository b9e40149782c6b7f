#!/usr/bin/env python3
"""Draws the program's own pictures: the five product pictures of the main
window (JPEG, 280 x 214), the social-network button (PNG, 115 x 22) and the
program icon (PNG, 16 x 16 to 256 x 256, and SVG).

Only the Python standard library draws; the JPEGs are encoded by `cjpeg`
(Debian package libjpeg-turbo-progs). The results are committed, so the
build never runs this script. Run it from anywhere:

    python3 resources/make_pictures.py
    python3 resources/make_pictures.py --icons   # the icons alone, without cjpeg

The colours of the flat bands are checked by the tests; change them there
too.
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

# A 5 x 7 pixel font, only the characters the pictures need. Drawing text
# ourselves keeps the output the same on every machine, whatever fonts are
# installed.
GLYPHS = {
    " ": [".....", ".....", ".....", ".....", ".....", ".....", "....."],
    "a": [".....", ".....", ".###.", "....#", ".####", "#...#", ".####"],
    "b": ["#....", "#....", "####.", "#...#", "#...#", "#...#", "####."],
    "c": [".....", ".....", ".###.", "#....", "#....", "#...#", ".###."],
    "d": ["....#", "....#", ".####", "#...#", "#...#", "#...#", ".####"],
    "e": [".....", ".....", ".###.", "#...#", "#####", "#....", ".###."],
    "f": ["..##.", ".#...", "####.", ".#...", ".#...", ".#...", ".#..."],
    "g": [".....", ".####", "#...#", "#...#", ".####", "....#", ".###."],
    "h": ["#....", "#....", "####.", "#...#", "#...#", "#...#", "#...#"],
    "i": ["..#..", ".....", ".##..", "..#..", "..#..", "..#..", ".###."],
    "k": ["#....", "#....", "#..#.", "#.#..", "##...", "#.#..", "#..#."],
    "l": [".##..", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."],
    "n": [".....", ".....", "####.", "#...#", "#...#", "#...#", "#...#"],
    "o": [".....", ".....", ".###.", "#...#", "#...#", "#...#", ".###."],
    "p": [".....", "####.", "#...#", "#...#", "####.", "#....", "#...."],
    "q": [".....", ".####", "#...#", "#...#", ".####", "....#", "....#"],
    "r": [".....", ".....", "#.##.", "##..#", "#....", "#....", "#...."],
    "s": [".....", ".....", ".####", "#....", ".###.", "....#", "####."],
    "t": [".#...", ".#...", "####.", ".#...", ".#...", ".#..#", "..##."],
    "u": [".....", ".....", "#...#", "#...#", "#...#", "#..##", ".##.#"],
    "v": [".....", ".....", "#...#", "#...#", "#...#", ".#.#.", "..#.."],
    "w": [".....", ".....", "#...#", "#...#", "#.#.#", "#.#.#", ".#.#."],
    "z": [".....", ".....", "#####", "...#.", "..#..", ".#...", "#####"],
    "F": ["#####", "#....", "#....", "####.", "#....", "#....", "#...."],
    "K": ["#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"],
    "M": ["#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"],
    "N": ["#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"],
    "P": ["####.", "#...#", "#...#", "####.", "#....", "#....", "#...."],
    "S": [".####", "#....", "#....", ".###.", "....#", "....#", "####."],
    "V": ["#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."],
}

# Drawn two rows lower, as descenders.
DESCENDERS = "gpq"

WHITE = (255, 255, 255)

# name, file stem, flat band colour (distinct channels, so a swapped channel
# order shows), motif
PRODUCTS = [
    ("Sortavel", "sortavel", (30, 110, 200), "bars"),
    ("Kopivarn", "kopivarn", (40, 150, 70), "copies"),
    ("Startquell", "startquell", (220, 120, 30), "play"),
    ("Plattwisch", "plattwisch", (150, 50, 160), "disc"),
    ("Notizkorb", "notizkorb", (200, 50, 60), "page"),
]


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


class Canvas:
    def __init__(self, width, height, colour=WHITE):
        self.width = width
        self.height = height
        self.px = [[tuple(colour) for _ in range(width)] for _ in range(height)]

    def rect(self, x, y, w, h, colour):
        for yy in range(max(0, y), min(self.height, y + h)):
            row = self.px[yy]
            for xx in range(max(0, x), min(self.width, x + w)):
                row[xx] = colour

    def vgradient(self, x, y, w, h, top, bottom):
        for i in range(h):
            self.rect(x, y + i, w, 1, mix(top, bottom, i / max(1, h - 1)))

    def shape(self, inside, box, colour, ss=4):
        """Blends `colour` where `inside(x, y)` holds, sampled ss x ss times
        per pixel inside `box` = (x0, y0, x1, y1) so edges are smooth."""
        x0, y0, x1, y1 = box
        for yy in range(max(0, int(y0)), min(self.height, int(y1) + 1)):
            for xx in range(max(0, int(x0)), min(self.width, int(x1) + 1)):
                hits = 0
                for sy in range(ss):
                    for sx in range(ss):
                        if inside(xx + (sx + 0.5) / ss, yy + (sy + 0.5) / ss):
                            hits += 1
                if hits:
                    self.px[yy][xx] = mix(self.px[yy][xx], colour, hits / (ss * ss))

    def circle(self, cx, cy, r, colour):
        self.shape(lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r,
                   (cx - r - 1, cy - r - 1, cx + r + 1, cy + r + 1), colour)

    def round_rect(self, x, y, w, h, r, colour):
        def inside(px, py):
            if not (x <= px <= x + w and y <= py <= y + h):
                return False
            dx = max(x + r - px, 0, px - (x + w - r))
            dy = max(y + r - py, 0, py - (y + h - r))
            return dx * dx + dy * dy <= r * r
        self.shape(inside, (x - 1, y - 1, x + w + 1, y + h + 1), colour)

    def polygon(self, points, colour):
        def inside(px, py):
            hit = False
            j = len(points) - 1
            for i, (xi, yi) in enumerate(points):
                xj, yj = points[j]
                if (yi > py) != (yj > py) and px < (xj - xi) * (py - yi) / (yj - yi) + xi:
                    hit = not hit
                j = i
            return hit
        xs = [p[0] for p in points]
        ys = [p[1] for p in points]
        self.shape(inside, (min(xs) - 1, min(ys) - 1, max(xs) + 1, max(ys) + 1), colour)

    def line(self, x0, y0, x1, y1, width, colour):
        dx, dy = x1 - x0, y1 - y0
        length2 = dx * dx + dy * dy
        half = width / 2

        def inside(px, py):
            t = max(0.0, min(1.0, ((px - x0) * dx + (py - y0) * dy) / length2))
            qx, qy = x0 + t * dx - px, y0 + t * dy - py
            return qx * qx + qy * qy <= half * half
        self.shape(inside, (min(x0, x1) - half - 1, min(y0, y1) - half - 1,
                            max(x0, x1) + half + 1, max(y0, y1) + half + 1), colour)

    def text(self, x, y, text, scale, colour):
        for ch in text:
            glyph = GLYPHS[ch]
            top = y + (2 * scale if ch in DESCENDERS else 0)
            for gy, row in enumerate(glyph):
                for gx, cell in enumerate(row):
                    if cell == "#":
                        self.rect(x + gx * scale, top + gy * scale, scale, scale, colour)
            x += 6 * scale

    @staticmethod
    def text_width(text, scale):
        return (6 * len(text) - 1) * scale

    def rgb_bytes(self):
        out = bytearray()
        for row in self.px:
            for pixel in row:
                out += bytes(int(round(v)) for v in pixel)
        return bytes(out)


def write_jpeg(canvas, path, quality=82):
    with tempfile.TemporaryDirectory() as tmp:
        ppm = os.path.join(tmp, "picture.ppm")
        with open(ppm, "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (canvas.width, canvas.height))
            f.write(canvas.rgb_bytes())
        subprocess.run(["cjpeg", "-quality", str(quality), "-optimize", "-outfile", path, ppm],
                       check=True)


def write_png(canvas, path, alpha=None):
    """RGB, or RGBA when `alpha` is a canvas whose red channel is the
    opacity."""
    raw = bytearray()
    for y in range(canvas.height):
        raw.append(0)
        for x in range(canvas.width):
            raw += bytes(int(round(v)) for v in canvas.px[y][x])
            if alpha is not None:
                raw.append(int(round(alpha.px[y][x][0])))

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    colour_type = 2 if alpha is None else 6
    header = struct.pack(">IIBBBBB", canvas.width, canvas.height, 8, colour_type, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", header))
        f.write(chunk(b"IDAT", zlib.compress(bytes(raw), 9)))
        f.write(chunk(b"IEND", b""))


def draw_motif(c, kind, cx, cy, accent):
    c.circle(cx, cy, 44, WHITE)
    if kind == "bars":
        for i, w in enumerate((50, 36, 22)):
            c.round_rect(cx - 25, cy - 22 + i * 16, w, 11, 3, accent)
    elif kind == "copies":
        c.round_rect(cx - 24, cy - 26, 34, 40, 4, mix(accent, WHITE, 0.45))
        c.round_rect(cx - 10, cy - 12, 34, 40, 4, accent)
    elif kind == "play":
        c.polygon([(cx - 14, cy - 24), (cx - 14, cy + 24), (cx + 26, cy)], accent)
    elif kind == "disc":
        c.circle(cx, cy, 30, accent)
        c.polygon([(cx, cy), (cx, cy - 31), (cx + 31, cy - 31), (cx + 31, cy)], WHITE)
        c.circle(cx, cy, 8, WHITE)
    elif kind == "page":
        c.round_rect(cx - 20, cy - 28, 40, 56, 4, accent)
        for i in range(4):
            c.rect(int(cx - 13), int(cy - 18 + i * 11), 26 if i < 3 else 16, 4, WHITE)


def product_picture(name, accent, motif):
    width, height = 280, 214
    c = Canvas(width, height)
    dark = mix(accent, (0, 0, 0), 0.45)
    light = mix(accent, WHITE, 0.85)
    c.vgradient(0, 28, width, 158, light, mix(accent, WHITE, 0.55))
    # Flat bands at the top and the bottom; the tests look at them.
    c.rect(0, 0, width, 28, dark)
    c.text(10, 7, "Valdrion", 2, WHITE)
    draw_motif(c, motif, width / 2, 82, accent)
    c.text((width - Canvas.text_width(name, 3)) // 2, 140, name, 3, dark)
    c.rect(0, 186, width, 28, accent)
    label = "Mehr erfahren"
    c.text((width - Canvas.text_width(label, 2)) // 2, 193, label, 2, WHITE)
    return c


def social_picture():
    blue = (45, 90, 170)
    c = Canvas(115, 22, (250, 250, 252))
    c.rect(0, 0, 115, 1, blue)
    c.rect(0, 21, 115, 1, blue)
    c.rect(0, 0, 1, 22, blue)
    c.rect(114, 0, 1, 22, blue)
    c.round_rect(3, 3, 16, 16, 3, blue)
    c.text(6, 4, "V", 1, WHITE)
    c.rect(6, 12, 10, 1, WHITE)
    c.rect(6, 14, 7, 1, WHITE)
    c.text(25, 8, "Folgen Sie uns", 1, (30, 30, 40))
    return c


def program_icon(size):
    """Returns the picture and its opacity mask: a rounded square on a
    transparent ground."""
    s = size / 64.0
    ground = (36, 120, 170)
    mask = Canvas(size, size, (0, 0, 0))
    mask.round_rect(2 * s, 2 * s, 60 * s, 60 * s, 12 * s, WHITE)
    c = Canvas(size, size, ground)
    # A folder ...
    folder = (245, 196, 70)
    c.round_rect(8 * s, 24 * s, 18 * s, 10 * s, 2 * s, mix(folder, (0, 0, 0), 0.15))
    c.round_rect(8 * s, 28 * s, 34 * s, 26 * s, 3 * s, folder)
    # ... swept by a broom.
    c.line(54 * s, 8 * s, 34 * s, 38 * s, 4.5 * s, (140, 85, 40))
    c.polygon([(28 * s, 34 * s), (42 * s, 43 * s), (34 * s, 58 * s), (16 * s, 48 * s)],
              (225, 200, 120))
    for i in range(4):
        t = (i + 1) / 5
        c.line(mix((28 * s, 34 * s, 0), (42 * s, 43 * s, 0), t)[0],
               mix((28 * s, 34 * s, 0), (42 * s, 43 * s, 0), t)[1],
               mix((16 * s, 48 * s, 0), (34 * s, 58 * s, 0), t)[0],
               mix((16 * s, 48 * s, 0), (34 * s, 58 * s, 0), t)[1],
               0.8 * s, (180, 150, 70))
    return c, mask


def rgb(colour):
    return "#%02x%02x%02x" % tuple(int(round(v)) for v in colour)


def program_icon_svg():
    """The program icon as SVG: the shapes of program_icon() on its 64 x 64
    grid, for desktops that scale the icon to any size."""
    folder = (245, 196, 70)
    head = [(28, 34), (42, 43), (34, 58), (16, 48)]
    bristles = []
    for i in range(4):
        t = (i + 1) / 5
        x0, y0, _ = mix((28, 34, 0), (42, 43, 0), t)
        x1, y1, _ = mix((16, 48, 0), (34, 58, 0), t)
        bristles.append('<line x1="%g" y1="%g" x2="%g" y2="%g"/>'
                        % (round(x0, 3), round(y0, 3), round(x1, 3), round(y1, 3)))
    return "\n".join([
        '<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">',
        '<title>Purgomat</title>',
        '<rect x="2" y="2" width="60" height="60" rx="12" fill="%s"/>' % rgb((36, 120, 170)),
        '<rect x="8" y="24" width="18" height="10" rx="2" fill="%s"/>'
        % rgb(mix(folder, (0, 0, 0), 0.15)),
        '<rect x="8" y="28" width="34" height="26" rx="3" fill="%s"/>' % rgb(folder),
        '<line x1="54" y1="8" x2="34" y2="38" stroke="%s" stroke-width="4.5" '
        'stroke-linecap="round"/>' % rgb((140, 85, 40)),
        '<polygon points="%s" fill="%s"/>'
        % (" ".join("%g,%g" % point for point in head), rgb((225, 200, 120))),
        '<g stroke="%s" stroke-width="0.8" stroke-linecap="round">' % rgb((180, 150, 70)),
    ] + bristles + ["</g>", "</svg>", ""])


# The sizes of the icon theme's folders, hicolor/<n>x<n>/apps.
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)


def icons():
    os.makedirs(os.path.join(HERE, "icons"), exist_ok=True)
    for size in ICON_SIZES:
        picture, mask = program_icon(size)
        write_png(picture, os.path.join(HERE, "icons", "purgomat-%d.png" % size), mask)
    with open(os.path.join(HERE, "icons", "purgomat.svg"), "w", encoding="utf-8") as f:
        f.write(program_icon_svg())


def main():
    if sys.argv[1:] == ["--icons"]:
        icons()
        return
    if shutil.which("cjpeg") is None:
        sys.exit("cjpeg not found: apt-get install libjpeg-turbo-progs")
    os.makedirs(os.path.join(HERE, "products"), exist_ok=True)
    for name, stem, accent, motif in PRODUCTS:
        write_jpeg(product_picture(name, accent, motif),
                   os.path.join(HERE, "products", stem + ".jpg"))
    write_png(social_picture(), os.path.join(HERE, "products", "social.png"))
    icons()


if __name__ == "__main__":
    main()
