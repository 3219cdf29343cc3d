// Scheduling and unscheduling many targets, as layers do when they build and destroy nodes by
// the thousand:
//   schedulerBuild         N nodes each schedule their update (priorities 0..2 interleaved),
//                          every tenth also a timer;
//   schedulerTeardown      the same N nodes are destroyed in creation order (each forgets its
//                          schedules);
//   schedulerTeardownReverse  destroyed newest first;
//   schedulerTeardownInTick   one update callback unschedules all N during a tick (a layer
//                          destroyed from inside the frame), then the tick ends.
// Node creation and the set-up of each case are outside the timing. Each size is run at
// 10,000 and 100,000; the ratio lines divide the time of 100,000 by that of 10,000: 10 means
// the cost per target stays the same (linear growth), 100 would be quadratic. The worst order
// is printed beside the best.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/support/ratio_main.h"
#include "engine/director.h"
#include "engine/node.h"
#include "engine/ref.h"
#include "engine/scheduler.h"

namespace {

std::vector<stage::Node*> makeNodes(int count) {
    std::vector<stage::Node*> nodes;
    nodes.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        nodes.push_back(new stage::Node());
    }
    return nodes;
}

void scheduleAll(const std::vector<stage::Node*>& nodes) {
    for (size_t i = 0; i < nodes.size(); ++i) {
        nodes[i]->scheduleUpdate(int(i % 3));
        if (i % 10 == 0) {
            nodes[i]->schedule(
                "tick", [](float) {}, 0.5f, stage::Scheduler::kRepeatForever, 0.f);
        }
    }
}

void destroy(std::vector<stage::Node*>& nodes) {
    for (stage::Node* node : nodes) {
        node->release();
    }
    nodes.clear();
}

// Everything scheduled is gone again: what a run leaves must not leak into the next.
bool schedulerIsEmpty(benchmark::State& state) {
    stage::Scheduler& scheduler = stage::Director::instance().scheduler();
    // The action manager's own update stays.
    if (scheduler.updateCount() > 1 || scheduler.timerCount() != 0) {
        state.SkipWithError("schedules were left behind");
        return false;
    }
    return true;
}

void schedulerBuild(benchmark::State& state) {
    const int count = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<stage::Node*> nodes = makeNodes(count);
        state.ResumeTiming();
        scheduleAll(nodes);
        state.PauseTiming();
        destroy(nodes);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
    schedulerIsEmpty(state);
}
BENCHMARK(schedulerBuild)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void teardown(benchmark::State& state, bool newestFirst) {
    const int count = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<stage::Node*> nodes = makeNodes(count);
        scheduleAll(nodes);
        if (newestFirst) {
            std::vector<stage::Node*> reversed(nodes.rbegin(), nodes.rend());
            nodes.swap(reversed);
        }
        state.ResumeTiming();
        destroy(nodes);
    }
    state.SetItemsProcessed(state.iterations() * count);
    schedulerIsEmpty(state);
}

void schedulerTeardown(benchmark::State& state) {
    teardown(state, false);
}
BENCHMARK(schedulerTeardown)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void schedulerTeardownReverse(benchmark::State& state) {
    teardown(state, true);
}
BENCHMARK(schedulerTeardownReverse)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void schedulerTeardownInTick(benchmark::State& state) {
    const int count = int(state.range(0));
    stage::Scheduler& scheduler = stage::Director::instance().scheduler();
    int destroyer = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<stage::Node*> nodes = makeNodes(count);
        scheduleAll(nodes);
        // Runs first (lowest priority) and removes every node's schedules mid-tick.
        scheduler.scheduleUpdate(&destroyer, -1, [&](float) {
            for (stage::Node* node : nodes) {
                node->unscheduleAll();
            }
            scheduler.unscheduleUpdate(&destroyer);
        });
        state.ResumeTiming();
        scheduler.tick(1.f / 60.f);
        state.PauseTiming();
        destroy(nodes);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
    schedulerIsEmpty(state);
}
BENCHMARK(schedulerTeardownInTick)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    const char* kGrowth = "100000 vs 10000 targets (linear: 10, quadratic: 100)";
    return mox::bench::runWithRatios(
        argc, argv,
        {
            {std::string("build ") + kGrowth, "schedulerBuild/100000", "schedulerBuild/10000"},
            {std::string("teardown, oldest first ") + kGrowth, "schedulerTeardown/100000",
             "schedulerTeardown/10000"},
            {std::string("teardown, newest first ") + kGrowth, "schedulerTeardownReverse/100000",
             "schedulerTeardownReverse/10000"},
            {std::string("teardown inside a tick ") + kGrowth, "schedulerTeardownInTick/100000",
             "schedulerTeardownInTick/10000"},
        });
}
