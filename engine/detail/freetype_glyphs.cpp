/*
 * Opens font faces with FreeType and turns their glyphs into coverage bitmaps, advances and
 * kerning. faceForFile() registers a face under its path and its handle; the glyph functions take
 * the handle, and those that cache find their tables through it. The pixel size is state of the
 * shared face, so setPixelSize() must come before measuring or rendering, and again whenever other
 * code may have changed it. The tables are unguarded statics, so calls must not overlap between
 * threads.
 */
#include "engine/detail/freetype_glyphs.h"

#include FT_GLYPH_H
#include FT_STROKER_H

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

#include "platform/log.h"

namespace stage::detail {
namespace {

constexpr const char* kTag = "engine";
// Shared by rendering and measuring, so that advances belong to the same hinted shapes that are
// drawn.
constexpr FT_Int32 kLoadFlags = FT_LOAD_TARGET_LIGHT;

// One open face with its cached results. Both keys include the pixel size, so a change of size
// needs no flush.
struct FaceEntry {
    FT_Face face = nullptr;
    std::unordered_map<uint64_t, float> advances;   // (pixel size << 32 | code) → advance
    std::unordered_map<uint64_t, Coverage> glyphs;  // pixel size, stroke in 1/64 px, code
};

// Applied only by trimGlyphCache(); between trims the cache may grow past it.
constexpr size_t kMaxCachedGlyphs = 4096;

FT_Library library() {
    // Runs once: a failed start is kept as null and is not tried again.
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0) {
            MOX_LOGE(kTag, "stage::detail::library(): FreeType does not start");
            return static_cast<FT_Library>(nullptr);
        }
        return l;
    }();
    return lib;
}

std::map<std::string, FaceEntry>& faces() {
    // A std::map does not move its entries when it grows, which the pointers held by
    // entriesByFace() depend on.
    static std::map<std::string, FaceEntry> table;
    return table;
}

std::unordered_map<FT_Face, FaceEntry*>& entriesByFace() {
    static std::unordered_map<FT_Face, FaceEntry*> table;
    return table;
}

FaceEntry* entryOf(FT_Face face) {
    auto found = entriesByFace().find(face);
    return found == entriesByFace().end() ? nullptr : found->second;
}

void copyBitmap(const FT_Bitmap& bitmap, int left, int top, Coverage& out) {
    out.width = int(bitmap.width);
    out.height = int(bitmap.rows);
    out.left = left;
    out.top = top;
    out.pixels.assign(size_t(out.width) * size_t(out.height), 0);
    for (int y = 0; y < out.height; ++y) {
        // Source rows lie pitch bytes apart, which can exceed the width, while the copy is packed.
        // With a width of 5 and a pitch of 8, row 2 is read at 16 and written at 10.
        const unsigned char* row = bitmap.buffer + long(y) * bitmap.pitch;
        std::copy(row, row + out.width, out.pixels.begin() + long(y) * out.width);
    }
}

// A running sum keeps the cost per pixel independent of the radius. Pixels outside the row count
// as 0 but the divisor stays the full span, so edges lose ink: with radius 1, the row 90 0 0
// becomes 30 30 0.
void boxBlurRows(std::vector<uint8_t>& plane, int width, int height, int radius) {
    std::vector<uint8_t> row(size_t(width), 0);
    const int span = 2 * radius + 1;
    for (int y = 0; y < height; ++y) {
        uint8_t* line = plane.data() + long(y) * width;
        int sum = 0;
        for (int x = -radius; x <= radius; ++x) {
            sum += (x >= 0 && x < width) ? line[x] : 0;
        }
        for (int x = 0; x < width; ++x) {
            // Goes to a separate row because the sum must still subtract the unblurred values from
            // line.
            row[size_t(x)] = uint8_t(sum / span);
            const int out = x - radius;
            const int in = x + radius + 1;
            sum -= (out >= 0) ? line[out] : 0;
            sum += (in < width) ? line[in] : 0;
        }
        std::copy(row.begin(), row.end(), line);
    }
}

