// "attractor": a point that pulls the particles of emitters naming it ("attractor" object:
// "radius", "strength", "falloutType" the fall-off curve, "startFrame" the frame it acts from).

#include <cmath>
#include <cstring>

#include "animation/detail/node_kinds.h"
#include "animation/json_reader.h"
#include "animation/node.h"
#include "particles/particle_attractor.h"

namespace AnimationBuilder::detail {
namespace {

int falloffKind(const char* name) {
    static const char* const kNames[] = {"constant",      "linear",           "parabolic",
                                         "bezierEaseOut", "bezierEaseIn",     "expEaseOut",
                                         "expEaseIn",     "quadraticEaseOut", "quadraticEaseIn"};
    for (int i = 0; i < 9; ++i) {
        if (std::strcmp(name, kNames[i]) == 0) {
            return i;
        }
    }
    return 0;
}

}  // namespace

GL2::NodeBase* createAttractorKind(const KindContext& context) {
    context.node.setKind(AnimationBuilderNode::kAttractor);
    auto* attractor = new GL2::ParticleAttractor();
    const Json::Value& a = getObject(context.attrs, "attractor");
    attractor->setRadius(getFloat(a, "radius", 10000.f));
    attractor->setStrength(getFloat(a, "strength", 100.f));
    attractor->setFalloffType(falloffKind(getString(a, "falloutType", "constant")));
    const float start = std::fabs(getFloat(a, "startFrame", 0.f));
    attractor->setStartFrame(start < 4294967040.f ? unsigned(start) : 4294967040u);
    return attractor;
}

}  // namespace AnimationBuilder::detail
