#include "world/vq_auto_transparency.h"

#include <cmath>

#include "animation/environment.h"
#include "engine/node.h"

namespace VQ {

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415927f;
constexpr float kDegreesToRadians = 0.017453292f;

// The point (position + anchor in points) of a child, in screen points with y downward. Both
// the target and its siblings go through the same mapping, so their offsets are measured in one
// space whichever way the layer above them is flipped.
stage::Point screenPoint(const stage::Node& parent, const stage::Node& child, float windowHeight) {
    const stage::Point local = child.position() + child.anchorPointInPoints();
    const stage::Point world = parent.convertToWorldSpace(local);
    return {world.x, windowHeight - world.y};
}

}  // namespace

float radNormalize(float angle) {
    float r = std::fmod(angle, kTwoPi);
    if (angle < 0.f) {
        r += kTwoPi;
    }
    return r;
}

VQAutoTransparency* VQAutoTransparency::create(float duration, float radius, float directionDegrees,
                                               float rangeDegrees, float alpha) {
    auto* action = new VQAutoTransparency(duration);
    action->radius_ = radius;
    action->direction_ = directionDegrees * kDegreesToRadians;
    action->range_ = rangeDegrees * kDegreesToRadians;
    action->alpha_ = alpha;
    return stage::autoreleased(action);
}

void VQAutoTransparency::update(float /*t*/) {
    stage::Node* target = target_;
    stage::Node* parent = target != nullptr ? target->parent() : nullptr;
    if (parent == nullptr || parent->childCount() == 0) {
        return;
    }
    const float windowHeight = AnimationBuilder::getScreenSize().height;
    const stage::Point reference = screenPoint(*parent, *target, windowHeight);
    const float radiusSq = radius_ * radius_;
    for (stage::Node* child : parent->children()) {
        if (child == target) {
            continue;
        }
        const stage::Point p = screenPoint(*parent, *child, windowHeight);
        const float x = p.x - reference.x;
        const float y = p.y - reference.y;  // downward on screen
        float alpha = 1.f;
        if (x * x + y * y < radiusSq) {
            const float angle = radNormalize(std::atan2(y, x));
            float rel = radNormalize(angle - direction_);
            if (rel >= kPi) {
                rel -= kTwoPi;
            }
            if (-range_ <= rel && rel < range_) {
                alpha = alpha_;
            }
        }
        child->setAlpha(alpha);
    }
}

stage::Action* VQAutoTransparency::copy() const {
    return stage::autoreleased(new VQAutoTransparency(duration_));
}

}  // namespace VQ
