// "null": a plain container (GL2::Node), or a tiled map when its "property" names a map file.

#include "animation/detail/node_kinds.h"
#include "animation/json_reader.h"
#include "animation/node.h"
#include "render/node.h"

namespace AnimationBuilder::detail {

GL2::NodeBase* createNullKind(const KindContext& context) {
    const Json::Value& property = getObject(context.attrs, "property");
    if (property.isObject() && property.isMember("file")) {
        return createTiledMap(context, property);
    }
    context.node.setKind(AnimationBuilderNode::kPlain);
    return new GL2::Node();
}

}  // namespace AnimationBuilder::detail
