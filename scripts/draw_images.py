#!/usr/bin/env python3
"""Draws the window's two images: resources/imgs/sfondo_prog.png (750 x 830,
RGBA background) and resources/imgs/logo.png (46 x 50, RGB logo), and the
application icon after the logo: resources/icons/hicolor/<n>x<n>/apps/
brevio-rename.png (RGBA, 16 to 256 px) and .../scalable/apps/brevio-rename.svg.

Plain Python, no packages: shapes are signed distance functions, blended with
a little supersampling, written out with zlib."""

import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "resources", "imgs")
ICONS = os.path.join(HERE, "..", "resources", "icons", "hicolor")
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)

ACCENT = (97, 150, 209)   # the blue of the buttons' text
DARK = (51, 51, 51)       # the grey of the buttons


def write_png(path, width, height, rows, alpha):
    """rows: list of lists of (r, g, b[, a]) tuples."""
    channels = 4 if alpha else 3
    raw = bytearray()
    for row in rows:
        raw.append(0)  # no filter
        for px in row:
            raw.extend(bytes(int(max(0, min(255, round(c)))) for c in px[:channels]))

    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6 if alpha else 2, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", header))
        f.write(chunk(b"IDAT", zlib.compress(bytes(raw), 9)))
        f.write(chunk(b"IEND", b""))


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def coverage(d, aa):
    """Coverage of a shape at signed distance d (negative inside)."""
    return max(0.0, min(1.0, 0.5 - d / aa))


# --- shapes (distances in pixels) -------------------------------------------

def sd_circle(x, y, cx, cy, r):
    return math.hypot(x - cx, y - cy) - r


def sd_ellipse(x, y, cx, cy, rx, ry, angle):
    c, s = math.cos(angle), math.sin(angle)
    dx, dy = x - cx, y - cy
    u, v = dx * c + dy * s, -dx * s + dy * c
    k = math.hypot(u / rx, v / ry)
    return (k - 1.0) * min(rx, ry)


def sd_box(x, y, x0, y0, x1, y1, r=0.0):
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - r, (y1 - y0) / 2 - r
    qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - r


def sd_segment(x, y, ax, ay, bx, by, r):
    px, py = x - ax, y - ay
    vx, vy = bx - ax, by - ay
    h = max(0.0, min(1.0, (px * vx + py * vy) / (vx * vx + vy * vy)))
    return math.hypot(px - vx * h, py - vy * h) - r


# --- background ---------------------------------------------------------------

def background_pixel(x, y, w, h):
    t = y / (h - 1)
    top, bottom = (250, 251, 253), (226, 234, 244)
    col = mix(top, bottom, t ** 1.2)

    # Soft sound waves along the bottom edge, below the buttons.
    for k, (amp, period, phase, base, strength) in enumerate((
            (9.0, 310.0, 0.0, 800.0, 0.10),
            (12.0, 420.0, 1.3, 808.0, 0.08),
            (7.0, 260.0, 2.4, 816.0, 0.12))):
        wave = base + amp * math.sin(2 * math.pi * x / period + phase)
        d = abs(y - wave)
        glow = math.exp(-(d / 2.2) ** 2) * strength * 2.2 + math.exp(-(d / 14.0) ** 2) * strength * 0.5
        col = mix(col, ACCENT, min(1.0, glow))

    # Concentric rings in the upper right corner, like the grooves of a record.
    rd = math.hypot(x - 760, y - 10)
    if rd < 330:
        ring = abs(math.sin(rd / 9.0)) ** 40 * (1 - rd / 330) * 0.22
        col = mix(col, ACCENT, ring)

    # An accent rule under the title and a dark band at the very top.
    if 76 <= y < 79 and 30 <= x < 721:
        col = mix(col, ACCENT, 0.85)
    if y < 4:
        col = mix(col, DARK, 0.9)
    # A thin frame, since the window has none of its own.
    if x == 0 or y == h - 1 or x == w - 1:
        col = mix(col, DARK, 0.6)
    return col + (255,)


def draw_background():
    w, h = 750, 830
    rows = [[background_pixel(x + 0.5, y + 0.5, w, h) for x in range(w)] for y in range(h)]
    # Whole pixel coordinates for the rules and frame.
    for y in range(h):
        for x in (0, w - 1):
            rows[y][x] = mix(rows[y][x][:3], DARK, 0.6) + (255,)
    write_png(os.path.join(OUT, "sfondo_prog.png"), w, h, rows, alpha=True)


# --- logo ---------------------------------------------------------------------

