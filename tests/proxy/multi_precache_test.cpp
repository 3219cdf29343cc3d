// The precache endpoints as the page uses them: the proxy running on 127.0.0.1, a real
// bundle service on 127.0.0.1 (the scripted origin, which fails on any request it was not told
// to expect) answering the bundle POST with bundles made by the bundle tool, or failing on
// demand, and the host's progress callback recording what the host would see.

#include <curl/curl.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "proxy/handler_context.h"
#include "proxy/proxy.h"
#include "proxy/url_encode.h"
#include "tests/proxy/proxy_ports.h"
#include "tests/proxy/support/origin_server.h"
#include "tests/proxy/support/run_program.h"
#include "tests/proxy/support/temp_dir.h"
#include "tests/proxy/support/test_config.h"

namespace CProxy {
namespace {

struct Reply {
    long status = 0;
    std::string body;
};

// Appending by length, not as a C string, keeps zero bytes, which the "PNG\0x" asset below depends
// on.
size_t collect(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// One request to the proxy; a non-empty body is POSTed form-encoded.
Reply fetch(const std::string& target, const std::string& body = "") {
    Reply reply;
    CURL* curl = curl_easy_init();
    const std::string url = "http://127.0.0.1:" + std::to_string(proxytest::proxyPort()) + target;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // An empty body leaves the request a GET. Setting POSTFIELDS turns it into a POST, and libcurl
    // keeps the pointer without copying, so body has to live until the transfer is done, as the
    // parameter does.
    if (!body.empty()) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    if (curl_easy_perform(curl) == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    }
    curl_easy_cleanup(curl);
    return reply;
}

// What the host's progress callback was given: (total, now) of each call.
class ProgressRecorder {
  public:
    // Static, because setProgressCallback is given a plain function pointer. The lock is needed as
    // the proxy may report while the test thread reads the list. The last two numbers are not
    // recorded.
    static int record(void*, double total, double now, double, double) {
        std::lock_guard<std::mutex> lock(_mutex);
        _calls.emplace_back(total, now);
        return 0;
    }
    static void clear() {
        std::lock_guard<std::mutex> lock(_mutex);
        _calls.clear();
    }
    // Returns a copy, so a caller can walk the list without the lock while further calls come in.
    static std::vector<std::pair<double, double>> calls() {
        std::lock_guard<std::mutex> lock(_mutex);
        return _calls;
    }
    // Waits (bounded) until a call reports value; true when it came.
    static bool waitFor(double value) {
        // 1000 rounds of 10 ms, so about ten seconds before giving up.
        for (int i = 0; i < 1000; ++i) {
            for (const auto& call : calls()) {
                // Both numbers must equal value, as in the (-1, -1) that marks an outcome. A byte
                // count on its way, such as (5000, 100), does not match.
                if (call.first == value && call.second == value) {
                    return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

  private:
    static inline std::mutex _mutex;
    // Shared by all tests of this program, hence the clear in SetUp and before each part of a test
    // that looks at the calls afresh.
    static inline std::vector<std::pair<double, double>> _calls;
};

using Asset = std::tuple<std::string, std::string, std::string>;  // listed url, version, bytes

// Gives each test an empty cache directory, a scripted origin and a running proxy between the two.
// A test first tells the origin what to expect, then talks to the proxy through fetch, and looks
// at the cache files directly. Requests that were announced but did not come show up in TearDown.
class MultiPrecacheTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        origin = proxytest::OriginServer::start();
        ASSERT_TRUE(origin);
        config = proxytest::originConfig(dir.path(), origin->url("/assets/"));
        // Bundles get a base of their own, so a bundle POST and an asset GET differ in path at the
        // origin.
        config.precacheBaseURL = origin->url("/bundles/");
        proxy = std::make_unique<Proxy>();
        proxy->initialize(config, nullptr);
        proxy->start();
        ASSERT_TRUE(proxy->isRunning());
        // The bound ports are known only after start. fetch builds its URLs from them, so this has
        // to come before the first request.
        proxytest::useProxyPorts(proxy->boundPort(0), proxy->boundPort(1));
        ProgressRecorder::clear();
        Proxy::setProgressCallback(&ProgressRecorder::record);
    }
    void TearDown() override {
        // The proxy goes first, so that the callback is taken away and the origin is asked for its
        // verdict only after the proxy object is destroyed.
        proxy.reset();
        Proxy::setProgressCallback(nullptr);
        // TearDown also runs when an ASSERT in SetUp gave up early, and then there may be no
        // origin.
        if (origin) {
            std::string why;
            EXPECT_TRUE(origin->verify(&why)) << why;
        }
    }

    // A bundle file with the assets, in order, made by the bundle tool.
    std::string buildBundle(const std::vector<Asset>& assets) {
        // The counter gives src1, src2 and so on. Tests build several bundles, and mkdir would
        // fail on a folder name used twice.
        const std::string folder = dir.file("src" + std::to_string(++_bundles));
        EXPECT_EQ(::mkdir(folder.c_str(), 0755), 0);
        std::string list;
        for (size_t i = 0; i < assets.size(); ++i) {
            const auto& [url, version, bytes] = assets[i];
            const std::string file = "f" + std::to_string(i);
            EXPECT_TRUE(proxytest::writeFile(folder + "/" + file, bytes));
            // One line per asset, for example "b/c.css 2 f0", with "-" for an empty version.
            // Spaces separate the fields, so a url or version given here must not contain one.
            list += url + " " + (version.empty() ? "-" : version) + " " + file + "\n";
        }
        EXPECT_TRUE(proxytest::writeFile(folder + ".list", list));
        const std::string bundle = folder + ".bundle";
        auto result =
            proxytest::runProgram(BUNDLETOOL_PATH, {"build", bundle, folder, folder + ".list"});
        // EXPECT and not ASSERT, since ASSERT returns without a value and cannot be used in a
        // function that returns a string.
        EXPECT_EQ(result.exitStatus, 0) << result.output;
        return bundle;
    }

    // The bundle service answers the next bundle POST with the file (or fails with status).
    void expectBundle(const std::string& bundleFile, int status = 200, int delayMs = 0) {
        proxytest::Expectation e;
        e.method = "POST";
        e.path = "/bundles/get_binary_bundle";
        e.status = status;
        e.bodyFile = bundleFile;
        e.delayMs = delayMs;
        ASSERT_TRUE(origin->expect(e));
    }

    // The body of the last bundle POST the service received.
    std::string lastBundleRequest() {
        // Each POST overwrites the one before it, so the last one remains. The result is empty if
        // none came.
        std::string body;
        for (const auto& request : origin->requests()) {
            if (request.method == "POST") {
                body = request.body;
            }
        }
        return body;
    }

    // Files of the bundle's temporary name ("bundle" + ".tmp" + a number) in the cache.
    int bundleFilesLeft() const {
        int count = 0;
        DIR* cache = ::opendir((dir.path() + "/ddb_cache").c_str());
        // If the directory cannot be opened, the loop ends at once and the count is 0.
        while (dirent* entry = cache ? ::readdir(cache) : nullptr) {
            // Cached assets are stored under their encoded URL, which begins with "http", so the
            // prefix "bundle" does not count them.
            count += std::string(entry->d_name).rfind("bundle", 0) == 0;
        }
        if (cache) {
            ::closedir(cache);
        }
        return count;
    }

    std::string remote(const std::string& path) const { return origin->url("/assets/" + path); }
    // A cache file is named by its whole key in encoded form. The version lies in a second file
    // whose key is the asset's key plus ".ver", so the suffix is added before encoding.
    std::string cached(const std::string& key) const {
        return proxytest::readFile(dir.path() + "/ddb_cache/" + URLEncode::encode(key));
    }
    // Asks for the file itself, as the bytes alone do not tell a missing asset from an empty one.
    bool isCached(const std::string& key) const {
        struct stat status;
        return ::stat((dir.path() + "/ddb_cache/" + URLEncode::encode(key)).c_str(), &status) == 0;
    }

    // Members are destroyed in reverse order, so the directory, declared first, is removed after
    // the proxy and the origin that use files in it.
    proxytest::TempDir dir;
    std::unique_ptr<proxytest::OriginServer> origin;
    Config config;
    std::unique_ptr<Proxy> proxy;

  private:
    int _bundles = 0;
};

TEST_F(MultiPrecacheTest, StoresEveryChunkWithItsVersionAndThenAsksNothing) {
    // The chunks stand in another order than the sorted request, so they have to be matched by url
    // and not by position. The explicit length 5 keeps the bytes after the zero in "PNG\0x".
    expectBundle(buildBundle({{"b/c.css", "2", "p{}"}, {"a.png", "1", std::string("PNG\0x", 5)}}));
    Reply reply = fetch("/multi_precache", "url_vers=b%2Fc.css,2,a.png,1");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "{}");
    // The urls in url order, commas literal; no vers without redirect mode.
    EXPECT_EQ(lastBundleRequest(), "urls=a.png,b%2fc.css");
    EXPECT_EQ(cached(remote("a.png")), std::string("PNG\0x", 5));
    EXPECT_EQ(cached(remote("a.png") + ".ver"), "1");
    EXPECT_EQ(cached(remote("b/c.css") + ".ver"), "2");
    EXPECT_EQ(bundleFilesLeft(), 0);

    // Everything is fresh now: no request reaches the service or the origin.
    EXPECT_EQ(fetch("/multi_precache?url_vers=a.png,1,b/c.css,2").body, "{}");
    EXPECT_EQ(fetch("/cache?url=a.png&ver=1").body, std::string("PNG\0x", 5));
    Reply check = fetch("/check_precache", "url_vers=a.png,1,b/c.css,2");
    // The sense is the reverse of what one may expect: 500 with this message means that nothing
    // needs downloading, and 200 means that something does.
    EXPECT_EQ(check.status, 500);
    EXPECT_EQ(check.body, HandlerContext::messageNoDownloadCache);
}

TEST_F(MultiPrecacheTest, ForceAndRedirectAskForTheWholeListWithVersions) {
    // Two rounds store one.png and two.png at version 1, which leaves three.png as the one stale
    // item in the request that follows.
    expectBundle(buildBundle({{"one.png", "1", "1"}}));
    ASSERT_EQ(fetch("/multi_precache?url_vers=one.png,1").status, 200);
    expectBundle(buildBundle({{"two.png", "1", "2"}}));
    ASSERT_EQ(fetch("/multi_precache?url_vers=two.png,1").status, 200);

    // One stale item among three: force fetches all three again.
    expectBundle(
        buildBundle({{"one.png", "1", "1"}, {"three.png", "3", "3"}, {"two.png", "1", "2"}}));
    Reply reply = fetch("/multi_precache",
                        "url_vers=two.png,1,three.png,3,one.png,1&force=true&redirect=true");
    EXPECT_EQ(reply.status, 200);
    // The request named two, three, one. The service gets them sorted, and each version moves
    // along with its url: one has 1, three has 3, two has 1.
    EXPECT_EQ(lastBundleRequest(), "redirect=true&urls=one.png,three.png,two.png&vers=1,3,1");
    EXPECT_EQ(cached(remote("three.png")), "3");

    // Without anything stale, force asks nothing.
    EXPECT_EQ(fetch("/multi_precache", "url_vers=two.png,1,one.png,1&force=true").body, "{}");
}

TEST_F(MultiPrecacheTest, SoundNamesAndTheQueryListAreAccepted) {
    // The listed name "sound:se/hit" stands for the asset se/hit.caf: the prefix goes and the
    // extension is added. The bundle must carry the resolved name for the chunk to be accepted.
    expectBundle(buildBundle({{"se/hit.caf", "4", "CAF"}}));
    EXPECT_EQ(fetch("/multi_precache?url_vers=sound:se/hit,4").body, "{}");
    EXPECT_EQ(cached(remote("se/hit.caf")), "CAF");
}

TEST_F(MultiPrecacheTest, FailuresKeepTheCachedAssetsAsTheyWere) {
    expectBundle(buildBundle({{"keep.png", "1", "old"}}));
    ASSERT_EQ(fetch("/multi_precache?url_vers=keep.png,1").status, 200);

    // Holds a newer keep.png and an unknown x.png, so in each case below both an overwrite and a
    // new file are at stake.
    const std::string good = buildBundle({{"keep.png", "2", "new"}, {"x.png", "1", "x"}});
    const std::string whole = proxytest::readFile(good);
    const std::string truncated = dir.file("truncated.bundle");
    // One byte less leaves the last body shorter than its announced length.
    ASSERT_TRUE(proxytest::writeFile(truncated, whole.substr(0, whole.size() - 1)));
    // A body length that announces more bytes than the file holds.
    std::string lying = whole;
    // The last body is the single byte "x" with its four length bytes just before it, so size - 5
    // is the first of these. The length 1 turns into 0x7f000001, about two billion.
    lying[lying.size() - 1 - 4] = '\x7f';  // the top byte of the last body's length
    const std::string lyingFile = dir.file("lying.bundle");
    ASSERT_TRUE(proxytest::writeFile(lyingFile, lying));

    struct Case {
        const char* name;
        std::string bundle;
        int serviceStatus;
        int status;
        const char* body;
    };
    // In the first case the service sends a perfectly good bundle with status 500, so the status
    // alone must stop it from being stored.
    const Case cases[] = {
        {"service fails", good, 500, 500, HandlerContext::messageDownloadFailed},
        {"truncated bundle", truncated, 200, 500, HandlerContext::messageExtractBundleFailed},
        {"lying length", lyingFile, 200, 500, HandlerContext::messageExtractBundleFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectBundle(c.bundle, c.serviceStatus);
        Reply reply = fetch("/multi_precache?url_vers=keep.png,2,x.png,1");
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.body, c.body);
        // The old version must survive each round for the next one to mean anything: if keep.png
        // were already at version 2, it would no longer be stale.
        EXPECT_EQ(cached(remote("keep.png")), "old");
        EXPECT_EQ(cached(remote("keep.png") + ".ver"), "1");
        EXPECT_FALSE(isCached(remote("x.png")));
        EXPECT_EQ(bundleFilesLeft(), 0);
    }

    // A chunk that was not asked for fails there; the chunks before it stay stored.
    expectBundle(buildBundle({{"keep.png", "2", "new"}, {"stranger.png", "1", "?"}}));
    // keep.png comes first in the bundle and matches the request. stranger.png is not in the list,
    // so extraction stops there and x.png is never delivered.
    Reply reply = fetch("/multi_precache?url_vers=keep.png,2,x.png,1");
    EXPECT_EQ(reply.body, HandlerContext::messageExtractBundleFailed);
    EXPECT_EQ(cached(remote("keep.png")), "new");
    EXPECT_FALSE(isCached(origin->url("/assets/stranger.png")));
}

TEST_F(MultiPrecacheTest, InvalidListsAndURLsAnswerOnce) {
    // Applied to the running proxy, so relative urls have no base from here on. No bundle is
    // announced to the origin either, so each case has to be answered without asking the service.
    config.baseURL.clear();
    proxy->initialize(config, nullptr);
    struct Case {
        const char* target;
        int status;
        const char* body;
    };
    // A list needs pairs of url and version, so an odd number of fields is invalid. The precache
    // endpoints answer that with 400, while check_precache and delete_specified_iles give a 500
    // with a message of their own.
    const Case cases[] = {
        {"/multi_precache?url_vers=a.png,1,b.png", 400, HandlerContext::messageInvalidURLVers},
        {"/multi_precache_progress?url_vers=", 400, HandlerContext::messageInvalidURLVers},
        {"/multi_precache_progressForAn23?url_vers=a", 400, HandlerContext::messageInvalidURLVers},
        // Relative URLs do not resolve without a base URL.
        {"/multi_precache?url_vers=a.png,1", 400, HandlerContext::messageInvalidURL},
        {"/check_precache?url_vers=a.png,1", 400, HandlerContext::messageInvalidURL},
        {"/check_precache?url_vers=a.png", 500, HandlerContext::messageNoDownloadCache},
        {"/delete_specified_iles?url_vers=a.png,1", 400, HandlerContext::messageInvalidURL},
        {"/delete_specified_iles?url_vers=a.png,1,x", 500, HandlerContext::messageFileReadFailed},
        {"/delete_expired_files?db_name=elsewhere", 500, HandlerContext::messageFileReadFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        Reply reply = fetch(c.target);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.body, c.body);
    }
}

TEST_F(MultiPrecacheTest, ProgressVariantReportsStartBytesAndEnd) {
    const std::string bundle = buildBundle({{"p.bin", "1", std::string(100000, 'p')}});
    expectBundle(bundle);
    EXPECT_EQ(fetch("/multi_precache_progress?url_vers=p.bin,1").body, "{}");
    auto calls = ProgressRecorder::calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls.front(), std::make_pair(0.0, 0.0));
    // Between the sentinels the host sees the bundle's bytes arrive.
    const double size = static_cast<double>(proxytest::readFile(bundle).size());
    // The size is that of the whole bundle file, which is more than the 100000 asset bytes because
    // urls, versions and lengths are in it too.
    EXPECT_NE(std::find(calls.begin(), calls.end(), std::make_pair(size, size)), calls.end());
    EXPECT_EQ(calls.back(), std::make_pair(-1.0, -1.0));

    ProgressRecorder::clear();
    expectBundle(buildBundle({}), 503);
    EXPECT_EQ(fetch("/multi_precache_progress?url_vers=q.bin,1").body,
              HandlerContext::messageDownloadFailed);
    calls = ProgressRecorder::calls();
    ASSERT_FALSE(calls.empty());
    // A failed download ends with -2 in place of the -1 that ends a good one.
    EXPECT_EQ(calls.back(), std::make_pair(-2.0, -2.0));
}

TEST_F(MultiPrecacheTest, An23AnswersBeforeDownloadingAndReportsTheOutcome) {
    // The service takes its time: the reply must not wait for it.
    expectBundle(buildBundle({{"late.png", "1", "L"}}), 200, 1500);
    Reply reply = fetch("/multi_precache_progressForAn23?url_vers=late.png,1");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "{}");
    // The service holds its answer back for 1500 ms, so the asset cannot be there yet if the reply
    // came first.
    EXPECT_FALSE(isCached(remote("late.png"))) << "the reply came after the download";
    ASSERT_TRUE(ProgressRecorder::waitFor(-1));
    // The -1 reports the end of the download, and extraction may still be running then. The
    // version file is polled for up to about five seconds before the asset is read.
    for (int i = 0; i < 500 && cached(remote("late.png") + ".ver") != "1"; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(cached(remote("late.png")), "L");
    EXPECT_EQ(ProgressRecorder::calls().front(), std::make_pair(0.0, 0.0));

    // Extraction failure: -1 for the download, then -3.
    ProgressRecorder::clear();
    // The bundle holds other.png but wanted.png is asked for, so the download succeeds and the
    // extraction does not.
    expectBundle(buildBundle({{"other.png", "1", "O"}}));
    EXPECT_EQ(fetch("/multi_precache_progressForAn23?url_vers=wanted.png,1").body, "{}");
    ASSERT_TRUE(ProgressRecorder::waitFor(-3));
    auto calls = ProgressRecorder::calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], std::make_pair(-1.0, -1.0));

