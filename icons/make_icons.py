#!/usr/bin/env python3
"""Draws the application icons: a shooting star on a dark disc.

Writes, next to this script, 32x32.png, 128x128.png, 128x128@2x.png,
icon.ico and icon.icns, and the page icon ui/public/velmora.svg, all from
the one geometry below (a 64 x 64 canvas). Standard library only, and
deterministic: running it again gives the same bytes.

    python3 icons/make_icons.py
"""

import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SVG_PATH = os.path.join(HERE, "..", "ui", "public", "velmora.svg")

CANVAS = 64.0

# The disc: opaque up to DISC_SOLID, then a soft fade to nothing at DISC_EDGE.
DISC_CENTRE = (32.0, 32.0)
DISC_SOLID = 28.8
DISC_EDGE = 31.8
DISC_RGB = (40, 26, 27)

# The star, right of the centre, one point up.
STAR_CENTRE = (43.0, 24.0)
STAR_OUTER = 10.0
STAR_INNER = 4.1
STAR_RGB = (255, 75, 108)

# The trail: a quadratic curve leaving the star to the left and bending down,
# wide and strong at the star, thin and faint at its end.
TRAIL_POINTS = ((41.0, 26.0), (27.0, 27.0), (12.0, 43.0))
TRAIL_WIDTH = (7.0, 1.4)
TRAIL_ALPHA = (0.95, 0.25)
TRAIL_RGB = (201, 54, 86)
TRAIL_STEPS = 48


def star_polygon():
    points = []
    for i in range(10):
        radius = STAR_OUTER if i % 2 == 0 else STAR_INNER
        angle = -math.pi / 2 + i * math.pi / 5
        points.append((STAR_CENTRE[0] + radius * math.cos(angle),
                       STAR_CENTRE[1] + radius * math.sin(angle)))
    return points


def trail_polyline():
    (x0, y0), (x1, y1), (x2, y2) = TRAIL_POINTS
    points = []
    for i in range(TRAIL_STEPS + 1):
        t = i / TRAIL_STEPS
        u = 1 - t
        points.append((u * u * x0 + 2 * u * t * x1 + t * t * x2,
                       u * u * y0 + 2 * u * t * y1 + t * t * y2, t))
    return points


def lerp(a, b, t):
    return a + (b - a) * t


def clamp01(v):
    return 0.0 if v < 0 else 1.0 if v > 1 else v


def smoothstep(e0, e1, x):
    t = clamp01((x - e0) / (e1 - e0))
    return t * t * (3 - 2 * t)


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    s = clamp01(((px - ax) * dx + (py - ay) * dy) / length2) if length2 else 0.0
    cx, cy = ax + s * dx, ay + s * dy
    return math.hypot(px - cx, py - cy), s


def polygon_signed_distance(px, py, polygon):
    inside = False
    best = float("inf")
    n = len(polygon)
    for i in range(n):
        ax, ay = polygon[i]
        bx, by = polygon[(i + 1) % n]
        best = min(best, segment_distance(px, py, ax, ay, bx, by)[0])
        if (ay > py) != (by > py) and px < ax + (py - ay) * (bx - ax) / (by - ay):
            inside = not inside
    return -best if inside else best


def trail_coverage(px, py, polyline, pixel):
    """Coverage times opacity of the tapered trail at one point."""
    best_sd, best_t = float("inf"), 0.0
    for (ax, ay, ta), (bx, by, tb) in zip(polyline, polyline[1:]):
        d, s = segment_distance(px, py, ax, ay, bx, by)
        t = lerp(ta, tb, s)
        sd = d - lerp(*TRAIL_WIDTH, t) / 2
        if sd < best_sd:
            best_sd, best_t = sd, t
    return clamp01(0.5 - best_sd / pixel) * lerp(*TRAIL_ALPHA, best_t)


def over(dst, rgb, alpha):
    """Premultiplied source-over of one flat colour."""
    r, g, b, a = dst
    k = 1 - alpha
    return (rgb[0] / 255 * alpha + r * k, rgb[1] / 255 * alpha + g * k,
            rgb[2] / 255 * alpha + b * k, alpha + a * k)


def render(size):
    """RGBA rows (non-premultiplied, 8 bits) of the icon at size x size."""
    pixel = CANVAS / size
    star = star_polygon()
    trail = trail_polyline()
    margin = TRAIL_WIDTH[0] + pixel
    trail_box = (min(p[0] for p in trail) - margin, min(p[1] for p in trail) - margin,
                 max(p[0] for p in trail) + margin, max(p[1] for p in trail) + margin)
    star_box = (STAR_CENTRE[0] - STAR_OUTER - pixel, STAR_CENTRE[1] - STAR_OUTER - pixel,
                STAR_CENTRE[0] + STAR_OUTER + pixel, STAR_CENTRE[1] + STAR_OUTER + pixel)
    rows = []
    for j in range(size):
        row = bytearray()
        py = (j + 0.5) * pixel
        for i in range(size):
            px = (i + 0.5) * pixel
            colour = (0.0, 0.0, 0.0, 0.0)
            d = math.hypot(px - DISC_CENTRE[0], py - DISC_CENTRE[1])
            disc = 1 - smoothstep(DISC_SOLID, DISC_EDGE, d)
            if disc > 0:
                colour = over(colour, DISC_RGB, disc)
            if trail_box[0] <= px <= trail_box[2] and trail_box[1] <= py <= trail_box[3]:
                a = trail_coverage(px, py, trail, pixel)
                if a > 0:
                    colour = over(colour, TRAIL_RGB, a)
            if star_box[0] <= px <= star_box[2] and star_box[1] <= py <= star_box[3]:
                a = clamp01(0.5 - polygon_signed_distance(px, py, star) / pixel)
                if a > 0:
                    colour = over(colour, STAR_RGB, a)
            r, g, b, a = colour
            if a <= 0:
                row += b"\0\0\0\0"
                continue
            row += bytes(min(255, round(c / a * 255)) for c in (r, g, b))
            row.append(min(255, round(a * 255)))
        rows.append(bytes(row))
    return rows


