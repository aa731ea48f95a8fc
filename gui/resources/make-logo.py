#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Draws the VA Vozavi logo with the standard library only: img/VAVozavi-logo.png (500 x 500, RGBA)
for the program, and the desktop icons icons/hicolor/<n>x<n>/apps/VAVozavi.png (48, 64, 128 and
256 px) and icons/hicolor/scalable/apps/VAVozavi.svg.

A night-sky badge with a gold rim and stars, a camera lens with a six-blade iris in the middle and
a gold orbit passing behind it. Every pixel is the average of a grid of samples (3 x 3 for the
logo, finer for the smaller icons, so that they average the same area of the drawing), so edges
are smooth. The SVG draws the same shapes as vectors. The output is the same on every run; the
files are committed and the build never runs this script.

    python3 gui/resources/make-logo.py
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


def render(size=SIZE, samples=SAMPLES):
    """RGBA rows of the logo drawn size x size pixels, each pixel averaging samples x samples
    points of the 500 x 500 drawing."""
    rows = []
    step = 1.0 / samples
    scale = SIZE / size
    for j in range(size):
        row = bytearray([0])  # filter type: none
        for i in range(size):
            red = green = blue = cover = 0.0
            for sj in range(samples):
                for si in range(samples):
                    c, a = sample((i + (si + 0.5) * step) * scale, (j + (sj + 0.5) * step) * scale)
                    red += c[0] * a
                    green += c[1] * a
                    blue += c[2] * a
                    cover += a
            n = samples * samples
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


def write_png(path, pixels, size=SIZE):
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", header))
        out.write(chunk(b"IDAT", zlib.compress(pixels, 9)))
        out.write(chunk(b"IEND", b""))


def colour(rgb):
    return "#%02x%02x%02x" % tuple(round(v) for v in rgb)


