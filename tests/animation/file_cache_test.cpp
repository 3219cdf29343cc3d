// The file cache over real files in a scratch directory. Rewriting or deleting a file after it
// was cached shows whether a later read went to storage.
#include "animation/file_cache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/file_utils.h"
#include "tests/support/test_output.h"

namespace AnimationBuilder {
namespace {

namespace fs = std::filesystem;

// Each test has its own cache_, but the resource root belongs to a shared FileUtils instance. It
// is therefore saved before being pointed at the scratch directory, and put back afterwards.
class FileCacheTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = moxtest::freshCaseDir("file_cache");
        savedRoot_ = stage::FileUtils::instance().resourceRoot();
        stage::FileUtils::instance().setResourceRoot(dir_.string());
    }
    // GoogleTest also runs this after a failed ASSERT, so the changed root does not leak into
    // later tests.
    void TearDown() override { stage::FileUtils::instance().setResourceRoot(savedRoot_); }

    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // the next read.
    void write(const std::string& name, const std::string& content) {
        std::ofstream(dir_ / name, std::ios::binary) << content;
    }
    // Turns a null result into the text "<null>" so that one comparison covers both outcomes. The
    // conversion stops at the first zero byte, so binary content has to be checked through
    // readFile itself.
    std::string read(const char* name, unsigned int* size = nullptr) {
        const char* data = cache_.readFile(name, size);
        return data != nullptr ? std::string(data) : std::string("<null>");
    }

    fs::path dir_;
    std::string savedRoot_;
    FileCache cache_;
};

TEST_F(FileCacheTest, SecondReadIsServedFromMemory) {
    write("a.json", "{\"v\": 1}");
    unsigned int size = 0;
    const char* first = cache_.readFile("a.json", &size);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(first[size], '\0') << "a zero byte follows the data";
    write("a.json", "changed on disk");
    unsigned int again = 0;
    // Comparing pointers, not texts, shows that the very same buffer is returned.
    EXPECT_EQ(cache_.readFile("a.json", &again), first) << "same bytes, storage not read";
    EXPECT_EQ(again, 8u);
    EXPECT_EQ(cache_.readFile("a.json"), first) << "size is optional";
}

TEST_F(FileCacheTest, MissingOrEmptyFilesGiveNullAndLeaveNoEntry) {
    write("empty.txt", "");
    EXPECT_EQ(cache_.readFile("missing.txt", nullptr), nullptr);
    EXPECT_EQ(cache_.readFile("empty.txt", nullptr), nullptr);
    EXPECT_EQ(cache_.readFile(nullptr, nullptr), nullptr);
    EXPECT_EQ(cache_.entryCount(), 0u);
    write("missing.txt", "now here");
    EXPECT_EQ(read("missing.txt"), "now here") << "a failed read was not remembered";
}

TEST_F(FileCacheTest, PresetBytesAreReadWithTheirLengthAndAZeroByte) {
    const char data[] = {'x', '\0', 'y'};  // binary: an inner zero byte
    // The length is passed explicitly; measuring the text up to its first zero byte would give 1
    // instead of 3.
    cache_.presetFile("bundle/item.bin", data, 3);
    unsigned int size = 0;
    const char* bytes = cache_.readFile("bundle/item.bin", &size);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(std::memcmp(bytes, data, 3), 0);
    EXPECT_EQ(bytes[3], '\0');
    EXPECT_TRUE(cache_.isFileExist("bundle/item.bin")) << "exists nowhere in storage";
    EXPECT_FALSE(cache_.isFileExist("bundle/other.bin"));

    cache_.presetFile("empty", "", 0);
    EXPECT_NE(cache_.readFile("empty", &size), nullptr) << "an empty preset is an entry";
    // size still held 3 from the read above, so 0 proves that the call wrote it.
    EXPECT_EQ(size, 0u);
}

TEST_F(FileCacheTest, PresetKeepsBytesAlreadyCached) {
    write("a.txt", "from disk");
    EXPECT_EQ(read("a.txt"), "from disk");
    cache_.presetFile("a.txt", "preset", 6);
    EXPECT_EQ(read("a.txt"), "from disk");
    cache_.presetFile("b.txt", "first", 5);
    // The first preset wins as well: a second one under the same name does not replace it.
    cache_.presetFile("b.txt", "second", 6);
    EXPECT_EQ(read("b.txt"), "first");
}

