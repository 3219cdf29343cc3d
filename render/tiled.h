#pragma once
// A TMX tile map inside an animation layer: the map's tile layers (drawn by the engine's map
// node) and its object groups, whose tile objects become sprites here, with repetition,
// mirroring and anchoring taken from extra object attributes (loopcountx/y, loopflipx/y,
// anchorx/y). Parsed maps are shared through TMXMapInfoCache by path.
//
// Building, as the node factory does it: create(path, xml, null), setupTexture(resolver),
// setupTiles().
//
// Space: the layer root above is flipped vertically, so the map node is flipped back (y
// scale −1) and placed at y = map height; object groups are flipped again, so objects use
// the map file's own coordinates (y down from the top). One point per map pixel.
//
// Objects (per group, in file order; invisible ones skipped): the group's first object
// whose gid has a tileset fixes the tileset for the group; objects of other gids with no tile
// image entry, entries with a zero frame or (for atlas tiles) source size, and repetitions
// of more than kMaxObjectRepeats sprites (logged) are skipped. Object rotation, group opacity
// and visibility are not applied. Objects draw in order of their y position within a group.
//
// GL thread only.

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "engine/node.h"
#include "engine/tmx_map.h"
#include "engine/tmx_map_info.h"
#include "render/abcc_node.h"
#include "render/tmx_map_info_cache.h"
#include "render/tnode.h"

namespace GL2 {

// Takes (the tileset image path, its tile image entries by local id, the record's kept JSON
// list) and returns the tileset texture or null. Called once per tileset of a map.
using TilesetTextureResolver = std::function<stage::Texture*(
    const std::string& imageSource, std::map<uint32_t, stage::tmx::TileImage>& tileImages,
    std::vector<std::unique_ptr<Json::Value>>& keptJson)>;

class Tiled : public TNode<ABCCNode<stage::Node>> {
  public:
    // loopcountx × loopcounty beyond this is skipped (logged).
    static constexpr unsigned kMaxObjectRepeats = 4096;

    Tiled() = default;
    ~Tiled() override;

    // Builds the (empty) map node and takes the shared record of path. false when the node
    // has a map already (nothing changes) or the map does not parse (the map node stays,
    // empty, without record). extra is ignored.
    bool create(const char* path, const char* xml, const char* extra);
    // Resolves the tileset textures, only for the first node of a map (later nodes share
    // them): each tileset without a texture gets resolver's answer.
    void setupTexture(const TilesetTextureResolver& resolver);
    // Builds the tile layers and the object sprites; false without a map or record.
    bool setupTiles();
    // Builds the object sprites (called by setupTiles).
    void setupObjectLayer();

    stage::TmxMap* getMap() const { return _map; }
    TMXMapInfoCache::TMXMapInfo* getRecord() const { return _record; }

    // Hit testing reaches the engine node.
    void setIsHitTestEnable(bool enable) override { engine().setIsHitTestEnable(enable); }

  private:
    void addObject(stage::Node* group, const stage::tmx::ObjectInfo& o,
                   stage::tmx::Tileset& tileset, bool app);

    ABCCNode<stage::TmxMap>* _map = nullptr;  // owned
    TMXMapInfoCache::TMXMapInfo* _record = nullptr;
};

}  // namespace GL2
