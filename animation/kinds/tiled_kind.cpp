// "tiled": a tiled map from the "tmx" object's "file".
//
// Tiled maps are not drawn by this runtime: a node naming a map file gets a plain container
// in its place, so that its children and its tracks still work; without a file, no render
// node.

#include "animation/detail/node_kinds.h"
#include "animation/json_reader.h"
#include "render/node.h"

namespace AnimationBuilder::detail {

GL2::NodeBase* createTiledMap(const KindContext& /*context*/, const Json::Value& tmxJson) {
    if (!tmxJson.isObject() || !tmxJson.isMember("file")) {
        return nullptr;
    }
    return new GL2::Node();
}

GL2::NodeBase* createTiledKind(const KindContext& context) {
    return createTiledMap(context, getObject(context.attrs, "tmx"));
}

}  // namespace AnimationBuilder::detail
