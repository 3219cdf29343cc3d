#!/usr/bin/python3
"""Writes a bitmap font in the AngelCode BMFont text format from a TrueType font with
FreeType (Debian's python3-freetype): printable ASCII, white glyphs whose alpha is the
coverage, packed into two 128 x 128 pages named <name>_0.png and <name>_1.png, with the
font's kerning pairs.

    make_bitmap_font.py FONT.ttf SIZE OUT_DIR NAME
"""
import struct
import sys
import zlib

import freetype

PAGE_W, PAGE_H, SPACING = 128, 128, 1


def write_png(path, width, height, rgba):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    rows = b"".join(b"\x00" + bytes(rgba[y * width * 4:(y + 1) * width * 4]) for y in range(height))
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(rows, 9)))
        out.write(chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    font, size, out_dir, name = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    face = freetype.Face(font)
    face.set_pixel_sizes(0, size)
    line_height = face.size.height // 64
    base = face.size.ascender // 64
    pages = [bytearray(PAGE_W * PAGE_H * 4)]
    page, x, y, shelf = 0, 0, 0, 0
    chars = []
    codes = list(range(32, 127))
    for code in codes:
        face.load_char(chr(code), freetype.FT_LOAD_RENDER | freetype.FT_LOAD_TARGET_LIGHT)
        glyph = face.glyph
        bitmap = glyph.bitmap
        w, h = bitmap.width, bitmap.rows
        if x + w + SPACING > PAGE_W:
            x, y, shelf = 0, y + shelf, 0
        if y + h + SPACING > PAGE_H:
            pages.append(bytearray(PAGE_W * PAGE_H * 4))
            page, x, y, shelf = page + 1, 0, 0, 0
        target = pages[page]
        for row in range(h):
            for col in range(w):
                a = bitmap.buffer[row * bitmap.pitch + col]
                i = ((y + row) * PAGE_W + x + col) * 4
                target[i:i + 4] = bytes((255, 255, 255, a))
        chars.append((code, x, y, w, h, glyph.bitmap_left, base - glyph.bitmap_top,
                      glyph.advance.x // 64, page))
        x += w + SPACING
        shelf = max(shelf, h + SPACING)
    if len(pages) != 2:
        sys.exit("expected two pages, got %d: change the page size" % len(pages))
    kernings = []
    for left in codes:
        for right in codes:
            amount = face.get_kerning(chr(left), chr(right)).x // 64
            if amount != 0:
                kernings.append((left, right, amount))
    lines = [
        'info face="%s" size=%d bold=0 italic=0 charset="" unicode=1 stretchH=100 smooth=1 '
        'aa=1 padding=0,0,0,0 spacing=%d,%d' % (face.family_name.decode(), size, SPACING, SPACING),
        "common lineHeight=%d base=%d scaleW=%d scaleH=%d pages=%d packed=0"
        % (line_height, base, PAGE_W, PAGE_H, len(pages)),
    ]
    for i in range(len(pages)):
        lines.append('page id=%d file="%s_%d.png"' % (i, name, i))
        write_png("%s/%s_%d.png" % (out_dir, name, i), PAGE_W, PAGE_H, pages[i])
    lines.append("chars count=%d" % len(chars))
    for c in chars:
        lines.append("char id=%d x=%d y=%d width=%d height=%d xoffset=%d yoffset=%d "
                     "xadvance=%d page=%d chnl=15" % c)
    lines.append("kernings count=%d" % len(kernings))
    for k in kernings:
        lines.append("kerning first=%d second=%d amount=%d" % k)
    with open("%s/%s.fnt" % (out_dir, name), "w") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
