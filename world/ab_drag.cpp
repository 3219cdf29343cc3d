/*
 * Runs the drag, throw, zoom and glide-to-point motion of one node as an action stepped every
 * frame. Input calls such as dragMove, dragEnd and setScaling only change position, inertia, pinch
 * ratio and flag bits. The next step then eases the zoom, refreshes the bounds, clamps the
 * position and writes it to the target, after which _compute advances the position for the step
 * that follows. In viewport mode the target gets an additional transform that moves and scales its
 * content; otherwise its own position is set.
 */
#include "world/ab_drag.h"

#include <algorithm>
#include <cmath>

#include "animation/environment.h"
#include "animation/node.h"
#include "engine/node.h"

namespace Mox {

namespace {

// The zoom moves this close to the wanted one before it stops easing.
constexpr float kScaleEpsilon = 0.0001f;
// Flick speeds (release velocity × 10, squared) from here on are taken as a stray touch, not
// as a throw: no inertia.
constexpr float kMaxInertiaSq = 200.f;
// An approach to a target ends once it starts a step closer than this (squared points).
constexpr float kArrivedSq = 2.f;

// The user data is cast unchecked, so an engine node passed here must carry either null or an
// AnimationBuilderNode. A null node or null user data gives null.
GL2::NodeBase* renderNodeOf(const stage::Node* engine) {
    const auto* node =
        engine != nullptr ? static_cast<AnimationBuilder::AnimationBuilderNode*>(engine->userData())
                          : nullptr;
    return node != nullptr ? node->getRenderNode() : nullptr;
}

float clampAxis(float v, float lo, float hi) {
    if (v < lo) {
        return lo;
    }
    if (v >= hi) {
        return hi;
    }
    return v;
}

}  // namespace

ABDrag* ABDrag::create(float duration) {
    auto* drag = new ABDrag(duration);
    drag->setTag(kTag);
    return stage::autoreleased(drag);
}

void ABDrag::startWithTarget(stage::Node* target) {
    IntervalAction::startWithTarget(target);
    renderNode_ = renderNodeOf(target);
    if (renderNode_ != nullptr) {
        position_ = target->position();
        // Without this a node that starts where the last applied position is (the origin)
        // would keep empty bounds until a property changed, and every drag would clamp it in
        // place.
        flags_ |= kTransformDirty;
    }
}

// Left empty because the motion depends on frame time, not on progress through the duration; step
// does the work.
void ABDrag::update(float /*t*/) {}

// Only the duration carries over; the copy shares no position, limits or flags with this action.
stage::Action* ABDrag::copy() const {
    return create(duration_);
}

// The transform is applied before _compute moves the position, so that movement reaches the target
// one step later, when the comparison with lastPosition_ finds it.
void ABDrag::step(float dt) {
    IntervalAction::step(dt);
    if (position_ != lastPosition_) {
        lastPosition_ = position_;
        flags_ |= kTransformDirty;
    }
    if ((flags_ & kTransformDirty) != 0 && target_ != nullptr) {
        _setTransform();
    }
    _compute(dt);
}

stage::AffineTransform ABDrag::contentTransformAt(const stage::Point& offset) const {
    // translate(pivot + offset) · scale · translate(margin − pivot), multiplied out: it is built
    // every frame the content moves.
    return stage::AffineTransform::make(
        scale_, 0.f, 0.f, scale_, pivot_.x + offset.x + scale_ * (contentMargin_.left - pivot_.x),
        pivot_.y + offset.y + scale_ * (contentMargin_.top - pivot_.y));
}

void ABDrag::_setTransform() {
    flags_ &= ~kTransformDirty;
    flags_ |= kInverseDirty;
    // max then min: with minScale above maxScale the larger limit gives way, so the clamp has
    // one answer (maxScale).
    const float wanted = std::min(std::max(baseScale_ * pinchRatio_, minScale_), maxScale_);
    // Covers a fraction of the gap per pass: from 1 towards 2 with a smoothing of 0.5 it gives
    // 1.5, then 1.75. Setting the dirty bit again below keeps the passes coming while the position
    // rests.
    scale_ += (wanted - scale_) * scaleSmoothing_;
    if (std::fabs(wanted - scale_) > kScaleEpsilon) {
        flags_ |= kTransformDirty;
    }

    if (boundsStale_ || scale_ != boundsScale_ || pivot_ != boundsPivot_) {
        updateBounds();
    }
    // Must follow updateBounds, since a changed zoom or pivot moves the limits.
    _clipPosition(position_, true);
    if (!isViewportMode()) {
        if (target_ != nullptr) {
            target_->setPosition(position_);
        }
        return;
    }
    transform_ = contentTransformAt(position_);
    transformNoOffset_ = contentTransformAt({0.f, 0.f});
    if (target_ != nullptr) {
        target_->setAdditionalTransform(transform_);
    }
}

void ABDrag::updateBounds() {
    boundsStale_ = false;
    boundsScale_ = scale_;
    boundsPivot_ = pivot_;
    if (!isViewportMode()) {
        const stage::AffineTransform t =
            stage::AffineTransform::make(-1.f, 0.f, 0.f, -1.f, 0.f, 0.f)
                .translate(pivot_.x, pivot_.y)
                .scale(scale_, scale_)
                .translate(-pivot_.x, -pivot_.y)
                .scale(-1.f, -1.f);
        // Soft bounds are where the position comes to rest and hard bounds, wider by the drag
        // margin, are where it stops. Between them a drag can overshoot and _compute pulls it
        // back.
        softBounds_ = t.apply(dragArea_);
        const stage::Rect grown{dragArea_.origin.x - dragMargin_.left,
                                dragArea_.origin.y - dragMargin_.top,
                                dragArea_.size.width + dragMargin_.left + dragMargin_.right,
                                dragArea_.size.height + dragMargin_.top + dragMargin_.bottom};
        hardBounds_ = t.apply(grown);
        return;
    }
    const stage::AffineTransform m = stage::AffineTransform::identity()
                                         .translate(pivot_.x, pivot_.y)
                                         .scale(scale_, scale_)
                                         .translate(-pivot_.x, -pivot_.y);
    const stage::Rect r = m.apply(
        stage::Rect{0.f, 0.f, contentSize_.width + contentMargin_.left + contentMargin_.right,
                    contentSize_.height + contentMargin_.top + contentMargin_.bottom});
    // Positions run from the content's far edge touching the viewport's far edge to the near edges
    // touching. Content 1000 wide at scale 1 with no margins in a viewport of 320 gives -680 to 0.
    // Content smaller than the viewport gets a zero-sized range, so that axis is fixed.
    softBounds_ = {-(r.maxX() - viewport_.width), -(r.maxY() - viewport_.height),
                   std::max(0.f, r.size.width - viewport_.width),
                   std::max(0.f, r.size.height - viewport_.height)};
    // With both bounds equal there is no overshoot here, and the pull-back in _compute has nothing
    // to do.
    hardBounds_ = softBounds_;
}

void ABDrag::_clipPosition(stage::Point& p, bool hard) const {
    const stage::Rect& b = hard ? hardBounds_ : softBounds_;
    p.x = clampAxis(p.x, b.minX(), b.maxX());
    p.y = clampAxis(p.y, b.minY(), b.maxY());
}

void ABDrag::_compute(float dt) {
    if ((flags_ & kMovingToTarget) != 0) {
        // Capped at 1 so that a long frame lands on the target instead of passing it. With a
        // velocity of 6 and dt of 0.05, 100 points of distance shrink by 30, then by 21.
        const float t = std::min(dt * targetVelocity_, 1.f);
        const stage::Point remaining = targetPoint_ - position_;
        position_ += remaining * t;
        if (remaining.lengthSquared() < kArrivedSq) {
            flags_ &= ~kMovingToTarget;
        }
        return;
    }
    if ((flags_ & kDragging) != 0 || renderNode_ == nullptr) {
        return;
    }
    stage::Point p{position_.x + dt * inertia_.x * velocity_.x,
                   position_.y + dt * inertia_.y * velocity_.y};
    _clipPosition(p, true);
    // The share of the overshoot that survives this frame: a rate of 6 and dt of 0.1 leave 0.4, so
    // 10 points past the edge become 4. The floor of 0 keeps a long frame from throwing the
    // position across the edge.
    const float k = std::max(0.f, 1.f - dt * trackBackRate_);
    const stage::Rect& soft = softBounds_;
    if (p.x < soft.minX()) {
        p.x = soft.minX() - (soft.minX() - p.x) * k;
    } else if (p.x > soft.maxX()) {
        p.x = soft.maxX() + (p.x - soft.maxX()) * k;
    }
    if (p.y < soft.minY()) {
        p.y = soft.minY() - (soft.minY() - p.y) * k;
    } else if (p.y > soft.maxY()) {
        p.y = soft.maxY() + (p.y - soft.maxY()) * k;
    }
    position_ = p;
    // The cap makes a long frame stop the throw rather than reverse it.
    inertia_ = inertia_ * (1.f - std::min(dt * slowdownRate_, 1.f));
}

// Catches moving content by ending a glide or throw. kDragging waits for the first dragMove, so
// until then _compute can still pull an overshoot back.
void ABDrag::dragStart() {
    flags_ &= ~kMovingToTarget;
    inertia_ = {0.f, 0.f};
}

void ABDrag::dragMove(float dx, float dy) {
    flags_ |= kDragging;
    position_ += stage::Point(dx, dy);
    // Clamping on each move discards finger travel beyond the limit, so content follows at once
    // when the finger turns back.
    _clipPosition(position_, true);
}

void ABDrag::dragEnd(float vx, float vy, int elapsedMs) {
    // The release speed of a pinch is ignored, which leaves inertia as it was.
    if ((flags_ & kPinching) == 0) {
        if (elapsedMs > swipeTimeThreshold_) {
            vx = 0.f;
            vy = 0.f;
        }
        if (std::fabs(vx) < velocityThreshold_) {
            vx = 0.f;
        }
        if (std::fabs(vy) < velocityThreshold_) {
            vy = 0.f;
        }
        inertia_ = {vx, vy};
        if (vx * vx + vy * vy >= kMaxInertiaSq) {
            inertia_ = {0.f, 0.f};
        }
    }
    flags_ &= ~(kDragging | kPinching);
    // Makes the zoom reached so far the new base. A pinch from 1 to ratio 2 that has eased only to
    // 1.6 stays at 1.6. The ratio must return to 1 with it, or it would be applied a second time.
    if (baseScale_ != scale_) {
        baseScale_ = scale_;
        flags_ |= kTransformDirty;
    }
    pinchRatio_ = 1.f;
}

void ABDrag::setScaling(float ratio) {
    // Two fingers that went down on one point give d / 0: such a ratio would make the zoom NaN
    // for good.
    if (!std::isfinite(ratio) || ratio <= 0.f || !isEnablePinch()) {
        return;
    }
    // Only the first call of a pinch picks the pivot: the content point now under the viewport
    // centre.
    if ((flags_ & kPinching) == 0) {
        const stage::Point centre = viewportCentre();
        const stage::Point c = getInverse().apply(centre);
        if (c != pivot_) {
            pivot_ = c + stage::Point(contentMargin_.left, contentMargin_.top);
            flags_ |= kTransformDirty;
            const stage::Point q = contentTransformAt(position_).apply(c);
            // Moving the pivot alone would make the content jump. With no margins, scale 2, pivot
            // and position 0 and centre 160, c is 80; under the new pivot it lands at 80, so the
            // position gains 80 and c stays at 160.
            position_ -= q - centre;
        }
    }
    flags_ |= kPinching;
    if (ratio != pinchRatio_) {
        pinchRatio_ = ratio;
        flags_ |= kTransformDirty;
    }
}

const stage::AffineTransform& ABDrag::getInverse() {
    if ((flags_ & kInverseDirty) != 0) {
        inverse_ = transform_.invert();
        flags_ &= ~kInverseDirty;
    }
    return inverse_;
}

stage::Point ABDrag::getLocalPoint(const stage::Point& screenPoint) {
    // Applies pending changes first, or the point would be converted with the target's previous
    // placement. This also advances a running zoom by one easing pass.
    if ((flags_ & kTransformDirty) != 0 && target_ != nullptr) {
        _setTransform();
    }
    if (target_ == nullptr) {
        return screenPoint;
    }
    // Screen y is flipped before the conversion: in a window 480 high, 100 becomes 380.
    const float windowHeight = AnimationBuilder::getScreenSize().height;
    return target_->worldToNodeTransform().apply(
        stage::Point(screenPoint.x, windowHeight - screenPoint.y));
}

void ABDrag::setTargetPoint(const stage::Point& p) {
    targetPoint_ = p;
    // Cleared here as well because dragEnd leaves inertia alone when it ends a pinch.
    inertia_ = {0.f, 0.f};
    flags_ |= kMovingToTarget;
    // Ends any drag, which would otherwise be mixed with the glide; dragEnd does not touch
    // kMovingToTarget, so the glide survives.
    dragEnd(0.f, 0.f, 0);
}

void ABDrag::setCenterPoint(const stage::Point& p) {
    if ((flags_ & kTransformDirty) != 0 && target_ != nullptr) {
        _setTransform();
    }
    const stage::Point q = transformNoOffset_.apply(p);
    // The position that brings q to the viewport's middle: q.x of 500 in a width of 320 gives
    // -340, and 500 - 340 is 160. It needs the transform without offset, because the current
    // position would otherwise be counted twice.
    targetPoint_ = {-(q.x - viewport_.width * 0.5f), -(q.y - viewport_.height * 0.5f)};
    inertia_ = {0.f, 0.f};
    flags_ |= kMovingToTarget;
    dragEnd(0.f, 0.f, 0);
}

}  // namespace Mox
