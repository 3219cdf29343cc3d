// The proxy as the web view meets it: a running server on 127.0.0.1, a scripted origin
// behind it that fails on any request it was not told to expect (so a cache hit is proven by
// the origin's silence), and real clients (libcurl, raw sockets for exact bytes).

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/asset_manager.h"
#include "platform/log.h"
#include "proxy/directory_db.h"
#include "proxy/handler_context.h"
#include "proxy/proxy.h"
#include "proxy/url_encode.h"
#include "tests/proxy/proxy_client.h"
#include "tests/proxy/proxy_ports.h"
#include "tests/proxy/support/origin_server.h"
#include "tests/proxy/support/settled.h"
#include "tests/proxy/support/temp_dir.h"
#include "tests/proxy/support/test_config.h"

namespace CProxy {
namespace {

using proxytest::fetch;
using proxytest::rawExchange;
using proxytest::Reply;

std::string statusLine(const std::string& raw) {
    return raw.substr(0, raw.find("\r\n"));
}

std::string patternBytes(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>(i % 256);
    }
    return bytes;
}

class ProxyServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        origin = proxytest::OriginServer::start();
        ASSERT_TRUE(origin);
        config = proxytest::originConfig(dir.path(), origin->baseURL() + "/");
    }
    void TearDown() override {
        proxy.reset();
        if (origin) {
            std::string why;
            EXPECT_TRUE(origin->verify(&why)) << why;
        }
    }

    void startProxy(void* assetManager = nullptr) {
        proxy = std::make_unique<Proxy>();
        proxy->initialize(config, assetManager);
        proxy->start();
        ASSERT_TRUE(proxy->isRunning());
        proxytest::useProxyPorts(proxy->boundPort(0), proxy->boundPort(1));
    }

    // The key of a relative asset URL as the proxy computes it.
    std::string remote(const std::string& path) const { return origin->url("/" + path); }
    // The path of key's file, once the requests made so far have ended.
    std::string cacheFile(const std::string& key) const {
        proxytest::waitUntilSettled(proxy.get());
        return dir.path() + "/ddb_cache/" + URLEncode::encode(key);
    }
    // "/cache?url=<encoded>" plus extra query text.
    static std::string cacheTarget(const std::string& url, const std::string& extra = "") {
        return "/cache?url=" + URLEncode::encode(url) + extra;
    }

    proxytest::TempDir dir;
    std::unique_ptr<proxytest::OriginServer> origin;
    Config config;
    std::unique_ptr<Proxy> proxy;
};

TEST_F(ProxyServerTest, PingAnswersWithTheReplyWritersExactBytes) {
    startProxy();
    const std::string expected =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\n"
        "Content-Length: 2\r\nAccess-Control-Allow-Origin: *\r\nCache-Control: no-cache\r\n\r\n{}";
    EXPECT_EQ(rawExchange("GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"), expected);
    // Both ports, any method.
    EXPECT_EQ(rawExchange("POST /ping HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n",
                          proxytest::secondProxyPort()),
              expected);
}

TEST_F(ProxyServerTest, UnresolvableURLsAnswer400InvalidURL) {
    config.baseURL = "";
    startProxy();
    struct Row {
        const char* name;
        std::string target;
    };
    const Row rows[] = {
        {"no url at all", "/cache"},
        {"empty url", "/cache?url="},
        {"relative url without a base", cacheTarget("a.png")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Reply reply = fetch(row.target);
        EXPECT_EQ(reply.status, 400);
        EXPECT_EQ(reply.body, HandlerContext::messageInvalidURL);
        EXPECT_EQ(reply.header("content-type"), "application/json; charset=utf-8");
    }
    // An absolute URL needs no base.
    ASSERT_TRUE(origin->expectGet("/abs.png", "ABS"));
    EXPECT_EQ(fetch(cacheTarget(origin->url("/abs.png"))).body, "ABS");
}

TEST_F(ProxyServerTest, SameURLAndVersionDownloadsOnce) {
    startProxy();
    ASSERT_TRUE(origin->expectGet("/img/a.png?ver=1", "PNG-v1", 1));
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        Reply reply = fetch(cacheTarget("img/a.png", "&ver=1"));
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.body, "PNG-v1");
        EXPECT_EQ(reply.header("content-type"), "image/png");
    }
    EXPECT_EQ(proxytest::readFile(cacheFile(remote("img/a.png") + ".ver")), "1");
}