// Turns columns into rows, so that boxBlurRows() can also blur vertically. The two vectors must be
// distinct, as out is written while in is read.
void transpose(const std::vector<uint8_t>& in, int width, int height, std::vector<uint8_t>& out) {
    out.resize(in.size());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            out[size_t(x) * size_t(height) + size_t(y)] = in[size_t(y) * size_t(width) + size_t(x)];
        }
    }
}

}  // namespace

FT_Face faceForFile(const std::string& path) {
    auto found = faces().find(path);
    if (found != faces().end()) {
        return found->second.face;
    }
    if (library() == nullptr) {
        return nullptr;
    }
    FT_Face face = nullptr;
    // Opens the first face of the file. A failure is not remembered, so the next call tries the
    // path again.
    if (FT_New_Face(library(), path.c_str(), 0, &face) != 0) {
        MOX_LOGE(kTag, "stage::detail::faceForFile(): \"%s\" is not a font FreeType can open",
                 path.c_str());
        return nullptr;
    }
    // Later lookups pass Unicode code points, so this charmap has to be the active one.
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    FaceEntry& entry = faces()[path];
    entry.face = face;
    entriesByFace()[face] = &entry;
    return face;
}

size_t loadedFaceCount() {
    return faces().size();
}

void setPixelSize(FT_Face face, int pixels) {
    // A width of 0 makes FreeType use the height for both; requests below 1 become 1 pixel.
    FT_Set_Pixel_Sizes(face, 0, FT_UInt(std::clamp(pixels, 1, 4096)));
}

// False covers glyphs without pixels too, such as a space, so it need not mean an error. A code
// the font lacks maps to index 0, the font's own missing-glyph shape.
bool renderGlyph(FT_Face face, char32_t code, float strokeRadius, Coverage& out) {
    out = Coverage();
    const FT_UInt index = FT_Get_Char_Index(face, FT_ULong(code));
    // Embedded bitmaps are turned down because the stroker needs an outline.
    if (FT_Load_Glyph(face, index, kLoadFlags | FT_LOAD_NO_BITMAP) != 0) {
        return false;
    }
    if (strokeRadius <= 0.f) {
        if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) {
            return false;
        }
        copyBitmap(face->glyph->bitmap, face->glyph->bitmap_left, face->glyph->bitmap_top, out);
        return out.width > 0 && out.height > 0;
    }
    FT_Glyph glyph = nullptr;
    // Makes a copy apart from the face's slot, which must be freed with FT_Done_Glyph() from here
    // on.
    if (FT_Get_Glyph(face->glyph, &glyph) != 0) {
        return false;
    }
    FT_Stroker stroker = nullptr;
    bool ok = false;
    if (FT_Stroker_New(library(), &stroker) == 0) {
        // The radius is in 1/64 pixel: 1.5 becomes 96.
        FT_Stroker_Set(stroker, FT_Fixed(strokeRadius * 64.f), FT_STROKER_LINECAP_ROUND,
                       FT_STROKER_LINEJOIN_ROUND, 0);
        // The 0 selects the outside border, giving a filled glyph grown by the radius, not a
        // hollow ring. The closing 1 in each call frees the glyph being replaced, so one glyph is
        // left to free whichever step fails.
        if (FT_Glyph_StrokeBorder(&glyph, stroker, 0, 1) == 0 &&
            FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, nullptr, 1) == 0) {
            auto* bitmapGlyph = reinterpret_cast<FT_BitmapGlyph>(glyph);
            copyBitmap(bitmapGlyph->bitmap, bitmapGlyph->left, bitmapGlyph->top, out);
            ok = out.width > 0 && out.height > 0;
        }
        FT_Stroker_Done(stroker);
    }
    FT_Done_Glyph(glyph);
    return ok;
}

