// Claims of one key: readers share it, a writer has it alone, and readers that come while a
// writer waits queue behind it (a steady stream of hits must not starve a download).

#include "proxy/detail/key_claims.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using CProxy::detail::KeyClaims;

void settle() {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

TEST(KeyClaims, ReadersShareAKeyAndAWriterHasItAlone) {
    KeyClaims& claims = KeyClaims::shared();
    const std::string key = "/tmp/key-claims-test/a";
    KeyClaims::Claim first = claims.claimShared(key);
    KeyClaims::Claim second =
        claims.claimShared(key);  // would block if readers excluded each other

    std::vector<std::string> order;  // written under the claims only
    std::atomic<bool> writerIn{false};
    std::thread writer([&] {
        KeyClaims::Claim alone = claims.claim(key);
        writerIn = true;
        order.push_back("writer");
    });
    settle();
    EXPECT_FALSE(writerIn.load());  // waits for both readers

    // A reader that comes while the writer waits goes after it.
    std::thread lateReader([&] {
        KeyClaims::Claim shared = claims.claimShared(key);
        order.push_back("late reader");
    });
    settle();
    // Another key is not held up by any of this.
    KeyClaims::Claim other = claims.claim("/tmp/key-claims-test/b");
    other.release();

    first.release();
    settle();
    EXPECT_FALSE(writerIn.load());
    second.release();
    writer.join();
    lateReader.join();
    EXPECT_EQ(order, (std::vector<std::string>{"writer", "late reader"}));
    // Released whole: the key can be claimed alone at once.
    KeyClaims::Claim again = claims.claim(key);
}

// A claim that take makes on another thread waits until held is released; check runs while
// it waits.
void expectWaitsForRelease(KeyClaims::Claim& held, const std::function<KeyClaims::Claim()>& take,
                           const std::function<void()>& check) {
    std::atomic<bool> in{false};
    std::thread other([&] {
        KeyClaims::Claim claim = take();
        in = true;
    });
    settle();
    EXPECT_FALSE(in.load());
    check();
    held.release();
    other.join();
    EXPECT_TRUE(in.load());
}

TEST(KeyClaims, OnlyALoneReaderTakesTheKeyAloneWithoutLettingGo) {
    KeyClaims& claims = KeyClaims::shared();
    const std::string key = "/tmp/key-claims-test/c";
    {
        // Beside another reader, or with a writer waiting, the claim stays shared.
        KeyClaims::Claim first = claims.claimShared(key);
        KeyClaims::Claim second = claims.claimShared(key);
        EXPECT_FALSE(first.upgrade());
        second.release();
        expectWaitsForRelease(
            first, [&] { return claims.claim(key); }, [&] { EXPECT_FALSE(first.upgrade()); });
    }
    KeyClaims::Claim reader = claims.claimShared(key);
    ASSERT_TRUE(reader.upgrade());
    EXPECT_FALSE(reader.upgrade());  // already alone
    // Alone now: a reader waits until it is released.
    expectWaitsForRelease(
        reader, [&] { return claims.claimShared(key); }, [] {});
    KeyClaims::Claim again = claims.claim(key);  // nothing is left held
}

}  // namespace