// Hits take the stored version from memory; every change of the stored files is still seen,
// by every worker thread: a database dropped through its endpoint, and a body and version that
// another process replaced.
TEST_F(ProxyServerTest, RememberedVersionsFollowChangesOfTheStoredFiles) {
    startProxy();
    // Enough hits that most worker threads remember the version.
    auto hits = [&](const std::string& extra, const std::string& body) {
        for (int i = 0; i < 24; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(fetch(cacheTarget("m.txt", extra)).body, body);
        }
    };
    ASSERT_TRUE(origin->expectGet("/m.txt?ver=1", "one"));
    hits("&ver=1", "one");

    EXPECT_EQ(fetch("/drop_open_database?db_name=cache").status, 200);
    ASSERT_TRUE(origin->expectGet("/m.txt?ver=1", "one again"));
    hits("&ver=1", "one again");

    // Another process stores version 2: the body moved into place, then its version.
    const std::string file = cacheFile(remote("m.txt"));
    ASSERT_TRUE(proxytest::writeFile(file + ".other", "two, stored elsewhere"));
    std::filesystem::rename(file + ".other", file);
    ASSERT_TRUE(proxytest::writeFile(file + ".ver", "2"));
    hits("&ver=2", "two, stored elsewhere");
    ASSERT_TRUE(origin->expectGet("/m.txt?ver=1", "one"));
    hits("&ver=1", "one");
    std::string why;
    EXPECT_TRUE(origin->verify(&why)) << why;
}

TEST_F(ProxyServerTest, NewVersionDownloadsAgainAndReplacesFileAndVersion) {
    startProxy();
    ASSERT_TRUE(origin->expectGet("/a.txt?ver=1", "first"));
    ASSERT_TRUE(origin->expectGet("/a.txt?ver=2", "second, longer"));
    ASSERT_TRUE(origin->expectGet("/a.txt?ver=3", "third, equal!!"));
    EXPECT_EQ(fetch(cacheTarget("a.txt", "&ver=1")).body, "first");
    Reply second = fetch(cacheTarget("a.txt", "&ver=2"));
    EXPECT_EQ(second.body, "second, longer");
    // A version of the same size, most likely within the same second: the web view's tag of
    // the older one must not make it answer 304.
    Reply third =
        fetch(cacheTarget("a.txt", "&ver=3"), {"If-None-Match: " + second.header("etag")});
    EXPECT_EQ(third.status, 200);
    EXPECT_EQ(third.body, "third, equal!!");
    EXPECT_NE(third.header("etag"), second.header("etag"));
    EXPECT_EQ(proxytest::readFile(cacheFile(remote("a.txt"))), "third, equal!!");
    EXPECT_EQ(proxytest::readFile(cacheFile(remote("a.txt") + ".ver")), "3");
}

TEST_F(ProxyServerTest, FailedDownloadKeepsTheOlderCopyAndItsVersion) {
    startProxy();
    ASSERT_TRUE(origin->expectGet("/a.txt?ver=1", "old copy"));
    proxytest::Expectation broken;
    broken.path = "/a.txt?ver=2";
    broken.status = 500;
    broken.body = "origin broke";
    broken.times = 3;
    ASSERT_TRUE(origin->expect(broken));

    EXPECT_EQ(fetch(cacheTarget("a.txt", "&ver=1")).body, "old copy");
    // Without the flag the older copy is still served.
    Reply reply = fetch(cacheTarget("a.txt", "&ver=2"));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "old copy");
    // With it, the failure is told.
    reply = fetch(cacheTarget("a.txt", "&ver=2&fail_on_download_error=1"));
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(reply.body, HandlerContext::messageDownloadFailed);
    reply = fetch(cacheTarget("a.txt", "&ver=2&precache=1"));
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(reply.body, HandlerContext::messageDownloadFailed);

    EXPECT_EQ(proxytest::readFile(cacheFile(remote("a.txt"))), "old copy");
    EXPECT_EQ(proxytest::readFile(cacheFile(remote("a.txt") + ".ver")), "1");
}

TEST_F(ProxyServerTest, MissingAssetThatFailsToDownloadIs404) {
    startProxy();
    proxytest::Expectation missing;
    missing.path = "/gone.png";
    missing.status = 404;
    ASSERT_TRUE(origin->expect(missing));
    Reply reply = fetch(cacheTarget("gone.png"));
    EXPECT_EQ(reply.status, 404);
    EXPECT_EQ(reply.body, "File not found");
    EXPECT_FALSE(proxytest::readFile(cacheFile(remote("gone.png"))).size());
}

TEST_F(ProxyServerTest, PrecacheAndBase64Replies) {
    startProxy();
    ASSERT_TRUE(origin->expectGet("/p.bin?ver=1", "hello world"));
    ASSERT_TRUE(origin->expectGet("/zero.bin", ""));

    Reply reply = fetch(cacheTarget("p.bin", "&ver=1&precache=1"));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "{}");
    EXPECT_EQ(reply.header("content-type"), "application/json; charset=utf-8");

    // Cached by the precache request: no second download.
    reply = fetch(cacheTarget("p.bin", "&ver=1&encoding=base64"));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "aGVsbG8gd29ybGQ=");
    EXPECT_EQ(reply.header("content-type"), "text/plain; charset=utf-8");
    EXPECT_EQ(reply.header("cache-control"), "public, max-age=31536000");

    reply = fetch(cacheTarget("zero.bin", "&encoding=base64"));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "");
    EXPECT_EQ(reply.header("content-length"), "0");
}

