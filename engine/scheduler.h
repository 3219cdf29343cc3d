#pragma once
// Per-frame updates and timers, driven by the director's tick.
//
// Targets are identified by address (a node, the action manager, any object); the scheduler
// never dereferences or retains them, so a target must unschedule itself (forgetTarget) before
// it goes. Nodes do this in their destructor.
//
// Each tick: dt × time scale is handed to every update, lowest priority first (equal
// priorities in the order they were scheduled), then to every timer in the order scheduled.
// Paused targets are skipped and their timers do not advance. Schedules added during a tick
// start with the next tick; schedules removed during a tick do not run again, not even later in
// the same tick.
//
// Cost: entries are indexed by target, so scheduling, unscheduling and forgetting a target take
// constant time (plus its own timers) however many targets are scheduled; entries removed
// during a tick are erased together once the tick ends. A tick costs one step per live entry.
//
// GL thread only.

#include <climits>
#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace stage {

class Scheduler {
  public:
    using Callback = std::function<void(float)>;
    // Repeat count of a timer that never ends.
    static constexpr unsigned kRepeatForever = UINT_MAX;
    // Priority of the action manager's update: before every other update.
    static constexpr int kSystemPriority = INT_MIN;

    Scheduler() = default;
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // Calls callback(dt) once per tick. A target has at most one update: scheduling again
    // replaces the callback and priority.
    void scheduleUpdate(const void* target, int priority, Callback callback);
    void unscheduleUpdate(const void* target);
    bool hasUpdate(const void* target) const;

    // Calls callback(elapsed) first after delay seconds (interval when delay is 0), then every
    // interval seconds, repeat + 1 times in all (kRepeatForever: without end). interval 0 fires
    // on every tick. A timer fires at most once per tick and gets the time since it last fired
    // (or since it was scheduled). The key names the timer on its target; an existing timer of
    // the same key is replaced.
    void schedule(const void* target, const std::string& key, Callback callback, float interval,
                  unsigned repeat, float delay);
    void unschedule(const void* target, const std::string& key);
    bool isScheduled(const void* target, const std::string& key) const;

    // Drops the update and every timer of target; the pause state stays.
    void unscheduleAll(const void* target);
    // unscheduleAll and forgets the pause state: for targets that go away.
    void forgetTarget(const void* target);

    // A paused target's updates and timers are skipped until resumed. Pausing applies to
    // schedules made later too.
    void pauseTarget(const void* target);
    void resumeTarget(const void* target);
    bool isTargetPaused(const void* target) const;

    // Factor applied to dt for every update and timer (1: real time). Negative values are
    // taken as 0.
    void setTimeScale(float scale);
    float timeScale() const { return timeScale_; }

    // Runs one frame of dt seconds (before scaling).
    void tick(float dt);

    // Live updates and timers (those added during the running tick included).
    size_t updateCount() const { return updateCount_; }
    size_t timerCount() const { return timerCount_; }

  private:
    struct Update {
        const void* target;
        int priority;
        Callback callback;
        bool removed;
        bool fresh;  // scheduled during the running tick: starts with the next one
    };
    struct Timer {
        const void* target;
        std::string key;
        Callback callback;
        float interval;
        unsigned remaining;  // fires left after the next one (kRepeatForever: endless)
        float delay;
        float elapsed;
        bool delayed;
        bool removed;
        bool fresh;
    };
    using UpdateList = std::list<Update>;
    using TimerList = std::list<Timer>;
    // What one target has scheduled: its live update and live timers.
    struct TargetEntry {
        UpdateList* bucket = nullptr;  // null: no update
        UpdateList::iterator update;
        std::vector<TimerList::iterator> timers;
    };

    void removeUpdate(TargetEntry& entry);
    void removeTimer(TargetEntry& entry, size_t index);
    // Drops the target's index entry when it holds nothing and the target is not paused.
    void forgetIfEmpty(std::unordered_map<const void*, TargetEntry>::iterator it);
    // Erases the entries removed during the tick and lets fresh entries run from now on.
    void finishTick();
    bool isPaused(const void* target) const;

    // Updates in buckets by priority (ascending); within a bucket in scheduling order. List
    // nodes never move, so the index can point at them and a tick can walk them while
    // callbacks schedule and unschedule.
    std::map<int, UpdateList> updates_;
    TimerList timers_;
    std::unordered_map<const void*, TargetEntry> targets_;
    std::unordered_set<const void*> paused_;
    // Entries removed or added while ticking, settled by finishTick().
    std::vector<std::pair<UpdateList*, UpdateList::iterator>> removedUpdates_;
    std::vector<TimerList::iterator> removedTimers_;
    std::vector<UpdateList::iterator> freshUpdates_;
    std::vector<TimerList::iterator> freshTimers_;
    size_t updateCount_ = 0;
    size_t timerCount_ = 0;
    float timeScale_ = 1.f;
    bool ticking_ = false;
};

}  // namespace stage
