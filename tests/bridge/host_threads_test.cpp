// Where the host's threads meet the runtime: the UI thread's hit test against the GL thread's
// snapshot rebuild, and proxy threads reporting progress while the host reads it. Run under
// ThreadSanitizer (label threads) these show that the mutex and the relaxed words suffice.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "bridge/platform_bridge.h"

namespace {

using Rect = AnimationBuilder::TRect<float>;

std::atomic<int> g_rebuilds{0};

// Alternates between a snapshot that catches the origin and one that does not.
void rebuild(std::vector<Rect>& list) {
    const int n = g_rebuilds.fetch_add(1);
    list.clear();
    if (n % 2 == 0) {
        list.push_back({0, 0, 10, 10});
    } else {
        list.push_back({100, 100, 10, 10});
        list.push_back({200, 200, 10, 10});
    }
}

TEST(HostThreads, HitTestWhileTheSnapshotIsRebuilt) {
    PlatformBridge::setHitBoundsBuilder(&rebuild);
    std::atomic<bool> done{false};
    std::thread glThread([&] {
        for (int i = 0; i < 20000; ++i)
            PlatformBridge::makeHitTestBounds();
        done = true;
    });
    int hits = 0;
    int misses = 0;
    while (!done) {
        (PlatformBridge::hitTestAnimationBuilderNode(5, 5) ? hits : misses)++;
    }
    glThread.join();
    PlatformBridge::setHitBoundsBuilder(nullptr);
    // The point is only ever tested against a whole snapshot; ThreadSanitizer checks the rest.
    EXPECT_GT(hits + misses, 0);
    std::lock_guard lock(g_hitBoundsMutex);
    g_hitBoundsList.clear();
}

TEST(HostThreads, ProgressReportsFromSeveralThreads) {
    std::vector<std::thread> proxies;
    for (int t = 0; t < 4; ++t) {
        proxies.emplace_back([t] {
            for (int i = 0; i <= 5000; ++i) {
                downloadProgress_callback(nullptr, 5000.0, i, 0, 0);
                if (i % 100 == 0)
                    CProxyManagerBridge();
            }
            (void)t;
        });
    }
    for (int i = 0; i < 5000; ++i) {
        const int done = PlatformBridge::getCProxyProgressDone();
        ASSERT_GE(done, 0);
        ASSERT_LE(done, 5000);
        (void)PlatformBridge::getUpdatedCProxyCache();
    }
    for (auto& proxy : proxies)
        proxy.join();
    EXPECT_EQ(PlatformBridge::getCProxyProgressTotal(), 5000);
    EXPECT_TRUE(PlatformBridge::getUpdatedCProxyCache());
}

}  // namespace
