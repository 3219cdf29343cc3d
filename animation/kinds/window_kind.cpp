// "window": a nine-patch sprite (GL2::NinePatchSprite) from the "image" and "ninepatch" objects
// of "attrs". Without "attrs" no render node is made; without "image" the node is a nine-patch
// without image.

#include "animation/detail/node_kinds.h"
#include "animation/json_reader.h"
#include "animation/node.h"
#include "render/nine_patch_sprite.h"

namespace AnimationBuilder::detail {

GL2::NodeBase* createWindowKind(const KindContext& context) {
    if (!isNonEmpty(context.attrs)) {
        return nullptr;
    }
    context.node.setKind(AnimationBuilderNode::kNinePatch);
    auto* patch = new GL2::NinePatchSprite();
    const Json::Value& image = getObject(context.attrs, "image");
    if (!image.isObject()) {
        return patch;
    }
    const Json::Value& insets = getObject(context.attrs, "ninepatch");
    const ImageRegion region = imageRegion(image, context.nodeJson, context.projectJson);
    patch->setImage(getString(image, "url", ""), frameSize(context.attrs), region.uv,
                    stage::Rect(getFloat(insets, "left"), getFloat(insets, "top"),
                                getFloat(insets, "right"), getFloat(insets, "bottom")),
                    region.rotated);
    patch->setBlendMode(blendModeOf(context.attrs));
    return patch;
}

}  // namespace AnimationBuilder::detail
