/*
 * Keeps the settings of a pull point and the two-way link between it and its source emitters.
 * Adding an emitter lists it here and points its particle system back at this object; destruction
 * clears that back pointer for each listed emitter. The list holds raw pointers, so an emitter has
 * to leave it before being deleted.
 */
#include "particles/particle_attractor.h"

#include <algorithm>
#include <cmath>

#include "animation/easing.h"
#include "particles/emitter.h"

namespace GL2 {

ParticleAttractor::ParticleAttractor() : NodeBase(node_) {
    node_.setContentSize(stage::Size(10.f, 10.f));
    node_.setAnchorPoint(stage::Point(0.5f, 0.5f));
}

ParticleAttractor::~ParticleAttractor() {
    for (ParticleEmitter* emitter : sources_) {
        emitter->emitter().setAttractor(nullptr);
        emitter->emitter().attractorName.clear();
    }
    sources_.clear();
    if (node_.parent() != nullptr) {
        // The node is a member, not a heap object, so a reference is taken first to keep the
        // removal from being its last release.
        node_.retain();
        node_.removeFromParent(true);
    }
}

void ParticleAttractor::setSize(const stage::Size& size) {
    node_.setContentSize(size);
}

void ParticleAttractor::setRadius(float radius) {
    radius_ = std::fabs(radius);
}
void ParticleAttractor::setStrength(float strength) {
    strength_ = std::fabs(strength);
}

void ParticleAttractor::addSourceEmitter(ParticleEmitter* emitter) {
    if (std::find(sources_.begin(), sources_.end(), emitter) != sources_.end()) {
        return;
    }
    sources_.push_back(emitter);
    emitter->emitter().setAttractor(this);
    emitter->emitter().attractorName.clear();
}

void ParticleAttractor::removeSourceEmitter(ParticleEmitter* emitter) {
    sources_.erase(std::remove(sources_.begin(), sources_.end(), emitter), sources_.end());
}

// Type 0 ignores the age. At age 0.5 type 1 gives 0.5 and type 2 gives 0.25, so the parabolic pull
// starts more gently and meets the linear one at age 1.
float ParticleAttractor::falloff(float age) const {
    switch (falloffType_) {
        case 0:
            return 0.3f;
        case 1:
            return age;
        case 2:
            return age * age;
        case 3:
            return AnimationBuilder::BezierEaseOut(age);
        case 4:
            return AnimationBuilder::BezierEaseIn(age);
        case 5:
            return AnimationBuilder::ExponentialEaseOut(age, 0.f, 1.f);
        case 6:
            return AnimationBuilder::ExponentialEaseIn(age, 0.f, 1.f);
        case 7:
            return AnimationBuilder::QuadraticEaseOut(age, 0.f, 1.f);
        case 8:
            return AnimationBuilder::QuadraticEaseIn(age, 0.f, 1.f);
        default:
            return 1.f;
    }
}

stage::Point ParticleAttractor::worldPosition() const {
    return node_.convertToWorldSpace(node_.anchorPointInPoints());
}

}  // namespace GL2
