#!/usr/bin/env python3
"""Writes the TMX map fixtures of the engine's tile map tests (run from this folder).

The maps follow the map editor's TMX 1.8 format as it saves them; only the layer data is
encoded here (base64 of little-endian 32-bit gids, raw, zlib or gzip), the rest is written
out as the editor writes it.

images/terrain.png  40x20 tileset image: 8x8 tiles, margin 1, spacing 2, 4 columns, 2 rows;
                    tile k is a flat colour with a white texel at its top-left corner and a
                    black one at its top-right, so flips show; margin and gaps are magenta.
images/crate.png    8x8 (orange) and images/barrel.png 8x16 (teal): an image collection.
tilesets/terrain.tsx  the terrain tileset, in another folder than the maps.
props.tsx           the image collection (columns="0"), beside the maps.
ortho.tmx           6x4 orthogonal map: layers ground (zlib), detail (gzip, flipped gids),
                    raw (base64), marks (CSV); an object group with tile objects and a
                    templated object; a layer inside a group with an offset.
packed.tmx          2x1 map over images/packed.png (16x8: blue left half, yellow right half)
                    with images/packed.json beside it, an atlas whose region "0" is the right
                    half and "1" the left: drawn through the atlas the map shows yellow, blue;
                    an object repeats tile 0 3x2 times with every second column mirrored.
iso.tmx             3x3 isometric map of 16x8 tiles, inline tileset.
staggered.tmx, hexagonal.tmx, infinite.tmx, zstd.tmx, xmltiles.tmx: maps the reader refuses.
"""
import base64
import gzip
import struct
import zlib



def write_png(path, width, height, pixels):
    raw = b"".join(
        b"\x00" + bytes(v for px in pixels[y * width:(y + 1) * width] for v in px)
        for y in range(height))

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xffffffff))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))

COLOURS = [(200, 40, 40), (40, 160, 40), (40, 60, 200), (220, 200, 40),
           (160, 60, 200), (40, 200, 200), (240, 140, 40), (120, 120, 120)]
H, V, D = 0x80000000, 0x40000000, 0x20000000


