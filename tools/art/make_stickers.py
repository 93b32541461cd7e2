#!/usr/bin/env python3
"""Draws the application's animated stickers and writes them as GIF files.

A sticker message names one of these files; the chat shows it animated in a
120 x 120 bubble. Every sticker is drawn here, frame by frame, from circles,
polygons and thick lines on a transparent 120 x 120 canvas in a few flat
colours, and written by the small GIF encoder below, so the build needs
nothing but Python. The build runs it into the resource folder "gif.bundle".

    python3 tools/art/make_stickers.py OUTPUT_FOLDER
"""
import math
import os
import struct
import sys
import tempfile

SIZE = 120
TRANSPARENT = 0

# Index 0 is transparent.
PALETTE = [
    (255, 255, 255),  # 0 transparent
    (72, 84, 223),    # 1 accent blue
    (250, 83, 83),    # 2 red
    (255, 200, 61),   # 3 yellow
    (255, 150, 40),   # 4 orange
    (0, 187, 88),     # 5 green
    (160, 160, 160),  # 6 grey
    (205, 205, 212),  # 7 light grey
    (40, 40, 40),     # 8 dark
    (255, 255, 255),  # 9 white
    (120, 180, 250),  # 10 light blue
    (200, 60, 60),    # 11 dark red
]
BLUE, RED, YELLOW, ORANGE, GREEN, GREY, LIGHT, DARK, WHITE, SKY, DEEP_RED = range(1, 12)


class Canvas:
    def __init__(self):
        self.px = bytearray(SIZE * SIZE)

    def _span(self, lo, hi):
        return max(0, int(math.floor(lo))), min(SIZE - 1, int(math.ceil(hi)))

    def ellipse(self, cx, cy, rx, ry, color):
        if rx <= 0 or ry <= 0:
            return
        y0, y1 = self._span(cy - ry, cy + ry)
        for y in range(y0, y1 + 1):
            dy = (y + 0.5 - cy) / ry
            if dy * dy > 1:
                continue
            half = rx * math.sqrt(1 - dy * dy)
            x0, x1 = self._span(cx - half - 0.5, cx + half - 0.5)
            for x in range(x0, x1 + 1):
                if abs(x + 0.5 - cx) <= half:
                    self.px[y * SIZE + x] = color

    def disc(self, cx, cy, r, color):
        self.ellipse(cx, cy, r, r, color)

    def polygon(self, points, color):
        """Even-odd fill, sampled at pixel centres."""
        ys = [p[1] for p in points]
        y0, y1 = self._span(min(ys), max(ys))
        n = len(points)
        for y in range(y0, y1 + 1):
            sy = y + 0.5
            xs = []
            for i in range(n):
                ax, ay = points[i]
                bx, by = points[(i + 1) % n]
                if (ay <= sy < by) or (by <= sy < ay):
                    xs.append(ax + (sy - ay) * (bx - ax) / (by - ay))
            xs.sort()
            for a, b in zip(xs[0::2], xs[1::2]):
                xa, xb = self._span(a - 0.5, b - 0.5)
                for x in range(xa, xb + 1):
                    if a <= x + 0.5 <= b:
                        self.px[y * SIZE + x] = color

    def line(self, x0, y0, x1, y1, width, color):
        """A segment with round ends."""
        r = width / 2.0
        dx, dy = x1 - x0, y1 - y0
        length2 = dx * dx + dy * dy
        ya, yb = self._span(min(y0, y1) - r, max(y0, y1) + r)
        xa, xb = self._span(min(x0, x1) - r, max(x0, x1) + r)
        for y in range(ya, yb + 1):
            py = y + 0.5
            for x in range(xa, xb + 1):
                px = x + 0.5
                t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((px - x0) * dx + (py - y0) * dy) / length2))
                ex, ey = px - (x0 + t * dx), py - (y0 + t * dy)
                if ex * ex + ey * ey <= r * r:
                    self.px[y * SIZE + x] = color

    def polyline(self, points, width, color):
        for a, b in zip(points, points[1:]):
            self.line(a[0], a[1], b[0], b[1], width, color)


def star_points(cx, cy, outer, inner, turn, count=5):
    pts = []
    for i in range(count * 2):
        r = outer if i % 2 == 0 else inner
        a = turn + math.pi * i / count - math.pi / 2
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return pts