    // Download failure: -2. Nothing missing: 200 and no report at all.
    ProgressRecorder::clear();
    expectBundle(buildBundle({}), 500);
    EXPECT_EQ(fetch("/multi_precache_progressForAn23?url_vers=gone.png,1").body, "{}");
    ASSERT_TRUE(ProgressRecorder::waitFor(-2));
    ProgressRecorder::clear();
    EXPECT_EQ(fetch("/multi_precache_progressForAn23?url_vers=late.png,1").body, "{}");
    // late.png is stored at version 1 from the first part of this test, so the request has nothing
    // to fetch.
    EXPECT_TRUE(ProgressRecorder::calls().empty());
}

TEST_F(MultiPrecacheTest, OverlappingRequestsEachUseTheirOwnBundleFile) {
    // Both requests find the items missing and are in the service at the same time; a shared
    // bundle file would be overwritten or removed under the other request.
    const std::string bundle = buildBundle({{"x.png", "1", std::string(200000, 'x')}});
    proxytest::Expectation e;
    e.method = "POST";
    e.path = "/bundles/get_binary_bundle";
    e.bodyFile = bundle;
    e.times = 2;
    // Each answer is held for 500 ms, long enough for the second POST to arrive before the first
    // is served. Without the delay the second request could find x.png already stored and times =
    // 2 would not be met.
    e.delayMs = 500;
    ASSERT_TRUE(origin->expect(e));
    Reply first;
    std::thread other([&] { first = fetch("/multi_precache?url_vers=x.png,1"); });
    Reply second = fetch("/multi_precache?url_vers=x.png,1");
    // first is written on the other thread, so it may be read only after the join.
    other.join();
    EXPECT_EQ(first.body, "{}");
    EXPECT_EQ(second.body, "{}");
    EXPECT_EQ(cached(remote("x.png")), std::string(200000, 'x'));
    EXPECT_EQ(bundleFilesLeft(), 0);
}

TEST_F(MultiPrecacheTest, CheckPrecacheFindsTheFirstMissingItem) {
    expectBundle(buildBundle({{"have.png", "1", "h"}}));
    ASSERT_EQ(fetch("/multi_precache?url_vers=have.png,1").status, 200);
    EXPECT_EQ(fetch("/check_precache?url_vers=have.png,1").body,
              HandlerContext::messageNoDownloadCache);
    // Version 1 is stored and 2 is asked for, so the item counts as missing although its file
    // exists.
    Reply stale = fetch("/check_precache", "url_vers=have.png,2");
    EXPECT_EQ(stale.status, 200);
    EXPECT_EQ(stale.body, "{}");
    EXPECT_EQ(fetch("/check_precache?url_vers=have.png,1,new.png,1").status, 200);
}

TEST_F(MultiPrecacheTest, DeleteSpecifiedItemsRemovesAssetsAndVersions) {
    expectBundle(buildBundle({{"a.png", "1", "a"}, {"b.png", "1", "b"}}));
    ASSERT_EQ(fetch("/multi_precache?url_vers=a.png,1,b.png,1").status, 200);
    // The version in the list plays no part in deleting: "ignored" does not match the stored 1 and
    // a.png still goes. never.png was never cached, and that is no failure.
    Reply reply = fetch("/delete_specified_iles", "url_vers=a.png,ignored,never.png,1");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "{}");
    EXPECT_FALSE(isCached(remote("a.png")));
    EXPECT_FALSE(isCached(remote("a.png") + ".ver"));
    EXPECT_EQ(cached(remote("b.png")), "b");
}