TEST_F(ProxyServerTest, Base64CoversEveryPaddingLength) {
    // Table of inputs whose length leaves 0, 1 and 2 bytes in the last group.
    struct Row {
        std::string input;
        const char* encoded;
    };
    const Row rows[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xff\xfe\x00", 3), "//4A"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.encoded);
        std::vector<char> out(4 * ((row.input.size() + 2) / 3) + 1, '#');
        HandlerContext::base64_encode(reinterpret_cast<const unsigned char*>(row.input.data()),
                                      row.input.size(), out.data());
        EXPECT_STREQ(out.data(), row.encoded);
    }
}

class EmbeddedProxyTest : public ProxyServerTest {
  protected:
    void SetUp() override {
        ProxyServerTest::SetUp();
        ::mkdir(package.file("www").c_str(), 0755);
        ::mkdir(package.file("www/img").c_str(), 0755);
        ASSERT_TRUE(proxytest::writeFile(package.file("www/img/e.png"), "EMBEDDED-PNG"));
        ASSERT_TRUE(proxytest::writeFile(package.file("www/app.js"), "var embedded;"));
        ASSERT_TRUE(proxytest::writeFile(package.file("www/embedded_cache.manifest"),
                                         "img/e.png,5\napp.js,2\n"));
        config.wwwAbsDir = "www";
        config.embeddedBaseURL = config.baseURL;
        startProxy(&assets);
    }

    // The direct request path of a cached key: its file name, percent-encoded once more
    // because the server decodes the request path before mapping it to a file.
    static std::string directPath(const std::string& key) {
        return "/" + URLEncode::encode(URLEncode::encode(key));
    }

    proxytest::TempDir package;
    platform::AssetManager assets{package.path()};
};

TEST_F(EmbeddedProxyTest, EmbeddedOnlyFileIsServedByCacheAndByItsDirectPath) {
    // No expectation at the origin: any download would be reported.
    Reply viaCache = fetch(cacheTarget("img/e.png", "&ver=5"));
    EXPECT_EQ(viaCache.status, 200);
    EXPECT_EQ(viaCache.body, "EMBEDDED-PNG");
    EXPECT_EQ(viaCache.header("content-type"), "image/png");
    EXPECT_FALSE(viaCache.header("etag").empty());
    EXPECT_FALSE(viaCache.header("last-modified").empty());
    EXPECT_EQ(viaCache.header("access-control-allow-origin"), "*");
    EXPECT_FALSE(proxytest::readFile(cacheFile(remote("img/e.png"))).size())
        << "embedded files are served from memory, not copied to disk";

    Reply direct = fetch(directPath(remote("img/e.png")));
    EXPECT_EQ(direct.status, 200);
    EXPECT_EQ(direct.body, "EMBEDDED-PNG");
    EXPECT_EQ(direct.header("content-type"), "image/png");
    EXPECT_EQ(direct.header("etag"), viaCache.header("etag"));

    // The extra types of the proxy apply to embedded files too.
    Reply script = fetch(cacheTarget("app.js", "&ver=2&encoding=base64"));
    EXPECT_EQ(script.body, "dmFyIGVtYmVkZGVkOw==");
    script = fetch(cacheTarget("app.js", "&ver=2"));
    EXPECT_EQ(script.header("content-type"), "application/x-javascript; charset=utf-8");
}

TEST_F(EmbeddedProxyTest, OtherVersionOfAnEmbeddedFileIsDownloaded) {
    ASSERT_TRUE(origin->expectGet("/img/e.png?ver=6", "DOWNLOADED-PNG"));
    EXPECT_EQ(fetch(cacheTarget("img/e.png", "&ver=6")).body, "DOWNLOADED-PNG");
    // The disk copy now wins over the packaged one.
    EXPECT_EQ(fetch(cacheTarget("img/e.png", "&ver=6")).body, "DOWNLOADED-PNG");
}

TEST_F(EmbeddedProxyTest, DownloadedCopyOfAnotherVersionGivesWayToThePackagedVersion) {
    // A download of version 6, then the page asks for version 5, which the package holds: the
    // packaged bytes answer, not the disk copy of version 6, and nothing is downloaded.
    ASSERT_TRUE(origin->expectGet("/img/e.png?ver=6", "DOWNLOADED-PNG"));
    EXPECT_EQ(fetch(cacheTarget("img/e.png", "&ver=6")).body, "DOWNLOADED-PNG");
    EXPECT_EQ(fetch(cacheTarget("img/e.png", "&ver=5")).body, "EMBEDDED-PNG");
    EXPECT_EQ(fetch(directPath(remote("img/e.png"))).body, "EMBEDDED-PNG");
    EXPECT_EQ(fetch(cacheTarget("img/e.png", "&ver=5&encoding=base64")).body, "RU1CRURERUQtUE5H");
}

