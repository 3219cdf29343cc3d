// Labels, 1,000 of 20 characters each:
//   BM_TrueTypeLabels/0     TrueType labels laid out and rendered into their textures (fill
//                           only); /1 with a 2 px stroke and a shadow blurred by 3 px (the worst
//                           setting);
//   BM_FreeTypeGlyphsAlone  FreeType loading and rendering the same glyphs, nothing else (the
//                           reference);
//   BM_BitmapFontLayout     bitmap-font labels laying out the texts (glyph quads built);
//   BM_AdvanceSum           a bare loop summing the same glyphs' advances from the parsed font
//                           (the reference).
// Ratio lines compare each with its reference, measured in the same run.

#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>
#include <string>
#include <vector>

#include "bench/support/ratio_main.h"
#include "engine/bitmap_font_config.h"
#include "engine/bitmap_font_label.h"
#include "engine/file_utils.h"
#include "engine/true_type_label.h"
#include "platform/gl_context.h"

namespace {

constexpr int kLabels = 1000;
// Both the labels and the bare FreeType loop open this file, so the ratio compares the same
// outlines.
const std::string kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// The build has to define MOX_SOURCE_DIR as a string naming the source folder.
const std::string kFnt = std::string(MOX_SOURCE_DIR) + "/tests/engine/data/dejavu_sans_24.fnt";

platform::HeadlessGlContext* context() {
    static std::unique_ptr<platform::HeadlessGlContext> gl =
        platform::HeadlessGlContext::create(64, 64);
    return gl.get();
}

// 1,000 texts of 20 printable characters, varied so no two labels are alike.
const std::vector<std::string>& texts() {
    static const std::vector<std::string> all = [] {
        std::vector<std::string> out;
        uint32_t seed = 7;
        for (int i = 0; i < kLabels; ++i) {
            std::string text;
            for (int c = 0; c < 20; ++c) {
                seed = seed * 1664525u + 1013904223u;
                // The top byte of the seed, reduced to 0..93 and moved up by 33, gives '!' to '~':
                // no space, and always one ASCII byte, so a char can be used directly as a
                // character code. The first seed, 1025555898, has the top byte 61 and gives 94,
                // '^'.
                text += char(33 + (seed >> 24) % 94);
            }
            out.push_back(text);
        }
        return out;
    }();
    return all;
}

void BM_TrueTypeLabels(benchmark::State& state) {
    if (context() == nullptr) {
        state.SkipWithError("no GLES2 context");
        return;
    }
    // Made current by the benchmarks that need it and not in main(), so BM_FreeTypeGlyphsAlone and
    // BM_AdvanceSum also run without a context.
    context()->makeCurrent();
    std::vector<std::unique_ptr<stage::TrueTypeLabel>> labels;
    for (int i = 0; i < kLabels; ++i) {
        auto label = std::make_unique<stage::TrueTypeLabel>();
        label->setFontName(kFont);
        label->setFontSize(16.f);
        if (state.range(0) == 1) {
            label->enableStroke({0, 0, 0}, 2.f);
            label->enableShadow(stage::Size(2, -2), 0.5f, 3.f, {0, 0, 0});
        }
        labels.push_back(std::move(label));
    }
    // The labels, with font, size and effects, are prepared above, so the loop times just setting
    // the text and rendering.
    for (auto _ : state) {
        for (int i = 0; i < kLabels; ++i) {
            labels[size_t(i)]->setString(texts()[size_t(i)]);
            labels[size_t(i)]->render();
        }
    }
    // An item is one label of 20 characters, not one glyph; the other benchmarks here count alike.
    state.SetItemsProcessed(state.iterations() * kLabels);
}
BENCHMARK(BM_TrueTypeLabels)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_FreeTypeGlyphsAlone(benchmark::State& state) {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    // The face is opened only if the library has started, because || stops at the first failure.
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, kFont.c_str(), 0, &face) != 0) {
        state.SkipWithError("FreeType does not open the font");
        return;
    }
    // A width of 0 means the same as the height, so this matches the labels' font size of 16.
    FT_Set_Pixel_Sizes(face, 0, 16);
    for (auto _ : state) {
        for (const std::string& text : texts()) {
            for (char c : text) {
                // FreeType renders into the face's one glyph slot, which the next call overwrites.
                // Nothing is cached here, so all 20,000 characters are rasterised again in each
                // pass.
                FT_Load_Char(face, FT_ULong(c), FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT);
                benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kLabels);
    // The face goes before its library: FT_Done_FreeType() also destroys the faces still open, and
    // `face` would then dangle.
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}
BENCHMARK(BM_FreeTypeGlyphsAlone)->Unit(benchmark::kMillisecond);

std::unique_ptr<stage::BitmapFontConfig> loadFont() {
    std::string text;
    stage::FileUtils::instance().readFile(kFnt, text);
    return stage::BitmapFontConfig::parse(text, kFnt);
}

void BM_BitmapFontLayout(benchmark::State& state) {
    if (context() == nullptr) {
        state.SkipWithError("no GLES2 context");
        return;
    }
    context()->makeCurrent();
    // Declared before the labels, which are given a plain pointer to it. Locals are destroyed in
    // reverse order, so the font outlives them.
    auto font = loadFont();
    std::vector<std::unique_ptr<stage::BitmapFontLabel>> labels;
    for (int i = 0; i < kLabels; ++i) {
        labels.push_back(std::make_unique<stage::BitmapFontLabel>());
        labels.back()->initWithConfig(font.get());
    }
    // Label 0 gets text 0 in one pass and text 999 in the next. As 1,000 is even, i never equals
    // 999 - i, so no label is given the same entry twice running.
    bool flip = false;
    for (auto _ : state) {
        for (int i = 0; i < kLabels; ++i) {
            // Alternate two texts so every call lays out again.
            labels[size_t(i)]->setString(texts()[size_t(flip ? kLabels - 1 - i : i)]);
        }
        flip = !flip;
    }
    state.SetItemsProcessed(state.iterations() * kLabels);
}
BENCHMARK(BM_BitmapFontLayout)->Unit(benchmark::kMillisecond);

void BM_AdvanceSum(benchmark::State& state) {
    auto font = loadFont();
    for (auto _ : state) {
        // Starts from zero in each pass, so the sum stays small and every pass does the same work.
        float total = 0.f;
        for (const std::string& text : texts()) {
            for (char c : text) {
                // Characters the font has no glyph for yield null and add nothing to the sum.
                if (const stage::GlyphMetrics* g = font->glyph(char32_t(c))) {
                    total += g->xAdvance;
                }
            }
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * kLabels);
}
BENCHMARK(BM_AdvanceSum)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // "/0" and "/1" are the arguments registered for BM_TrueTypeLabels, so both settings are
    // divided by the same FreeType reference.
    return mox::bench::runWithRatios(
        argc, argv,
        {{"TrueType labels over FreeType glyphs alone", "BM_TrueTypeLabels/0",
          "BM_FreeTypeGlyphsAlone"},
         {"TrueType labels with stroke and blurred shadow over FreeType glyphs alone",
          "BM_TrueTypeLabels/1", "BM_FreeTypeGlyphsAlone"},
         {"bitmap-font layout over the bare advance sum", "BM_BitmapFontLayout", "BM_AdvanceSum"}});
}