TEST_F(MultiPrecacheTest, DeleteExpiredFilesGoesByLastAccess) {
    expectBundle(buildBundle({{"old.png", "1", "o"}, {"recent.png", "1", "r"}}));
    ASSERT_EQ(fetch("/multi_precache?url_vers=old.png,1,recent.png,1").status, 200);
    // Moves both the access and the modification time back by whole days of 86400 seconds. The
    // time is set outright, as a test cannot wait for files to grow old.
    auto age = [&](const std::string& key, int days) {
        struct timeval times[2];
        ::gettimeofday(&times[0], nullptr);
        times[0].tv_sec -= days * 86400L;
        times[1] = times[0];
        const std::string path = dir.path() + "/ddb_cache/" + URLEncode::encode(key);
        ASSERT_EQ(::utimes(path.c_str(), times), 0);
    };
    age(remote("old.png"), 10);
    age(remote("recent.png"), 3);
    age(remote("recent.png") + ".ver", 3);
    // The asset is 10 days old but its version file only 3. With a limit of 5 days the first goes
    // and the second stays until the call without a limit, so each file is judged by its own time.
    age(remote("old.png") + ".ver", 3);

    EXPECT_EQ(fetch("/delete_expired_files?db_name=cache", "expired=5").body, "{}");
    EXPECT_FALSE(isCached(remote("old.png")));
    EXPECT_TRUE(isCached(remote("recent.png")));

    // Without a body every file last read before now goes.
    EXPECT_EQ(fetch("/delete_expired_files?db_name=cache").body, "{}");
    EXPECT_FALSE(isCached(remote("recent.png")));
    EXPECT_FALSE(isCached(remote("old.png") + ".ver"));
}

}  // namespace
}  // namespace CProxy

