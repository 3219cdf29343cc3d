/*
 * Supplies the default behaviour of actions and the one-shot kind. The base remembers its target,
 * ignores progress and counts as done at once. A one-shot action turns its first step into
 * update(1), whatever the dt.
 */
#include "engine/action.h"

#include "engine/node.h"

namespace stage {

void Action::startWithTarget(Node* target) {
    target_ = target;
}

void Action::stop() {
    target_ = nullptr;
}

void Action::step(float /*dt*/) {}

void Action::update(float /*t*/) {}

bool Action::isDone() const {
    return true;
}

Action* Action::reverse() const {
    return nullptr;
}

void InstantAction::startWithTarget(Node* target) {
    FiniteTimeAction::startWithTarget(target);
    // Cleared on each start, so the same object can be run again.
    done_ = false;
}

void InstantAction::step(float /*dt*/) {
    update(1.f);
    done_ = true;
}

CallFunction* CallFunction::create(Ref* receiver, std::function<void(Node*)> function) {
    auto* action = new CallFunction(receiver, std::move(function));
    action->autorelease();
    return action;
}

CallFunction::CallFunction(Ref* receiver, std::function<void(Node*)> function)
    : receiver_(receiver), function_(std::move(function)) {
    if (receiver_ != nullptr) {
        receiver_->retain();
    }
}

CallFunction::~CallFunction() {
    if (receiver_ != nullptr) {
        receiver_->release();
    }
}

void CallFunction::update(float /*t*/) {
    if (function_) {
        function_(target_);
    }
}

Action* CallFunction::copy() const {
    return create(receiver_, function_);
}

Action* CallFunction::reverse() const {
    // A non-null result lets Sequence::reverse() accept this part; the function is then called on
    // the way back too.
    return copy();
}

}  // namespace stage
