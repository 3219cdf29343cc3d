// Music and effects found through the proxy: copies the cache endpoint downloaded, packaged
// copies of the embedded cache, and the application's own resources before either.

#include <curl/curl.h>

#include <filesystem>

#include "audio/mox_audio_manager.h"
#include "platform/asset_manager.h"
#include "proxy/asset_loader.h"
#include "proxy/proxy.h"
#include "proxy/url_encode.h"
#include "tests/audio/audio_fixture.h"
#include "tests/proxy/support/origin_server.h"
#include "tests/proxy/support/temp_dir.h"
#include "tests/proxy/support/test_config.h"

namespace moxtest {
namespace {

// Puts a caching proxy in front of a local origin server, places copies of a sound in the download
// cache, the package or the application's resources, and plays it by name. Copies that compete
// under one name have different pitches, so the tone heard tells which was chosen. SetUp builds
// the package folder before the asset manager and the proxy that read it, and TearDown takes the
// proxy down first. Cases then add files with download() or resource() and use the recording
// helpers of the base fixture.
size_t collectBody(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    // curl takes any other number than the one it passed in as a write error and ends the
    // transfer.
    return size * count;
}

class AudioProxyTest : public AudioFixture {
  protected:
    void SetUp() override {
        AudioFixture::SetUp();
        ASSERT_FALSE(cacheDir.path().empty());
        origin = proxytest::OriginServer::start();
        ASSERT_TRUE(origin);
        std::filesystem::create_directories(full("package/www"));
        // The sound and the manifest line that names it must both be on disk before the manager
        // and the proxy are set up. The manifest path starts below "www/".
        packaged("e", 1500);
        ASSERT_TRUE(proxytest::writeFile(full("package/www/embedded_cache.manifest"),
                                         "static/lang/bgm/bgm_ogg/e.ogg,5\n"));
        package = std::make_shared<platform::AssetManager>(full("package"));
        platform::AssetManager::setShared(package);
        const CProxy::Config config =
            proxytest::embeddedConfig(cacheDir.path(), origin->baseURL() + "/");
        CProxy::Proxy* proxy = CProxy::Proxy::getStaticInstance();
        // The proxy receives a plain pointer, so the package member has to keep the manager alive
        // until the proxy is destroyed in TearDown.
        proxy->initialize(config, package.get());
        proxy->start();
        ASSERT_TRUE(proxy->isRunning());
        ABAssetLoader::setContentPath("Content/", "static");
        // Resources live apart from the package.
        stage::FileUtils::instance().setResourceRoot(full("resources"));
    }
    void TearDown() override {
        // The proxy goes first because it was given the package pointer and the origin's address.
        CProxy::Proxy::destroyStaticInstance();
        platform::AssetManager::setShared(nullptr);
        // TearDown also runs when an ASSERT ended SetUp early, and the origin may then be null.
        // verify() fails the case if the origin's expectations were not met.
        if (origin) {
            std::string why;
            EXPECT_TRUE(origin->verify(&why)) << why;
        }
        AudioFixture::TearDown();
    }

    void packaged(const std::string& name, double hz) {
        tones("package/www/static/lang/bgm/bgm_ogg/" + name + ".ogg", {{2.0, hz, hz, 0.5}});
    }
    // May be called in the middle of a case: a copy written after a download is found by the next
    // lookup.
    void resource(const std::string& path, double hz, int channels = 2) {
        tones("resources/" + path, {{2.0, hz, hz, 0.5}}, channels);
    }
    // Has the origin serve a tone under static/<path> and fetches it through "/cache".
    void download(const std::string& path, double hz, int channels = 2) {
        const std::string source = tones("origin/" + path, {{2.0, hz, hz, 0.5}}, channels);
        proxytest::Expectation expectation;
        // The version travels to "/cache" as a separate parameter, and the proxy is expected to
        // put it back on the origin URL as "?ver=1".
        expectation.path = "/static/" + path + "?ver=1";
        expectation.bodyFile = full(source);
        ASSERT_TRUE(origin->expect(expectation));
        std::string body;
        CURL* curl = curl_easy_init();
        // The origin URL is percent-coded so that it stays one query value, and the port is read
        // from the running proxy.
        const std::string target =
            "http://127.0.0.1:" + std::to_string(CProxy::Proxy::getStaticInstance()->boundPort(0)) +
            "/cache?url=" + CProxy::URLEncode::encode(origin->url("/static/" + path)) + "&ver=1";
        curl_easy_setopt(curl, CURLOPT_URL, target.c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collectBody);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
        ASSERT_EQ(curl_easy_perform(curl), CURLE_OK);
        curl_easy_cleanup(curl);
        // The bytes must match the source file, so that later tone checks measure the sound and
        // not a damaged transfer.
        ASSERT_EQ(body, proxytest::readFile(full(source)));
    }

