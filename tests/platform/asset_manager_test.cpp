/*
 * Checks that an asset manager opens files below its package directory, reads them back whole, and
 * returns null for any path that leaves the package or names no file. SetUp writes a small package
 * to disk for each test; the tests open assets through a manager rooted there and mostly drain
 * them with readAll(). Threads sharing one manager and the process-wide shared pointer are covered
 * too.
 */
#include "platform/asset_manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Reads until the asset reports 0, its end. A negative result also ends the loop but is recorded
// as a failure, and the bytes read so far are returned.
std::string readAll(platform::Asset& asset, size_t chunk) {
    std::string out;
    std::vector<char> buffer(chunk);
    for (;;) {
        const int n = asset.read(buffer.data(), buffer.size());
        if (n <= 0) {
            EXPECT_EQ(n, 0);
            return out;
        }
        // Only n bytes are valid, as the last read is usually short: 11 bytes in chunks of 4
        // arrive as 4, 4 and 3.
        out.append(buffer.data(), n);
    }
}

// A package directory holding a text file, a binary file larger than one read chunk, and a
// file beside the package that no path may reach.
class AssetManagerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Each test gets a directory under its own name, and what an earlier run left there is
        // removed first.
        base_ = fs::path(MOX_TEST_OUTPUT_DIR) /
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(base_);
        root_ = base_ / "package";
        fs::create_directories(root_ / "embedded" / "dir");
        write(root_ / "embedded" / "a.txt", "hello asset");
        // The multiplier is odd, so the low byte takes all 256 values, among them zero and those
        // above 127: it starts 0, 239, 222. The largest product, about 792 million, still fits an
        // int.
        for (int i = 0; i < 100000; ++i)
            big_.push_back(static_cast<char>((i * 7919) & 0xFF));
        write(root_ / "big.bin", big_);
        write(root_ / "..hidden", "dots in a name");
        // This file really exists, so a refusal comes from the path check and not from a missing
        // file.
        write(base_ / "outside.txt", "secret");
    }
    static void write(const fs::path& path, const std::string& bytes) {
        // The temporary stream is closed at the end of the statement, so the bytes are written
        // before a test opens the file.
        std::ofstream(path, std::ios::binary) << bytes;
    }

    fs::path base_;
    fs::path root_;
    std::string big_;
};

TEST_F(AssetManagerTest, OpensReadsAndReportsLength) {
    platform::AssetManager manager(root_.string());
    auto asset = manager.open("embedded/a.txt");
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->length(), 11);
    EXPECT_EQ(readAll(*asset, 4), "hello asset");
    char byte = 0;
    EXPECT_EQ(asset->read(&byte, 1), 0) << "at the end";

    auto big = manager.open("big.bin");
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->length(), int64_t(big_.size()));
    EXPECT_EQ(readAll(*big, 4096), big_);
    EXPECT_NE(manager.open("..hidden"), nullptr) << "a name starting with dots is no climb";
}

TEST_F(AssetManagerTest, RootWithTrailingSlashWorksToo) {
    platform::AssetManager manager(root_.string() + "/");
    EXPECT_NE(manager.open("embedded/a.txt"), nullptr);
}

TEST_F(AssetManagerTest, RefusesPathsOutsideThePackageAndMissingFiles) {
    platform::AssetManager manager(root_.string());
    // The paths that climb are judged by where they end: one goes down a level and up two, and
    // "embedded/.." leads back to the package directory itself, which is no file.
    const std::string refused[] = {
        "",
        (base_ / "outside.txt").string(),  // absolute
        "../outside.txt",
        "embedded/../../outside.txt",
        "embedded/..",
        "..",
        "embedded/missing.txt",
        "embedded/dir",  // a directory is not an asset
        "embedded",
    };
    for (const std::string& path : refused) {
        SCOPED_TRACE(path);
        EXPECT_EQ(manager.open(path), nullptr);
    }
}

TEST_F(AssetManagerTest, ConcurrentReadersGetIndependentAssets) {
    const auto manager = std::make_shared<platform::AssetManager>(root_.string());
    constexpr int kThreads = 8;
    // Sized in advance, so each thread writes only its own element and no lock is needed.
    std::vector<std::string> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round) {
                auto asset = manager->open("big.bin");
                if (!asset)
                    return;
                // Different chunk sizes interleave the reads differently in every thread.
                results[t] = readAll(*asset, 97 + 13 * t);
                // Leaving at the first mismatch keeps the bad bytes for the comparison below,
                // where a later good round would have overwritten them.
                if (results[t] != big_)
                    return;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(results[t], big_) << "thread " << t;
}

TEST_F(AssetManagerTest, SharedManagerIsWhatWasSet) {
    EXPECT_EQ(platform::AssetManager::shared(), nullptr);
    auto manager = std::make_shared<platform::AssetManager>(root_.string());
    platform::AssetManager::setShared(manager);
    EXPECT_EQ(platform::AssetManager::shared(), manager);
    // The pointer is process-wide, and this test itself expects it to start out null, so it is
    // cleared again.
    platform::AssetManager::setShared(nullptr);
    EXPECT_EQ(platform::AssetManager::shared(), nullptr);
}

}  // namespace