def logo_pixel(x, y, w, h):
    outside = (250, 251, 253)
    tile = sd_box(x, y, 1, 2, w - 1, h - 2, r=9)
    shade = y / h
    fill = mix((124, 174, 228), (48, 98, 160), shade)
    col = mix(outside, fill, coverage(tile, 1.0))

    # A pair of eighth notes joined by a beam.
    note = min(
        sd_ellipse(x, y, 15.0, 35.0, 5.6, 4.2, -0.45),
        sd_ellipse(x, y, 32.0, 31.5, 5.6, 4.2, -0.45),
        sd_segment(x, y, 19.6, 34.0, 19.6, 14.5, 1.3),
        sd_segment(x, y, 36.6, 30.5, 36.6, 11.0, 1.3),
        sd_segment(x, y, 19.6, 14.0, 36.6, 10.5, 2.6),
    )
    col = mix(col, (255, 255, 255), coverage(note, 1.0) * coverage(tile, 1.0))
    return col


def supersample(fn, w, h, n):
    rows = []
    for y in range(h):
        row = []
        for x in range(w):
            acc = [0.0, 0.0, 0.0]
            for j in range(n):
                for i in range(n):
                    px = fn(x + (i + 0.5) / n, y + (j + 0.5) / n, w, h)
                    for c in range(3):
                        acc[c] += px[c]
            row.append(tuple(a / (n * n) for a in acc))
        rows.append(row)
    return rows


def draw_logo():
    w, h = 46, 50
    write_png(os.path.join(OUT, "logo.png"), w, h, supersample(logo_pixel, w, h, 4), alpha=False)


# --- application icon ------------------------------------------------------------
# The logo's tile and notes on a transparent square, designed on a 48-unit
# grid and drawn at every size from the same shapes.

ICON_TOP, ICON_BOTTOM = (124, 174, 228), (48, 98, 160)
ICON_NOTES = (
    ("ellipse", 16.0, 35.0, 5.6, 4.2, -0.45),
    ("ellipse", 33.0, 31.5, 5.6, 4.2, -0.45),
    ("segment", 20.6, 34.0, 20.6, 14.5, 1.3),
    ("segment", 37.6, 30.5, 37.6, 11.0, 1.3),
    ("segment", 20.6, 14.0, 37.6, 10.5, 2.6),
)


def icon_pixel(u, v, unit):
    """Straight RGBA at (u, v) in 48-unit space; unit: units per pixel."""
    tile = sd_box(u, v, 2, 2, 46, 46, r=10) / unit
    alpha = coverage(tile, 1.0)
    col = mix(ICON_TOP, ICON_BOTTOM, v / 48)
    dists = []
    for shape in ICON_NOTES:
        if shape[0] == "ellipse":
            dists.append(sd_ellipse(u, v, *shape[1:]))
        else:
            dists.append(sd_segment(u, v, *shape[1:]))
    note = min(dists) / unit
    col = mix(col, (255, 255, 255), coverage(note, 1.0))
    return col + (255 * alpha,)


def draw_icon(size):
    n = 4
    unit = 48.0 / size
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for j in range(n):
                for i in range(n):
                    r, g, b, a = icon_pixel((x + (i + 0.5) / n) * unit, (y + (j + 0.5) / n) * unit, unit)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            a = acc[3] / (n * n)
            row.append((acc[0] / acc[3], acc[1] / acc[3], acc[2] / acc[3], a) if acc[3] else (0, 0, 0, 0))
        rows.append(row)
    folder = os.path.join(ICONS, "%dx%d" % (size, size), "apps")
    os.makedirs(folder, exist_ok=True)
    write_png(os.path.join(folder, "brevio-rename.png"), size, size, rows, alpha=True)


def draw_icon_svg():
    def hexcol(c):
        return "#%02x%02x%02x" % c
    shapes = []
    for shape in ICON_NOTES:
        if shape[0] == "ellipse":
            _, cx, cy, rx, ry, angle = shape
            shapes.append('<ellipse cx="%g" cy="%g" rx="%g" ry="%g" transform="rotate(%g %g %g)"/>'
                          % (cx, cy, rx, ry, math.degrees(angle), cx, cy))
        else:
            _, ax, ay, bx, by, r = shape
            shapes.append('<line x1="%g" y1="%g" x2="%g" y2="%g" stroke-width="%g"/>' % (ax, ay, bx, by, 2 * r))
    svg = """<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="48" height="48" viewBox="0 0 48 48">
  <defs>
    <linearGradient id="tile" x1="0" y1="0" x2="0" y2="48" gradientUnits="userSpaceOnUse">
      <stop offset="0" stop-color="%s"/>
      <stop offset="1" stop-color="%s"/>
    </linearGradient>
  </defs>
  <rect x="2" y="2" width="44" height="44" rx="10" fill="url(#tile)"/>
  <g fill="#ffffff" stroke="#ffffff" stroke-linecap="round">
    %s
  </g>
</svg>
""" % (hexcol(ICON_TOP), hexcol(ICON_BOTTOM), "\n    ".join(shapes))
    folder = os.path.join(ICONS, "scalable", "apps")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "brevio-rename.svg"), "w") as f:
        f.write(svg)


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    draw_logo()
    draw_background()
    for size in ICON_SIZES:
        draw_icon(size)
    draw_icon_svg()
