#!/usr/bin/env python3
"""Writes the small PNG fixtures of the engine's drawing tests (run from this folder).

quad4.png    4x4, quadrants red / green (top), blue / white at half alpha (bottom).
checker.png  4x4 black and white checkerboard, opaque.
atlas.png    16x8: a 4x6 image upright at (0, 0) and the same image stored turned 90 degrees
             clockwise at (8, 0) (6 texels across, 4 down); the rest transparent.
halves.jpg   16x8 JPEG (quality 95): left half (220, 30, 20), right half (20, 30, 220); made
             once with libjpeg, not by this script.
"""
import struct
import zlib


def write_png(path, width, height, pixels):
    raw = b"".join(
        b"\x00" + bytes(v for px in pixels[y * width:(y + 1) * width] for v in px)
        for y in range(height))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def quad4():
    colours = {(0, 0): (255, 0, 0, 255), (1, 0): (0, 255, 0, 255),
               (0, 1): (0, 0, 255, 255), (1, 1): (255, 255, 255, 128)}
    return [colours[(x // 2, y // 2)] for y in range(4) for x in range(4)]


def checker():
    return [(255, 255, 255, 255) if (x + y) % 2 else (0, 0, 0, 255)
            for y in range(4) for x in range(4)]


def upright(sx, sy):
    return (30 + 70 * sx, 20 + 45 * sy, 200 - 60 * sx, 255)


def atlas():
    width, height, w, h = 16, 8, 4, 6
    pixels = [(0, 0, 0, 0)] * (width * height)
    for sy in range(h):
        for sx in range(w):
            pixels[sy * width + sx] = upright(sx, sy)
            # Turned clockwise: source (sx, sy) lands at (h - 1 - sy, sx) of the region.
            pixels[sx * width + 8 + (h - 1 - sy)] = upright(sx, sy)
    return pixels


write_png("quad4.png", 4, 4, quad4())
write_png("checker.png", 4, 4, checker())
write_png("atlas.png", 16, 8, atlas())
