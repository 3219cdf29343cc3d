#include "proxy/http_client.h"

#include <dirent.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/log.h"
#include "proxy/file_utils.h"
#include "tests/proxy/support/origin_server.h"
#include "tests/proxy/support/temp_dir.h"
#include "tests/proxy/support/test_certificates.h"

namespace CProxy {
namespace {

using proxytest::Expectation;
using proxytest::OriginServer;
using proxytest::readFile;
using proxytest::TempDir;
using proxytest::writeFile;

std::vector<std::string> listDir(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(path.c_str())) {
        while (const dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        closedir(dir);
    }
    return names;
}

std::string pattern(size_t size) {
    std::string out(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        out[i] = static_cast<char>(i & 0xff);
    }
    return out;
}

// The progress callback is a plain function pointer, so its recorder is process-wide.
struct ProgressCall {
    double total, now, uploadTotal, uploadNow;
};
std::mutex g_progressMutex;
std::vector<ProgressCall> g_progressCalls;
std::atomic<int> g_progressResult{0};

int recordProgress(void* clientData, double total, double now, double uploadTotal,
                   double uploadNow) {
    EXPECT_EQ(clientData, nullptr);
    std::lock_guard<std::mutex> lock(g_progressMutex);
    g_progressCalls.push_back({total, now, uploadTotal, uploadNow});
    // Like the host's callback, object only once bytes have arrived.
    return now > 0 ? g_progressResult.load() : 0;
}

class HTTPClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        HTTPClient::globalInitialize();
        ASSERT_TRUE(HTTPClient::isInitialized());
        origin = OriginServer::start();
        ASSERT_NE(origin, nullptr);
        target = dir.file("target");
        std::lock_guard<std::mutex> lock(g_progressMutex);
        g_progressCalls.clear();
        g_progressResult = 0;
    }
    void TearDown() override {
        HTTPClient::setCAFile("");
        HTTPClient::globalShutdown();
        if (origin) {
            std::string why;
            EXPECT_TRUE(origin->verify(&why)) << why;
        }
    }

    TempDir dir;
    std::unique_ptr<OriginServer> origin;
    std::string target;
};

TEST_F(HTTPClientTest, GetWritesTheWholeBodyToTheTarget) {
    const std::string body = pattern(300000);
    Expectation e;
    e.path = "/big.bin?v=1";
    e.bodySize = static_cast<long>(body.size());
    ASSERT_TRUE(origin->expect(e));

    HTTPClient client("");
    ASSERT_TRUE(client.download(origin->url("/big.bin?v=1"), target));
    EXPECT_EQ(readFile(target), body);
    EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"target"});  // no temporary left

    const auto requests = origin->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].header("Authorization"), "");  // no credentials, none sent
    EXPECT_NE(requests[0].header("Accept-Encoding"), "");
}

TEST_F(HTTPClientTest, CompressedBodiesArriveDecoded) {
    Expectation e;
    e.path = "/style.css";
    e.body = std::string(5000, 'a') + "}";
    e.gzip = true;
    ASSERT_TRUE(origin->expect(e));
    HTTPClient client("");
    ASSERT_TRUE(client.download(origin->url("/style.css"), target));
    EXPECT_EQ(readFile(target), e.body);
}

TEST_F(HTTPClientTest, RedirectsAreFollowed) {
    Expectation moved;
    moved.path = "/old.png";
    moved.status = 302;
    moved.headers = {{"Location", "/new.png"}};
    ASSERT_TRUE(origin->expect(moved));
    ASSERT_TRUE(origin->expectGet("/new.png", "new"));
    HTTPClient client("");
    ASSERT_TRUE(client.download(origin->url("/old.png"), target));
    EXPECT_EQ(readFile(target), "new");
}

TEST_F(HTTPClientTest, PostSendsTheBodyUnchanged) {
    const std::string body = std::string("{\"list\":[1,2]}\0\xff", 16);
    Expectation e;
    e.method = "POST";
    e.path = "/bundle";
    e.body = "bundle bytes";
    ASSERT_TRUE(origin->expect(e));
    HTTPClient client("");
    ASSERT_TRUE(client.download(origin->url("/bundle"), target, body, false));
    EXPECT_EQ(readFile(target), "bundle bytes");
    const auto requests = origin->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, body);
    EXPECT_EQ(requests[0].header("Expect"), "");  // no 100-continue round trip
}

