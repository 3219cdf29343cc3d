// "mask": a mask over its subtree (GL2::Mask). Without "attrs" no render node is made.

#include "animation/detail/node_kinds.h"
#include "animation/json_reader.h"
#include "animation/node.h"
#include "render/mask.h"

namespace AnimationBuilder::detail {

GL2::NodeBase* createMaskKind(const KindContext& context) {
    if (!isNonEmpty(context.attrs)) {
        return nullptr;
    }
    context.node.setKind(AnimationBuilderNode::kMask);
    auto* mask = new GL2::Mask();
    const stage::Size size = frameSize(context.attrs);
    const Json::Value& image = getObject(context.attrs, "image");
    if (!image.isObject()) {
        mask->setSize(size);
        return mask;
    }
    const ImageRegion region = imageRegion(image, context.nodeJson, context.projectJson);
    // An empty size or region would make no render target: the mask is left without image.
    if (size.width > 0.f && size.height > 0.f && region.uv.size.width > 0.f &&
        region.uv.size.height > 0.f) {
        mask->setImage(getString(image, "url", ""), size, region.uv, region.rotated,
                       getBool(context.attrs, "antiAlias", true));
    }
    return mask;
}

}  // namespace AnimationBuilder::detail
