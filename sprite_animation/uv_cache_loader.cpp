/*
 * Keeps UV loaders in a two-level map keyed by the addresses of the project and the item, so a hit
 * returns the existing loader whatever path and loadTexture say, while a failed load is not stored
 * and is tried again on the next call.
 */
#include "sprite_animation/uv_cache_loader.h"

#include <memory>
#include <unordered_map>

#include "sprite_animation/uv_loader.h"

namespace AnimationBuilder::SpriteAnimation {

namespace {

using ItemMap = std::unordered_map<const Json::Value*, std::unique_ptr<UVLoader>>;

// project document → (item object → loader).
std::unordered_map<const Json::Value*, ItemMap>& _abprojMap() {
    static auto* map = new std::unordered_map<const Json::Value*, ItemMap>();
    return *map;
}

}  // namespace

UVLoader* UVCacheLoader::loadPackerJson(const char* path, const Json::Value& project,
                                        const Json::Value& item, bool loadTexture) {
    ItemMap& items = _abprojMap()[&project];
    if (const auto it = items.find(&item); it != items.end()) {
        return it->second.get();
    }
    auto loader = std::make_unique<UVLoader>(loadTexture);
    if (!loader->load(path)) {
        return nullptr;
    }
    UVLoader* result = loader.get();
    items.emplace(&item, std::move(loader));
    return result;
}

bool UVCacheLoader::releasePackerJson(const Json::Value& project) {
    // Must run before the project document is freed: a later document at the same address would
    // otherwise find these loaders.
    return _abprojMap().erase(&project) != 0;
}

size_t UVCacheLoader::getParsedUVCount() {
    return _abprojMap().size();
}

}  // namespace AnimationBuilder::SpriteAnimation
