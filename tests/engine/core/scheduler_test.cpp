// The scheduler: update priorities, timers, time scale, pause, changes during a tick.

#include "engine/scheduler.h"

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

}  // namespace
}  // namespace stage::test
