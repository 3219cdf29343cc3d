// "particle": a particle effect built from a particle file ("particle" object: "file", "frame"
// the timeline frame it starts at, "attractor" the name of an attractor node of the layer).
//
// The builder node starts stopped; the frame channel plays it from the start frame on. Its
// disappearance is raised as the action "action_particle_disappear" to the layer's controller.

#include <cstring>

#include "animation/action_data.h"
#include "animation/action_parameter.h"
#include "animation/controller.h"
#include "animation/detail/node_kinds.h"
#include "animation/json_reader.h"
#include "animation/node.h"
#include "animation/node_root.h"
#include "particles/particle_attractor.h"
#include "particles/particle_builder.h"

namespace AnimationBuilder::detail {
namespace {

using ParticleBuilder::ParticleBuilderManager;
using ParticleBuilder::ParticleBuilderNode;

ActionData& disappearAction() {
    static ActionData data("action_particle_disappear");
    return data;
}

void raiseDisappear(AnimationBuilderNode& node) {
    AnimationBuilderNodeRoot* root = node.getAnimationBuilderNodeRoot();
    if (root == nullptr || node.getController() == nullptr) {
        return;
    }
    ActionData& data = disappearAction();
    ActionParameter parameter(root, &node, &data, nullptr, data.getActionName(), nullptr, true);
    node.getController()->action_custom(parameter);
}

GL2::ParticleAttractor* findAttractor(AnimationBuilderNode& node, const std::string& name) {
    AnimationBuilderNodeRoot* root = node.getAnimationBuilderNodeRoot();
    if (root == nullptr || name.empty()) {
        return nullptr;
    }
    AnimationBuilderNode* found = root->findNodeUsingCache(name.c_str(), nullptr);
    return found != nullptr ? dynamic_cast<GL2::ParticleAttractor*>(found->getRenderNode())
                            : nullptr;
}

}  // namespace

GL2::NodeBase* createParticleKind(const KindContext& context) {
    const Json::Value& particle = getObject(context.attrs, "particle");
    if (!isNonEmpty(context.attrs) || !particle.isObject()) {
        return nullptr;
    }
    const char* file = getString(particle, "file", "");
    if (file[0] == '\0' || context.projectJson == nullptr) {
        return nullptr;
    }
    ParticleBuilderNode* builder =
        ParticleBuilderManager::CreateParticleFromJsonFile(file, *context.projectJson, false);
    if (builder == nullptr) {
        return nullptr;
    }
    context.node.setKind(AnimationBuilderNode::kParticle);
    context.node.setStartFrame(getFloat(particle, "frame", 0.f));
    AnimationBuilderNode* owner = &context.node;
    builder->setHooks({[owner] { raiseDisappear(*owner); },
                       [owner](const std::string& name) { return findAttractor(*owner, name); }});
    const char* attractor = getString(particle, "attractor", "");
    if (attractor[0] != '\0') {
        builder->setAttractorName(attractor);
    }
    return builder;
}

void warmParticleKind(const Json::Value* projectJson, const Json::Value& /*nodeJson*/,
                      const Json::Value& attrs) {
    const char* file = getString(getObject(attrs, "particle"), "file", "");
    if (file[0] == '\0') {
        return;
    }
    AnimationBuilderNode::cacheParticleFile(projectJson, file);
}

}  // namespace AnimationBuilder::detail
