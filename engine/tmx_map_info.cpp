/*
 * Answers the questions map nodes ask after parsing: which tileset holds a gid, which image entry
 * a tileset has for it, and how large the map is in pixels. Both gid look-ups mask the flip flags
 * themselves, so raw layer cells can be passed in as they are.
 */
#include "engine/tmx_map_info.h"

#include "engine/texture.h"

namespace stage {
namespace tmx {

Tileset::~Tileset() {
    setTexture(nullptr);
}

void Tileset::setTexture(Texture* texture) {
    assignRetained(texture_, texture);
}

TileImage* Tileset::rectForGid(uint32_t gid) {
    gid = gidOf(gid);
    if (gid < firstGid) {
        return nullptr;
    }
    // Entries are keyed by local id: with firstGid 101, gid 105 looks up entry 4.
    auto it = tileImages.find(gid - firstGid);
    return it == tileImages.end() ? nullptr : &it->second;
}

const TileImage* Tileset::rectForGid(uint32_t gid) const {
    return const_cast<Tileset*>(this)->rectForGid(gid);
}

}  // namespace tmx

tmx::Tileset* TmxMapInfo::tilesetForGid(uint32_t gid) const {
    gid = tmx::gidOf(gid);
    if (gid == 0) {
        return nullptr;
    }
    tmx::Tileset* best = nullptr;
    for (const auto& tileset : tilesets) {
        // The file order of the tilesets does not matter: with first gids 201, 1 and 101, gid 150
        // ends at 101.
        if (tileset->firstGid <= gid && (best == nullptr || tileset->firstGid > best->firstGid)) {
            best = tileset.get();
        }
    }
    return best;
}

Size TmxMapInfo::pixelSize() const {
    if (orientation == tmx::Orientation::Isometric) {
        // A 10 × 6 map with 64 × 32 tiles has side 16 and measures 512 × 256.
        const float side = float(width + height);
        return Size(side * float(tileWidth) / 2.f, side * float(tileHeight) / 2.f);
    }
    return Size(float(width) * float(tileWidth), float(height) * float(tileHeight));
}

}  // namespace stage