    proxytest::TempDir cacheDir;
    std::shared_ptr<platform::AssetManager> package;
    std::unique_ptr<proxytest::OriginServer> origin;
};

TEST_F(AudioProxyTest, MusicOnlyInTheProxyCachePlaysFromTheDownloadedFile) {
    download("lang/bgm/bgm_ogg/c.ogg", 440);
    const std::string cached = Audio::MoxAudioManager::getCachedMusicPath("c");
    // The cached file is named after the percent-coded origin URL, without the "?ver=1" used in
    // the download.
    EXPECT_EQ(cached, cacheDir.path() + "/ddb_cache/" +
                          CProxy::URLEncode::encode(origin->url("/static/lang/bgm/bgm_ogg/c.ogg")));
    send(R"(playMusic{"file":"c","callback":1})");
    run(0.5);
    EXPECT_EQ(urls, (std::vector<std::string>{url(1, R"({"isFileExist": true})")}));
    EXPECT_GT(tone(440, 0.1, 0.3), 0.4);
}

TEST_F(AudioProxyTest, TheResourceCopyWinsOverTheCachedOne) {
    download("lang/bgm/bgm_ogg/c.ogg", 440);
    resource("bgm_ogg/c.ogg", 1000);
    send(R"(playMusic{"file":"c","callback":1})");
    run(0.5);
    EXPECT_GT(tone(1000, 0.1, 0.3), 0.4);
    EXPECT_LT(tone(440, 0.1, 0.3), 0.01);
}

TEST_F(AudioProxyTest, PackagedCopyOfTheEmbeddedCachePlaysAndJoinsThePlaylist) {
    // The result is a path inside the package, not one in the file system, so playing it has to go
    // through the asset manager.
    EXPECT_EQ(Audio::MoxAudioManager::getCachedMusicPath("e"), "www/static/lang/bgm/bgm_ogg/e.ogg");
    resource("bgm_ogg/r.ogg", 440);
    // "r" is last and plays first for its 2 s; "e" comes from the playlist, which is why its tone
    // is looked for from 2.1 s.
    send(R"(continuousPlayMusic{"files":["e","r"],"callback":2})");
    EXPECT_EQ(urls, (std::vector<std::string>{url(2, R"({"isFileExist": true})")}));
    run(2.5);
    EXPECT_GT(tone(440, 0.1, 0.3), 0.4);
    EXPECT_GT(tone(1500, 2.1, 0.3), 0.4);
    send(R"(playIntroLoop{"file":"e","startLoop":0.5,"callback":3})");
    EXPECT_EQ(urls.back(), url(3, R"({"isFileExist": true})"));
}

TEST_F(AudioProxyTest, EffectStoragePathsLeadToTheResourcesThenBothCaches) {
    Audio::MoxAudioManager::setEffectStoragePath();
    // Repeating the call must leave the lookups below unchanged.
    Audio::MoxAudioManager::setEffectStoragePath();
    // With storage paths set, an effect has to exist to be found, so an unknown name gives null
    // instead of a default path.
    EXPECT_STREQ(Audio::AudioManager::getEffectPath("nowhere"), nullptr);
    download("lang/se/se_ogg/s.ogg", 880, 1);
    EXPECT_EQ(std::string(Audio::AudioManager::getEffectPath("s")),
              cacheDir.path() + "/ddb_cache/" +
                  CProxy::URLEncode::encode(origin->url("/static/lang/se/se_ogg/s.ogg")));
    send(R"(playEffect{"file":"s"})");
    run(0.5);
    EXPECT_GT(tone(880, 0.1, 0.3), 0.05);
    // The application's own copy comes first.
    resource("se_ogg/s.ogg", 440, 1);
    // The downloaded copy is still in the cache, so this shows that the resources are searched
    // before it on every lookup, not just while the cache is empty.
    EXPECT_STREQ(Audio::AudioManager::getEffectPath("s"), "se_ogg/s.ogg");
}

}  // namespace
}  // namespace moxtest
