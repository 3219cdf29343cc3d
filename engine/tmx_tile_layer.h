#pragma once
// One tile layer of a TMX map drawn by the GPU from vertex buffers of its own: one buffer per
// tileset that has a texture, built once from the layer's gids when the layer is created, so
// a frame costs one draw call per tileset whatever the layer's size.
//
// Space: node space is the map's in points, origin at the map's lower-left corner, y up (row
// 0 of the map is at the top). Each tile's picture (its tile image entry: frame in the tileset
// texture, placed at the source offset) stands on the bottom edge of its cell, moved by the
// tileset's tile offset and the layer's offset; flip flags mirror it (diagonal first, then
// horizontal, then vertical, as the map editor draws them). Orthogonal cells are drawn row
// by row; isometric ones diagonal by diagonal, back to front.
//
// Tiles whose tileset has no texture, or no entry for the tile, are not drawn. Colour: the
// layer's opacity × the drawn colour and alpha (premultiplied), refreshed only when they
// change. After a GL context loss the buffers are uploaded again from the kept vertices.
//
// GL thread only. The layer keeps a reference on its map info.

#include <cstddef>
#include <vector>

#include "engine/node.h"
#include "engine/renderer.h"

namespace stage {

class TmxMapInfo;

namespace tmx {
class Tileset;
}

class TmxTileLayer : public Node {
  public:
    // Autoreleased; null when index is not a layer of info.
    static TmxTileLayer* create(TmxMapInfo* info, size_t index);
    ~TmxTileLayer() override;

    void draw() override;

    // Vertex buffers (one per drawn tileset) and the tiles they hold, for tests and tools.
    size_t bufferCount() const { return batches_.size(); }
    size_t tileCount() const;

  private:
    struct Batch {
        tmx::Tileset* tileset;
        std::vector<V3fC4bT2f> vertices;  // 6 per tile
        unsigned buffer = 0;
        unsigned generation = 0;
        bool dirty = true;  // vertices changed since the upload
    };

    TmxTileLayer() = default;
    bool init(TmxMapInfo* info, size_t index);
    void refreshColor(const Color4B& color);

    TmxMapInfo* info_ = nullptr;
    std::vector<Batch> batches_;
    Color4B bakedColor_;
    float opacity_ = 1.f;
};

}  // namespace stage
