// "tiled": a tiled map from the "tmx" object's "file" (read through the file cache), its
// tileset textures resolved by resolveTilesetTexture. A map file that cannot be read leaves
// the node's map empty.

#include "animation/detail/node_kinds.h"
#include "animation/file_cache.h"
#include "animation/json_reader.h"
#include "render/tiled.h"

namespace AnimationBuilder::detail {

GL2::NodeBase* createTiledMap(const KindContext& context, const Json::Value& tmxJson) {
    if (!tmxJson.isObject() || !tmxJson.isMember("file")) {
        return nullptr;
    }
    const char* file = getString(tmxJson, "file", "");
    if (file[0] == '/') {
        ++file;
    }
    auto* tiled = new GL2::Tiled();
    const char* bytes = FileCache::sharedFileCache()->readFile(file);
    if (bytes == nullptr) {
        return tiled;
    }
    tiled->create(file, bytes, nullptr);
    const Json::Value* projectJson = context.projectJson;
    tiled->setupTexture([projectJson](const std::string& imagePath,
                                      std::map<uint32_t, stage::tmx::TileImage>& tileImages,
                                      std::vector<std::unique_ptr<Json::Value>>& keptJson) {
        return resolveTilesetTexture(projectJson, imagePath, tileImages, keptJson);
    });
    tiled->setupTiles();
    return tiled;
}

GL2::NodeBase* createTiledKind(const KindContext& context) {
    return createTiledMap(context, getObject(context.attrs, "tmx"));
}

}  // namespace AnimationBuilder::detail
