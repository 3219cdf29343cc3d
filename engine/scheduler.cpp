/*
 * Calls per-tick updates and keyed timers registered under a target pointer, which serves as a key
 * and is never dereferenced. tick() runs the updates bucket by bucket and then the timers, while
 * targets_ leads from a target to its own list nodes so that they can be removed directly. During
 * a tick nothing is erased from the lists: removals set a flag, additions are marked fresh and sit
 * out the current tick, and finishTick() settles both. Pausing is kept apart in paused_ and leaves
 * the entries alone.
 */
#include "engine/scheduler.h"

#include <algorithm>

namespace stage {

void Scheduler::scheduleUpdate(const void* target, int priority, Callback callback) {
    TargetEntry& entry = targets_[target];
    // A target has at most one update, so scheduling again replaces it, and the new one goes to
    // the back even at the same priority.
    if (entry.bucket != nullptr) {
        removeUpdate(entry);
    }
    // Looked up only after the removal, which may have erased this very bucket if it became empty.
    UpdateList& bucket = updates_[priority];
    // At the end of its bucket: equal priorities run in scheduling order.
    entry.bucket = &bucket;
    entry.update =
        bucket.insert(bucket.end(), Update{target, priority, std::move(callback), false, ticking_});
    if (ticking_) {
        freshUpdates_.push_back(entry.update);
    }
    ++updateCount_;
}

void Scheduler::removeUpdate(TargetEntry& entry) {
    UpdateList* bucket = entry.bucket;
    // A null bucket is what marks a target as having no update. This and the count change at once,
    // even when the node itself has to wait for the end of the tick.
    entry.bucket = nullptr;
    --updateCount_;
    if (ticking_) {
        // The tick may be walking this bucket: the node stays until the tick ends.
        entry.update->removed = true;
        removedUpdates_.emplace_back(bucket, entry.update);
        return;
    }
    // Copied out first, since the erase destroys the node that holds it.
    const int priority = entry.update->priority;
    bucket->erase(entry.update);
    if (bucket->empty()) {
        updates_.erase(priority);
    }
}

void Scheduler::unscheduleUpdate(const void* target) {
    const auto it = targets_.find(target);
    if (it == targets_.end() || it->second.bucket == nullptr) {
        return;
    }
    removeUpdate(it->second);
    forgetIfEmpty(it);
}

bool Scheduler::hasUpdate(const void* target) const {
    const auto it = targets_.find(target);
    return it != targets_.end() && it->second.bucket != nullptr;
}

void Scheduler::schedule(const void* target, const std::string& key, Callback callback,
                         float interval, unsigned repeat, float delay) {
    TargetEntry& entry = targets_[target];
    for (size_t i = 0; i < entry.timers.size(); ++i) {
        if (entry.timers[i]->key == key) {
            removeTimer(entry, i);
            break;
        }
    }
    // repeat counts the fires after the first: 2 means three calls in all. A positive delay stands
    // in for the interval before the first fire only, and negative times become 0.
    const auto timer = timers_.insert(
        timers_.end(), Timer{target, key, std::move(callback), std::max(interval, 0.f), repeat,
                             std::max(delay, 0.f), 0.f, delay > 0.f, false, ticking_});
    entry.timers.push_back(timer);
    if (ticking_) {
        freshTimers_.push_back(timer);
    }
    ++timerCount_;
}

void Scheduler::removeTimer(TargetEntry& entry, size_t index) {
    // Copied before the vector slot is erased. Later indices move down by one, so callers either
    // stop after a removal or remove from the back.
    const TimerList::iterator timer = entry.timers[index];
    entry.timers.erase(entry.timers.begin() + static_cast<std::ptrdiff_t>(index));
    --timerCount_;
    if (ticking_) {
        timer->removed = true;
        removedTimers_.push_back(timer);
    } else {
        timers_.erase(timer);
    }
}

void Scheduler::unschedule(const void* target, const std::string& key) {
    const auto it = targets_.find(target);
    if (it == targets_.end()) {
        return;
    }
    std::vector<TimerList::iterator>& timers = it->second.timers;
    for (size_t i = 0; i < timers.size(); ++i) {
        if (timers[i]->key == key) {
            removeTimer(it->second, i);
            break;
        }
    }
    forgetIfEmpty(it);
}

bool Scheduler::isScheduled(const void* target, const std::string& key) const {
    const auto it = targets_.find(target);
    if (it == targets_.end()) {
        return false;
    }
    const auto& timers = it->second.timers;
    return std::any_of(timers.begin(), timers.end(),
                       [&](const TimerList::iterator& t) { return t->key == key; });
}

void Scheduler::unscheduleAll(const void* target) {
    const auto it = targets_.find(target);
    if (it == targets_.end()) {
        return;
    }
    TargetEntry& entry = it->second;
    if (entry.bucket != nullptr) {
        removeUpdate(entry);
    }
    while (!entry.timers.empty()) {
        removeTimer(entry, entry.timers.size() - 1);
    }
    forgetIfEmpty(it);
}

void Scheduler::forgetTarget(const void* target) {
    unscheduleAll(target);
    // The pause mark survives unscheduleAll(); left behind, it would apply to a later object at
    // the same address.
    paused_.erase(target);
}

void Scheduler::forgetIfEmpty(std::unordered_map<const void*, TargetEntry>::iterator it) {
    if (it->second.bucket == nullptr && it->second.timers.empty()) {
        targets_.erase(it);
    }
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
    // NaN fails the comparison and gives 0 as well. At 0 ticks still run: updates receive 0, and
    // timers with nothing to wait for still fire.
    timeScale_ = scale > 0.f ? scale : 0.f;
}

bool Scheduler::isPaused(const void* target) const {
    // Most ticks have no paused target at all: skip the hash look-up then.
    return !paused_.empty() && paused_.count(target) != 0;
}

void Scheduler::tick(float dt) {
    if (ticking_) {
        return;  // a callback that ticks again would walk entries that are being walked
    }
    const float scaled = std::max(dt, 0.f) * timeScale_;
    ticking_ = true;

    // Entries are list nodes that stay in place until finishTick(): a callback may unschedule
    // itself or others (which only marks them) or schedule new ones (marked fresh), and the
    // walk goes on safely; a callback's own function object lives until the tick ends.
    for (auto& [priority, bucket] : updates_) {
        for (Update& u : bucket) {
            // Tested when the entry's turn comes, so a callback can remove or pause targets that
            // are still ahead in this tick.
            if (u.removed || u.fresh || isPaused(u.target)) {
                continue;
            }
            u.callback(scaled);
        }
    }

    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        Timer& t = *it;
        if (t.removed || t.fresh || isPaused(t.target)) {
            continue;
        }
        // Paused timers never get here, so the time they spend paused does not count.
        t.elapsed += scaled;
        const float due = t.delayed ? t.delay : t.interval;
        if (t.elapsed < due) {
            continue;
        }
        // The timer is reset before its callback runs, and the overshoot is passed on but not
        // carried over. With an interval of 0.5 and ticks of 0.2 it fires on the third tick with
        // about 0.6 and restarts from 0; a single tick of 2 fires it once.
        const float elapsed = t.elapsed;
        t.elapsed = 0.f;
        t.delayed = false;
        if (t.remaining == 0) {
            // Its last fire: unscheduled before the call, so the callback may schedule the key
            // again.
            const auto entry = targets_.find(t.target);
            // The entry is sure to exist: a timer not marked removed is still listed under its
            // target.
            auto& timers = entry->second.timers;
            const auto at = std::find(timers.begin(), timers.end(), it);
            removeTimer(entry->second, static_cast<size_t>(at - timers.begin()));
            // t is still valid, because removal during a tick only marks the node.
            t.callback(elapsed);
            // Looked up anew, as the callback may have erased the target's entry or added others,
            // which can invalidate the earlier iterator.
            if (const auto after = targets_.find(t.target); after != targets_.end()) {
                forgetIfEmpty(after);
            }
            continue;
        }
        // The forever value must not count down, or the timer would in time reach 0 and stop.
        if (t.remaining != kRepeatForever) {
            --t.remaining;
        }
        t.callback(elapsed);
    }

    ticking_ = false;
    finishTick();
}

void Scheduler::finishTick() {
    // Fresh entries first: those removed again in the same tick are still in place here.
    for (const UpdateList::iterator& update : freshUpdates_) {
        // From the next tick on these entries run like the others.
        update->fresh = false;
    }
    freshUpdates_.clear();
    for (const TimerList::iterator& timer : freshTimers_) {
        timer->fresh = false;
    }
    freshTimers_.clear();
    for (auto& [bucket, update] : removedUpdates_) {
        const int priority = update->priority;
        bucket->erase(update);
        // The bucket goes only with its last node, so further pairs in this list that name the
        // same bucket still point to a live one.
        if (bucket->empty()) {
            updates_.erase(priority);
        }
    }
    removedUpdates_.clear();
    for (const TimerList::iterator& timer : removedTimers_) {
        timers_.erase(timer);
    }
    removedTimers_.clear();
}

}  // namespace stage
