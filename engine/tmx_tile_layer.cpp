/*
 * Turns one tile layer into triangles when it is created and draws them from vertex buffers
 * afterwards. init() sorts the visible cells into one batch per tileset; draw() rewrites the
 * vertex colours when the node's colour or alpha changed, uploads batches marked dirty and issues
 * one draw call for each. The vertices also stay in main memory, so the buffers can be filled
 * again after a lost context. Tilesets need their textures before init(), because cells without
 * one get no geometry and are not added later.
 */
#include "engine/tmx_tile_layer.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cstddef>
#include <map>

#include "engine/gl_program.h"
#include "engine/gl_state.h"
#include "engine/program_cache.h"
#include "engine/texture.h"
#include "engine/tmx_map_info.h"

namespace stage {
namespace {

// Texture coordinate of the displayed corner (px, py) (0 or 1, y down) of a tile with these
// flags: the displayed picture is the tile flipped diagonally, then horizontally, then
// vertically, so the sample point undoes them in the opposite order.
void sampleCorner(uint32_t raw, float px, float py, float& sx, float& sy) {
    // Example: horizontal plus diagonal shows the tile turned clockwise by a quarter. The
    // displayed top-left corner (0, 0) becomes (1, 0) and, after the swap, (0, 1), the tile's
    // bottom-left corner.
    if (raw & tmx::kFlipVertical) {
        py = 1.f - py;
    }
    if (raw & tmx::kFlipHorizontal) {
        px = 1.f - px;
    }
    if (raw & tmx::kFlipDiagonal) {
        std::swap(px, py);
    }
    sx = px;
    sy = py;
}

}  // namespace

TmxTileLayer* TmxTileLayer::create(TmxMapInfo* info, size_t index) {
    auto* layer = new TmxTileLayer();
    if (!layer->init(info, index)) {
        delete layer;
        return nullptr;
    }
    layer->autorelease();
    return layer;
}

TmxTileLayer::~TmxTileLayer() {
    for (Batch& batch : batches_) {
        // Buffer names from a lost context went with it, and the same number may since name
        // another buffer in the new context. Only names of the current generation may be deleted.
        if (batch.buffer != 0 && batch.generation == Renderer::shared().contextGeneration()) {
            glDeleteBuffers(1, &batch.buffer);
        }
    }
    if (info_ != nullptr) {
        info_->release();
    }
}

size_t TmxTileLayer::tileCount() const {
    size_t count = 0;
    for (const Batch& batch : batches_) {
        // Each drawn tile has six vertices, so empty and skipped cells are not counted.
        count += batch.vertices.size() / 6;
    }
    return count;
}

bool TmxTileLayer::init(TmxMapInfo* info, size_t index) {
    if (info == nullptr || index >= info->layers.size()) {
        return false;
    }
    // The batches keep plain pointers to the map's tilesets, so the map info must live as long as
    // this layer.
    info->retain();
    info_ = info;
    setDrawsContent(true);
    const tmx::TileLayer& layer = info->layers[index];
    opacity_ = std::clamp(layer.opacity, 0.f, 1.f);
    const Size mapSize = info->pixelSize();
    setContentSize(mapSize);

    // Cells in drawing order: rows top to bottom, or isometric diagonals back to front.
    std::vector<uint32_t> order;
    order.reserve(layer.gids.size());
    const int w = layer.width;
    const int h = layer.height;
    if (info->orientation == tmx::Orientation::Isometric) {
        // sum is column plus row, which is constant along a diagonal, and the bounds of r keep
        // both inside the layer. For w 3, h 2 and sum 2, r runs from 0 to 1 and gives the cells 2
        // (column 2, row 0) and 4 (column 1, row 1).
        for (int sum = 0; sum <= w + h - 2; ++sum) {
            for (int r = std::max(0, sum - (w - 1)); r <= std::min(sum, h - 1); ++r) {
                order.push_back(uint32_t(r * w + (sum - r)));
            }
        }
    } else {
        for (uint32_t k = 0; k < layer.gids.size(); ++k) {
            order.push_back(k);
        }
    }

    std::map<tmx::Tileset*, size_t> batchOf;
    const float tw = float(info->tileWidth);
    const float th = float(info->tileHeight);
    for (uint32_t cell : order) {
        const uint32_t raw = layer.gids[cell];
        tmx::Tileset* tileset = info->tilesetForGid(raw);
        // Empty cells end here too, since gid 0 belongs to no tileset.
        if (tileset == nullptr || tileset->texture() == nullptr) {
            continue;
        }
        const tmx::TileImage* image = tileset->rectForGid(raw);
        if (image == nullptr || image->frame.size.width <= 0.f || image->frame.size.height <= 0.f) {
            continue;
        }
        const Texture* texture = tileset->texture();
        const float texW = float(std::max(1, texture->pixelWidth()));
        const float texH = float(std::max(1, texture->pixelHeight()));
        // Batches are numbered in the order their tilesets first appear. Cell order holds within a
        // batch, but tiles of different tilesets are drawn in batch order.
        auto [it, added] = batchOf.try_emplace(tileset, batches_.size());
        if (added) {
            batches_.push_back(Batch{tileset, {}, 0, 0, true});
        }
        Batch& batch = batches_[it->second];

        const int col = int(cell % uint32_t(w));
        const int row = int(cell / uint32_t(w));
        // The cell's bottom-left corner in map pixels, y down.
        float cellX = 0.f;
        float cellBottom = 0.f;
        if (info->orientation == tmx::Orientation::Isometric) {
            // The middle term moves the leftmost cell, column 0 of the last row, to x 0: with h 4
            // and tw 64, row 3 gives -96 + 128 - 32 = 0.
            cellX = float(col - row) * tw / 2.f + float(h) * tw / 2.f - tw / 2.f;
            cellBottom = float(col + row) * th / 2.f + th;
        } else {
            cellX = float(col) * tw;
            cellBottom = float(row + 1) * th;
        }
        const Rect& frame = image->frame;
        const Rect& source = image->source;
        const float left = cellX + tileset->tileOffset.x + layer.offset.x + source.origin.x;
        // The untrimmed tile stands on the bottom edge of its cell, so tall tiles reach upward.
        // With cellBottom 64, source height 48 and a trim of 5 at the top, the frame starts at 21
        // before the offsets.
        const float top = cellBottom - source.size.height + source.origin.y +
                          tileset->tileOffset.y + layer.offset.y;
        // Diagonal flips turn the picture: its footprint swaps width and height.
        const bool diagonal = (raw & tmx::kFlipDiagonal) != 0;
        const float quadW = diagonal ? frame.size.height : frame.size.width;
        const float quadH = diagonal ? frame.size.width : frame.size.height;

        V3fC4bT2f corners[4];  // bl, br, tl, tr
        const float pxs[4] = {0.f, 1.f, 0.f, 1.f};
        const float pys[4] = {1.f, 1.f, 0.f, 0.f};
        for (int k = 0; k < 4; ++k) {
            float sx = 0.f;
            float sy = 0.f;
            sampleCorner(raw, pxs[k], pys[k], sx, sy);
            corners[k].x = left + pxs[k] * quadW;
            // Turns map pixels with y down into node space with y up: in a map 320 high, a corner
            // at 32 from the top gets y 288.
            corners[k].y = mapSize.height - (top + pys[k] * quadH);
            corners[k].z = 0.f;
            corners[k].color = Color4B{};
            corners[k].u = (frame.origin.x + sx * frame.size.width) / texW;
            corners[k].v = (frame.origin.y + sy * frame.size.height) / texH;
        }
        // Triangles (bl, br, tl) and (tl, br, tr).
        for (int k : {0, 1, 2, 2, 1, 3}) {
            batch.vertices.push_back(corners[k]);
        }
    }
    // Must match the colour just given to the vertices, as draw() compares against it to decide
    // whether they need rewriting.
    bakedColor_ = Color4B{};
    return true;
}

// The colour is stored in each vertex, so a change rewrites all of them and has every batch
// uploaded at its next draw.
void TmxTileLayer::refreshColor(const Color4B& color) {
    for (Batch& batch : batches_) {
        for (V3fC4bT2f& v : batch.vertices) {
            v.color = color;
        }
        batch.dirty = true;
    }
    bakedColor_ = color;
}

void TmxTileLayer::draw() {
    if (batches_.empty()) {
        return;
    }
    // The layer's opacity from the file scales the node's alpha: 0.5 on both gives 0.25.
    const float alpha = std::clamp(drawnAlpha(), 0.f, 1.f) * opacity_;
    const Color3F& c = drawnColor();
    const Color4B color = Color4B::fromFloats(c, alpha, true);
    if (!(color == bakedColor_)) {
        refreshColor(color);
    }
    // Tested on the 8-bit value, so an alpha too small to show is skipped as well.
    if (color.a == 0) {
        return;
    }
    GlProgram* program = ProgramCache::shared().positionTextureColor();
    if (program == nullptr) {
        return;
    }
    Renderer& renderer = Renderer::shared();
    // What the renderer has gathered so far must go out before the direct GL calls below, or it
    // would land on top of this layer.
    renderer.flushBatch();
    program->use();
    program->setBuiltinUniforms(drawnTransform());
    // This blending expects colours already multiplied by their alpha.
    gl::blendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    gl::enableVertexAttribs(gl::kVertexAttribFlagPosColorTex);
    const bool linear = drawnAntiAlias();
    const unsigned generation = renderer.contextGeneration();
    for (Batch& batch : batches_) {
        Texture* texture = batch.tileset->texture();
        // The tileset may have lost its texture since init(); its batch is then skipped but kept.
        if (texture == nullptr || batch.vertices.empty()) {
            continue;
        }
        if (batch.buffer == 0 || batch.generation != generation) {
            // None yet, or the old name went with a lost context.
            glGenBuffers(1, &batch.buffer);
            batch.dirty = true;
        }
        glBindBuffer(GL_ARRAY_BUFFER, batch.buffer);
        if (batch.dirty) {
            glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(batch.vertices.size() * sizeof(V3fC4bT2f)),
                         batch.vertices.data(), GL_STATIC_DRAW);
            // Recorded with the upload, so a later mismatch leads to both a new buffer name and a
            // new upload.
            batch.generation = generation;
            batch.dirty = false;
        }
        gl::bindTexture2D(0, texture->name());
        // Filtering is a property of the texture, which other nodes may share with a different
        // setting, so it is compared at each draw.
        if (texture->isAntiAliased() != linear) {
            if (linear) {
                texture->setAntiAliasTexParameters();
            } else {
                texture->setAliasTexParameters();
            }
        }
        constexpr GLsizei stride = sizeof(V3fC4bT2f);
        // With a buffer bound, the last argument is a byte offset into it and not an address.
        glVertexAttribPointer(gl::kAttribPosition, 3, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<const void*>(offsetof(V3fC4bT2f, x)));
        glVertexAttribPointer(gl::kAttribColor, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                              reinterpret_cast<const void*>(offsetof(V3fC4bT2f, color)));
        glVertexAttribPointer(gl::kAttribTexCoord, 2, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<const void*>(offsetof(V3fC4bT2f, u)));
        glDrawArrays(GL_TRIANGLES, 0, GLsizei(batch.vertices.size()));
        renderer.addDrawCalls(1);
    }
    // A buffer left bound would make later code that passes vertex arrays from main memory have
    // its pointers read as offsets.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

}  // namespace stage