TEST_F(EmbeddedProxyTest, ValidatorsOfEmbeddedFilesGive304) {
    const std::string target = cacheTarget("img/e.png", "&ver=5");
    Reply first = fetch(target);
    ASSERT_EQ(first.status, 200);
    const std::string etag = first.header("etag");
    const std::string modified = first.header("last-modified");
    struct Row {
        const char* name;
        std::vector<std::string> headers;
        long status;
    };
    const Row rows[] = {
        {"matching tag", {"If-None-Match: " + etag}, 304},
        {"tag in a list", {"If-None-Match: \"other\", " + etag}, 304},
        {"any tag", {"If-None-Match: *"}, 304},
        {"other tag", {"If-None-Match: \"other\""}, 200},
        {"same date", {"If-Modified-Since: " + modified}, 304},
        {"older date", {"If-Modified-Since: Thu, 01 Jan 1970 00:00:00 GMT"}, 200},
        {"tag decides over date",
         {"If-None-Match: \"other\"", "If-Modified-Since: " + modified},
         200},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Reply reply = fetch(target, row.headers);
        EXPECT_EQ(reply.status, row.status);
        EXPECT_EQ(reply.body, row.status == 304 ? "" : "EMBEDDED-PNG");
    }
}

TEST_F(ProxyServerTest, ValidatorsOfDownloadedFilesGive304) {
    startProxy();
    ASSERT_TRUE(origin->expectGet("/style.css?ver=3", "body{}"));
    const std::string target = cacheTarget("style.css", "&ver=3");
    Reply first = fetch(target);
    ASSERT_EQ(first.status, 200);
    EXPECT_EQ(first.header("content-type"), "text/css; charset=utf-8");
    // Pages of another origin read the assets they load (script fetches, canvas images).
    EXPECT_EQ(first.header("access-control-allow-origin"), "*");
    EXPECT_EQ(fetch(target, {"If-None-Match: " + first.header("etag")}).status, 304);
    EXPECT_EQ(fetch(target, {"If-Modified-Since: " + first.header("last-modified")}).status, 304);
    // The direct path of the same file answers with the same validators.
    Reply direct = fetch("/" + URLEncode::encode(URLEncode::encode(remote("style.css"))),
                         {"If-None-Match: " + first.header("etag")});
    EXPECT_EQ(direct.status, 304);
}