namespace CProxy {
namespace {

// Style sheets fetched through "/cache" with css_operator bit 0: the stored sheet points back
// at the proxy, and following its references fetches and rewrites them in turn.
using StyleSheetProxyTest = MultiPrecacheTest;

TEST_F(StyleSheetProxyTest, RewrittenReferencesLeadBackThroughTheProxy) {
    ASSERT_TRUE(
        origin->expectGet("/assets/css/main.css?ver=1%26css_operator%3d1",
                          "a{background:url(../img/a.png)}\n@import url(\"sub.css?v=2\");"));
    // The operator becomes part of the version sent to the origin: "1&css_operator=1" in encoded
    // form, as the expected request above shows.
    Reply sheet = fetch("/cache?url=css%2Fmain.css&ver=1&css_operator=1");
    ASSERT_EQ(sheet.status, 200);
    // The references lead back to this proxy's own first port.
    const std::string prefix = "http://127.0.0.1:" + std::to_string(proxytest::proxyPort());
    // "../img/a.png" is resolved against the sheet's own address, /assets/css/main.css, and so
    // becomes /assets/img/a.png. It has no query, so no ver is added.
    const std::string image =
        prefix + "/cache?url=" + URLEncode::encode(origin->url("/assets/img/a.png"));
    // The query of the imported sheet, v=2, is taken off the url and passed on as its version.
    // css_operator=1 goes along so that this sheet is rewritten too when it is fetched.
    const std::string sub = prefix +
                            "/cache?url=" + URLEncode::encode(origin->url("/assets/css/sub.css")) +
                            "&ver=v%3d2&css_operator=1";
    EXPECT_EQ(sheet.body, "a{background:url('" + image + "')}\n@import url('" + sub + "');");

    ASSERT_TRUE(origin->expectGet("/assets/img/a.png", "PNG"));
    // fetch puts scheme, host and port in front by itself, so the prefix is cut off and the path
    // and query remain.
    EXPECT_EQ(fetch(image.substr(prefix.size())).body, "PNG");
    ASSERT_TRUE(origin->expectGet("/assets/css/sub.css?ver=v%3d2%26css_operator%3d1",
                                  "b{src:url(/f.woff)}"));
    // "/f.woff" starts at the root, so it resolves to the origin's top level and not to /assets/.
    EXPECT_EQ(
        fetch(sub.substr(prefix.size())).body,
        "b{src:url('" + prefix + "/cache?url=" + URLEncode::encode(origin->url("/f.woff")) + "')}");
}

}  // namespace
}  // namespace CProxy
