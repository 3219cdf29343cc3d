// Tileset textures for "tiled" nodes: a texture atlas beside the tileset image when there is
// one, else the tileset image itself (maps straight from the map editor), and for image
// collections each tile's own image.

#include <string>

#include "animation/detail/node_kinds.h"
#include "animation/file_cache.h"
#include "engine/texture.h"
#include "platform/log.h"
#include "render/texture_cache.h"
#include "sprite_animation/uv_cache_loader.h"
#include "sprite_animation/uv_loader.h"

namespace AnimationBuilder::detail {
namespace {

using SpriteAnimation::UVCacheLoader;
using SpriteAnimation::UVLoader;

constexpr const char* kTag = "AnimationBuilder";

// The image path with its extension replaced by "json" (appended when it has none).
std::string atlasPathOf(const std::string& imagePath) {
    const size_t slash = imagePath.rfind('/');
    const size_t dot = imagePath.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return imagePath + ".json";
    }
    return imagePath.substr(0, dot) + ".json";
}

}  // namespace

stage::Texture* resolveTilesetTexture(const Json::Value* projectJson, const std::string& imagePath,
                                      std::map<uint32_t, stage::tmx::TileImage>& tileImages,
                                      std::vector<std::unique_ptr<Json::Value>>& keptJson) {
    if (imagePath.empty()) {
        // An image collection: every tile shows its own image, held by the map's record.
        for (auto& [id, tile] : tileImages) {
            if (tile.texture != nullptr || tile.imageName.empty()) {
                continue;
            }
            tile.texture = GL2::TextureCache::getTexture(tile.imageName.c_str(), true);
            if (tile.texture != nullptr) {
                const stage::Size size = tile.texture->contentSize();
                tile.frame = stage::Rect(0.f, 0.f, size.width, size.height);
                tile.source = tile.frame;
            }
        }
        return nullptr;
    }
    const std::string atlasPath = atlasPathOf(imagePath);
    if (!FileCache::sharedFileCache()->isFileExist(atlasPath.c_str())) {
        MOX_LOGI(kTag,
                 "AnimationBuilder::resolveTilesetTexture(): no atlas \"%s\"; drawing \"%s\" as "
                 "it is",
                 atlasPath.c_str(), imagePath.c_str());
        return GL2::TextureCache::getTexture(imagePath.c_str(), false);
    }
    keptJson.push_back(std::make_unique<Json::Value>());
    const Json::Value& project =
        projectJson != nullptr ? *projectJson : Json::Value::nullSingleton();
    UVLoader* atlas =
        UVCacheLoader::loadPackerJson(atlasPath.c_str(), project, *keptJson.back(), true);
    if (atlas == nullptr) {
        return nullptr;
    }
    // Grid tiles are named in the atlas by their tile id in the tileset, image tiles by
    // their image name.
    for (auto& [id, tile] : tileImages) {
        const std::string name = tile.imageName.empty() ? std::to_string(id) : tile.imageName;
        const UVLoader::PackerData* region = atlas->getPackerData(name.c_str());
        if (region == nullptr) {
            continue;
        }
        tile.frame = stage::Rect(region->frame.x, region->frame.y, region->frame.width,
                                 region->frame.height);
        tile.source = stage::Rect(region->spriteSourceSize.x, region->spriteSourceSize.y,
                                  region->sourceSize.x, region->sourceSize.y);
    }
    return atlas->getTexture();
}

}  // namespace AnimationBuilder::detail
