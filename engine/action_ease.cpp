/*
 * Reshapes the progress of an inner interval action. The wrapper keeps the clock: its own step()
 * produces t, and update() passes ease(t) straight to the inner update(), so the inner clock does
 * not advance. Start and stop are forwarded so that the inner action captures its start state and
 * lets go of its target. Copies and reversals build a new inner action as well, because an inner
 * action holds the state of one run.
 */
#include "engine/action_ease.h"

#include <cmath>

namespace stage {
namespace {

IntervalAction* innerCopy(const IntervalAction* inner) {
    return static_cast<IntervalAction*>(inner->copy());
}

IntervalAction* innerReverse(const IntervalAction* inner) {
    // Null both when the inner action has no reverse and when its reverse is not an interval
    // action; the callers then return null themselves.
    return dynamic_cast<IntervalAction*>(inner->reverse());
}

}  // namespace

ActionEase::ActionEase(IntervalAction* inner) : inner_(inner) {
    inner_->retain();
    // Read once: a later setDuration() on the inner action does not change the length of the ease.
    duration_ = inner_->duration();
}

ActionEase::~ActionEase() {
    inner_->release();
}

void ActionEase::startWithTarget(Node* target) {
    IntervalAction::startWithTarget(target);
    inner_->startWithTarget(target);
}

void ActionEase::stop() {
    inner_->stop();
    IntervalAction::stop();
}

void ActionEase::update(float t) {
    inner_->update(ease(t));
}

// ---- EaseIn / EaseOut / EaseInOut
// -------------------------------------------------------------------

EaseIn* EaseIn::create(IntervalAction* inner, float rate) {
    return inner == nullptr ? nullptr : autoreleased(new EaseIn(inner, rate));
}

float EaseIn::ease(float t) const {
    return std::pow(t, rate_);
}

Action* EaseIn::copy() const {
    return create(innerCopy(inner_), rate_);
}

Action* EaseIn::reverse() const {
    IntervalAction* r = innerReverse(inner_);
    // Rate 2 becomes 0.5, for example: t = 0.25 then eases to 0.5 instead of 0.0625.
    return r == nullptr ? nullptr : EaseIn::create(r, 1.f / rate_);
}

EaseOut* EaseOut::create(IntervalAction* inner, float rate) {
    return inner == nullptr ? nullptr : autoreleased(new EaseOut(inner, rate));
}

float EaseOut::ease(float t) const {
    return std::pow(t, 1.f / rate_);
}

Action* EaseOut::copy() const {
    return create(innerCopy(inner_), rate_);
}

Action* EaseOut::reverse() const {
    IntervalAction* r = innerReverse(inner_);
    return r == nullptr ? nullptr : EaseOut::create(r, 1.f / rate_);
}

EaseInOut* EaseInOut::create(IntervalAction* inner, float rate) {
    return inner == nullptr ? nullptr : autoreleased(new EaseInOut(inner, rate));
}

float EaseInOut::ease(float t) const {
    const float u = t * 2.f;
    if (u < 1.f) {
        return 0.5f * std::pow(u, rate_);
    }
    // The first half turned around, meeting it at 0.5. With rate 2, t = 0.25 gives 0.125 and t =
    // 0.75 gives u = 1.5, so 1 − 0.5 × 0.25 = 0.875.
    return 1.f - 0.5f * std::pow(2.f - u, rate_);
}

Action* EaseInOut::copy() const {
    return create(innerCopy(inner_), rate_);
}

Action* EaseInOut::reverse() const {
    IntervalAction* r = innerReverse(inner_);
    return r == nullptr ? nullptr : EaseInOut::create(r, rate_);
}

// ---- EaseBounceOut
// -------------------------------------------------------------------------------------

EaseBounceOut* EaseBounceOut::create(IntervalAction* inner) {
    return inner == nullptr ? nullptr : autoreleased(new EaseBounceOut(inner));
}

float EaseBounceOut::ease(float t) const {
    // 7.5625 is 2.75², so in units of 1/2.75 each piece is a plain square around its lowest point,
    // and neighbouring pieces meet at 1. At t = 1 the last one gives 0.125² + 0.984375 = 1.
    if (t < 1.f / 2.75f) {
        return 7.5625f * t * t;
    }
    if (t < 2.f / 2.75f) {
        t -= 1.5f / 2.75f;
        return 7.5625f * t * t + 0.75f;
    }
    if (t < 2.5f / 2.75f) {
        t -= 2.25f / 2.75f;
        return 7.5625f * t * t + 0.9375f;
    }
    t -= 2.625f / 2.75f;
    return 7.5625f * t * t + 0.984375f;
}

Action* EaseBounceOut::copy() const {
    return create(innerCopy(inner_));
}

// ---- EaseBackOut
// ----------------------------------------------------------------------------------------

EaseBackOut* EaseBackOut::create(IntervalAction* inner) {
    return inner == nullptr ? nullptr : autoreleased(new EaseBackOut(inner));
}

float EaseBackOut::ease(float t) const {
    constexpr float overshoot = 1.70158f;
    const float u = t - 1.f;
    // At t = 0.5, u = −0.5 and the result is about 1.088, so the inner update() has to cope with
    // progress above 1.
    return u * u * ((overshoot + 1.f) * u + overshoot) + 1.f;
}

Action* EaseBackOut::copy() const {
    return create(innerCopy(inner_));
}

}  // namespace stage