def heart(c, cx, cy, s, color):
    c.disc(cx - 14 * s, cy - 8 * s, 16 * s, color)
    c.disc(cx + 14 * s, cy - 8 * s, 16 * s, color)
    c.polygon([(cx - 29 * s, cy - 2 * s), (cx + 29 * s, cy - 2 * s), (cx, cy + 32 * s)], color)


# --- the stickers: each answers its frames and the delay of one (1/100 s) ---

def bounce():
    frames = []
    for i in range(12):
        t = i / 12.0
        height = abs(math.sin(math.pi * t))          # 0 on the floor, 1 at the top
        cy = 92 - 60 * height
        squash = 1.0 if height > 0.15 else 1.25 - height
        c = Canvas()
        c.ellipse(60, 108, 26 - 12 * height, 5 - 2 * height, LIGHT)
        c.ellipse(60, cy, 20 * squash, 20 / squash, BLUE)
        c.disc(53, cy - 8 / squash, 5, WHITE)
        frames.append(c)
    return frames, 7


def pulse():
    frames = []
    for i in range(10):
        s = 1.0 + 0.18 * math.sin(2 * math.pi * i / 10.0)
        c = Canvas()
        heart(c, 60, 60, s * 1.25, RED)
        c.disc(60 - 22 * s, 48 - 8 * s, 5 * s, WHITE)
        frames.append(c)
    return frames, 8


def spin():
    frames = []
    for i in range(12):
        turn = 2 * math.pi / 5 * i / 12.0
        c = Canvas()
        c.polygon(star_points(60, 62, 46, 20, turn), ORANGE)
        c.polygon(star_points(60, 62, 38, 16, turn), YELLOW)
        for k, (x, y) in enumerate([(18, 20), (102, 26), (100, 100)]):
            r = 2 + 3 * abs(math.sin(math.pi * (i / 12.0 + k / 3.0)))
            c.line(x - r, y, x + r, y, 2.5, ORANGE)
            c.line(x, y - r, x, y + r, 2.5, ORANGE)
        frames.append(c)
    return frames, 8


def blink():
    frames = []
    for i in range(12):
        closed = i in (8, 9)
        c = Canvas()
        c.disc(60, 60, 50, YELLOW)
        for ex in (42, 78):
            if closed:
                c.line(ex - 8, 48, ex + 8, 48, 4, DARK)
            else:
                c.ellipse(ex, 46, 6, 9, DARK)
        smile = [(60 + 26 * math.cos(a), 64 + 22 * math.sin(a))
                 for a in [math.pi * (0.15 + 0.07 * k) for k in range(11)]]
        c.polyline(smile, 5, DARK)
        c.ellipse(30, 72, 8, 5, ORANGE)
        c.ellipse(90, 72, 8, 5, ORANGE)
        frames.append(c)
    return frames, 10


def rain():
    frames = []
    drops = [(34, 0), (52, 10), (70, 4), (88, 14), (43, 20), (79, 24)]
    for i in range(10):
        c = Canvas()
        for k, (x, phase) in enumerate(drops):
            y = 62 + ((phase + i * 6) % 56)
            c.line(x, y, x - 3, y + 9, 4, SKY)
        for cx, cy, r in [(40, 46, 18), (62, 36, 24), (84, 46, 18)]:
            c.disc(cx, cy, r, GREY)
        c.polygon([(22, 46), (102, 46), (102, 64), (22, 64)], GREY)
        c.disc(24, 55, 9, GREY)
        c.disc(100, 55, 9, GREY)
        frames.append(c)
    return frames, 8


def sun():
    frames = []
    for i in range(10):
        turn = 2 * math.pi / 8 * i / 10.0
        c = Canvas()
        for k in range(8):
            a = turn + 2 * math.pi * k / 8
            c.line(60 + 34 * math.cos(a), 60 + 34 * math.sin(a), 60 + 52 * math.cos(a), 60 + 52 * math.sin(a),
                   7, ORANGE)
        c.disc(60, 60, 27, YELLOW)
        frames.append(c)
    return frames, 8


