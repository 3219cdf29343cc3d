// The asset loader's lookups against the running proxy singleton: content paths map to the
// files that the cache endpoint wrote for the same assets, to packaged paths, or to nothing.

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/asset_manager.h"
#include "proxy/asset_loader.h"
#include "proxy/proxy.h"
#include "proxy/url_encode.h"
#include "tests/proxy/support/origin_server.h"
#include "tests/proxy/support/temp_dir.h"
#include "tests/proxy/support/test_config.h"

namespace {

size_t collectBody(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// GET of "/cache?url=<encoded url>" plus extra query text on the proxy; the body, "" on failure.
std::string fetchThroughCache(const std::string& url, const std::string& extra = "") {
    std::string body;
    CURL* curl = curl_easy_init();
    const std::string target =
        "http://127.0.0.1:" + std::to_string(CProxy::Proxy::getStaticInstance()->boundPort(0)) +
        "/cache?url=" + CProxy::URLEncode::encode(url) + extra;
    curl_easy_setopt(curl, CURLOPT_URL, target.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collectBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    long status = 0;
    if (curl_easy_perform(curl) == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    }
    curl_easy_cleanup(curl);
    return status == 200 ? body : std::string();
}

bool fileExists(const std::string& path) {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0;
}

// Must run before any other test of this process sets the content path (ctest runs each test
// in a process of its own).
TEST(AssetLoaderBeforeSetContentPath, EveryLookupGivesEmpty) {
    EXPECT_EQ(ABAssetLoader::getContentDirectoryPath(), "");
    EXPECT_EQ(ABAssetLoader::getCachedFilePath("/a.png"), "");
    EXPECT_EQ(ABAssetLoader::getCacheDBPath("/a.png"), "");
    EXPECT_EQ(ABAssetLoader::getEmbeddedCacheDBPath("/a.png"), "");
}

TEST(AssetLoaderContentPath, SlashesAreAddedWhereMissing) {
    struct Row {
        const char* path;
        const char* url;
        const char* directory;
        const char* staticUrl;
    };
    const Row rows[] = {
        {"game", "http://h/static", "/game", "http://h/static/"},
        {"/game/", "http://h/static/", "/game/", "http://h/static/"},
        {"", "", "/", ""},
        {"/", "static", "/", "static/"},
    };
    for (const Row& row : rows) {
        ABAssetLoader::setContentPath(row.path, row.url);
        EXPECT_EQ(ABAssetLoader::getContentDirectoryPath(), row.directory) << row.path;
        EXPECT_EQ(ABAssetLoader::getStaticContentUrl(), row.staticUrl) << row.url;
    }
}

class AssetLoaderProxyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        origin = proxytest::OriginServer::start();
        ASSERT_TRUE(origin);
        ::mkdir(package.file("www").c_str(), 0755);
        ::mkdir(package.file("www/img").c_str(), 0755);
        ASSERT_TRUE(proxytest::writeFile(package.file("www/img/e.png"), "EMBEDDED-PNG"));
        ASSERT_TRUE(proxytest::writeFile(package.file("www/embedded_cache.manifest"),
                                         "static/img/e.png,5\n"));
        config = proxytest::embeddedConfig(dir.path(), origin->baseURL() + "/");
        CProxy::Proxy* proxy = CProxy::Proxy::getStaticInstance();
        proxy->initialize(config, &assets);
        proxy->start();
        ASSERT_TRUE(proxy->isRunning());
        // Content paths "/game/..." stand for the origin's "static/..." (a relative static
        // content URL resolves under the proxy's base URL, as the cache endpoint resolves it).
        ABAssetLoader::setContentPath("game/", "static");
    }
    void TearDown() override {
        CProxy::Proxy::destroyStaticInstance();
        if (origin) {
            std::string why;
            EXPECT_TRUE(origin->verify(&why)) << why;
        }
    }

    std::string cacheFile(const std::string& key) const {
        return dir.path() + "/ddb_cache/" + CProxy::URLEncode::encode(key);
    }

    proxytest::TempDir dir;
    proxytest::TempDir package;
    platform::AssetManager assets{package.path()};
    std::unique_ptr<proxytest::OriginServer> origin;
    CProxy::Config config;
};

TEST_F(AssetLoaderProxyTest, FetchedAssetMapsToTheFileHoldingTheOriginsBytes) {
    const std::string url = origin->url("/static/img/a.png");
    // Known before anything was downloaded: where the file would be, not that it is there.
    EXPECT_EQ(ABAssetLoader::getCacheDBPath("/game/img/a.png"), cacheFile(url));
    EXPECT_FALSE(fileExists(cacheFile(url)));
    EXPECT_EQ(ABAssetLoader::getCachedFilePath("/game/img/a.png"), "");

    ASSERT_TRUE(origin->expectGet("/static/img/a.png?ver=1", "ORIGIN-PNG-BYTES"));
    ASSERT_EQ(fetchThroughCache(url, "&ver=1"), "ORIGIN-PNG-BYTES");

    const std::string path = ABAssetLoader::getCachedFilePath("/game/img/a.png");
    EXPECT_EQ(path, cacheFile(url));
    EXPECT_EQ(proxytest::readFile(path), "ORIGIN-PNG-BYTES");
    // "." segments are resolved the way the cache endpoint resolves them.
    EXPECT_EQ(ABAssetLoader::getCachedFilePath("/game/img/./a.png"), path);
}

TEST_F(AssetLoaderProxyTest, EmbeddedOnlyAssetGivesItsPackagePath) {
    EXPECT_EQ(ABAssetLoader::getCachedFilePath("/game/img/e.png"), "www/static/img/e.png");
    EXPECT_EQ(ABAssetLoader::getCachedFilePath("/game/img/missing.png"), "");
    // The package path is the www directory followed directly by the rest of the name.
    EXPECT_EQ(ABAssetLoader::getEmbeddedCacheDBPath("/game/img/e.png"), "wwwimg/e.png");
    ABAssetLoader::setContentPath("/game", "static");
    EXPECT_EQ(ABAssetLoader::getEmbeddedCacheDBPath("/game/img/e.png"), "www/img/e.png");
}

TEST_F(AssetLoaderProxyTest, NamesOutsideTheContentDirectoryGiveEmpty) {
    const std::string names[] = {
        "",
        "/other/img/e.png",
        "game/img/e.png",       // no leading slash: not under "/game"
        "/game/../secret.txt",  // begins with the directory but climbs out of it
        "/game/img/../../x",
        std::string("/game/img/e.png\0.txt", 20),
    };
    for (const std::string& name : names) {
        EXPECT_EQ(ABAssetLoader::getCachedFilePath(name), "") << name;
        EXPECT_EQ(ABAssetLoader::getCacheDBPath(name), "") << name;
        EXPECT_EQ(ABAssetLoader::getEmbeddedCacheDBPath(name), "") << name;
    }
}

// The host's thread sets the content path, two threads look assets up and read what they
// find, while the proxy's workers download new versions of the same asset over its file.
TEST_F(AssetLoaderProxyTest, LookupsWhileTheContentPathIsSetAndTheProxyReplacesTheFile) {
    const std::string url = origin->url("/static/img/a.txt");
    auto body = [](int version) {
        return "v" + std::to_string(version) + ":" + std::string(version * 97, 'x') + ":end";
    };
    constexpr int kVersions = 12;
    for (int v = 1; v <= kVersions; ++v) {
        ASSERT_TRUE(origin->expectGet("/static/img/a.txt?ver=" + std::to_string(v), body(v)));
    }
    ASSERT_EQ(fetchThroughCache(url, "&ver=1"), body(1));
    const std::string expectedPath = cacheFile(url);

    std::atomic<bool> done{false};
    std::atomic<int> badPaths{0};
    std::atomic<int> badReads{0};
    std::thread setter([&] {
        for (int i = 0; !done.load(); ++i) {
            // Two spellings of the same content path.
            if (i % 2 == 0) {
                ABAssetLoader::setContentPath("game/", "static");
            } else {
                ABAssetLoader::setContentPath("/game/", "static/");
            }
        }
    });
    auto reader = [&] {
        while (!done.load()) {
            const std::string path = ABAssetLoader::getCachedFilePath("/game/img/a.txt");
            if (path != expectedPath || ABAssetLoader::getCacheDBPath("/game/img/a.txt") != path) {
                ++badPaths;
                continue;
            }
            const std::string bytes = proxytest::readFile(path);
            bool whole = false;
            for (int v = 1; v <= kVersions && !whole; ++v) {
                whole = bytes == body(v);
            }
            if (!whole) {
                ++badReads;
            }
        }
    };
    std::thread first(reader);
    std::thread second(reader);
    for (int v = 2; v <= kVersions; ++v) {
        EXPECT_EQ(fetchThroughCache(url, "&ver=" + std::to_string(v)), body(v));
    }
    done = true;
    setter.join();
    first.join();
    second.join();
    EXPECT_EQ(badPaths.load(), 0);
    EXPECT_EQ(badReads.load(), 0) << "a reader saw a partly written file";
}

}  // namespace
