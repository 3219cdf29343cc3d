/*
 * Turns map data into a node tree: buildWithMapInfo() retains the info, adds tile layers as
 * children and takes the map's pixel size as content size.
 */
#include "engine/tmx_map.h"

#include "engine/tmx_map_info.h"
#include "engine/tmx_tile_layer.h"

namespace stage {

TmxMap* TmxMap::create() {
    auto* map = new TmxMap();
    map->autorelease();
    return map;
}

TmxMap::~TmxMap() {
    if (info_ != nullptr) {
        info_->release();
    }
}

bool TmxMap::buildWithMapInfo(TmxMapInfo* info) {
    // A map is built once: with info_ already set the call returns false and leaves the present
    // layers as they are.
    if (info == nullptr || info_ != nullptr) {
        return false;
    }
    info->retain();
    info_ = info;
    for (size_t i = 0; i < info->layers.size(); ++i) {
        TmxTileLayer* layer = TmxTileLayer::create(info, i);
        if (layer == nullptr) {
            continue;
        }
        layer->setVisible(info->layers[i].visible);
        addChild(layer, 0);
        layers_.push_back(layer);
    }
    setContentSize(info->pixelSize());
    return true;
}

TmxTileLayer* TmxMap::layerNamed(const std::string& name) const {
    for (size_t i = 0; i < layers_.size(); ++i) {
        if (info_->layers[i].name == name) {
            return layers_[i];
        }
    }
    return nullptr;
}

}  // namespace stage