def check():
    frames = []
    path = [(34, 62), (52, 80), (88, 42)]
    legs = [math.dist(path[0], path[1]), math.dist(path[1], path[2])]
    total = sum(legs)
    for i in range(12):
        done = min(1.0, i / 7.0) * total
        c = Canvas()
        c.disc(60, 60, 52, GREEN)
        c.disc(60, 60, 44, WHITE)
        pts = [path[0]]
        left = done
        for (a, b), leg in zip(zip(path, path[1:]), legs):
            if left <= 0:
                break
            f = min(1.0, left / leg)
            pts.append((a[0] + (b[0] - a[0]) * f, a[1] + (b[1] - a[1]) * f))
            left -= leg
        if len(pts) > 1:
            c.polyline(pts, 10, GREEN)
        frames.append(c)
    return frames, 9


def sleep():
    frames = []
    for i in range(12):
        c = Canvas()
        c.disc(46, 74, 38, YELLOW)
        for ex in (32, 60):
            c.polyline([(ex - 8, 68), (ex - 4, 71), (ex + 4, 71), (ex + 8, 68)], 3.5, DARK)
        c.ellipse(46, 92, 5, 4, DARK)
        for k in range(2):
            t = ((i / 12.0) + k / 2.0) % 1.0
            s = 4 + 6 * t
            x, y = 84 + 22 * t, 44 - 34 * t
            c.polyline([(x - s, y - s), (x + s, y - s), (x - s, y + s), (x + s, y + s)], 3, BLUE)
        frames.append(c)
    return frames, 10


STICKERS = {
    "bounce.gif": bounce,
    "check.gif": check,
    "pulse.gif": pulse,
    "rain.gif": rain,
    "blink.gif": blink,
    "sleep.gif": sleep,
    "spin.gif": spin,
    "sun.gif": sun,
}


# --- GIF encoding -------------------------------------------------------------

def lzw(indices, min_size):
    """The image data of one frame: variable-length LZW codes, least significant bit first."""
    clear, end = 1 << min_size, (1 << min_size) + 1
    out = bytearray()
    acc = 0
    nbits = 0

    def emit(code, size):
        nonlocal acc, nbits
        acc |= code << nbits
        nbits += size
        while nbits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            nbits -= 8

    size = min_size + 1
    table = {}
    next_code = end + 1
    emit(clear, size)
    w = indices[0]
    for k in indices[1:]:
        code = table.get((w, k))
        if code is not None:
            w = code
            continue
        emit(w, size)
        if next_code < 4096:
            table[(w, k)] = next_code
            next_code += 1
            # The reader widens its codes once it has made an entry that needs it.
            if next_code > (1 << size) and size < 12:
                size += 1
        else:
            emit(clear, size)
            table = {}
            next_code = end + 1
            size = min_size + 1
        w = k
    emit(w, size)
    emit(end, size)
    if nbits:
        out.append(acc & 0xFF)
    return bytes(out)


def sub_blocks(data):
    out = bytearray()
    for i in range(0, len(data), 255):
        chunk = data[i:i + 255]
        out.append(len(chunk))
        out += chunk
    out.append(0)
    return bytes(out)


def gif(frames, delay):
    bits = max(2, (len(PALETTE) - 1).bit_length())
    colours = 1 << bits
    out = bytearray(b"GIF89a")
    out += struct.pack("<HHBBB", SIZE, SIZE, 0x80 | ((bits - 1) << 4) | (bits - 1), TRANSPARENT, 0)
    for rgb in PALETTE + [(0, 0, 0)] * (colours - len(PALETTE)):
        out += bytes(rgb)
    out += b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"  # loop for ever
    for frame in frames:
        # Each frame is whole: the canvas goes back to transparent after it.
        out += b"\x21\xf9\x04" + struct.pack("<BHB", (2 << 2) | 1, delay, TRANSPARENT) + b"\x00"
        out += b"\x2c" + struct.pack("<HHHHB", 0, 0, SIZE, SIZE, 0)
        out.append(bits)
        out += sub_blocks(lzw(frame.px, bits))
    out += b"\x3b"
    return bytes(out)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    folder = argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, draw in sorted(STICKERS.items()):
        frames, delay = draw()
        data = gif(frames, delay)
        # Written whole or not at all: a build stopped half-way leaves no torn file.
        fd, tmp = tempfile.mkstemp(dir=folder, prefix=".sticker-")
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        os.chmod(tmp, 0o644)
        os.replace(tmp, os.path.join(folder, name))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
