/*
 * Turns frame time into progress and applies it to a node's properties. step() advances a clock
 * and hands the clamped fraction to update(). The property actions record the node's current value
 * in startWithTarget() and then write start plus a fraction of the change, so rounding does not
 * pile up from frame to frame; they must be started before they are stepped. The sequence maps its
 * own progress onto one part at a time and drives the parts through update() directly, so it
 * relies on their durations but not on their clocks.
 */
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "engine/action.h"
#include "engine/node.h"

namespace stage {

// ---- IntervalAction
// ------------------------------------------------------------------------------

void IntervalAction::startWithTarget(Node* target) {
    FiniteTimeAction::startWithTarget(target);
    elapsed_ = 0.0;
    firstStep_ = true;
}

void IntervalAction::step(float dt) {
    // Without this, a first dt of 0.5 s would make a one-second action begin halfway through.
    if (firstStep_) {
        firstStep_ = false;
        elapsed_ = 0.0;
    } else if (dt > 0.f) {
        elapsed_ += dt;
    }
    // Stays 1 for a zero or negative duration, so the first step already applies the end state.
    float t = 1.f;
    if (duration_ > 0.f) {
        // elapsed and duration are both finite and ≥ 0 here, so the quotient is never NaN,
        // including for the largest float as duration.
        t = static_cast<float>(std::clamp(elapsed_ / duration_, 0.0, 1.0));
    }
    update(t);
}

bool IntervalAction::isDone() const {
    // With a zero duration the comparison holds before any step has run; the flag makes sure the
    // end state is applied before the action counts as done.
    return !firstStep_ && elapsed_ >= duration_;
}

// ---- MoveBy / MoveTo
// ------------------------------------------------------------------------------

MoveBy* MoveBy::create(float duration, const Point& delta) {
    return autoreleased(new MoveBy(duration, delta));
}

void MoveBy::startWithTarget(Node* target) {
    IntervalAction::startWithTarget(target);
    start_ = target->position();
}

void MoveBy::update(float t) {
    // The target is null before the first start and after stop(); an update arriving then has no
    // effect.
    if (target_ != nullptr) {
        target_->setPosition(start_ + delta_ * t);
    }
}

Action* MoveBy::copy() const {
    return create(duration_, delta_);
}

Action* MoveBy::reverse() const {
    return create(duration_, -delta_);
}

MoveTo* MoveTo::create(float duration, const Point& end) {
    return autoreleased(new MoveTo(duration, end));
}

void MoveTo::startWithTarget(Node* target) {
    MoveBy::startWithTarget(target);
    // The base has just captured start_. Recomputing the displacement on each start makes a rerun
    // from another position still land on end_.
    delta_ = end_ - start_;
}

Action* MoveTo::copy() const {
    return create(duration_, end_);
}

// ---- ScaleTo
// --------------------------------------------------------------------------------------------

ScaleTo* ScaleTo::create(float duration, float scaleX, float scaleY) {
    return autoreleased(new ScaleTo(duration, scaleX, scaleY));
}

void ScaleTo::startWithTarget(Node* target) {
    IntervalAction::startWithTarget(target);
    startX_ = target->scaleX();
    startY_ = target->scaleY();
}

void ScaleTo::update(float t) {
    if (target_ != nullptr) {
        target_->setScaleX(startX_ + (endX_ - startX_) * t);
        target_->setScaleY(startY_ + (endY_ - startY_) * t);
    }
}

Action* ScaleTo::copy() const {
    return create(duration_, endX_, endY_);
}

// ---- RotateTo
// --------------------------------------------------------------------------------------------

RotateTo* RotateTo::create(float duration, float degrees) {
    return autoreleased(new RotateTo(duration, degrees));
}

void RotateTo::startWithTarget(Node* target) {
    IntervalAction::startWithTarget(target);
    // Example: from rotation 710 to an end of 10, start_ becomes 350 and delta_ −340, corrected
    // below to 20. The node turns forward and finishes at 370, which points the same way as 10.
    start_ = std::fmod(target->rotation(), 360.f);
    delta_ = end_ - start_;
    if (delta_ > 180.f) {
        delta_ -= 360.f;
    }
    if (delta_ < -180.f) {
        delta_ += 360.f;
    }
}

void RotateTo::update(float t) {
    if (target_ != nullptr) {
        target_->setRotation(start_ + delta_ * t);
    }
}

Action* RotateTo::copy() const {
    return create(duration_, end_);
}

// ---- FadeTo
// ------------------------------------------------------------------------------------------------

FadeTo* FadeTo::create(float duration, float alpha) {
    return autoreleased(new FadeTo(duration, alpha));
}

void FadeTo::startWithTarget(Node* target) {
    IntervalAction::startWithTarget(target);
    start_ = target->alpha();
}

void FadeTo::update(float t) {
    if (target_ != nullptr) {
        target_->setAlpha(start_ + (end_ - start_) * t);
    }
}

Action* FadeTo::copy() const {
    return create(duration_, end_);
}

// ---- DelayTime
// ---------------------------------------------------------------------------------------------

DelayTime* DelayTime::create(float duration) {
    return autoreleased(new DelayTime(duration));
}

Action* DelayTime::copy() const {
    return create(duration_);
}

Action* DelayTime::reverse() const {
    // A wait is its own opposite, so a reversed sequence keeps its pauses.
    return create(duration_);
}

// ---- Sequence
// -------------------------------------------------------------------------------------------

Sequence* Sequence::create(const std::vector<FiniteTimeAction*>& actions) {
    if (actions.empty() ||
        std::any_of(actions.begin(), actions.end(), [](auto* a) { return a == nullptr; })) {
        return nullptr;
    }
    return autoreleased(new Sequence(actions));
}

Sequence::Sequence(const std::vector<FiniteTimeAction*>& actions) : parts_(actions) {
    float total = 0.f;
    // Durations of 1, 2 and 0.5 s give the end times 1, 3 and 3.5. A negative duration counts as
    // 0, so the end times never decrease.
    for (FiniteTimeAction* part : parts_) {
        part->retain();
        // Saturated at the largest float: two never-ending parts would otherwise sum to
        // infinity, and the progress 0 × infinity handed to the parts would be NaN.
        total = std::min(total + std::max(part->duration(), 0.f), FLT_MAX);
        ends_.push_back(total);
    }
    duration_ = total;
}

Sequence::~Sequence() {
    for (FiniteTimeAction* part : parts_) {
        part->release();
    }
}

void Sequence::startWithTarget(Node* target) {
    IntervalAction::startWithTarget(target);
    current_ = 0;
    currentStarted_ = false;
}

void Sequence::stop() {
    // Parts before current_ were already stopped by update(), and later ones have not been
    // started.
    if (current_ < parts_.size() && currentStarted_) {
        parts_[current_]->stop();
    }
    currentStarted_ = false;
    IntervalAction::stop();
}

void Sequence::update(float t) {
    Node* target = target_;
    if (target == nullptr) {
        return;
    }
    const float now = t * duration_;
    // Finish every part whose end has been reached (t = 1 reaches them all), each with a
    // final update(1) so that its end state is exact.
    while (current_ < parts_.size() && (t >= 1.f || now >= ends_[current_])) {
        FiniteTimeAction* part = parts_[current_];
        // A part that a large dt jumps over is still started first, so it captures the state its
        // predecessor left behind.
        if (!currentStarted_) {
            part->startWithTarget(target);
        }
        part->update(1.f);
        part->stop();
        ++current_;
        currentStarted_ = false;
        if (target_ == nullptr) {
            return;  // a part stopped this sequence (for example by stopping all actions)
        }
    }
    if (current_ >= parts_.size()) {
        return;
    }
    FiniteTimeAction* part = parts_[current_];
    if (!currentStarted_) {
        part->startWithTarget(target);
        currentStarted_ = true;
    }
    // Example: with parts of 1 s and 3 s, t = 0.5 gives now = 2. The first part has been finished
    // above, and the second receives (2 − 1) / 3, about 0.33.
    const float begin = current_ == 0 ? 0.f : ends_[current_ - 1];
    const float length = ends_[current_] - begin;
    part->update(length > 0.f ? std::clamp((now - begin) / length, 0.f, 1.f) : 1.f);
}

Action* Sequence::copy() const {
    std::vector<FiniteTimeAction*> copies;
    copies.reserve(parts_.size());
    for (FiniteTimeAction* part : parts_) {
        // Each part holds the state of its own run, so the two sequences must not share parts.
        copies.push_back(static_cast<FiniteTimeAction*>(part->copy()));
    }
    return create(copies);
}

Action* Sequence::reverse() const {
    std::vector<FiniteTimeAction*> reversed;
    reversed.reserve(parts_.size());
    // Walking backwards undoes the last change first. One part without a finite-time reverse makes
    // the whole result null; the reverses made up to then are autoreleased, so nothing has to be
    // freed here.
    for (auto it = parts_.rbegin(); it != parts_.rend(); ++it) {
        Action* r = (*it)->reverse();
        auto* finite = dynamic_cast<FiniteTimeAction*>(r);
        if (finite == nullptr) {
            return nullptr;
        }
        reversed.push_back(finite);
    }
    return create(reversed);
}

}  // namespace stage