// Media elements of the web view ask for byte ranges; disk and embedded files answer them
// alike.
TEST_F(EmbeddedProxyTest, ByteRangesAreAnswered) {
    ASSERT_TRUE(origin->expectGet("/ten.txt", "0123456789"));
    ASSERT_EQ(fetch(cacheTarget("ten.txt")).body, "0123456789");
    struct Row {
        const char* name;
        const char* range;
        long status;
        const char* body;          // of ten.txt
        const char* contentRange;  // of ten.txt; "" for none
    };
    const Row rows[] = {
        {"first bytes", "bytes=0-3", 206, "0123", "bytes 0-3/10"},
        {"open end", "bytes=7-", 206, "789", "bytes 7-9/10"},
        {"suffix", "bytes=-2", 206, "89", "bytes 8-9/10"},
        {"last beyond the end", "bytes=8-100", 206, "89", "bytes 8-9/10"},
        {"suffix longer than the file", "bytes=-50", 206, "0123456789", "bytes 0-9/10"},
        {"start beyond the end", "bytes=10-", 416, "", "bytes */10"},
        {"several ranges: whole body", "bytes=0-1,4-5", 200, "0123456789", ""},
        {"malformed: whole body", "bytes=x-1", 200, "0123456789", ""},
        {"other unit: whole body", "lines=0-1", 200, "0123456789", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Reply reply = fetch(cacheTarget("ten.txt"), {std::string("Range: ") + row.range});
        EXPECT_EQ(reply.status, row.status);
        EXPECT_EQ(reply.body, row.body);
        EXPECT_EQ(reply.header("content-range"), row.contentRange);
    }
    // The packaged file, from memory.
    Reply embedded = fetch(cacheTarget("img/e.png", "&ver=5"), {"Range: bytes=2-5"});
    EXPECT_EQ(embedded.status, 206);
    EXPECT_EQ(embedded.body, "BEDD");
    EXPECT_EQ(embedded.header("content-range"), "bytes 2-5/12");
}

TEST_F(ProxyServerTest, DirectRequestsCannotLeaveTheCacheDirectory) {
    startProxy();
    // Files a traversal would reach: beside the database directory and far above it.
    ASSERT_TRUE(proxytest::writeFile(dir.file("secret.txt"), "SECRET"));
    ASSERT_TRUE(proxytest::writeFile(dir.file("ddb_cache/inside.txt"), "INSIDE"));
    ::mkdir(dir.file("ddb_cache/sub").c_str(), 0755);
    ASSERT_TRUE(proxytest::writeFile(dir.file("ddb_cache/sub/nested.txt"), "NESTED"));
    const char* const targets[] = {
        "/../secret.txt",
        "/%2e%2e/secret.txt",
        "/%2E%2E%2Fsecret.txt",
        "/..%2fsecret.txt",
        "/sub/../../secret.txt",
        "/..\\secret.txt",
        "/%5c..%5csecret.txt",
        "/sub%2fnested.txt",
        "/sub/nested.txt",
        "/..",
        "/%2e%2e",
        "/",
    };
    for (const char* target : targets) {
        SCOPED_TRACE(target);
        std::string raw =
            rawExchange(std::string("GET ") + target + " HTTP/1.1\r\nHost: x\r\n\r\n");
        EXPECT_EQ(statusLine(raw), "HTTP/1.1 400 Bad Request");
        EXPECT_EQ(raw.find("SECRET"), std::string::npos);
        EXPECT_EQ(raw.find("NESTED"), std::string::npos);
    }
    // A plain name directly in the directory is served; a missing one is 404.
    EXPECT_EQ(fetch("/inside.txt").body, "INSIDE");
    EXPECT_EQ(fetch("/absent.txt").status, 404);
}

TEST_F(ProxyServerTest, ServerScriptsAmongCachedFilesAreNeverRun) {
    startProxy();
    // Downloaded content that the server would treat as a server-side include or CGI program.
    const std::string include = "<!--#exec \"echo INCLUDE-RAN\" -->";
    ASSERT_TRUE(proxytest::writeFile(dir.file("ddb_cache/page.shtml"), include));
    const std::string program = "#!/bin/sh\necho 'Content-Type: text/plain'\necho\necho CGI-RAN\n";
    ASSERT_TRUE(proxytest::writeFile(dir.file("ddb_cache/run.cgi"), program));
    ::chmod(dir.file("ddb_cache/run.cgi").c_str(), 0755);
    EXPECT_EQ(fetch("/page.shtml").body, include);
    EXPECT_EQ(fetch("/run.cgi").body, program);
}

TEST_F(ProxyServerTest, ProcessingCountCoversASlowDownloadAndReturnsToZero) {
    startProxy();
    proxytest::Expectation slow;
    slow.path = "/slow.bin";
    slow.bodySize = 2000;
    slow.chunkSize = 200;
    slow.chunkDelayMs = 100;  // about one second in all
    ASSERT_TRUE(origin->expect(slow));
    EXPECT_EQ(proxy->getProcessingRequestCount(), 0);

    std::atomic<bool> done{false};
    Reply reply;
    std::thread client([&] {
        reply = fetch(cacheTarget("slow.bin"));
        done = true;
    });
    // Wait for the request to arrive, then sample until the download has landed in the cache.
    const std::string finalPath = cacheFile(remote("slow.bin"));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (proxy->getProcessingRequestCount() == 0 && !done &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    int samples = 0;
    int minimum = 1000;
    struct stat status;
    while (!done && ::stat(finalPath.c_str(), &status) != 0) {
        minimum = std::min(minimum, proxy->getProcessingRequestCount());
        ++samples;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    client.join();
    EXPECT_EQ(reply.body, patternBytes(2000));
    EXPECT_GT(samples, 50);
    EXPECT_GE(minimum, 1);
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (proxy->getProcessingRequestCount() != 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(proxy->getProcessingRequestCount(), 0);
}

TEST_F(ProxyServerTest, ConcurrentRequestsForOneUncachedAssetAreCompleteAndIdentical) {
    startProxy();
    const size_t kSize = 256 * 1024;
    proxytest::Expectation slow;
    slow.path = "/big.bin?ver=1";
    slow.bodySize = static_cast<long>(kSize);
    slow.chunkSize = 16 * 1024;
    slow.chunkDelayMs = 40;
    slow.times = -1;
    ASSERT_TRUE(origin->expect(slow));
    const std::string expected = patternBytes(kSize);
    const std::string finalPath = cacheFile(remote("big.bin"));

    // A reader of the final path sees nothing or the whole file, never a part of it.
    std::atomic<bool> stop{false};
    std::atomic<int> partialReads{0};
    std::atomic<int> completeReads{0};
    std::thread reader([&] {
        while (!stop) {
            std::string bytes = proxytest::readFile(finalPath);
            if (bytes == expected) {
                ++completeReads;
            } else if (!bytes.empty()) {
                ++partialReads;
            }
        }
    });
    Reply replies[2];
    std::thread first([&] { replies[0] = fetch(cacheTarget("big.bin", "&ver=1")); });
    std::thread second([&] { replies[1] = fetch(cacheTarget("big.bin", "&ver=1")); });
    first.join();
    second.join();
    stop = true;
    reader.join();

    for (const Reply& reply : replies) {
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.body.size(), kSize);
        EXPECT_TRUE(reply.body == expected);
    }
    EXPECT_EQ(partialReads.load(), 0);
    EXPECT_GT(completeReads.load(), 0);
}

// Each of three simultaneous requests for one uncached style sheet rewrites the bytes it
// downloaded itself; a request that read the sheet back under its key could find another
// request's rewritten copy there and wrap its references into the proxy a second time.
TEST_F(ProxyServerTest, ConcurrentRequestsForOneStyleSheetRewriteItOnce) {
    startProxy();
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        const std::string ver = std::to_string(round);
        proxytest::Expectation sheet;
        sheet.path = "/s.css?ver=" + ver + "%26css_operator%3d1";
        sheet.body = "a{background:url(img/a.png)}";
        sheet.times = -1;
        ASSERT_TRUE(origin->expect(sheet));
        Reply replies[3];
        std::vector<std::thread> clients;
        for (Reply& reply : replies) {
            clients.emplace_back(
                [&] { reply = fetch(cacheTarget("s.css", "&ver=" + ver + "&css_operator=1")); });
        }
        for (std::thread& client : clients) {
            client.join();
        }
        // The references lead back to this proxy's own first port.
        const std::string once =
            "a{background:url('http://127.0.0.1:" + std::to_string(proxytest::proxyPort()) +
            "/cache?url=" + URLEncode::encode(remote("img/a.png")) + "')}";
        for (const Reply& reply : replies) {
            EXPECT_EQ(reply.status, 200);
            EXPECT_EQ(reply.body, once);
        }
        EXPECT_EQ(proxytest::readFile(cacheFile(remote("s.css"))), once);
    }
}

TEST_F(ProxyServerTest, FailedStartNamesTheTakenPortAndLeavesTheProxyStopped) {
    // Someone else holds the port the proxy is configured for.
    int blocker = ::socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    ::setsockopt(blocker, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(blocker, 1), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(blocker, reinterpret_cast<sockaddr*>(&address), &length), 0);
    config.secondPort = ntohs(address.sin_port);

    platform::logCaptureStart();
    Proxy blocked;
    blocked.initialize(config, nullptr);
    blocked.start();
    EXPECT_FALSE(blocked.isRunning());
    EXPECT_EQ(blocked.boundPort(0), 0);
    std::vector<std::string> errors;
    for (const platform::LogLine& line : platform::logCaptureStop()) {
        if (line.text.find("port") != std::string::npos || line.text == "Cannot start CProxy") {
            errors.push_back(line.text);
        }
    }
    const std::vector<std::string> expected = {
        "CProxy::Proxy::start(): port " + std::to_string(config.secondPort) + " is taken",
        "Cannot start CProxy"};
    EXPECT_EQ(errors, expected);
    ::close(blocker);

    // Once the port is free, the same proxy starts on it.
    blocked.start();
    ASSERT_TRUE(blocked.isRunning());
    EXPECT_EQ(blocked.boundPort(1), config.secondPort);
    EXPECT_EQ(fetch("/ping", {}, config.secondPort).body, "{}");
    EXPECT_EQ(fetch("/ping", {}, blocked.boundPort(0)).body, "{}");
}

TEST_F(ProxyServerTest, PortsOutsideTheirRangeFailTheStart) {
    config.port = 70000;
    Proxy proxyWithBadPort;
    proxyWithBadPort.initialize(config, nullptr);
    proxyWithBadPort.start();
    EXPECT_FALSE(proxyWithBadPort.isRunning());
}

TEST_F(ProxyServerTest, LifecycleLogsAndTransitions) {
    // Another test process may take the ports between two starts; such a lost start is
    // retried, and its two log lines are left out of the comparison below.
    auto startRetrying = [](Proxy* instance) {
        instance->start();
        proxytest::useProxyPorts(instance->boundPort(0), instance->boundPort(1));
    };
    platform::logCaptureStart();
    Proxy* instance = Proxy::getStaticInstance();
    EXPECT_EQ(Proxy::getStaticInstance(), instance);
    EXPECT_FALSE(instance->isRunning());
    instance->initialize(config, nullptr);
    startRetrying(instance);
    EXPECT_TRUE(instance->isRunning());
    instance->start();
    EXPECT_TRUE(instance->isRunning());
    EXPECT_EQ(fetch("/ping").status, 200);
    instance->stop();
    EXPECT_FALSE(instance->isRunning());
    EXPECT_EQ(fetch("/ping").status, 0) << "nothing listens after stop";
    instance->stop();
    startRetrying(instance);
    EXPECT_TRUE(instance->isRunning());
    Proxy::destroyStaticInstance();  // stops the running server first
    EXPECT_EQ(fetch("/ping").status, 0);
    Proxy::destroyStaticInstance();  // no instance: nothing happens
    std::vector<std::string> texts;
    for (const platform::LogLine& line : platform::logCaptureStop()) {
        if (line.tag != "CProxy" || line.text.find("database") != std::string::npos) {
            continue;
        }
        if (line.text == "Cannot start CProxy" && !texts.empty() &&
            texts.back() == "Start CProxy") {
            texts.pop_back();
            continue;
        }
        texts.push_back(line.text);
    }
    const std::vector<std::string> expected = {
        "Initialize CProxy",         "Start CProxy", "Start CProxy",
        "CProxy is already running", "Stop CProxy",  "Stop CProxy",
        "CProxy is not running",     "Start CProxy", "Stop CProxy",
    };
    EXPECT_EQ(texts, expected);
    // A fresh instance after destruction has the default configuration.
    EXPECT_EQ(Proxy::getStaticInstance()->getConfig().documentsAbsDir, ".");
    Proxy::destroyStaticInstance();
}

TEST_F(ProxyServerTest, CredentialsReachTheOriginButNeverTheLog) {
    config.userPassword = "gamer:s3cret-pass";
    platform::logCaptureStart();
    startProxy();
    ASSERT_TRUE(origin->expectGet("/private.png", "PRIVATE"));
    proxytest::Expectation denied;
    denied.path = "/denied.png";
    denied.status = 401;
    ASSERT_TRUE(origin->expect(denied));
    EXPECT_EQ(fetch(cacheTarget("private.png")).body, "PRIVATE");
    EXPECT_EQ(fetch(cacheTarget("denied.png", "&fail_on_download_error=1")).status, 500);
    proxy.reset();
    const std::vector<platform::LogLine> lines = platform::logCaptureStop();
    for (const platform::LogLine& line : lines) {
        EXPECT_EQ(line.text.find("s3cret"), std::string::npos) << line.text;
    }
    EXPECT_FALSE(lines.empty());
    std::vector<proxytest::ReceivedRequest> requests = origin->requests();
    ASSERT_FALSE(requests.empty());
    // "gamer:s3cret-pass" in base64.
    EXPECT_EQ(requests[0].header("Authorization"), "Basic Z2FtZXI6czNjcmV0LXBhc3M=");
}

TEST_F(ProxyServerTest, MaintenanceEndpoints) {
    startProxy();
    ASSERT_TRUE(origin->expectGet("/ten.bin", "0123456789"));
    ASSERT_EQ(fetch(cacheTarget("ten.bin")).status, 200);

    // ten.bin and its empty ".ver" file.
    Reply size = fetch("/get_precache_size?db_name=cache");
    EXPECT_EQ(size.status, 200);
    EXPECT_EQ(size.body, "{\"size\":10}");

    Reply remain = fetch("/get_remain_size");
    EXPECT_EQ(remain.status, 200);
    EXPECT_EQ(remain.body.rfind("{\"size\":", 0), 0u) << remain.body;

    EXPECT_EQ(fetch("/drop_open_database?db_name=elsewhere").body,
              HandlerContext::messageDropOpenFailed);
    Reply drop = fetch("/drop_open_database?db_name=cache");
    EXPECT_EQ(drop.status, 200);
    EXPECT_EQ(drop.body, "{}");
    EXPECT_EQ(fetch("/get_precache_size?db_name=cache").body, "{\"size\":0}");

    // Without a bundle service the list endpoints refuse, each with one reply.
    const char* const precache[] = {
        "/multi_precache?url_vers=a.png,1",
        "/multi_precache_progress?url_vers=a.png,1",
        "/multi_precache_progressForAn23?url_vers=a.png,1",
        "/check_precache?url_vers=a.png,1",
        "/delete_specified_iles?url_vers=a.png,1",
        "/delete_expired_files?db_name=cache",
    };
    for (const char* target : precache) {
        SCOPED_TRACE(target);
        Reply reply = fetch(target);
        EXPECT_EQ(reply.status, 500);
        EXPECT_EQ(reply.body, HandlerContext::messageBadConfig);
    }
}

TEST_F(ProxyServerTest, VersionRulesForSoundsScriptsAndStyleOperators) {
    static std::atomic<int> served;
    served = 0;
    Proxy::setCacheUpdatedCallback([] { ++served; });
    startProxy();
    // "sound:" names the ".caf" file.
    ASSERT_TRUE(origin->expectGet("/se/hit.caf?ver=1", "CAF"));
    EXPECT_EQ(fetch(cacheTarget("sound:se/hit", "&ver=1")).body, "CAF");
    EXPECT_EQ(served.load(), 0);
    // A script's version is "ver" alone, though the operator is asked for.
    ASSERT_TRUE(origin->expectGet("/app.js?ver=4", "var a;"));
    EXPECT_EQ(fetch(cacheTarget("app.js", "&ver=4&css_operator=1")).body, "var a;");
    EXPECT_EQ(proxytest::readFile(cacheFile(remote("app.js") + ".ver")), "4");
    EXPECT_EQ(served.load(), 1) << "serving a script tells the host";
    // A style sheet's version carries the operator, also into the download URL.
    ASSERT_TRUE(origin->expectGet("/main.css?ver=4%26css_operator%3d1", "a{}"));
    EXPECT_EQ(fetch(cacheTarget("main.css", "&ver=4&css_operator=1")).body, "a{}");
    EXPECT_EQ(proxytest::readFile(cacheFile(remote("main.css") + ".ver")), "4&css_operator=1");
    EXPECT_EQ(served.load(), 2);
    Proxy::setCacheUpdatedCallback(nullptr);
}

TEST_F(ProxyServerTest, HostileQueriesGetOneReplyEachAndStayInTheCache) {
    startProxy();
    // Downloads that do happen go to the origin, which answers 404 to these paths.
    for (const char* path : {"/etc/passwd", "/x%00y", "/.caf"}) {
        proxytest::Expectation missing;
        missing.path = path;
        missing.status = 404;
        missing.times = -1;
        ASSERT_TRUE(origin->expect(missing));
    }
    struct Row {
        const char* name;
        std::string target;
        long status;
    };
    const Row rows[] = {
        // Dot segments are removed from the remote URL, never applied to the file name.
        {"climbing url", "/cache?url=..%2f..%2f..%2fetc%2fpasswd", 404},
        // A NUL byte inside the value must neither cut the key nor reach a file name raw.
        {"NUL in url", "/cache?url=x%2500y", 404},
        {"raw NUL escape", "/cache?url=a%00b", 400},
        {"broken escape", "/cache?url=%zz", 400},
        {"unparsable absolute url", "/cache?url=http%3a%2f%2f%5b", 400},
        {"name without value", "/cache?url", 400},
        {"longer than the variable buffer", "/cache?url=" + std::string(3000, 'a'), 400},
        {"sound prefix alone", "/cache?url=sound:", 404},
        {"origin that refuses connections", cacheTarget("http://127.0.0.1:1/x.png"), 404},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(fetch(row.target).status, row.status);
    }
    EXPECT_EQ(fetch("/ping").body, "{}");
    // Nothing was written beside the two database directories.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"ddb_cache", "ddb_document"}));
}

TEST_F(ProxyServerTest, CDNServesDownloadsWhileKeysStayUnderTheBase) {
    config.baseURL = origin->url("/base/");
    config.cdnURL = origin->url("/cdn/");
    startProxy();
    ASSERT_TRUE(origin->expectGet("/cdn/img/a.png?ver=1", "FROM-CDN"));
    ASSERT_TRUE(origin->expectGet("/cdn/fonts/f.ttf", "FONT"));
    EXPECT_EQ(fetch(cacheTarget("img/a.png", "&ver=1")).body, "FROM-CDN");
    EXPECT_EQ(proxytest::readFile(cacheFile(origin->url("/base/img/a.png"))), "FROM-CDN");
    // A font asked for by its CDN address is keyed as if asked for under the base.
    EXPECT_EQ(fetch(cacheTarget(origin->url("/cdn/fonts/f.ttf"))).body, "FONT");
    EXPECT_EQ(proxytest::readFile(cacheFile(origin->url("/base/fonts/f.ttf"))), "FONT");
    // Both are cached now: no further download.
    EXPECT_EQ(fetch(cacheTarget("img/a.png", "&ver=1")).body, "FROM-CDN");
    EXPECT_EQ(fetch(cacheTarget("fonts/f.ttf")).body, "FONT");
}

// The first IPv4 address of this machine that is not a loopback one (network order), or 0.
in_addr_t externalAddress() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return 0;
    }
    in_addr_t found = 0;
    for (ifaddrs* it = list; it != nullptr && found == 0; it = it->ifa_next) {
        if (it->ifa_addr != nullptr && it->ifa_addr->sa_family == AF_INET) {
            in_addr_t address = reinterpret_cast<sockaddr_in*>(it->ifa_addr)->sin_addr.s_addr;
            if ((ntohl(address) >> 24) != 127) {
                found = address;
            }
        }
    }
    ::freeifaddrs(list);
    return found;
}