def terrain():
    w, h = 40, 20
    px = [(255, 0, 255, 255)] * (w * h)
    for k, c in enumerate(COLOURS):
        x0, y0 = 1 + (k % 4) * 10, 1 + (k // 4) * 10
        for y in range(8):
            for x in range(8):
                px[(y0 + y) * w + x0 + x] = c + (255,)
        px[y0 * w + x0] = (255, 255, 255, 255)
        px[y0 * w + x0 + 7] = (0, 0, 0, 255)
    write_png("images/terrain.png", w, h, px)


def flat(path, w, h, c):
    write_png(path, w, h, [c + (255,)] * (w * h))


def data(gids, compression):
    raw = b"".join(struct.pack("<I", g) for g in gids)
    if compression == "zlib":
        raw = zlib.compress(raw, 9)
    elif compression == "gzip":
        raw = gzip.compress(raw, 9, mtime=0)
    attrs = ' encoding="base64"' + (f' compression="{compression}"' if compression else "")
    return f'  <data{attrs}>\n   {base64.b64encode(raw).decode()}\n  </data>'


def csv(gids, width):
    rows = [",".join(str(g) for g in gids[r:r + width]) for r in range(0, len(gids), width)]
    return '  <data encoding="csv">\n' + ",\n".join(rows) + "\n</data>"


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


HEADER = '<?xml version="1.0" encoding="UTF-8"?>\n'


def main():
    terrain()
    flat("images/crate.png", 8, 8, (240, 130, 20))
    flat("images/barrel.png", 8, 16, (20, 130, 130))
    write("tilesets/terrain.tsx", HEADER + """\
<tileset version="1.8" tiledversion="1.8.2" name="terrain" tilewidth="8" tileheight="8" spacing="2" margin="1" tilecount="8" columns="4">
 <image source="../images/terrain.png" width="40" height="20"/>
 <tile id="3">
  <properties>
   <property name="solid" type="bool" value="true"/>
  </properties>
 </tile>
</tileset>
""")
    write("props.tsx", HEADER + """\
<tileset version="1.8" tiledversion="1.8.2" name="props" tilewidth="8" tileheight="16" tilecount="2" columns="0">
 <grid orientation="orthogonal" width="1" height="1"/>
 <tile id="0">
  <image width="8" height="8" source="images/crate.png"/>
 </tile>
 <tile id="1">
  <image width="8" height="16" source="images/barrel.png"/>
 </tile>
</tileset>
""")
    ground = [1 + (c + r) % 8 for r in range(4) for c in range(6)]
    detail = [0] * 24
    detail[0] = 1 | H
    detail[1] = 1 | V
    detail[2] = 1 | D
    detail[3] = 1 | H | D  # turned 90 degrees clockwise
    detail[4] = 1 | H | V  # turned 180 degrees
    detail[5] = 1
    raw = [0] * 24
    raw[6 + 2] = 5
    marks = [0] * 24
    marks[23] = 8
    inner = [0] * 24
    inner[18] = 4
    write("ortho.tmx", HEADER + f"""\
<map version="1.8" tiledversion="1.8.2" orientation="orthogonal" renderorder="right-down" width="6" height="4" tilewidth="8" tileheight="8" infinite="0" nextlayerid="8" nextobjectid="5">
 <properties>
  <property name="title" value="fixture"/>
 </properties>
 <tileset firstgid="1" source="tilesets/terrain.tsx"/>
 <tileset firstgid="9" source="props.tsx"/>
 <layer id="1" name="ground" width="6" height="4">
{data(ground, "zlib")}
 </layer>
 <layer id="2" name="detail" width="6" height="4">
{data(detail, "gzip")}
 </layer>
 <layer id="3" name="raw" width="6" height="4" opacity="0.5">
{data(raw, None)}
 </layer>
 <layer id="4" name="marks" width="6" height="4">
{csv(marks, 6)}
 </layer>
 <group id="6" name="decor" offsetx="2" offsety="-2">
  <layer id="7" name="inner" width="6" height="4">
{data(inner, "zlib")}
  </layer>
 </group>
 <objectgroup id="5" name="things" offsetx="1" offsety="2">
  <object id="1" gid="9" x="4" y="30" width="8" height="8"/>
  <object id="2" gid="{10 | H}" x="20.7" y="31" width="8" height="16" loopcountx="3" loopcounty="2" loopflipx="1" anchorx="0.5" anchory="" visible="1"/>
  <object id="3" template="crate.tx" x="30" y="20"/>
  <object id="4" name="hidden" gid="2" x="0" y="0" width="8" height="8" visible="0"/>
 </objectgroup>
</map>
""")
    write("iso.tmx", HEADER + f"""\
<map version="1.8" tiledversion="1.8.2" orientation="isometric" renderorder="right-down" width="3" height="3" tilewidth="16" tileheight="8" infinite="0" nextlayerid="2" nextobjectid="1">
 <tileset firstgid="1" name="terrain" tilewidth="8" tileheight="8" spacing="2" margin="1" tilecount="8" columns="4">
  <image source="images/terrain.png" width="40" height="20"/>
 </tileset>
 <layer id="1" name="floor" width="3" height="3">
{data([1, 2, 3, 4, 5, 6, 7, 8, 1], "zlib")}
 </layer>
</map>
""")
    write_png("images/packed.png", 16, 8,
              [((40, 60, 200, 255) if x < 8 else (220, 200, 40, 255)) if (x % 8, y) != (0, 0)
               else (255, 255, 255, 255) for y in range(8) for x in range(16)])
    write("images/packed.json", """{"frames": {
  "0": {"frame": {"x": 8, "y": 0, "w": 8, "h": 8}, "rotated": false, "trimmed": false,
        "spriteSourceSize": {"x": 0, "y": 0, "w": 8, "h": 8}, "sourceSize": {"w": 8, "h": 8}},
  "1": {"frame": {"x": 0, "y": 0, "w": 8, "h": 8}, "rotated": false, "trimmed": false,
        "spriteSourceSize": {"x": 0, "y": 0, "w": 8, "h": 8}, "sourceSize": {"w": 8, "h": 8}}},
 "meta": {"image": "packed.png", "size": {"w": 16, "h": 8}, "scale": "1"}}
""")
    write("packed.tmx", HEADER + f"""\
<map version="1.8" tiledversion="1.8.2" orientation="orthogonal" renderorder="right-down" width="2" height="1" tilewidth="8" tileheight="8" infinite="0" nextlayerid="3" nextobjectid="2">
 <tileset firstgid="1" name="packed" tilewidth="8" tileheight="8" tilecount="2" columns="2">
  <image source="images/packed.png" width="16" height="8"/>
 </tileset>
 <layer id="1" name="floor" width="2" height="1">
{csv([1, 2], 2)}
 </layer>
 <objectgroup id="2" name="fence">
  <object id="1" gid="1" x="0" y="40" width="48" height="16" loopcountx="3" loopcounty="2" loopflipx="1"/>
 </objectgroup>
</map>
""")
    refused = {
        "staggered.tmx": ('orientation="staggered" staggeraxis="y" staggerindex="odd"', None),
        "hexagonal.tmx": ('orientation="hexagonal" hexsidelength="4" staggeraxis="y" '
                          'staggerindex="odd"', None),
        "infinite.tmx": ('orientation="orthogonal" infinite="1"',
                         '  <data encoding="csv">\n   <chunk x="0" y="0" width="2" height="2">'
                         '1,1,1,1</chunk>\n  </data>'),
        "zstd.tmx": ('orientation="orthogonal"',
                     '  <data encoding="base64" compression="zstd">KLUv/SAQgQAAAQAAAAEAAAA=</data>'),
        "xmltiles.tmx": ('orientation="orthogonal"',
                         '  <data>\n   <tile gid="1"/><tile gid="1"/><tile/><tile gid="2"/>\n'
                         '  </data>'),
    }
    for name, (attrs, layer) in refused.items():
        layer = layer or csv([1, 1, 1, 1], 2)
        write(name, HEADER + f"""\
<map version="1.8" tiledversion="1.8.2" {attrs} renderorder="right-down" width="2" height="2" tilewidth="8" tileheight="8" nextlayerid="2" nextobjectid="1">
 <tileset firstgid="1" source="tilesets/terrain.tsx"/>
 <layer id="1" name="l" width="2" height="2">
{layer}
 </layer>
</map>
""")


main()
