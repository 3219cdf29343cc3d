#include "proxy/embedded_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/asset_manager.h"
#include "platform/log.h"
#include "tests/proxy/support/temp_dir.h"

namespace CProxy {
namespace {

const char* const kBase = "http://assets.example/game/";

// A package directory with a "www" folder holding the manifest and some files.
class EmbeddedCacheTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        ::mkdir(dir.file("www").c_str(), 0755);
        ::mkdir(dir.file("www/img").c_str(), 0755);
        ASSERT_TRUE(proxytest::writeFile(dir.file("www/img/a.png"), "PNGDATA"));
        ASSERT_TRUE(proxytest::writeFile(dir.file("www/empty.txt"), ""));
        ASSERT_TRUE(proxytest::writeFile(dir.file("root.js"), "var r;"));
        platform::setLogEchoToStderr(false);
        platform::logCaptureStart();
    }
    void TearDown() override {
        platform::logCaptureStop();
        platform::setLogEchoToStderr(true);
    }

    void writeManifest(const std::string& text, const std::string& folder = "www") {
        std::string path = folder.empty() ? dir.file("embedded_cache.manifest")
                                          : dir.file(folder + "/embedded_cache.manifest");
        ASSERT_TRUE(proxytest::writeFile(path, text));
    }

    static bool logged(const std::string& text) {
        for (const platform::LogLine& line : platform::logCaptured()) {
            if (line.tag == "CProxy" && line.text == text) {
                return true;
            }
        }
        return false;
    }

    proxytest::TempDir dir;
    platform::AssetManager assets{dir.path()};
};