TEST_F(HTTPClientTest, CredentialsAreSentButNeverLogged) {
    Expectation ok;
    ok.path = "/private.png";
    ok.body = "p";
    ASSERT_TRUE(origin->expect(ok));
    Expectation denied;
    denied.path = "/denied.png";
    denied.status = 401;
    ASSERT_TRUE(origin->expect(denied));

    platform::setLogEchoToStderr(false);
    platform::logCaptureStart();
    HTTPClient client("player:s3cr3t-pw");
    EXPECT_TRUE(client.download(origin->url("/private.png"), target));
    EXPECT_FALSE(client.download(origin->url("/denied.png"), target));
    const auto lines = platform::logCaptureStop();
    platform::setLogEchoToStderr(true);

    const auto requests = origin->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].header("Authorization"), "Basic cGxheWVyOnMzY3IzdC1wdw==");
    ASSERT_FALSE(lines.empty());
    for (const auto& line : lines) {
        EXPECT_EQ(line.text.find("s3cr3t"), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find("cGxheWVy"), std::string::npos) << line.text;
    }
}

// Every way a transfer can fail leaves the older copy as it was and no temporary file.
TEST_F(HTTPClientTest, FailedTransfersKeepTheOlderCopy) {
    Expectation notFound;
    notFound.path = "/missing.png";
    notFound.status = 404;
    notFound.body = "not found page";
    Expectation serverError;
    serverError.path = "/broken.png";
    serverError.status = 500;
    serverError.body = "oops";
    Expectation truncated;
    truncated.path = "/cut.png";
    truncated.bodySize = 100000;
    truncated.truncateAt = 5000;
    Expectation loop;
    loop.path = "/loop";
    loop.status = 302;
    loop.headers = {{"Location", "/loop"}};
    loop.times = 11;  // the first request and ten redirects, then libcurl gives up
    for (const Expectation& e : {notFound, serverError, truncated, loop}) {
        ASSERT_TRUE(origin->expect(e));
    }
    const std::string urls[] = {
        origin->url("/missing.png"),
        origin->url("/broken.png"),
        origin->url("/cut.png"),
        origin->url("/loop"),
        "http://127.0.0.1:1/closed-port",  // connection refused
        "http://[::1",                     // malformed
    };
    HTTPClient client("");
    for (const std::string& url : urls) {
        SCOPED_TRACE(url);
        ASSERT_TRUE(writeFile(target, "older copy"));
        platform::setLogEchoToStderr(false);
        platform::logCaptureStart();
        EXPECT_FALSE(client.download(url, target));
        const auto lines = platform::logCaptureStop();
        platform::setLogEchoToStderr(true);
        EXPECT_EQ(readFile(target), "older copy");
        EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"target"});
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].text.rfind("curl_easy_perform() failed: ", 0), 0u);
        EXPECT_EQ(lines[0].priority, platform::LogPriority::Error);
    }

    // A 404 with no older copy leaves no file at all.
    ASSERT_TRUE(FileUtils::remove(target));
    ASSERT_TRUE(origin->expect(notFound));
    platform::setLogEchoToStderr(false);
    platform::logCaptureStart();
    EXPECT_FALSE(client.download(origin->url("/missing.png"), target));
    platform::logCaptureStop();
    platform::setLogEchoToStderr(true);
    EXPECT_FALSE(FileUtils::exists(target));
}

TEST_F(HTTPClientTest, UnwritableTargetFailsAndSaysWhy) {
    // The temporary file is made while the request is on its way: a target that cannot be
    // written stops the transfer there, and nothing is stored.
    platform::setLogEchoToStderr(false);
    platform::logCaptureStart();
    HTTPClient client("");
    EXPECT_FALSE(client.download(origin->url("/never.png"), dir.file("no/such/dir/file")));
    const auto lines = platform::logCaptureStop();
    platform::setLogEchoToStderr(true);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const platform::LogLine& line) {
        return line.text.find("cannot create the temporary file") != std::string::npos;
    }));
    EXPECT_FALSE(FileUtils::exists(dir.file("no/such/dir/file")));
}

