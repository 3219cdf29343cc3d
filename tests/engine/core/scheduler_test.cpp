// The scheduler: update priorities, timers, time scale, pause, changes during a tick.

#include "engine/scheduler.h"

#include <functional>
#include <string>
#include <vector>

#include "fixture.h"

namespace stage::test {
namespace {

TEST(SchedulerTest, UpdatesRunByPriorityThenSchedulingOrder) {
    Scheduler scheduler;
    std::vector<std::string> log;
    int a = 0, b = 0, c = 0, d = 0;
    scheduler.scheduleUpdate(&a, 1, [&](float) { log.push_back("a1"); });
    scheduler.scheduleUpdate(&b, 0, [&](float) { log.push_back("b0"); });
    scheduler.scheduleUpdate(&c, -5, [&](float) { log.push_back("c-5"); });
    scheduler.scheduleUpdate(&d, 0, [&](float) { log.push_back("d0"); });
    scheduler.tick(0.016f);
    EXPECT_EQ(log, (std::vector<std::string>{"c-5", "b0", "d0", "a1"}));

    // Re-scheduling moves a target to its new priority (once).
    log.clear();
    scheduler.scheduleUpdate(&a, -10, [&](float) { log.push_back("a-10"); });
    scheduler.tick(0.016f);
    EXPECT_EQ(log, (std::vector<std::string>{"a-10", "c-5", "b0", "d0"}));
}

TEST(SchedulerTest, TimeScaleAppliesToUpdatesAndTimers) {
    Scheduler scheduler;
    int target = 0;
    float updateDt = -1.f;
    int fired = 0;
    scheduler.scheduleUpdate(&target, 0, [&](float dt) { updateDt = dt; });
    scheduler.schedule(
        &target, "once", [&](float) { ++fired; }, 0.f, 0, 1.f);
    scheduler.setTimeScale(0.5f);
    scheduler.tick(0.1f);
    EXPECT_FLOAT_EQ(updateDt, 0.05f);
    for (int i = 0; i < 18; ++i) {
        scheduler.tick(0.1f);  // 19 × 0.05 = 0.95 s of scaled time
    }
    EXPECT_EQ(fired, 0);
    scheduler.tick(0.1f);
    EXPECT_EQ(fired, 1);
    scheduler.setTimeScale(-3.f);  // treated as a frozen clock
    EXPECT_EQ(scheduler.timeScale(), 0.f);
}

TEST(SchedulerTest, TimersFireAfterDelayThenEveryIntervalForRepeatPlusOneTimes) {
    Scheduler scheduler;
    int target = 0;
    std::vector<float> fires;
    // First after 0.3 s, then every 0.2 s, 3 times in all.
    scheduler.schedule(
        &target, "t", [&](float elapsed) { fires.push_back(elapsed); }, 0.2f, 2, 0.3f);
    for (int i = 0; i < 20; ++i) {
        scheduler.tick(0.1f);
    }
    ASSERT_EQ(fires.size(), 3u);
    EXPECT_NEAR(fires[0], 0.3f, 1e-5f);
    EXPECT_NEAR(fires[1], 0.2f, 1e-5f);
    EXPECT_FALSE(scheduler.isScheduled(&target, "t"));

    // Unscheduling a one-shot timer before it is due keeps it from firing.
    fires.clear();
    scheduler.schedule(
        &target, "long tap", [&](float e) { fires.push_back(e); }, 0.f, 0, 0.5f);
    scheduler.tick(0.25f);
    scheduler.unschedule(&target, "long tap");
    scheduler.tick(1.f);
    EXPECT_TRUE(fires.empty());
}

TEST(SchedulerTest, PausedTargetsAreSkippedAndTheirTimersDoNotAdvance) {
    Scheduler scheduler;
    int target = 0;
    int updates = 0;
    int fired = 0;
    scheduler.scheduleUpdate(&target, 0, [&](float) { ++updates; });
    scheduler.schedule(
        &target, "t", [&](float) { ++fired; }, 0.f, 0, 0.5f);
    scheduler.tick(0.4f);
    scheduler.pauseTarget(&target);
    scheduler.tick(5.f);
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(fired, 0);
    scheduler.resumeTarget(&target);
    scheduler.tick(0.1f);
    EXPECT_EQ(updates, 2);
    EXPECT_EQ(fired, 1);
}

TEST(SchedulerTest, ChangesDuringATickTakeEffectSafely) {
    Scheduler scheduler;
    int a = 0, b = 0, c = 0;
    std::vector<std::string> log;
    scheduler.scheduleUpdate(&a, 0, [&](float) {
        log.push_back("a");
        scheduler.unscheduleUpdate(&b);  // later in this tick: must not run
        scheduler.scheduleUpdate(&c, -1, [&](float) { log.push_back("c"); });  // next tick
        scheduler.unscheduleUpdate(&a);                                        // itself
    });
    scheduler.scheduleUpdate(&b, 1, [&](float) { log.push_back("b"); });
    scheduler.tick(0.1f);
    EXPECT_EQ(log, std::vector<std::string>{"a"});
    scheduler.tick(0.1f);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(scheduler.updateCount(), 1u);
}

// Targets that go away during a tick, by the hundred: the survivors keep their order and
// priorities, and nothing removed runs again (entries are only erased once the tick ends).
TEST(SchedulerTest, ManyTargetsRemovedDuringATickKeepTheOthersInOrder) {
    Scheduler scheduler;
    constexpr int kCount = 300;
    std::vector<int> targets(kCount);
    std::vector<int> log;
    for (int i = 0; i < kCount; ++i) {
        // Three priorities, interleaved in scheduling order.
        scheduler.scheduleUpdate(&targets[i], i % 3, [&, i](float) {
            log.push_back(i);
            if (i % 3 == 0 && i + 1 < kCount) {
                scheduler.forgetTarget(&targets[i + 1]);  // a priority-1 entry, later this tick
            }
        });
    }
    scheduler.tick(0.1f);
    std::vector<int> expected;
    for (int priority = 0; priority < 3; ++priority) {
        for (int i = priority; i < kCount; i += 3) {
            if (priority != 1) {
                expected.push_back(i);
            }
        }
    }
    EXPECT_EQ(log, expected);
    EXPECT_EQ(scheduler.updateCount(), size_t(kCount - kCount / 3));
    log.clear();
    scheduler.tick(0.1f);
    EXPECT_EQ(log, expected) << "the same order on the next tick";
}

// Schedules made and changed inside one tick: a target scheduled and unscheduled in the same
// tick never runs; a target re-scheduled by its own callback runs once per tick with the new
// callback from the next tick on; a finished timer can schedule its own key again.
TEST(SchedulerTest, SchedulesChangedInsideOneTick) {
    Scheduler scheduler;
    int self = 0, brief = 0, timer = 0;
    std::vector<std::string> log;
    scheduler.scheduleUpdate(&self, 0, [&](float) {
        log.push_back("old");
        scheduler.scheduleUpdate(&brief, -1, [&](float) { log.push_back("brief"); });
        scheduler.unscheduleUpdate(&brief);
        scheduler.scheduleUpdate(&self, 5, [&](float) { log.push_back("new"); });
    });
    int fires = 0;
    std::function<void(float)> again = [&](float) {
        log.push_back("timer");
        if (++fires < 2) {
            scheduler.schedule(&timer, "t", again, 0.f, 0, 0.f);
        }
    };
    scheduler.schedule(&timer, "t", again, 0.f, 0, 0.f);
    scheduler.tick(0.1f);
    EXPECT_EQ(log, (std::vector<std::string>{"old", "timer"}));
    EXPECT_FALSE(scheduler.hasUpdate(&brief));
    EXPECT_TRUE(scheduler.isScheduled(&timer, "t")) << "re-scheduled from its last fire";
    log.clear();
    scheduler.tick(0.1f);
    scheduler.tick(0.1f);
    EXPECT_EQ(log, (std::vector<std::string>{"new", "timer", "new"}));
    EXPECT_EQ(scheduler.updateCount(), 1u);
    EXPECT_EQ(scheduler.timerCount(), 0u);
}

}  // namespace
}  // namespace stage::test
