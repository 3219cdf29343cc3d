#include "engine/scheduler.h"

#include <algorithm>

namespace stage {

void Scheduler::insertUpdate(Update update) {
    // After every entry of the same priority: equal priorities run in scheduling order.
    const auto at = std::upper_bound(
        updates_.begin(), updates_.end(), update.priority,
        [](int priority, const Update& entry) { return priority < entry.priority; });
    updates_.insert(at, std::move(update));
}

void Scheduler::scheduleUpdate(const void* target, int priority, Callback callback) {
    unscheduleUpdate(target);
    known_.insert(target);
    Update update{target, priority, std::move(callback), false};
    if (ticking_) {
        pendingUpdates_.push_back(std::move(update));
    } else {
        insertUpdate(std::move(update));
    }
}

void Scheduler::unscheduleUpdate(const void* target) {
    for (auto& u : updates_) {
        if (u.target == target && !u.removed) {
            u.removed = true;
            needsPurge_ = true;
        }
    }
    std::erase_if(pendingUpdates_, [target](const Update& u) { return u.target == target; });
    if (!ticking_) {
        purge();
    }
}

bool Scheduler::hasUpdate(const void* target) const {
    const auto match = [target](const Update& u) { return u.target == target && !u.removed; };
    return std::any_of(updates_.begin(), updates_.end(), match) ||
           std::any_of(pendingUpdates_.begin(), pendingUpdates_.end(), match);
}

void Scheduler::schedule(const void* target, const std::string& key, Callback callback,
                         float interval, unsigned repeat, float delay) {
    unschedule(target, key);
    known_.insert(target);
    Timer timer{target,
                key,
                std::move(callback),
                std::max(interval, 0.f),
                repeat,
                std::max(delay, 0.f),
                0.f,
                delay > 0.f,
                false};
    if (ticking_) {
        pendingTimers_.push_back(std::move(timer));
    } else {
        timers_.push_back(std::move(timer));
    }
}

void Scheduler::unschedule(const void* target, const std::string& key) {
    for (auto& t : timers_) {
        if (t.target == target && !t.removed && t.key == key) {
            t.removed = true;
            needsPurge_ = true;
        }
    }
    std::erase_if(pendingTimers_,
                  [&](const Timer& t) { return t.target == target && t.key == key; });
    if (!ticking_) {
        purge();
    }
}

bool Scheduler::isScheduled(const void* target, const std::string& key) const {
    const auto match = [&](const Timer& t) {
        return t.target == target && !t.removed && t.key == key;
    };
    return std::any_of(timers_.begin(), timers_.end(), match) ||
           std::any_of(pendingTimers_.begin(), pendingTimers_.end(), match);
}

void Scheduler::unscheduleAll(const void* target) {
    if (known_.count(target) == 0) {
        return;
    }
    unscheduleUpdate(target);
    for (auto& t : timers_) {
        if (t.target == target && !t.removed) {
            t.removed = true;
            needsPurge_ = true;
        }
    }
    std::erase_if(pendingTimers_, [target](const Timer& t) { return t.target == target; });
    if (!ticking_) {
        purge();
    }
}

void Scheduler::forgetTarget(const void* target) {
    unscheduleAll(target);
    known_.erase(target);
    paused_.erase(target);
}

void Scheduler::pauseTarget(const void* target) {
    paused_.insert(target);
}

void Scheduler::resumeTarget(const void* target) {
    paused_.erase(target);
}

bool Scheduler::isTargetPaused(const void* target) const {
    return paused_.count(target) != 0;
}

void Scheduler::setTimeScale(float scale) {
    timeScale_ = scale > 0.f ? scale : 0.f;
}

void Scheduler::purge() {
    if (!needsPurge_) {
        return;
    }
    std::erase_if(updates_, [](const Update& u) { return u.removed; });
    std::erase_if(timers_, [](const Timer& t) { return t.removed; });
    needsPurge_ = false;
}

void Scheduler::tick(float dt) {
    const float scaled = std::max(dt, 0.f) * timeScale_;
    ticking_ = true;

    // Callbacks are copied before the call: a callback may unschedule itself (which only
    // marks its entry) or schedule others (which go to the pending lists), so entries never
    // move while one runs.
    for (size_t i = 0; i < updates_.size(); ++i) {
        if (updates_[i].removed || paused_.count(updates_[i].target) != 0) {
            continue;
        }
        Callback callback = updates_[i].callback;
        callback(scaled);
    }

    for (size_t i = 0; i < timers_.size(); ++i) {
        Timer& t = timers_[i];
        if (t.removed || paused_.count(t.target) != 0) {
            continue;
        }
        t.elapsed += scaled;
        const float due = t.delayed ? t.delay : t.interval;
        if (t.elapsed < due) {
            continue;
        }
        const float elapsed = t.elapsed;
        t.elapsed = 0.f;
        t.delayed = false;
        if (t.remaining == 0) {
            t.removed = true;
            needsPurge_ = true;
        } else if (t.remaining != kRepeatForever) {
            --t.remaining;
        }
        Callback callback = t.callback;
        // t may dangle after the call only if timers_ reallocated, which cannot happen while
        // ticking; it is not used after the call anyway.
        callback(elapsed);
    }

    ticking_ = false;
    purge();
    for (auto& u : pendingUpdates_) {
        insertUpdate(std::move(u));
    }
    pendingUpdates_.clear();
    for (auto& t : pendingTimers_) {
        timers_.push_back(std::move(t));
    }
    pendingTimers_.clear();
}

size_t Scheduler::updateCount() const {
    return static_cast<size_t>(std::count_if(updates_.begin(), updates_.end(),
                                             [](const Update& u) { return !u.removed; })) +
           pendingUpdates_.size();
}

size_t Scheduler::timerCount() const {
    return static_cast<size_t>(std::count_if(timers_.begin(), timers_.end(),
                                             [](const Timer& t) { return !t.removed; })) +
           pendingTimers_.size();
}

}  // namespace stage