TEST_F(FileCacheTest, CleanDropsOnlyUnreferencedEntries) {
    write("a.txt", "A1");
    write("b.txt", "B1");
    EXPECT_EQ(read("a.txt"), "A1");
    EXPECT_EQ(read("b.txt"), "B1");
    // Counts only because b.txt was read above and so has an entry.
    cache_.incRef("b.txt");
    cache_.incRef("never-read.txt");  // no entry: the reference is lost
    EXPECT_EQ(cache_.totalReferences(), 1);
    // Both files change on disk, so the text read after clean tells kept bytes (ending in 1) from
    // freshly loaded ones (ending in 2).
    write("a.txt", "A2");
    write("b.txt", "B2");
    cache_.clean();
    EXPECT_EQ(cache_.entryCount(), 1u);
    EXPECT_EQ(read("b.txt"), "B1") << "held entries keep their bytes through clean";
    EXPECT_EQ(read("a.txt"), "A2") << "the unreferenced entry was dropped and read again";

    // Takes the count from 1 to 0. No clean follows, so reading B2 below can only come from the
    // release itself.
    cache_.decRef("b.txt");
    EXPECT_EQ(cache_.totalReferences(), 0);
    EXPECT_EQ(read("b.txt"), "B2") << "the last reference erased the entry at once";
}

TEST_F(FileCacheTest, ReferencedFileIsReadOnceWhileHeld) {
    write("p.json", "project");
    EXPECT_EQ(read("p.json"), "project");
    cache_.incRef("p.json");
    cache_.incRef("p.json");
    // With the file gone, only the cached bytes can still answer "project".
    fs::remove(dir_ / "p.json");
    for (int i = 0; i < 3; ++i) {
        cache_.clean();
        EXPECT_EQ(read("p.json"), "project");
    }
    cache_.decRef("p.json");
    // The count is now 1 after two incRef and one decRef, so this clean must leave the entry
    // alone.
    cache_.clean();
    EXPECT_EQ(read("p.json"), "project") << "one reference is still held";
    EXPECT_EQ(cache_.referenceCount("p.json"), 1);
    cache_.decRef("p.json");
    // The last release erased the entry and the file no longer exists, so the read has nowhere to
    // go.
    EXPECT_EQ(read("p.json"), "<null>");
}

// Clean has to judge each entry by its own count: here they are +1 and -1, and any count other
// than 0 keeps its entry, although the sum is 0.
TEST_F(FileCacheTest, OverReleasedEntriesSurviveCleanEvenWhenTotalsCancel) {
    cache_.presetFile("held", "h", 1);
    cache_.presetFile("over", "o", 1);
    cache_.incRef("held");
    cache_.decRef("over");  // count 0 → −1: not erased
    EXPECT_EQ(cache_.referenceCount("over"), -1);
    EXPECT_EQ(cache_.totalReferences(), 0) << "+1 and −1 cancel";
    cache_.clean();
    EXPECT_EQ(read("held"), "h") << "a held entry must not go because the total is 0";
    EXPECT_EQ(read("over"), "o");
}

// A leading slash makes a different name: the preset under "/a.txt" neither hides the file "a.txt"
// nor is replaced by it, which leaves two entries.
TEST_F(FileCacheTest, NamesAreExactTexts) {
    write("a.txt", "disk");
    cache_.presetFile("/a.txt", "preset", 6);
    EXPECT_EQ(read("/a.txt"), "preset");
    EXPECT_EQ(read("a.txt"), "disk");
    EXPECT_EQ(cache_.entryCount(), 2u);
    EXPECT_TRUE(cache_.isFileExist("a.txt"));
}

// Compares only the pointer from repeated calls and leaves the shared cache's content alone, since
// that would outlive this test.
TEST_F(FileCacheTest, SharedInstanceIsOneObject) {
    EXPECT_EQ(FileCache::sharedFileCache(), FileCache::sharedFileCache());
    EXPECT_NE(FileCache::sharedFileCache(), nullptr);
}

}  // namespace
}  // namespace AnimationBuilder
