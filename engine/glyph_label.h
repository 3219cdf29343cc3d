#pragma once
// The drawing part shared by the engine's glyph labels (bitmap-font and glyph-atlas labels):
// text laid out from a GlyphSource into runs of glyph quads, drawn through the renderer's
// quad batch (consecutive glyphs of one page draw together).
//
// Layout, in points of node space: lines are broken as detail/text_layout.h describes at the
// wrap width; each glyph advances by its xAdvance plus kerning, times the font scale. Lines
// are aligned horizontally in the box width (or the widest line when the box has none) and
// the block vertically in the box height (or its own height). The content size is the box,
// or the laid-out text where the box has no width / height. Glyphs without page texture take
// their room but are not drawn.
//
// A run is one pass over the text with its own glyph source, colour and offset (a shadow, an
// outline, the fill); runs draw in the order they were built. A run's colour multiplies the
// node's drawn colour and alpha. Blending by the blend function; premultiplied colouring on
// by default.
//
// GL thread only.

#include <string>
#include <vector>

#include "engine/blend_func.h"
#include "engine/color.h"
#include "engine/detail/text_layout.h"
#include "engine/geometry.h"
#include "engine/glyph_source.h"
#include "engine/node.h"
#include "engine/renderer.h"

namespace stage {

struct GlyphLayoutParams {
    float fontScale = 1.f;
    float wrapWidth = 0.f;        // points; 0: lines break only at "\n"
    Size box;                     // points; 0 in a side: the text's own extent
    int horizontalAlignment = 0;  // 0 left, 1 centre, 2 right
    int verticalAlignment = 0;    // 0 top, 1 middle, 2 bottom
    size_t maxLines = 0;          // with ellipsis
    bool ellipsis = false;
};

class GlyphLabel : public Node {
  public:
    GlyphLabel();

    void setBlendFunc(const BlendFunc& blend) { blend_ = blend; }
    const BlendFunc& blendFunc() const { return blend_; }
    void setOpacityModifyRgb(bool modify) { opacityModifyRgb_ = modify; }
    bool isOpacityModifyRgb() const { return opacityModifyRgb_; }

    // Glyph quads drawn per frame (all runs), for tests and benchmarks.
    size_t quadCount() const;
    // Lines of the last layout.
    size_t lineCount() const { return lineCount_; }

    void draw() override;

  protected:
    // Lays the text out with the source's metrics, sets the content size and returns the lines
    // (kept for the runs that follow).
    void layout(GlyphSource& source, const std::u32string& text, const GlyphLayoutParams& params);
    // Drops every run.
    void clearRuns() { runs_.clear(); }
    // Adds a run over the last layout, with the glyphs of source (same advances as the layout's
    // source), a colour and an offset in points (x right, y up). The source must outlive the
    // run: page textures are looked up from it at each draw, so pages may be replaced.
    void addRun(GlyphSource& source, const Color4B& color, const Point& offset);

  private:
    struct GlyphQuad {
        Quad quad;
        int page;
    };
    struct Run {
        std::vector<GlyphQuad> quads;
        Color4B color;
        GlyphSource* source;
    };

    std::vector<detail::LayoutLine> lines_;
    GlyphLayoutParams params_;
    float lineHeight_ = 0.f;
    float blockTop_ = 0.f;  // y of the first line's top, points from the content's top
    size_t lineCount_ = 0;
    std::vector<Run> runs_;
    BlendFunc blend_;
    bool opacityModifyRgb_ = true;
};

}  // namespace stage