def png(rows, size):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    raw = b"".join(b"\0" + row for row in rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def dib(rows, size):
    """An icon-entry bitmap: 32-bit BGRA bottom-up, then the 1-bit AND mask."""
    mask_stride = (size + 31) // 32 * 4
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0,
                         size * size * 4 + size * mask_stride, 0, 0, 0, 0)
    pixels = bytearray()
    for row in reversed(rows):
        for i in range(0, len(row), 4):
            r, g, b, a = row[i:i + 4]
            pixels += bytes((b, g, r, a))
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x in range(size):
            if row[x * 4 + 3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + bytes(pixels) + bytes(mask)


def ico(images):
    """Windows icon; `images` maps size to the entry's bytes (a DIB or a PNG)."""
    sizes = sorted(images)
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    data = b""
    for size in sizes:
        blob = images[size]
        side = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(blob), offset + len(data))
        data += blob
    return out + data


def icns(entries):
    """Apple icon family with PNG entries; `entries` is a list of (type, PNG)."""
    body = b"".join(kind + struct.pack(">I", len(blob) + 8) + blob for kind, blob in entries)
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def svg():
    def num(v):
        text = f"{v:.2f}".rstrip("0").rstrip(".")
        return "0" if text == "-0" else text

    trail = trail_polyline()
    left, right = [], []
    for k, (x, y, t) in enumerate(trail):
        ax, ay, _ = trail[max(k - 1, 0)]
        bx, by, _ = trail[min(k + 1, len(trail) - 1)]
        dx, dy = bx - ax, by - ay
        length = math.hypot(dx, dy)
        nx, ny = -dy / length, dx / length
        half = lerp(*TRAIL_WIDTH, t) / 2
        left.append((x + nx * half, y + ny * half))
        right.append((x - nx * half, y - ny * half))
    start_half = TRAIL_WIDTH[0] / 2
    end_half = TRAIL_WIDTH[1] / 2
    path = "M" + " L".join(f"{num(x)} {num(y)}" for x, y in left)
    path += f" A{num(end_half)} {num(end_half)} 0 0 0 {num(right[-1][0])} {num(right[-1][1])}"
    path += " L" + " L".join(f"{num(x)} {num(y)}" for x, y in reversed(right))
    path += f" A{num(start_half)} {num(start_half)} 0 0 0 {num(left[0][0])} {num(left[0][1])}Z"
    star = " ".join(f"{num(x)} {num(y)}" for x, y in star_polygon())
    (x0, y0), _, (x2, y2) = TRAIL_POINTS

    def hex_rgb(rgb):
        return "#%02x%02x%02x" % rgb

    return (
        '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64 64">'
        '<defs>'
        f'<radialGradient id="disc" cx="{num(DISC_CENTRE[0])}" cy="{num(DISC_CENTRE[1])}" '
        f'r="{num(DISC_EDGE)}" gradientUnits="userSpaceOnUse">'
        f'<stop offset="{num(DISC_SOLID / DISC_EDGE)}" stop-color="{hex_rgb(DISC_RGB)}"/>'
        f'<stop offset="1" stop-color="{hex_rgb(DISC_RGB)}" stop-opacity="0"/>'
        '</radialGradient>'
        f'<linearGradient id="trail" x1="{num(x2)}" y1="{num(y2)}" x2="{num(x0)}" y2="{num(y0)}" '
        'gradientUnits="userSpaceOnUse">'
        f'<stop offset="0" stop-color="{hex_rgb(TRAIL_RGB)}" stop-opacity="{num(TRAIL_ALPHA[1])}"/>'
        f'<stop offset="1" stop-color="{hex_rgb(TRAIL_RGB)}" stop-opacity="{num(TRAIL_ALPHA[0])}"/>'
        '</linearGradient>'
        '</defs>'
        f'<circle cx="{num(DISC_CENTRE[0])}" cy="{num(DISC_CENTRE[1])}" r="{num(DISC_EDGE)}" '
        'fill="url(#disc)"/>'
        f'<path d="{path}" fill="url(#trail)"/>'
        f'<polygon points="{star}" fill="{hex_rgb(STAR_RGB)}"/>'
        '</svg>\n')


def main():
    rendered = {size: render(size) for size in (16, 32, 48, 64, 128, 256)}
    pngs = {size: png(rows, size) for size, rows in rendered.items()}
    outputs = {
        "32x32.png": pngs[32],
        "128x128.png": pngs[128],
        "128x128@2x.png": pngs[256],
        # Small sizes as bitmaps, which every reader understands; 256 as PNG.
        "icon.ico": ico({16: dib(rendered[16], 16), 32: dib(rendered[32], 32),
                         48: dib(rendered[48], 48), 256: pngs[256]}),
        "icon.icns": icns([(b"icp4", pngs[16]), (b"icp5", pngs[32]), (b"icp6", pngs[64]),
                           (b"ic07", pngs[128]), (b"ic08", pngs[256]), (b"ic11", pngs[32]),
                           (b"ic12", pngs[64]), (b"ic13", pngs[256])]),
    }
    for name, data in outputs.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)
    with open(SVG_PATH, "w", encoding="utf-8") as f:
        f.write(svg())


if __name__ == "__main__":
    main()
