// "light": the spot light that lights normal-mapped sprites (GL2::Light), from the "light"
// object of "attrs". Without "attrs" no render node is made.

#include "animation/detail/node_kinds.h"
#include "animation/json_reader.h"
#include "animation/node.h"
#include "render/light.h"

namespace AnimationBuilder::detail {

GL2::NodeBase* createLightKind(const KindContext& context) {
    if (!isNonEmpty(context.attrs)) {
        return nullptr;
    }
    context.node.setKind(AnimationBuilderNode::kLight);
    auto* light = new GL2::Light();
    const Json::Value& params = getObject(context.attrs, "light");
    float target[2] = {0.f, 0.f};
    getFloatArray(params, "targetPosition", target, 2);
    light->setTargetPosition(stage::Point(target[0], target[1]));
    light->setLightColor(getColor(params, "lightColor", GL2::Color{1.f, 1.f, 1.f}));
    light->setRadius(getFloat(params, "radius", 10.f));
    light->setStrength(getFloat(params, "strength", 1.f));
    light->setDistance(getFloat(params, "distance", 1.f));
    light->setOuterRadius(getFloat(params, "outerRadius", 10.f));
    return light;
}

}  // namespace AnimationBuilder::detail