TEST_F(ProxyServerTest, LocalOnlyDecidesWhetherOtherInterfacesAreServed) {
    const in_addr_t external = externalAddress();
    if (external == 0) {
        GTEST_SKIP() << "no non-loopback IPv4 interface";
    }
    const std::string ping = "GET /ping HTTP/1.1\r\nHost: x\r\n\r\n";
    startProxy();
    EXPECT_EQ(rawExchange(ping, proxytest::proxyPort(), external), "");
    proxy.reset();

    config.localOnly = false;
    startProxy();
    for (int port : {proxytest::proxyPort(), proxytest::secondProxyPort()}) {
        SCOPED_TRACE(port);
        EXPECT_EQ(statusLine(rawExchange(ping, port, external)), "HTTP/1.1 200 OK");
        EXPECT_EQ(statusLine(rawExchange(ping, port)), "HTTP/1.1 200 OK");
    }
}

TEST_F(ProxyServerTest, InitializeWhileRunningReplacesStoresButNotRequestsInFlight) {
    startProxy();
    proxytest::Expectation slow;
    slow.path = "/slow.txt";
    slow.body = "slow body";
    slow.delayMs = 800;
    ASSERT_TRUE(origin->expect(slow));
    Reply inFlight;
    std::thread client([&] { inFlight = fetch(cacheTarget("slow.txt")); });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (origin->requests().empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    // A second configuration with its own cache directory, while the download runs.
    proxytest::TempDir other;
    Config next = config;
    next.cachesAbsDir = other.path();
    proxy->initialize(next, nullptr);
    client.join();
    EXPECT_EQ(inFlight.body, "slow body");
    EXPECT_EQ(proxytest::readFile(cacheFile(remote("slow.txt"))), "slow body")
        << "the request kept the stores it started with";

    ASSERT_TRUE(origin->expectGet("/later.txt", "later"));
    EXPECT_EQ(fetch(cacheTarget("later.txt")).body, "later");
    proxytest::waitUntilSettled(proxy.get());
    EXPECT_EQ(
        proxytest::readFile(other.path() + "/ddb_cache/" + URLEncode::encode(remote("later.txt"))),
        "later");
    EXPECT_EQ(proxy->getConfig().cachesAbsDir, other.path());
}

}  // namespace
}  // namespace CProxy