const Coverage& cachedGlyph(FT_Face face, char32_t code, float strokeRadius) {
    // Shared by all faces without an entry, so such a result lasts only until the next call of
    // that kind.
    static Coverage uncached;
    FaceEntry* entry = entryOf(face);
    const uint64_t stroke = uint64_t(std::clamp(strokeRadius, 0.f, 64.f) * 64.f);
    // The parts do not overlap: the code takes bits 0 to 20, the stroke, at most 4096, bits 21 to
    // 33, and the pixel size starts at 34.
    const uint64_t key =
        (uint64_t(face->size->metrics.y_ppem) << 34) | (stroke << 21) | uint64_t(code & 0x1FFFFF);
    if (entry == nullptr) {
        renderGlyph(face, code, strokeRadius, uncached);
        return uncached;
    }
    // Empty results are kept too, so a space is not rendered again. The returned reference
    // survives later insertions, but not the clear in trimGlyphCache().
    auto [it, fresh] = entry->glyphs.try_emplace(key);
    if (fresh) {
        renderGlyph(face, code, strokeRadius, it->second);
    }
    return it->second;
}

void trimGlyphCache(FT_Face face) {
    FaceEntry* entry = entryOf(face);
    if (entry != nullptr && entry->glyphs.size() > kMaxCachedGlyphs) {
        // Drops every size and stroke of the face at once, so no reference from cachedGlyph() may
        // still be in use.
        entry->glyphs.clear();
    }
}

float glyphAdvance(FT_Face face, char32_t code) {
    FaceEntry* entry = entryOf(face);
    const uint64_t key = (uint64_t(face->size->metrics.y_ppem) << 32) | uint64_t(code);
    if (entry != nullptr) {
        auto found = entry->advances.find(key);
        if (found != entry->advances.end()) {
            return found->second;
        }
    }
    float advance = 0.f;
    const FT_UInt index = FT_Get_Char_Index(face, FT_ULong(code));
    if (FT_Load_Glyph(face, index, kLoadFlags | FT_LOAD_NO_BITMAP) == 0) {
        // FreeType gives advances in 1/64 pixel: 640 is 10 pixels. If the load fails, the 0 is
        // cached like any other advance.
        advance = float(face->glyph->advance.x) / 64.f;
    }
    if (entry != nullptr) {
        entry->advances.emplace(key, advance);
    }
    return advance;
}

float glyphKerning(FT_Face face, char32_t left, char32_t right) {
    // A left code of 0 gets no kerning, and a face without kerning data skips both index lookups.
    if (left == 0 || !FT_HAS_KERNING(face)) {
        return 0.f;
    }
    FT_Vector delta{};
    if (FT_Get_Kerning(face, FT_Get_Char_Index(face, FT_ULong(left)),
                       FT_Get_Char_Index(face, FT_ULong(right)), FT_KERNING_DEFAULT, &delta) != 0) {
        return 0.f;
    }
    return float(delta.x) / 64.f;
}

float lineHeightOf(FT_Face face) {
    // At least 1 pixel, so that lines cannot collapse onto each other when the face reports no
    // height.
    return std::max(1.f, float(face->size->metrics.height) / 64.f);
}

float ascenderOf(FT_Face face) {
    return float(face->size->metrics.ascender) / 64.f;
}

// Three box passes in each direction come close to a Gaussian blur. Ink spreads by up to three
// times the radius, 6 pixels for a radius of 2, and is cut off at the plane's edge, so the caller
// needs that much margin for a full fade.
void blurPlane(std::vector<uint8_t>& plane, int width, int height, int radius) {
    if (radius <= 0 || width <= 0 || height <= 0) {
        return;
    }
    std::vector<uint8_t> turned;
    for (int pass = 0; pass < 3; ++pass) {
        boxBlurRows(plane, width, height, radius);
    }
    transpose(plane, width, height, turned);
    for (int pass = 0; pass < 3; ++pass) {
        // Width and height swap places here because turned holds the columns as rows; the last
        // transpose restores the original layout.
        boxBlurRows(turned, height, width, radius);
    }
    transpose(turned, height, width, plane);
}

}  // namespace stage::detail
