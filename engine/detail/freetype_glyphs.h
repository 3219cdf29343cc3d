#pragma once
// FreeType access shared by the engine's labels: faces by file, glyph advances and kerning,
// coverage bitmaps of glyphs and of their strokes, and the blur used for shadows.
//
// Choices: glyphs load with light hinting (vertical only, so advances stay close to the
// design widths at every size); strokes are FreeType outline borders with round joins and
// caps; the blur is three box-blur passes of the radius, close to a Gaussian.

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <string>
#include <vector>

namespace stage::detail {

// The face of a font file, loaded once and kept; null (logged) when FreeType cannot open it.
FT_Face faceForFile(const std::string& path);
size_t loadedFaceCount();

// Sets the face's pixel size (clamped to 1..4096). A face is shared: set it before each use.
void setPixelSize(FT_Face face, int pixels);

// One glyph's coverage, 0..255 per pixel, rows top-down. left: pixels from the pen to the
// first column; top: rows from the first row down to the baseline.
struct Coverage {
    int width = 0;
    int height = 0;
    int left = 0;
    int top = 0;
    std::vector<uint8_t> pixels;
};

// Renders the glyph of code at the face's current size; with strokeRadius > 0 (pixels) the
// outline border of that radius instead. false (out empty) for glyphs without pixels.
bool renderGlyph(FT_Face face, char32_t code, float strokeRadius, Coverage& out);
// The same, kept per face, size, stroke and code: the coverage stays valid until the next
// trimGlyphCache() on that face. Glyphs without pixels give an empty coverage.
const Coverage& cachedGlyph(FT_Face face, char32_t code, float strokeRadius);
// Drops the face's kept glyphs when they exceed a few thousand (call between uses).
void trimGlyphCache(FT_Face face);
// Advance of code in pixels at the face's current size (cached per face, size and code).
float glyphAdvance(FT_Face face, char32_t code);
// Kerning between two code points in pixels (0 without a kerning table).
float glyphKerning(FT_Face face, char32_t left, char32_t right);
// Line height and ascender in pixels at the current size.
float lineHeightOf(FT_Face face);
float ascenderOf(FT_Face face);

// Blurs a plane of width × height bytes in place (radius ≤ 0: unchanged).
void blurPlane(std::vector<uint8_t>& plane, int width, int height, int radius);

}  // namespace stage::detail