TEST_F(EmbeddedCacheTest, EntriesResolveAgainstTheBaseURL) {
    // Extra fields are ignored; relative, rooted and dotted paths resolve like request URLs.
    writeManifest("img/a.png,7,ignored\n\n/top.css,1\nimg/../img/b.png,2\nempty.txt,0\n");
    EmbeddedCache cache("www", kBase, &assets);
    cache.initialize();
    ASSERT_TRUE(cache.isInitialized());
    EXPECT_EQ(cache.size(), 4u);

    struct Row {
        const char* url;
        const char* path;
        const char* version;
    };
    const Row rows[] = {
        {"http://assets.example/game/img/a.png", "img/a.png", "7"},
        {"http://assets.example/top.css", "/top.css", "1"},
        {"http://assets.example/game/img/b.png", "img/../img/b.png", "2"},
        {"http://assets.example/game/empty.txt", "empty.txt", "0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        EmbeddedCache::Entry entry = cache.findEntry(row.url);
        EXPECT_EQ(entry.url, row.url);
        EXPECT_EQ(entry.path, row.path);
        EXPECT_EQ(entry.version, row.version);
        EXPECT_TRUE(cache.exists(row.url));
        EXPECT_TRUE(cache.exists(row.url, row.version));
    }
}

TEST_F(EmbeddedCacheTest, VersionMustMatchByteForByte) {
    writeManifest("img/a.png,7\n");
    EmbeddedCache cache("www", kBase, &assets);
    cache.initialize();
    const std::string url = "http://assets.example/game/img/a.png";
    EXPECT_TRUE(cache.exists(url, "7"));
    EXPECT_FALSE(cache.exists(url, "8"));
    EXPECT_FALSE(cache.exists(url, "7 "));
    EXPECT_FALSE(cache.exists(url, ""));
    EXPECT_FALSE(cache.exists("http://assets.example/game/img/other.png", "7"));
}

TEST_F(EmbeddedCacheTest, ReadsPackagedBytesAndMapsKeysToPackagePaths) {
    writeManifest("img/a.png,7\nempty.txt,1\nmissing.png,1\n");
    EmbeddedCache cache("www", kBase, &assets);
    cache.initialize();

    BlobPtr data = cache.readBlob("http://assets.example/game/img/a.png");
    ASSERT_TRUE(data);
    EXPECT_EQ(data.toString(), "PNGDATA");
    EXPECT_EQ(data.data()[data.length()], '\0');

    BlobPtr empty = cache.readBlob("http://assets.example/game/empty.txt");
    ASSERT_TRUE(empty) << "an empty file is a value, not a missing one";
    EXPECT_EQ(empty.length(), 0u);

    EXPECT_EQ(cache.keyToPath("http://assets.example/game/img/a.png"), "www/img/a.png");
    EXPECT_EQ(cache.keyToPath("http://assets.example/game/nothing.png"), "");

    // Listed but not packaged: null and a log line naming the package path.
    EXPECT_FALSE(cache.readBlob("http://assets.example/game/missing.png"));
    EXPECT_TRUE(logged("Cannot read missing.png from embedded cache"));
    // Not listed: null without a log line.
    EXPECT_FALSE(cache.readBlob("http://assets.example/game/root.js"));
}

TEST_F(EmbeddedCacheTest, EmptyWwwDirectoryIsThePackageRoot) {
    writeManifest("root.js,3\n", "");
    EmbeddedCache cache("", kBase, &assets);
    cache.initialize();
    ASSERT_TRUE(cache.isInitialized());
    EXPECT_EQ(cache.keyToPath("http://assets.example/game/root.js"), "root.js");
    EXPECT_EQ(cache.readBlob("http://assets.example/game/root.js").toString(), "var r;");
}

TEST_F(EmbeddedCacheTest, EmptyBaseURLSwitchesTheCacheOff) {
    // The manifest is malformed: reading it would log, so silence proves it was not read.
    writeManifest("broken\n");
    EmbeddedCache cache("www", "", &assets);
    cache.initialize();
    EXPECT_FALSE(cache.isInitialized());
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_FALSE(cache.exists("http://assets.example/game/img/a.png"));
    EXPECT_FALSE(logged("Cannot parse embedded_cache.manifest"));
}

TEST_F(EmbeddedCacheTest, MalformedLineKeepsTheEntriesBeforeIt) {
    writeManifest("img/a.png,7\nempty.txt,1\nlonely\nlater.png,2\n");
    EmbeddedCache cache("www", kBase, &assets);
    cache.initialize();
    EXPECT_FALSE(cache.isInitialized());
    EXPECT_TRUE(logged("Cannot parse embedded_cache.manifest"));
    EXPECT_TRUE(cache.exists("http://assets.example/game/img/a.png", "7"));
    EXPECT_TRUE(cache.exists("http://assets.example/game/empty.txt", "1"));
    EXPECT_FALSE(cache.exists("http://assets.example/game/later.png"));
}

TEST_F(EmbeddedCacheTest, MissingManifestOrAssetManagerLeavesTheCacheEmpty) {
    {
        EmbeddedCache cache("www", kBase, &assets);  // no manifest written
        cache.initialize();
        EXPECT_FALSE(cache.isInitialized());
        EXPECT_EQ(cache.size(), 0u);
    }
    writeManifest("img/a.png,7\n");
    EmbeddedCache cache("www", kBase, nullptr);
    cache.initialize();
    EXPECT_FALSE(cache.isInitialized());
    EXPECT_TRUE(logged("Cannot parse embedded_cache.manifest"));
}

TEST_F(EmbeddedCacheTest, UnresolvableLineIsSkipped) {
    // A space is not URI syntax: that line names no URL, the others still count.
    writeManifest("img/a.png,7\nbad name.png,1\nempty.txt,1\n");
    EmbeddedCache cache("www", kBase, &assets);
    cache.initialize();
    EXPECT_TRUE(cache.isInitialized());
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_TRUE(cache.exists("http://assets.example/game/empty.txt", "1"));
}

TEST_F(EmbeddedCacheTest, ManifestPathsCannotLeaveThePackage) {
    // The entry is listed, but its package path climbs out of the package: nothing is read.
    const std::string outside = dir.path() + "-outside-secret.txt";
    ASSERT_TRUE(proxytest::writeFile(outside, "secret"));
    const std::string name = outside.substr(outside.find_last_of('/') + 1);
    writeManifest("../../" + name + ",1\n");
    EmbeddedCache cache("www", kBase, &assets);
    cache.initialize();
    EXPECT_TRUE(cache.exists("http://assets.example/" + name, "1"));
    EXPECT_FALSE(cache.readBlob("http://assets.example/" + name));
    ::unlink(outside.c_str());
}

}  // namespace
}  // namespace CProxy