def svg():
    """The same drawing as vector shapes: gradients stand in for the per-pixel colour mixes."""
    c = CENTRE
    out = []
    add = out.append
    add('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">'
        % (SIZE, SIZE, SIZE, SIZE))
    add('<title>VA Vozavi</title>')
    add('<defs>')
    add('<linearGradient id="night" gradientUnits="userSpaceOnUse" x1="0" y1="%g" x2="0" y2="%g">'
        '<stop offset="0" stop-color="%s"/><stop offset="1" stop-color="%s"/></linearGradient>'
        % (c - BADGE_RADIUS, c + BADGE_RADIUS, colour(NIGHT_TOP), colour(NIGHT_BOTTOM)))
    add('<radialGradient id="star"><stop offset="0" stop-color="#fffff0"/>'
        '<stop offset="1" stop-color="#fffff0" stop-opacity="0"/></radialGradient>')
    # The blades darken from the aperture towards the glass rim.
    add('<radialGradient id="blades" gradientUnits="userSpaceOnUse" cx="%g" cy="%g" r="%g">'
        '<stop offset="%.3f" stop-color="%s"/><stop offset="1" stop-color="%s"/></radialGradient>'
        % (c, c, GLASS_RADIUS, APERTURE_RADIUS / GLASS_RADIUS, colour(BLADE),
           colour(mix(BLADE, GLASS_EDGE, 0.6))))
    add('<radialGradient id="reflection"><stop offset="0" stop-color="#ebf5ff" stop-opacity="0.7"/>'
        '<stop offset="1" stop-color="#ebf5ff" stop-opacity="0"/></radialGradient>')
    add('<clipPath id="inside"><circle cx="%g" cy="%g" r="%g"/></clipPath>'
        % (c, c, BADGE_RADIUS - RIM_WIDTH))
    add('</defs>')

    add('<circle cx="%g" cy="%g" r="%g" fill="url(#night)"/>' % (c, c, BADGE_RADIUS))
    for sx, sy, sr in STARS:
        add('<circle cx="%g" cy="%g" r="%g" fill="url(#star)"/>' % (sx, sy, sr * 2.5))

    # The orbit: a band around an ellipse tilted by 24 degrees, as wide as the drawn one (wider at
    # the ends of the long axis), with its far half behind the lens and its near half in front.
    # Two bands give the soft edge of the drawn one.
    def orbit_half(far, clip):
        a, b = 205.0, 62.0
        sweep = 1 if far else 0
        paths = []
        for width, opacity in ((5.0, 0.5), (2.5, 1.0)):
            outer, inner = 1.0 + width / b, 1.0 - width / b
            d = ('M %.2f 0 A %.2f %.2f 0 0 %d %.2f 0 L %.2f 0 A %.2f %.2f 0 0 %d %.2f 0 Z'
                 % (-a * outer, a * outer, b * outer, sweep, a * outer,
                    a * inner, a * inner, b * inner, 1 - sweep, -a * inner))
            paths.append('<path d="%s" fill-opacity="%g"/>' % (d, opacity))
        attributes = ' clip-path="url(#inside)"' if clip else ''
        add('<g%s><g transform="translate(%g %g) rotate(24)" fill="%s">%s</g></g>'
            % (attributes, c, c, colour(GOLD), ''.join(paths)))

    orbit_half(True, False)

    add('<circle cx="%g" cy="%g" r="%g" fill="%s"/>' % (c, c, BARREL_RADIUS, colour(LENS_BARREL)))
    add('<circle cx="%g" cy="%g" r="%g" fill="none" stroke="%s" stroke-width="6"/>'
        % (c, c, RING_RADIUS, colour(LENS_RING)))
    add('<circle cx="%g" cy="%g" r="%g" fill="url(#blades)"/>' % (c, c, GLASS_RADIUS))

    # The blade seams: curves that turn by 0.9 radians per glass radius outwards from the aperture.
    rotation = math.radians(10)
    for k in range(6):
        inner, outer = [], []
        steps = 24
        for n in range(steps + 1):
            t = n / steps
            base = rotation + k * math.pi / 3.0
            edge = APERTURE_RADIUS * hexagon_radius(base, rotation)
            r = edge + (GLASS_RADIUS - edge) * t
            angle = base + (r - edge) / GLASS_RADIUS * 0.9
            for points, offset in ((inner, -0.035), (outer, 0.035)):
                points.append((c + r * math.cos(angle + offset), c + r * math.sin(angle + offset)))
        outline = inner + outer[::-1]
        add('<path fill="%s" d="M %s Z"/>'
            % (colour(BLADE_LINE), ' L '.join('%.2f %.2f' % p for p in outline)))

    corners = []
    for k in range(6):
        angle = rotation + k * math.pi / 3.0
        corners.append((c + APERTURE_RADIUS * math.cos(angle), c + APERTURE_RADIUS * math.sin(angle)))
    add('<path fill="%s" d="M %s Z"/>'
        % (colour(APERTURE), ' L '.join('%.2f %.2f' % p for p in corners)))
    add('<ellipse cx="%g" cy="%g" rx="22" ry="13" fill="url(#reflection)"/>' % (c - 42, c - 46))

    add('<circle cx="%g" cy="%g" r="%g" fill="none" stroke="#000000" stroke-opacity="0.35" '
        'stroke-width="3"/>' % (c, c, BADGE_RADIUS - RIM_WIDTH - 1.5))
    add('<circle cx="%g" cy="%g" r="%g" fill="none" stroke="%s" stroke-width="%g"/>'
        % (c, c, BADGE_RADIUS - RIM_WIDTH / 2.0, colour(GOLD), RIM_WIDTH))
    orbit_half(False, True)
    add('</svg>')
    return '\n'.join(out) + '\n'


ICON_SIZES = (48, 64, 128, 256)

if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    target = os.path.join(here, "img", "VAVozavi-logo.png")
    write_png(target, render())
    print("wrote", target)
    for size in ICON_SIZES:
        folder = os.path.join(here, "icons", "hicolor", "%dx%d" % (size, size), "apps")
        os.makedirs(folder, exist_ok=True)
        target = os.path.join(folder, "VAVozavi.png")
        write_png(target, render(size, max(SAMPLES, math.ceil(1000 / size))), size)
        print("wrote", target)
    folder = os.path.join(here, "icons", "hicolor", "scalable", "apps")
    os.makedirs(folder, exist_ok=True)
    target = os.path.join(folder, "VAVozavi.svg")
    with open(target, "w", encoding="ascii") as out:
        out.write(svg())
    print("wrote", target)
