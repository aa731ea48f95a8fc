#!/usr/bin/env python3
"""Draws the VA Vozavi logo, img/VAVozavi-logo.png (500 x 500, RGBA), with the standard library only.

A night-sky badge with a gold rim and stars, a camera lens with a six-blade iris in the middle and
a gold orbit passing behind it. Every pixel is the average of 3 x 3 samples, so edges are smooth.
The output is the same on every run; the PNG is committed and the build never runs this script.

    python3 resources/make-logo.py
"""

import math
import os
import struct
import zlib

SIZE = 500
SAMPLES = 3
CENTRE = SIZE / 2.0

NIGHT_TOP = (9, 24, 54)
NIGHT_BOTTOM = (30, 66, 118)
GOLD = (222, 168, 66)
LENS_BARREL = (38, 42, 50)
LENS_RING = (92, 98, 110)
GLASS_EDGE = (16, 52, 86)
GLASS_CENTRE = (66, 160, 212)
BLADE = (24, 70, 110)
BLADE_LINE = (10, 30, 52)
APERTURE = (6, 10, 20)

BADGE_RADIUS = 240.0
RIM_WIDTH = 12.0
BARREL_RADIUS = 128.0
RING_RADIUS = 114.0
GLASS_RADIUS = 104.0
APERTURE_RADIUS = 46.0

STARS = [  # x, y, radius
    (118, 96, 3.2), (178, 60, 1.8), (300, 70, 2.4), (372, 112, 3.6), (420, 176, 1.6),
    (80, 170, 2.0), (62, 262, 1.5), (98, 340, 2.6), (150, 408, 1.7), (250, 446, 2.2),
    (352, 404, 3.0), (416, 330, 1.8), (440, 250, 2.4), (214, 108, 1.4), (330, 150, 1.5),
    (128, 226, 1.3), (386, 262, 1.4), (206, 392, 1.2),
]


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def over(base, colour, alpha):
    return mix(base, colour, max(0.0, min(1.0, alpha)))


def hexagon_radius(angle, rotation):
    """Distance from the centre to the edge of a regular hexagon of circumradius 1 at an angle."""
    sector = math.pi / 3.0
    a = (angle - rotation) % sector - sector / 2.0
    return math.cos(sector / 2.0) / math.cos(a)


def orbit(x, y):
    """Rough distance in pixels of a point from the tilted orbit ellipse, and whether the point
    lies on the orbit's near half (in front of the lens)."""
    tilt = math.radians(-24)
    u = x * math.cos(tilt) - y * math.sin(tilt)
    v = x * math.sin(tilt) + y * math.cos(tilt)
    a, b = 205.0, 62.0
    k = math.hypot(u / a, v / b)
    return abs(k - 1.0) * min(a, b), v > 0


def sample(px, py):
    """Colour and coverage (alpha) of one sample point."""
    x = px - CENTRE
    y = py - CENTRE
    r = math.hypot(x, y)
    if r > BADGE_RADIUS:
        return (0, 0, 0), 0.0

    colour = mix(NIGHT_TOP, NIGHT_BOTTOM, (y + BADGE_RADIUS) / (2 * BADGE_RADIUS))
    for sx, sy, sr in STARS:
        d = math.hypot(px - sx, py - sy)
        if d < sr * 2.5:
            colour = over(colour, (255, 255, 240), 1.0 - d / (sr * 2.5))

    angle = math.atan2(y, x)
    # The far half of the orbit passes behind the lens.
    distance, near = orbit(x, y)
    if not near and distance < 5.0 and r > BARREL_RADIUS:
        colour = over(colour, GOLD, 1.0 - distance / 5.0)

    if r <= BARREL_RADIUS:
        colour = LENS_BARREL
        if r > RING_RADIUS - 3 and r < RING_RADIUS + 3:
            colour = LENS_RING
        if r <= GLASS_RADIUS:
            colour = mix(GLASS_CENTRE, GLASS_EDGE, r / GLASS_RADIUS)
            edge = APERTURE_RADIUS * hexagon_radius(angle, math.radians(10))
            if r < edge:
                colour = APERTURE
            else:
                # Six blades between the aperture and the glass rim, each with a curved seam.
                blade = (angle - math.radians(10) + 12 * math.pi) % (math.pi / 3.0)
                seam = blade - (r - edge) / GLASS_RADIUS * 0.9
                colour = mix(BLADE, GLASS_EDGE, (r - edge) / (GLASS_RADIUS - edge) * 0.6)
                if abs(seam) < 0.035 or abs(seam - math.pi / 3.0) < 0.035:
                    colour = BLADE_LINE
            # A reflection in the glass, upper left.
            hx, hy = x + 42, y + 46
            h = math.hypot(hx / 22.0, hy / 13.0)
            if h < 1.0:
                colour = over(colour, (235, 245, 255), 0.7 * (1.0 - h))

    # The gold rim, and the orbit's near half in front of the lens.
    if r > BADGE_RADIUS - RIM_WIDTH:
        colour = GOLD
    elif r > BADGE_RADIUS - RIM_WIDTH - 3:
        colour = mix(colour, (0, 0, 0), 0.35)
    if near and distance < 5.0 and r <= BADGE_RADIUS - RIM_WIDTH:
        colour = over(colour, GOLD, 1.0 - distance / 5.0)
    return colour, 1.0


def render():
    rows = []
    step = 1.0 / SAMPLES
    for j in range(SIZE):
        row = bytearray([0])  # filter type: none
        for i in range(SIZE):
            red = green = blue = cover = 0.0
            for sj in range(SAMPLES):
                for si in range(SAMPLES):
                    c, a = sample(i + (si + 0.5) * step, j + (sj + 0.5) * step)
                    red += c[0] * a
                    green += c[1] * a
                    blue += c[2] * a
                    cover += a
            n = SAMPLES * SAMPLES
            if cover > 0:
                row += bytes((round(red / cover), round(green / cover), round(blue / cover),
                              round(255 * cover / n)))
            else:
                row += bytes((0, 0, 0, 0))
        rows.append(bytes(row))
    return b"".join(rows)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def write_png(path, pixels):
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", header))
        out.write(chunk(b"IDAT", zlib.compress(pixels, 9)))
        out.write(chunk(b"IEND", b""))


if __name__ == "__main__":
    target = os.path.join(os.path.dirname(os.path.abspath(__file__)), "img", "VAVozavi-logo.png")
    write_png(target, render())
    print("wrote", target)
