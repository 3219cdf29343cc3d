// Animation sub-commands for particle effects and attractors; nodes of other kinds are
// skipped.

#include <string>

#include "animation/json_reader.h"
#include "bridge/detail/animation_handlers.h"
#include "particles/particle_attractor.h"
#include "particles/particle_builder.h"

namespace bridge::detail {

using AnimationBuilder::ParticleBuilder::ParticleBuilderNode;

namespace {

// Re-textures the emitters of particle nodes whose names contain the pattern (all for null).
struct ParticleTexture {
    std::string file;
    const char* pattern;
    void operator()(AnimationBuilderNode& node) const {
        if (ParticleBuilderNode* particle = node.particle()) {
            particle->setTexture(file.c_str(), pattern);
        }
    }
};

// Links the emitters of particle nodes to one attractor.
struct ParticleAttractorLink {
    GL2::ParticleAttractor* attractor;
    std::string name;
    void operator()(AnimationBuilderNode& node) const {
        if (ParticleBuilderNode* particle = node.particle()) {
            particle->setAttractor(attractor, name.c_str());
        }
    }
};

// A float setter of the node's attractor; other kinds are skipped.
struct AttractorMethod {
    void (GL2::ParticleAttractor::*method)(float);
    float value;
    void operator()(AnimationBuilderNode& node) const {
        if (GL2::ParticleAttractor* attractor = node.attractor()) {
            (attractor->*method)(value);
        }
    }
};

void particleSetter(const Param& p, void (ParticleBuilderNode::*method)()) {
    processSetter(*p.params, *p.currentLayer, CallABNodeMethod<ParticleBuilderNode>{method},
                  p.baseNode);
}

}  // namespace

void stopParticle(const Param& p) {
    particleSetter(p, &ParticleBuilderNode::Stop);
}

void suspendParticle(const Param& p) {
    particleSetter(p, &ParticleBuilderNode::Suspend);
}

void resumeParticle(const Param& p) {
    particleSetter(p, &ParticleBuilderNode::Resume);
}

void pauseParticle(const Param& p) {
    particleSetter(p, &ParticleBuilderNode::PauseScheduler);
}

void continueParticle(const Param& p) {
    particleSetter(p, &ParticleBuilderNode::ResumeScheduler);
}

void setParticleTexture(const Param& p) {
    const char* file = memberString(*p.params, "file");
    if (file == nullptr) {
        return;
    }
    processSetter(*p.params, *p.currentLayer,
                  ParticleTexture{file, memberString(*p.params, "emitterName")}, p.baseNode);
}

void setAttractor(const Param& p) {
    // The attractor is looked up in the named layers only: "layer" (not the stream's current
    // layer) when no attractor layer is given, and never relative to a base node.
    const std::string layer = memberString(*p.params, "layer", "");
    AnimationBuilderNode* attractorNode =
        getTargetNodeSub(*p.params, layer, nullptr, kAttractorKeys, nullptr);
    GL2::ParticleAttractor* attractor =
        attractorNode != nullptr ? attractorNode->attractor() : nullptr;
    if (attractor == nullptr) {
        return;
    }
    processSetter(*p.params, *p.currentLayer,
                  ParticleAttractorLink{attractor, attractorNode->getName()}, p.baseNode);
}

void setAttractorParam(const Param& p) {
    const Json::Value& step = *p.params;
    if (getTargetNode(step, *p.currentLayer, p.baseNode) == nullptr) {
        return;
    }
    if (step["strength"].isNumeric()) {
        processSetter(
            step, *p.currentLayer,
            AttractorMethod{&GL2::ParticleAttractor::setStrength, step["strength"].asFloat()},
            p.baseNode);
    }
    if (step["radius"].isNumeric()) {
        processSetter(step, *p.currentLayer,
                      AttractorMethod{&GL2::ParticleAttractor::setRadius, step["radius"].asFloat()},
                      p.baseNode);
    }
}

// Every particle effect of every layer stops or restarts its per-frame updates with the
// runtime's own.
void pauseAllParticles() {
    processAllSetter(CallABNodeMethod<ParticleBuilderNode>{&ParticleBuilderNode::PauseScheduler});
}

void resumeAllParticles() {
    processAllSetter(CallABNodeMethod<ParticleBuilderNode>{&ParticleBuilderNode::ResumeScheduler});
}

}  // namespace bridge::detail
