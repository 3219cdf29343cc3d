/*
 * Animates a render node's size linearly. Starting an action looks up the render node behind the
 * engine node, records its current size and lets settleFromStart derive whichever of end and delta
 * was not given. Each update then writes start plus a fraction of the delta, so the absolute and
 * the relative form share one update and differ in that hook.
 */
#include "world/ab_size.h"

#include "animation/node.h"
#include "render/node_base.h"

namespace Mox {

namespace {

GL2::NodeBase* renderNodeOf(const stage::Node* engine) {
    const auto* node =
        engine != nullptr ? static_cast<AnimationBuilder::AnimationBuilderNode*>(engine->userData())
                          : nullptr;
    return node != nullptr ? node->getRenderNode() : nullptr;
}

}  // namespace

ABSizeTo::ABSizeTo(float duration, const stage::Size& size)
    : IntervalAction(duration), end_(size) {}

ABSizeTo* ABSizeTo::create(float duration, const stage::Size& size) {
    return stage::autoreleased(new ABSizeTo(duration, size));
}

bool ABSizeTo::initWithDuration(float duration, const stage::Size& size) {
    setDuration(duration);
    end_ = size;
    return true;
}

void ABSizeTo::startWithTarget(stage::Node* target) {
    IntervalAction::startWithTarget(target);
    renderNode_ = renderNodeOf(target);
    if (renderNode_ != nullptr) {
        start_ = renderNode_->getSize();
        settleFromStart();
    }
}

void ABSizeTo::settleFromStart() {
    // From width 100 to an end of 40 the delta is −60, so update(0.5) sets 70.
    delta_ = {end_.width - start_.width, end_.height - start_.height};
}

void ABSizeTo::update(float t) {
    if (renderNode_ != nullptr) {
        renderNode_->setSize({start_.width + t * delta_.width, start_.height + t * delta_.height});
    }
}

stage::Action* ABSizeTo::copy() const {
    return create(duration_, end_);
}

// The base constructor puts the delta into end_ only provisionally; endSize() is meaningful once
// settleFromStart has run.
ABSizeBy::ABSizeBy(float duration, const stage::Size& delta) : ABSizeTo(duration, delta) {
    delta_ = delta;
}

ABSizeBy* ABSizeBy::create(float duration, const stage::Size& delta) {
    return stage::autoreleased(new ABSizeBy(duration, delta));
}

bool ABSizeBy::initWithDuration(float duration, const stage::Size& delta) {
    setDuration(duration);
    delta_ = delta;
    return true;
}

void ABSizeBy::settleFromStart() {
    end_ = {start_.width + delta_.width, start_.height + delta_.height};
}

stage::Action* ABSizeBy::copy() const {
    // Passes the delta, not end_, which depends on the start size of this run.
    return create(duration_, delta_);
}

stage::Action* ABSizeBy::reverse() const {
    return create(duration_, {-delta_.width, -delta_.height});
}

}  // namespace Mox
