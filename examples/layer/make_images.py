#!/usr/bin/env python3
"""Draws the images of the example layer (layer.json) as PNG files beside this script.

Run it again after changing a drawing; the PNGs are committed, so nothing runs it at build
time. Only the Python standard library is used (zlib for the PNG stream).
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def write_png(name, width, height, pixel):
    """pixel(x, y) -> (r, g, b, a), straight alpha, rows top-down."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)  # filter: none
        for x in range(width):
            rows.extend(bytes(max(0, min(255, int(round(c)))) for c in pixel(x, y)))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    png += chunk(b"IEND", b"")
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(png)


def atlas(x, y):
    """128 x 128, four 64 x 64 regions: a red disc, a green framed square, a blue triangle
    pointing up, a yellow diamond; transparent around the shapes."""
    cx, cy = x % 64 - 31.5, y % 64 - 31.5
    region = (x // 64) + 2 * (y // 64)
    if region == 0:
        return (230, 40, 40, 255) if cx * cx + cy * cy <= 28 * 28 else (0, 0, 0, 0)
    if region == 1:
        if abs(cx) <= 28 and abs(cy) <= 28:
            edge = abs(cx) > 22 or abs(cy) > 22
            return (20, 120, 20, 255) if edge else (60, 200, 60, 255)
        return (0, 0, 0, 0)
    if region == 2:
        # apex at the top row of the region, base at the bottom
        inside = cy >= -28 and cy <= 28 and abs(cx) <= (cy + 28) / 2
        return (40, 80, 230, 255) if inside else (0, 0, 0, 0)
    return (240, 210, 30, 255) if abs(cx) + abs(cy) <= 28 else (0, 0, 0, 0)


def tile(x, y):
    """32 x 32 (power of two, so it can repeat): a two-tone checker with a dark stripe."""
    light = ((x // 8) + (y // 8)) % 2 == 0
    if y % 32 < 2:
        return (40, 40, 70, 255)
    return (90, 110, 160, 255) if light else (60, 75, 120, 255)


def glow(x, y):
    """64 x 64 soft orange glow, fading to transparent at the rim."""
    d = math.hypot(x - 31.5, y - 31.5) / 32.0
    a = max(0.0, 1.0 - d) ** 1.5
    return (255, 160, 60, 255 * a)


def stone(x, y):
    """64 x 64 grey stone with faint speckles."""
    v = 150 + 20 * math.sin(x * 0.9) * math.cos(y * 0.7)
    return (v, v * 0.95, v * 0.9, 255)


def stone_normal(x, y):
    """Normal map of stone.png: a raised dome filling the image (tangent-space normals)."""
    nx, ny = (x - 31.5) / 32.0, (y - 31.5) / 32.0
    r2 = nx * nx + ny * ny
    if r2 > 0.81:
        nx = ny = 0.0
    nz = math.sqrt(max(0.0, 1.0 - nx * nx - ny * ny))
    return ((nx * 0.5 + 0.5) * 255, (ny * 0.5 + 0.5) * 255, (nz * 0.5 + 0.5) * 255, 255)


if __name__ == "__main__":
    write_png("atlas.png", 128, 128, atlas)
    write_png("tile.png", 32, 32, tile)
    write_png("glow.png", 64, 64, glow)
    write_png("stone.png", 64, 64, stone)
    write_png("stone_n.png", 64, 64, stone_normal)
