/*
 * Builds textured quads from laid-out text and sends them to the renderer. layout() breaks the
 * lines and stores them with the parameters, line height and block top; addRun() turns these into
 * quads in node space, so it needs a layout() first and reflects only the latest one. draw()
 * transforms and tints copies of the quads each frame, so moving or fading the node needs no new
 * layout.
 */
#include "engine/glyph_label.h"

#include <algorithm>

#include "engine/program_cache.h"
#include "engine/texture.h"

namespace stage {

GlyphLabel::GlyphLabel() {
    setDrawsContent(true);
}

size_t GlyphLabel::quadCount() const {
    size_t count = 0;
    for (const Run& run : runs_) {
        count += run.quads.size();
    }
    return count;
}

void GlyphLabel::layout(GlyphSource& source, const std::u32string& text,
                        const GlyphLayoutParams& params) {
    params_ = params;
    const float scale = params.fontScale;
    detail::LayoutParams lineParams;
    lineParams.maxWidth = params.wrapWidth;
    lineParams.maxLines = params.maxLines;
    lineParams.ellipsis = params.ellipsis;
    // Gives the line breaker the room a code point takes after the previous one, where a previous
    // of 0 means no kerning. A missing glyph has no advance of its own, but kerning is still
    // added.
    lines_ = detail::layoutLines(text, lineParams, [&](char32_t previous, char32_t code) {
        const GlyphMetrics* glyph = source.glyph(code);
        const float advance = glyph != nullptr ? glyph->xAdvance : 0.f;
        return (advance + (previous != 0 ? source.kerning(previous, code) : 0.f)) * scale;
    });
    // The height counts each line at the full line height: 3 lines of 20 points make a block of
    // 60. A box side of 0 or less falls back to the text's extent.
    lineCount_ = lines_.size();
    lineHeight_ = source.lineHeight() * scale;
    const float textHeight = lineHeight_ * float(lines_.size());
    const Size size(params.box.width > 0.f ? params.box.width : detail::widestLine(lines_),
                    params.box.height > 0.f ? params.box.height : textHeight);
    blockTop_ = detail::alignOffset(params.verticalAlignment, size.height, textHeight);
    setContentSize(size);
}

void GlyphLabel::addRun(GlyphSource& source, const Color4B& color, const Point& offset) {
    Run run;
    run.color = color;
    run.source = &source;
    const float scale = params_.fontScale;
    const float height = contentSize().height;
    float lineTop = blockTop_;
    for (const detail::LayoutLine& line : lines_) {
        const float left =
            detail::alignOffset(params_.horizontalAlignment, contentSize().width, line.width);
        for (const detail::LayoutGlyph& placed : line.glyphs) {
            const GlyphMetrics* glyph = source.glyph(placed.code);
            // Positions come from the layout, so skipping a glyph without an area, such as a
            // space, leaves its gap and does not shift the glyphs after it.
            if (glyph == nullptr || glyph->rect.size.width <= 0.f ||
                glyph->rect.size.height <= 0.f) {
                continue;
            }
            // The texture is needed here only for its size, to scale texel positions to 0..1. A
            // page replaced later must keep that size, and a glyph whose page has no texture now
            // stays out of this run until it is built again.
            Texture* texture = source.pageTexture(glyph->page);
            if (texture == nullptr || texture->pixelWidth() <= 0 || texture->pixelHeight() <= 0) {
                continue;
            }
            // Layout measures down from the top while node space has y up, hence the subtraction
            // from the height. With height 100, lineTop 10, yOffset 5 and a glyph 20 high at scale
            // 1, y1 is 85 and y0 is 65.
            const float x0 = offset.x + left + placed.x + glyph->xOffset * scale;
            const float y1 = offset.y + height - (lineTop + glyph->yOffset * scale);
            const float x1 = x0 + glyph->rect.size.width * scale;
            const float y0 = y1 - glyph->rect.size.height * scale;
            const float tw = float(texture->pixelWidth());
            const float th = float(texture->pixelHeight());
            // A glyph at texel x 128 and 64 wide in a 512 wide page gets u0 = 0.25 and u1 = 0.375.
            // v grows downwards in the page, so the bottom corners take v1 and the top ones v0.
            const float u0 = glyph->rect.origin.x / tw;
            const float u1 = (glyph->rect.origin.x + glyph->rect.size.width) / tw;
            const float v0 = glyph->rect.origin.y / th;
            const float v1 = (glyph->rect.origin.y + glyph->rect.size.height) / th;
            GlyphQuad q{};
            q.page = glyph->page;
            q.quad.bl = {x0, y0, 0.f, color, u0, v1};
            q.quad.br = {x1, y0, 0.f, color, u1, v1};
            q.quad.tl = {x0, y1, 0.f, color, u0, v0};
            q.quad.tr = {x1, y1, 0.f, color, u1, v0};
            run.quads.push_back(q);
        }
        lineTop += lineHeight_;
    }
    runs_.push_back(std::move(run));
}

void GlyphLabel::draw() {
    if (runs_.empty()) {
        return;
    }
    GlProgram* program = ProgramCache::shared().positionTextureColor();
    if (program == nullptr) {
        return;
    }
    Renderer& renderer = Renderer::shared();
    const AffineTransform t = concat(drawnTransform(), renderer.modelTop());
    const Color3F tint = drawnColor();
    const float alpha = drawnAlpha();
    for (const Run& run : runs_) {
        // Both alphas multiply: a node at 0.5 with a run alpha of 128 gives about 0.25.
        const float runAlpha = alpha * float(run.color.a) / 255.f;
        const Color3F runColor(tint.r * float(run.color.r) / 255.f,
                               tint.g * float(run.color.g) / 255.f,
                               tint.b * float(run.color.b) / 255.f);
        const Color4B color = Color4B::fromFloats(runColor, runAlpha, opacityModifyRgb_);
        for (const GlyphQuad& glyph : run.quads) {
            Texture* texture = run.source->pageTexture(glyph.page);
            if (texture == nullptr) {
                continue;
            }
            // The stored quad stays in node space. Transforming it in place would add this frame's
            // transform to the last one's.
            Quad q = glyph.quad;
            for (V3fC4bT2f* v : {&q.bl, &q.br, &q.tl, &q.tr}) {
                const Point p = t.apply(Point(v->x, v->y));
                v->x = p.x;
                v->y = p.y;
                v->color = color;
            }
            renderer.drawQuad(q, texture, program, blend_, drawnAntiAlias());
        }
    }
}

}  // namespace stage
