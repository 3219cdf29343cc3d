#pragma once
// A node showing a parsed TMX map (engine/tmx_map_info.h): one TmxTileLayer child per tile
// layer, in file order. Object groups are left to the owner, which turns them into sprites
// of its own under this node (they draw above the tile layers when added after building).
//
// Space: node space in points, origin at the map's lower-left corner, y up; the content size
// is the map's size in pixels (one point per pixel).
//
// GL thread only. Holds one reference on its map info from building on.

#include <string>
#include <vector>

#include "engine/node.h"

namespace stage {

class TmxMapInfo;
class TmxTileLayer;

class TmxMap : public Node {
  public:
    // An empty map node (autoreleased); buildWithMapInfo() fills it.
    static TmxMap* create();
    // For owners that embed the node (count 1, not autoreleased).
    TmxMap() = default;
    ~TmxMap() override;

    // Builds the tile layers of info. false (and nothing changes) for null or when the node
    // was built before.
    bool buildWithMapInfo(TmxMapInfo* info);
    TmxMapInfo* mapInfo() const { return info_; }
    // The first tile layer of that name, null when none.
    TmxTileLayer* layerNamed(const std::string& name) const;

  private:
    TmxMapInfo* info_ = nullptr;
    std::vector<TmxTileLayer*> layers_;  // children, in file order
};

}  // namespace stage