TEST_F(HTTPClientTest, ReadersSeeTheOldFileUntilTheNewOneIsComplete) {
    const size_t size = 64 * 1024;
    Expectation slow;
    slow.path = "/slow.js";
    slow.bodySize = static_cast<long>(size);
    slow.chunkSize = 4096;
    slow.chunkDelayMs = 40;  // about 0.6 s in all
    ASSERT_TRUE(origin->expect(slow));
    ASSERT_TRUE(writeFile(target, "old"));

    std::atomic<bool> done{false};
    bool result = false;
    std::thread downloader([&] {
        HTTPClient client("");
        result = client.download(origin->url("/slow.js"), target);
        done = true;
    });
    int reads = 0;
    bool sawOnlyWholeFiles = true;
    const std::string fresh = pattern(size);
    while (!done) {
        const std::string seen = readFile(target);
        sawOnlyWholeFiles = sawOnlyWholeFiles && (seen == "old" || seen == fresh);
        ++reads;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    downloader.join();
    EXPECT_TRUE(result);
    EXPECT_TRUE(sawOnlyWholeFiles);
    EXPECT_GT(reads, 10);
    EXPECT_EQ(readFile(target), fresh);
}

TEST_F(HTTPClientTest, ThreadsDownloadAtTheSameTimeWithTheirOwnHandles) {
    constexpr int kThreads = 3;
    for (int i = 0; i < kThreads; ++i) {
        Expectation e;
        e.path = "/part" + std::to_string(i);
        e.bodySize = 20000 + i;
        e.chunkSize = 2000;
        e.chunkDelayMs = 20;
        e.times = 2;
        ASSERT_TRUE(origin->expect(e));
    }
    std::vector<std::thread> threads;
    std::atomic<int> succeeded{0};
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            HTTPClient client("");
            // Two downloads per thread: the second reuses the thread's reset handle.
            for (int round = 0; round < 2; ++round) {
                const std::string path = dir.file("part" + std::to_string(i));
                if (client.download(origin->url("/part" + std::to_string(i)), path) &&
                    readFile(path) == pattern(20000 + static_cast<size_t>(i))) {
                    ++succeeded;
                }
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(succeeded, 2 * kThreads);
}

TEST_F(HTTPClientTest, ProgressDownloadReportsZeroFirstThenTheCounts) {
    Expectation e;
    e.method = "POST";
    e.path = "/bundle";
    e.bodySize = 50000;
    e.chunkSize = 10000;
    e.chunkDelayMs = 30;
    ASSERT_TRUE(origin->expect(e));
    HTTPClient::setProgressCallback(recordProgress);
    HTTPClient client("");
    ASSERT_TRUE(client.download(origin->url("/bundle"), target, "{}", true));

    std::lock_guard<std::mutex> lock(g_progressMutex);
    ASSERT_GE(g_progressCalls.size(), 2u);
    const ProgressCall& first = g_progressCalls.front();
    EXPECT_EQ(first.total, 0);
    EXPECT_EQ(first.now, 0);
    EXPECT_EQ(first.uploadTotal, 0);
    EXPECT_EQ(first.uploadNow, 0);
    const ProgressCall& last = g_progressCalls.back();
    EXPECT_EQ(last.total, 50000);
    EXPECT_EQ(last.now, 50000);
}

TEST_F(HTTPClientTest, ProgressIsSilentWithoutTheFlagOrACallback) {
    ASSERT_TRUE(origin->expectGet("/a", "a", 2));
    HTTPClient client("");
    HTTPClient::setProgressCallback(recordProgress);
    ASSERT_TRUE(client.download(origin->url("/a"), target));  // plain download
    HTTPClient::setProgressCallback(nullptr);
    ASSERT_TRUE(client.download(origin->url("/a"), target, "", true));  // nobody to tell
    std::lock_guard<std::mutex> lock(g_progressMutex);
    EXPECT_TRUE(g_progressCalls.empty());
}

TEST_F(HTTPClientTest, ANonZeroProgressResultAbortsTheTransfer) {
    Expectation e;
    e.path = "/huge";
    e.bodySize = 200000;
    e.chunkSize = 10000;
    e.chunkDelayMs = 20;
    ASSERT_TRUE(origin->expect(e));
    ASSERT_TRUE(writeFile(target, "older copy"));
    HTTPClient::setProgressCallback(recordProgress);
    g_progressResult = -1;
    platform::setLogEchoToStderr(false);
    platform::logCaptureStart();
    HTTPClient client("");
    EXPECT_FALSE(client.download(origin->url("/huge"), target, "", true));
    platform::logCaptureStop();
    platform::setLogEchoToStderr(true);
    EXPECT_EQ(readFile(target), "older copy");
    EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"target"});
    std::lock_guard<std::mutex> lock(g_progressMutex);
    ASSERT_FALSE(g_progressCalls.empty());
    EXPECT_LT(g_progressCalls.back().now, 200000);  // stopped early
}

