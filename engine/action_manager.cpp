/*
 * Keeps the running actions of each node and steps them frame by frame. targets_ holds the actions
 * and the pause flag, while order_ fixes the sequence in which nodes are visited. A removal only
 * empties a slot; purge() compacts the lists, and during update() it waits until the step has
 * ended, so the indices used there stay valid while callbacks add or remove actions. The manager
 * owns one reference per listed action, taken in addAction() and given back in detach().
 */
#include "engine/action_manager.h"

#include <algorithm>

#include "engine/action.h"
#include "engine/node.h"
#include "platform/log.h"

namespace stage {

void ActionManager::addAction(Action* action, Node* target, bool paused) {
    if (action == nullptr || target == nullptr) {
        MOX_LOGE("stage", "stage::ActionManager::addAction(): null action or target");
        return;
    }
    auto [it, inserted] = targets_.try_emplace(target);
    Entry& entry = it->second;
    if (inserted) {
        // The argument counts only for a new entry; an existing one keeps its current pause state.
        entry.paused = paused;
        order_.push_back(target);
    }
    if (std::find(entry.actions.begin(), entry.actions.end(), action) != entry.actions.end()) {
        return;
    }
    // Retained and listed before it starts, so startWithTarget() runs on an action the manager
    // already owns. On a paused target it is started as well; only its steps wait.
    action->retain();
    entry.actions.push_back(action);
    action->startWithTarget(target);
}

void ActionManager::detach(Entry& entry, size_t index) {
    Action* action = entry.actions[index];
    // Emptied before stop() runs: if stop() leads back to a removal, the action is no longer found
    // and cannot be stopped or released twice. The release comes last to keep the object alive
    // during stop().
    entry.actions[index] = nullptr;
    needsPurge_ = true;
    action->stop();
    action->release();
}

void ActionManager::removeAllActionsFromTarget(Node* target) {
    const auto it = targets_.find(target);
    if (it == targets_.end()) {
        return;
    }
    // Index loop over the live entry: stop() of one action may remove others.
    for (size_t i = 0; i < it->second.actions.size(); ++i) {
        if (it->second.actions[i] != nullptr) {
            detach(it->second, i);
        }
    }
    if (!updating_) {
        purge();
    }
}

void ActionManager::forgetTarget(Node* target) {
    const auto it = targets_.find(target);
    if (it == targets_.end()) {
        return;
    }
    removeAllActionsFromTarget(target);
    if (updating_) {
        // The entry stays (empty) until the step ends; drop its pause state now.
        const auto again = targets_.find(target);
        if (again != targets_.end()) {
            again->second.paused = false;
        }
        return;
    }
    // The purge in the call above may already have erased this entry, so it is erased by key and
    // not through the old iterator.
    targets_.erase(target);
    order_.erase(std::remove(order_.begin(), order_.end(), target), order_.end());
}

void ActionManager::removeAction(Action* action) {
    // The action's target is the lookup key. It is null before the first start and after stop(),
    // so such an action is left alone.
    if (action == nullptr || action->target() == nullptr) {
        return;
    }
    const auto it = targets_.find(action->target());
    if (it == targets_.end()) {
        return;
    }
    auto& actions = it->second.actions;
    const auto at = std::find(actions.begin(), actions.end(), action);
    if (at != actions.end()) {
        detach(it->second, static_cast<size_t>(at - actions.begin()));
    }
    if (!updating_) {
        purge();
    }
}

void ActionManager::removeActionByTag(int tag, Node* target) {
    const auto it = targets_.find(target);
    if (it == targets_.end()) {
        return;
    }
    auto& actions = it->second.actions;
    for (size_t i = 0; i < actions.size(); ++i) {
        if (actions[i] != nullptr && actions[i]->tag() == tag) {
            detach(it->second, i);
            break;
        }
    }
    if (!updating_) {
        purge();
    }
}

Action* ActionManager::actionByTag(int tag, const Node* target) const {
    const auto it = targets_.find(target);
    if (it == targets_.end()) {
        return nullptr;
    }
    for (Action* action : it->second.actions) {
        if (action != nullptr && action->tag() == tag) {
            // Not retained for the caller, who must do so to keep it beyond the end of its run.
            return action;
        }
    }
    return nullptr;
}

size_t ActionManager::runningActionCount(const Node* target) const {
    const auto it = targets_.find(target);
    if (it == targets_.end()) {
        return 0;
    }
    // Emptied slots remain until the purge, so size() could count too many during a step.
    return static_cast<size_t>(std::count_if(it->second.actions.begin(), it->second.actions.end(),
                                             [](const Action* a) { return a != nullptr; }));
}

void ActionManager::pauseTarget(Node* target) {
    // Creates an entry even for a target without actions, so that the pause also holds for actions
    // added later.
    auto [it, inserted] = targets_.try_emplace(target);
    if (inserted) {
        order_.push_back(target);
    }
    it->second.paused = true;
}

void ActionManager::resumeTarget(Node* target) {
    const auto it = targets_.find(target);
    if (it != targets_.end()) {
        it->second.paused = false;
    }
}

bool ActionManager::isTargetPaused(const Node* target) const {
    const auto it = targets_.find(target);
    return it != targets_.end() && it->second.paused;
}

void ActionManager::update(float dt) {
    updating_ = true;
    // Only the targets and actions present at the start of the frame are stepped; those added
    // during the frame wait for the next one.
    const size_t targetCount = order_.size();
    for (size_t ti = 0; ti < targetCount; ++ti) {
        const Node* target = order_[ti];
        auto it = targets_.find(target);
        if (it == targets_.end() || it->second.paused) {
            continue;
        }
        // The vector may grow but does not shrink during the step, so indices below this count
        // stay valid.
        const size_t actionCount = it->second.actions.size();
        for (size_t ai = 0; ai < actionCount; ++ai) {
            // Re-found each time: a step may add actions (reallocating the vector).
            it = targets_.find(target);
            if (it == targets_.end() || it->second.paused) {
                break;
            }
            Action* action = it->second.actions[ai];
            if (action == nullptr) {
                continue;
            }
            // The step may remove this very action and drop the manager's reference; this one
            // keeps it alive until the end of the pass.
            action->retain();
            action->step(dt);
            it = targets_.find(target);
            // A slot that no longer holds the action was emptied during step(), and detaching it
            // again would release it twice.
            if (it != targets_.end() && ai < it->second.actions.size() &&
                it->second.actions[ai] == action && action->isDone()) {
                detach(it->second, ai);
            }
            action->release();
        }
    }
    updating_ = false;
    purge();
}

void ActionManager::purge() {
    if (!needsPurge_) {
        return;
    }
    needsPurge_ = false;
    for (auto it = targets_.begin(); it != targets_.end();) {
        auto& actions = it->second.actions;
        // Keeps the stepping order: slots A, null, B become A, B.
        actions.erase(std::remove(actions.begin(), actions.end(), nullptr), actions.end());
        // A paused entry survives without actions, since erasing it would lose the pause.
        if (actions.empty() && !it->second.paused) {
            it = targets_.erase(it);
        } else {
            ++it;
        }
    }
    order_.erase(std::remove_if(order_.begin(), order_.end(),
                                [this](const Node* n) { return targets_.count(n) == 0; }),
                 order_.end());
}

}  // namespace stage
