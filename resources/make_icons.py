#!/usr/bin/python3
"""Draws the program's icon, a golden bell tilted as if ringing, at 16, 24, 32 and 48 pixels.

Writes icon-16.png ... icon-48.png next to this script. Only the standard library is used,
so any plain Python 3 regenerates them:  /usr/bin/python3 resources/make_icons.py

Shapes are described in unit coordinates (0..1, y downwards) and sampled several times per
pixel for smooth edges. Each shape gets a dark outline of about one pixel at 16 px, a little
more at the larger sizes, so the bell stays readable on light and dark notification areas.
"""

import math
import os
import struct
import zlib

SIZES = (16, 24, 32, 48)
OUTLINE_PX = {16: 1.0, 24: 1.25, 32: 1.5, 48: 2.0}
SUBSAMPLES = 6          # per pixel and axis
RING_POINTS = 12        # directions tried when widening a shape by its outline
TILT_DEGREES = -12.0    # the bell swings to the left

OUTLINE = (84, 52, 4)
CLAPPER = (150, 98, 18)
LIGHT = (255, 226, 110)
DARK = (222, 150, 14)


def lerp(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


def in_circle(x, y, cx, cy, r):
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def in_rounded_rect(x, y, left, top, right, bottom, r):
    if x < left or x > right or y < top or y > bottom:
        return False
    nx = min(max(x, left + r), right - r)
    ny = min(max(y, top + r), bottom - r)
    return (x - nx) ** 2 + (y - ny) ** 2 <= r * r


# The bell: a dome, a skirt that flares towards the bottom, a rim, a knob and a clapper.
DOME_Y, DOME_R = 0.40, 0.21
SKIRT_BOTTOM = 0.76
FLARE = 0.13


def in_body(x, y):
    if in_circle(x, y, 0.5, DOME_Y, DOME_R) or in_circle(x, y, 0.5, 0.17, 0.055):
        return True
    if DOME_Y <= y <= SKIRT_BOTTOM:
        t = (y - DOME_Y) / (SKIRT_BOTTOM - DOME_Y)
        return abs(x - 0.5) <= DOME_R + FLARE * t * t
    return False


def in_rim(x, y):
    return in_rounded_rect(x, y, 0.13, 0.72, 0.87, 0.82, 0.05)


def in_clapper(x, y):
    return in_circle(x, y, 0.5, 0.85, 0.075)


def shaded(x, base_light, base_dark):
    # Light falls from the upper left.
    return lerp(base_light, base_dark, (x - 0.25) / 0.5)


# Front to back: the first layer whose outlined shape holds a sample colours it.
LAYERS = (
    (in_rim, lambda x, y: shaded(x, lerp(LIGHT, DARK, 0.3), DARK)),
    (in_body, lambda x, y: shaded(x, LIGHT, DARK)),
    (in_clapper, lambda x, y: CLAPPER),
)


def sample(x, y, outline):
    for inside, fill in LAYERS:
        if inside(x, y):
            return fill(x, y)
        for k in range(RING_POINTS):
            a = 2 * math.pi * k / RING_POINTS
            if inside(x + outline * math.cos(a), y + outline * math.sin(a)):
                return OUTLINE
    return None


def render(size):
    outline = OUTLINE_PX[size] / size
    cos_t = math.cos(math.radians(TILT_DEGREES))
    sin_t = math.sin(math.radians(TILT_DEGREES))
    pixels = []
    for py in range(size):
        row = []
        for px in range(size):
            r = g = b = a = 0
            for sy in range(SUBSAMPLES):
                for sx in range(SUBSAMPLES):
                    ux = (px + (sx + 0.5) / SUBSAMPLES) / size - 0.5
                    uy = (py + (sy + 0.5) / SUBSAMPLES) / size - 0.5
                    # Turn the sample back by the tilt to look it up on the upright bell.
                    x = 0.5 + ux * cos_t + uy * sin_t
                    y = 0.5 - ux * sin_t + uy * cos_t
                    colour = sample(x, y, outline)
                    if colour is not None:
                        r += colour[0]
                        g += colour[1]
                        b += colour[2]
                        a += 1
            if a:
                row.append((round(r / a), round(g / a), round(b / a),
                            round(255 * a / SUBSAMPLES ** 2)))
            else:
                row.append((0, 0, 0, 0))
        pixels.append(row)
    return pixels


def png(pixels):
    height, width = len(pixels), len(pixels[0])
    raw = b"".join(b"\x00" + bytes(c for p in row for c in p) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for size in SIZES:
        path = os.path.join(here, "icon-%d.png" % size)
        with open(path, "wb") as f:
            f.write(png(render(size)))
        print(path)


if __name__ == "__main__":
    main()