TEST_F(HTTPClientTest, NothingWorksWhileNotInitialised) {
    HTTPClient::globalShutdown();
    EXPECT_FALSE(HTTPClient::isInitialized());
    HTTPClient client("");
    platform::setLogEchoToStderr(false);
    platform::logCaptureStart();
    EXPECT_FALSE(client.download(origin->url("/x"), target));
    platform::logCaptureStop();
    platform::setLogEchoToStderr(true);
    EXPECT_EQ(client.getCURLHandle(), nullptr);
    EXPECT_FALSE(FileUtils::exists(target));
    HTTPClient::globalInitialize();
    HTTPClient::globalInitialize();  // once only
    EXPECT_TRUE(HTTPClient::isInitialized());
}

// HTTPS: the peer is always verified; a test CA can be trusted through the CA file setting.
class HTTPSClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        HTTPClient::globalInitialize();
        auto made = proxytest::TestCertificates::generate(dir.path());
        ASSERT_TRUE(made.has_value());
        certs = *made;
    }
    void TearDown() override {
        HTTPClient::setCAFile("");
        HTTPClient::globalShutdown();
    }
    std::unique_ptr<OriginServer> startOrigin(const std::string& cert, const std::string& key) {
        proxytest::OriginOptions options;
        options.certFile = cert;
        options.keyFile = key;
        return OriginServer::start(options);
    }

    TempDir dir;
    proxytest::TestCertificates certs;
};

TEST_F(HTTPSClientTest, UntrustedCertificateFailsAndTheTestCAPasses) {
    auto origin = startOrigin(certs.serverCert, certs.serverKey);
    ASSERT_NE(origin, nullptr);
    ASSERT_TRUE(origin->expectGet("/secure.png", "secure", 1));
    const std::string target = dir.file("target");
    HTTPClient client("");

    platform::setLogEchoToStderr(false);
    platform::logCaptureStart();
    EXPECT_FALSE(client.download(origin->url("/secure.png"), target));  // system CAs only
    const auto lines = platform::logCaptureStop();
    platform::setLogEchoToStderr(true);
    EXPECT_FALSE(FileUtils::exists(target));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text.rfind("curl_easy_perform() failed: ", 0), 0u);

    HTTPClient::setCAFile(certs.caFile);
    ASSERT_TRUE(client.download(origin->url("/secure.png"), target));
    EXPECT_EQ(readFile(target), "secure");
    std::string why;
    EXPECT_TRUE(origin->verify(&why)) << why;  // the failed handshake never became a request
}

TEST_F(HTTPSClientTest, SelfSignedCertificateFailsEvenWithTheTestCA) {
    auto origin = startOrigin(certs.selfSignedCert, certs.selfSignedKey);
    ASSERT_NE(origin, nullptr);
    HTTPClient::setCAFile(certs.caFile);
    platform::setLogEchoToStderr(false);
    platform::logCaptureStart();
    HTTPClient client("");
    EXPECT_FALSE(client.download(origin->url("/secure.png"), dir.file("target")));
    platform::logCaptureStop();
    platform::setLogEchoToStderr(true);
    EXPECT_FALSE(FileUtils::exists(dir.file("target")));
    std::string why;
    EXPECT_TRUE(origin->verify(&why)) << why;
}

}  // namespace
}  // namespace CProxy
