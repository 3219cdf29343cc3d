// Image regions by "uvs" or by a texture atlas entry ("packerid").

#include <string>

#include "animation/detail/node_kinds.h"
#include "animation/json_reader.h"
#include "sprite_animation/path.h"
#include "sprite_animation/uv_cache_loader.h"
#include "sprite_animation/uv_loader.h"

namespace AnimationBuilder::detail {
namespace {

using SpriteAnimation::UVCacheLoader;
using SpriteAnimation::UVLoader;

// The atlas of an image object with a packer id, or null. Atlases are cached per project (a
// node built outside any project shares one process-wide key) and per owner object.
UVLoader* imageAtlas(const Json::Value& image, const Json::Value& ownerJson,
                     const Json::Value* projectJson, bool loadTexture) {
    const char* url = getString(image, "url", "");
    if (url[0] == '\0') {
        return nullptr;
    }
    // Urls begin with "/": the atlas path drops the first character.
    SpriteAnimation::Path<256> path(url + 1);
    path.replaceExtension("json");
    if (!std::string(path.c_str()).ends_with(".json")) {
        return nullptr;
    }
    const Json::Value& project =
        projectJson != nullptr ? *projectJson : Json::Value::nullSingleton();
    return UVCacheLoader::loadPackerJson(path.c_str(), project, ownerJson, loadTexture);
}

}  // namespace

ImageRegion imageRegion(const Json::Value& image, const Json::Value& ownerJson,
                        const Json::Value* projectJson) {
    ImageRegion region;
    const char* packerId = getString(image, "packerid", "");
    if (packerId[0] != '\0') {
        // Without the atlas or the entry the region stays empty.
        if (const UVLoader* atlas = imageAtlas(image, ownerJson, projectJson, false)) {
            TRect<float> uv;
            if (atlas->getUVRect(packerId, uv, region.rotated)) {
                region.uv = stage::Rect(uv.x, uv.y, uv.width, uv.height);
            }
        }
        return region;
    }
    region.uv = getRect(image, "uvs", stage::Rect(0.f, 0.f, 1.f, 1.f));
    return region;
}

void warmImageAtlas(const Json::Value& image, const Json::Value& ownerJson,
                    const Json::Value* projectJson) {
    if (getString(image, "packerid", "")[0] != '\0') {
        imageAtlas(image, ownerJson, projectJson, true);
    }
}

}  // namespace AnimationBuilder::detail
