// The running proxy against an origin that misbehaves as a hostile server or a flaky network
// would: bodies cut short (plain and compressed), stalls, trickles, endless bodies, compression
// bombs, redirects into the proxy itself or to ftp://, answers without a body, clients that send
// their request slowly, and concurrent requests for different versions of one asset.
//
// Time bounds stated here are liveness bounds (an answer at all, within seconds, where the
// faults held a thread for a minute or more), never speed goals.

#include <curl/curl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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
using proxytest::Reply;
using Clock = std::chrono::steady_clock;

// An answer that the faults delayed by 20 s to 4 min arrives within this bound once mended.
constexpr double kAnswerBoundSeconds = 5.0;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Bytes that do not compress (a fixed pseudo-random sequence), so that a cut at half the
// length of the gzip stream cuts it half-way.
std::string noiseBytes(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        seed = seed * 1664525u + 1013904223u;
        bytes[i] = static_cast<char>(seed >> 24);
    }
    return bytes;
}

// Opens a connection to the proxy; -1 when refused.
int connectToProxy() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(proxytest::proxyPort()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends head at once, then trickle one byte every intervalMs, until the server answers or
// closes, stop is set, or everything is sent and limitSeconds pass. Returns the seconds until
// the server answered or closed, or -1 when it did neither.
double trickle(const std::string& head, const std::string& trickled, int intervalMs,
               double limitSeconds, const std::atomic<bool>* stop = nullptr) {
    const int fd = connectToProxy();
    if (fd < 0) {
        return -1;
    }
    const Clock::time_point start = Clock::now();
    ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    size_t next = 0;
    double answered = -1;
    while (secondsSince(start) < limitSeconds && !(stop && stop->load())) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, intervalMs) > 0) {
            answered = secondsSince(start);  // a reply or the close
            break;
        }
        if (next < trickled.size()) {
            ::send(fd, &trickled[next++], 1, MSG_NOSIGNAL);
        }
    }
    ::close(fd);
    return answered;
}

// A raw reply split into its header block and body, with its framing: announced length (-1
// without one) and chunked transfer coding. complete tells whether the body is whole by that
// framing; body is the decoded body (chunks joined) as far as it arrived.
struct RawReply {
    std::string head;
    std::string body;
    long long length = -1;
    bool chunked = false;
    bool complete = false;
    bool hasHeader(const std::string& lowerCaseLine) const {
        std::string lower;
        for (char c : head) {
            lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return lower.find(lowerCaseLine) != std::string::npos;
    }
};

RawReply parseRawReply(const std::string& raw) {
    RawReply reply;
    const size_t end = raw.find("\r\n\r\n");
    if (end == std::string::npos) {
        return reply;
    }
    reply.head = raw.substr(0, end + 2);
    const std::string rest = raw.substr(end + 4);
    reply.chunked = reply.hasHeader("transfer-encoding: chunked");
    const size_t at = reply.head.find("Content-Length: ");
    if (at != std::string::npos) {
        reply.length = std::atoll(reply.head.c_str() + at + 16);
    }
    if (!reply.chunked) {
        reply.body = rest;
        reply.complete = reply.length >= 0 && static_cast<long long>(rest.size()) == reply.length;
        return reply;
    }
    size_t pos = 0;
    while (pos < rest.size()) {
        const size_t lineEnd = rest.find("\r\n", pos);
        if (lineEnd == std::string::npos) {
            break;
        }
        const size_t size = std::strtoul(rest.c_str() + pos, nullptr, 16);
        if (size == 0) {
            reply.complete = rest.compare(lineEnd, 4, "\r\n\r\n") == 0;
            break;
        }
        if (lineEnd + 2 + size + 2 > rest.size()) {
            reply.body += rest.substr(lineEnd + 2);  // the chunk the cut fell into
            break;
        }
        reply.body += rest.substr(lineEnd + 2, size);
        pos = lineEnd + 2 + size + 2;
    }
    return reply;
}

class ProxyFaultsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        origin = proxytest::OriginServer::start();
        ASSERT_TRUE(origin);
        config = proxytest::originConfig(dir.path(), origin->baseURL() + "/");
        config.precacheBaseURL = origin->baseURL() + "/bundles/";
    }
    void TearDown() override {
        proxy.reset();
        if (origin) {
            std::string why;
            EXPECT_TRUE(origin->verify(&why, false)) << why;
        }
    }

    void startProxy() {
        proxy = std::make_unique<Proxy>();
        proxy->initialize(config, nullptr);
        proxy->start();
        ASSERT_TRUE(proxy->isRunning());
        proxytest::useProxyPorts(proxy->boundPort(0), proxy->boundPort(1));
    }

    // The path of the asset's file, once the requests made so far have ended.
    std::string cacheFile(const std::string& path) const {
        proxytest::waitUntilSettled(proxy.get());
        return dir.path() + "/ddb_cache/" + URLEncode::encode(origin->url("/" + path));
    }
    bool isStored(const std::string& path) const {
        return std::filesystem::exists(cacheFile(path)) ||
               std::filesystem::exists(cacheFile(path) + ".ver");
    }
    // Names in the cache directory that are temporary files, once the requests made so far
    // have ended.
    std::vector<std::string> temporaries() const {
        proxytest::waitUntilSettled(proxy.get());
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path() + "/ddb_cache")) {
            const std::string name = entry.path().filename().string();
            if (name.find(".tmp") != std::string::npos) {
                names.push_back(name);
            }
        }
        return names;
    }
    static std::string cacheTarget(const std::string& url, const std::string& extra = "") {
        return "/cache?url=" + URLEncode::encode(url) + extra;
    }
    // Waits until the origin has received count requests.
    bool waitForRequests(size_t count) {
        const Clock::time_point start = Clock::now();
        while (secondsSince(start) < 10) {
            if (origin->requests().size() >= count) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    proxytest::TempDir dir;
    std::unique_ptr<proxytest::OriginServer> origin;
    Config config;
    std::unique_ptr<Proxy> proxy;
};

// Two sheets of one page that reference img.png?v=1 and ?v=2 ask for both versions at once.
// Every reply must carry the bytes of the version it asked for, and so must a later request:
// a body stored under the other version's text would be a fresh hit for good.
TEST_F(ProxyFaultsTest, ConcurrentVersionsOfOneAssetAreEachAnsweredWithTheirOwnBytes) {
    startProxy();
    constexpr int kRounds = 40;
    constexpr int kClients = 6;
    auto body = [](int round, int version) {
        return "round " + std::to_string(round) + " version " + std::to_string(version) + " " +
               std::string(3000 + version * 100, static_cast<char>('a' + version));
    };
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        const std::string name = "img" + std::to_string(round) + ".png";
        for (int version = 1; version <= 2; ++version) {
            proxytest::Expectation e;
            e.path = "/" + name + "?ver=" + std::to_string(version);
            e.times = -1;
            e.body = body(round, version);
            e.chunkSize = 1024;  // a few milliseconds per download: the requests overlap
            e.chunkDelayMs = 2;
            ASSERT_TRUE(origin->expect(e));
        }
        std::vector<std::string> replies(kClients);
        std::vector<std::thread> clients;
        for (int i = 0; i < kClients; ++i) {
            clients.emplace_back([&, i] {
                const int version = 1 + i % 2;
                replies[i] = fetch(cacheTarget(name, "&ver=" + std::to_string(version)), {}).body;
            });
        }
        for (std::thread& t : clients) {
            t.join();
        }
        for (int i = 0; i < kClients; ++i) {
            EXPECT_EQ(replies[i], body(round, 1 + i % 2)) << "client " << i;
        }
        for (int version = 1; version <= 2; ++version) {
            EXPECT_EQ(fetch(cacheTarget(name, "&ver=" + std::to_string(version))).body,
                      body(round, version))
                << "version " << version << " afterwards";
        }
    }
}

// Many cold requests for one asset at once: one download, every reply complete.
TEST_F(ProxyFaultsTest, ConcurrentColdRequestsForOneAssetMakeOneDownload) {
    startProxy();
    const std::string bytes = noiseBytes(64 * 1024, 7);
    proxytest::Expectation e;
    e.path = "/cold.bin?ver=1";
    e.body = bytes;
    e.chunkSize = 8192;
    e.chunkDelayMs = 25;
    ASSERT_TRUE(origin->expect(e));  // once: a second download is answered 500 and reported
    constexpr int kClients = 24;
    std::vector<Reply> replies(kClients);
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back([&, i] { replies[i] = fetch(cacheTarget("cold.bin", "&ver=1")); });
    }
    for (std::thread& t : clients) {
        t.join();
    }
    for (int i = 0; i < kClients; ++i) {
        EXPECT_EQ(replies[i].status, 200) << i;
        EXPECT_TRUE(replies[i].body == bytes) << i;
    }
    std::string why;
    EXPECT_TRUE(origin->verify(&why)) << why;
}

// The ways an origin's body is cut short half-way: a plain body short of its announced length,
// and a gzip stream cut with an honest length or close-delimited.
struct CutRow {
    const char* name;
    bool gzip;
    const char* framing;
};
constexpr CutRow kCutRows[] = {
    {"plain, full length announced", false, "length"},
    {"gzip, length of what was sent", true, "sent"},
    {"gzip, close-delimited", true, "close"},
};

// Only a verified complete transfer replaces what is stored: a gzip stream cut half-way is
// refused whether the cut is honest about its length or the body is close-delimited, and a
// plain body shorter than its announced length too.
TEST_F(ProxyFaultsTest, BodiesCutShortAreNeverStored) {
    startProxy();
    int index = 0;
    for (const CutRow& row : kCutRows) {
        SCOPED_TRACE(row.name);
        const std::string name = "cut" + std::to_string(index++) + ".js";
        const std::string old = noiseBytes(40000, 1);
        proxytest::Expectation first;
        first.path = "/" + name + "?ver=1";
        first.body = old;
        first.gzip = row.gzip;
        ASSERT_TRUE(origin->expect(first));
        ASSERT_EQ(fetch(cacheTarget(name, "&ver=1")).body, old);

        proxytest::Expectation cut;
        cut.path = "/" + name + "?ver=2";
        cut.times = 2;
        cut.body = noiseBytes(40000, 2);
        cut.gzip = row.gzip;
        cut.truncateAt = 20000;  // about half of the stream: the bytes do not compress
        cut.framing = row.framing;
        ASSERT_TRUE(origin->expect(cut));
        Reply strict = fetch(cacheTarget(name, "&ver=2&fail_on_download_error=1"));
        EXPECT_EQ(strict.status, 500);
        EXPECT_EQ(strict.body, HandlerContext::messageDownloadFailed);
        // Without the flag the older copy is served; it and its version stay.
        Reply lenient = fetch(cacheTarget(name, "&ver=2"));
        EXPECT_EQ(lenient.status, 200);
        EXPECT_TRUE(lenient.body == old);
        EXPECT_TRUE(proxytest::readFile(cacheFile(name)) == old);
        EXPECT_EQ(proxytest::readFile(cacheFile(name) + ".ver"), "1");
    }
    EXPECT_TRUE(temporaries().empty());
}

// Only a 200 is an asset: 204, or a redirect status without a Location, stores nothing.
TEST_F(ProxyFaultsTest, AnswersWithoutAnAssetAreNeverStored) {
    startProxy();
    const int statuses[] = {204, 301, 302, 307};
    for (int status : statuses) {
        SCOPED_TRACE(status);
        const std::string name = "status" + std::to_string(status) + ".png";
        proxytest::Expectation e;
        e.path = "/" + name + "?ver=1";
        e.status = status;
        e.body = status == 204 ? "" : "moved, but not saying where";
        ASSERT_TRUE(origin->expect(e));
        Reply reply = fetch(cacheTarget(name, "&ver=1&fail_on_download_error=1"));
        EXPECT_EQ(reply.status, 500);
        EXPECT_EQ(reply.body, HandlerContext::messageDownloadFailed);
        EXPECT_FALSE(isStored(name));
    }
}

// Redirects go to http and https only: an ftp:// Location is not followed, so no connection
// reaches the listener it names.
TEST_F(ProxyFaultsTest, RedirectsToFtpAreNotFollowed) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string ftp = "ftp://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/a";

    startProxy();
    proxytest::Expectation e;
    e.path = "/via-ftp.png?ver=1";
    e.status = 302;
    e.headers = {{"Location", ftp}};
    ASSERT_TRUE(origin->expect(e));
    Reply reply = fetch(cacheTarget("via-ftp.png", "&ver=1&fail_on_download_error=1"));
    EXPECT_EQ(reply.status, 500);
    EXPECT_FALSE(isStored("via-ftp.png"));
    pollfd p{listener, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0) << "the proxy connected to " << ftp;
    ::close(listener);
}

// An origin that redirects into the proxy's own "/cache" would make the proxy wait on itself;
// the download is refused at once and the proxy keeps answering.
TEST_F(ProxyFaultsTest, RedirectsIntoTheProxyItselfAreRefused) {
    startProxy();
    for (int port : {proxytest::proxyPort(), proxytest::secondProxyPort()}) {
        SCOPED_TRACE(port);
        const std::string location =
            "http://127.0.0.1:" + std::to_string(port) + cacheTarget("loop.png", "&ver=1");
        ASSERT_TRUE(origin->reset());
        proxytest::Expectation e;
        e.path = "/loop.png?ver=1";
        e.times = -1;
        e.status = 302;
        e.headers = {{"Location", location}};
        ASSERT_TRUE(origin->expect(e));
        const Clock::time_point start = Clock::now();
        Reply reply = fetch(cacheTarget("loop.png", "&ver=1&fail_on_download_error=1"));
        EXPECT_EQ(reply.status, 500);
        EXPECT_LT(secondsSince(start), kAnswerBoundSeconds);
        EXPECT_EQ(origin->requests().size(), 1u);
        EXPECT_EQ(fetch("/ping").status, 200);
    }
    EXPECT_FALSE(isStored("loop.png"));
}

// The maximum asset size holds after decoding: an endless body, a compression bomb and an
// announced oversize body all fail with nothing stored and no temporary file left; an asset of
// exactly the maximum is stored. An announced oversize body is refused before its reply
// begins (500); the others are found too large while streamed, and their replies are cut
// (no reply for the client).
TEST_F(ProxyFaultsTest, AssetsBeyondTheMaximumSizeAreRefused) {
    config.maxAssetSize = 1 << 20;
    startProxy();
    struct Row {
        const char* name;
        long bodySize;
        bool gzip;
        bool endless;
        bool stored;
        long status;
    };
    const Row rows[] = {
        {"endless body", 0, false, true, false, 0},
        {"gzip bomb", 64 << 20, true, false, false, 0},
        {"announced beyond the maximum", (1 << 20) + 1, false, false, false, 500},
        {"exactly the maximum", 1 << 20, false, false, true, 200},
        {"exactly the maximum, compressed", 1 << 20, true, false, true, 200},
    };
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string name = "big" + std::to_string(index++) + ".bin";
        proxytest::Expectation e;
        e.path = "/" + name + "?ver=1";
        e.bodySize = row.bodySize;
        e.gzip = row.gzip;
        e.endless = row.endless;
        ASSERT_TRUE(origin->expect(e));
        Reply reply = fetch(cacheTarget(name, "&ver=1&fail_on_download_error=1"));
        EXPECT_EQ(reply.status, row.status);
        EXPECT_EQ(isStored(name), row.stored);
        if (row.stored) {
            EXPECT_EQ(reply.body.size(), static_cast<size_t>(row.bodySize));
        }
        EXPECT_TRUE(temporaries().empty());
    }
}

// Downloads leave the free-space margin on the cache's file system.
TEST_F(ProxyFaultsTest, DownloadsLeaveTheFreeSpaceMargin) {
    config.minFreeSpace = int64_t{1} << 60;  // more than any disk: every download would cut in
    startProxy();
    ASSERT_TRUE(origin->expectGet("/small.png?ver=1", "tiny"));
    Reply reply = fetch(cacheTarget("small.png", "&ver=1&fail_on_download_error=1"));
    EXPECT_EQ(reply.status, 500);
    EXPECT_FALSE(isStored("small.png"));
    EXPECT_TRUE(temporaries().empty());
}

// The peak resident size of this process in bytes since the last reset; -1 when unknown.
long long peakResidentBytes() {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) {
        return -1;
    }
    char line[256];
    long long kilobytes = -1;
    while (std::fgets(line, sizeof line, status)) {
        if (std::sscanf(line, "VmHWM: %lld kB", &kilobytes) == 1) {
            break;
        }
    }
    std::fclose(status);
    return kilobytes < 0 ? -1 : kilobytes * 1024;
}

bool resetPeakResident() {
    FILE* refs = std::fopen("/proc/self/clear_refs", "w");
    if (!refs) {
        return false;
    }
    const bool ok = std::fputs("5", refs) >= 0;
    return std::fclose(refs) == 0 && ok;
}

struct HashingSink {
    uint64_t hash = 14695981039346656037ull;
    size_t length = 0;
    void add(const char* data, size_t size) {
        for (size_t i = 0; i < size; ++i) {
            hash = (hash ^ static_cast<unsigned char>(data[i])) * 1099511628211ull;
        }
        length += size;
    }
};

size_t hashBody(char* data, size_t size, size_t count, void* sink) {
    static_cast<HashingSink*>(sink)->add(data, size * count);
    return size * count;
}

// "encoding=base64" of a large file is streamed: the proxy holds neither the file nor its text
// whole (the process's peak resident size grows by far less than either).
TEST_F(ProxyFaultsTest, Base64RepliesAreStreamed) {
    constexpr size_t kSize = 48 << 20;
    const std::string bytes = noiseBytes(kSize, 3);
    startProxy();
    const std::string key = origin->url("/large.bin");
    ASSERT_TRUE(proxytest::writeFile(cacheFile("large.bin"), bytes));
    ASSERT_TRUE(proxytest::writeFile(cacheFile("large.bin") + ".ver", "1"));
    HashingSink expected;
    {
        std::vector<char> text(4 * (48 * 1024 / 3) + 1);
        for (size_t offset = 0; offset < kSize; offset += 48 * 1024) {
            const size_t n = std::min<size_t>(48 * 1024, kSize - offset);
            HandlerContext::base64_encode(
                reinterpret_cast<const unsigned char*>(bytes.data()) + offset, n, text.data());
            expected.add(text.data(), std::strlen(text.data()));
        }
    }
    if (!resetPeakResident()) {
        GTEST_SKIP() << "the peak resident size cannot be reset here";
    }
    const long long before = peakResidentBytes();
    HashingSink received;
    CURL* curl = curl_easy_init();
    const std::string url = "http://127.0.0.1:" + std::to_string(proxytest::proxyPort()) +
                            cacheTarget("large.bin", "&ver=1&encoding=base64");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, hashBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    long status = 0;
    ASSERT_EQ(curl_easy_perform(curl), CURLE_OK);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    const long long growth = peakResidentBytes() - before;
    EXPECT_EQ(status, 200);
    EXPECT_EQ(received.length, expected.length);
    EXPECT_EQ(received.hash, expected.hash);
    EXPECT_LT(growth, static_cast<long long>(kSize / 4)) << "peak grew by " << growth;
}

// Stopping with downloads stalled or trickling returns promptly: the transfers are aborted.
TEST_F(ProxyFaultsTest, StopAbortsTransfersInFlight) {
    struct Row {
        const char* name;
        int delayMs;
        int chunkSize;
        int chunkDelayMs;
    };
    const Row rows[] = {
        {"origin stalls before answering", 120000, 0, 0},
        {"origin trickles its body", 0, 1, 1000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(origin->reset());
        startProxy();
        proxytest::Expectation e;
        e.path = "/slow.bin?ver=1";
        e.bodySize = 100000;
        e.delayMs = row.delayMs;
        e.chunkSize = row.chunkSize;
        e.chunkDelayMs = row.chunkDelayMs;
        ASSERT_TRUE(origin->expect(e));
        std::thread client([&] { fetch(cacheTarget("slow.bin", "&ver=1")); });
        ASSERT_TRUE(waitForRequests(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const Clock::time_point start = Clock::now();
        proxy->stop();
        EXPECT_LT(secondsSince(start), kAnswerBoundSeconds);
        EXPECT_FALSE(proxy->isRunning());
        client.join();
        EXPECT_FALSE(isStored("slow.bin"));
        proxy.reset();
    }
}

// Three clients trickling their request bodies and three downloads stalled at the origin
// leave cached assets and "/ping" answered, each within the bound.
TEST_F(ProxyFaultsTest, SlowClientsAndStalledDownloadsLeaveCachedAssetsAnswered) {
    startProxy();
    ASSERT_TRUE(origin->expectGet("/cached.png?ver=1", "CACHED"));
    ASSERT_EQ(fetch(cacheTarget("cached.png", "&ver=1")).body, "CACHED");

    std::atomic<bool> stop{false};
    std::vector<std::thread> slow;
    for (int i = 0; i < 3; ++i) {
        slow.emplace_back([&] {
            trickle(
                "POST /multi_precache HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000\r\n"
                "Content-Type: application/x-www-form-urlencoded\r\n\r\n",
                "url_vers=" + std::string(991, 'a'), 500, 60, &stop);
        });
    }
    for (int i = 0; i < 3; ++i) {
        const std::string name = "stalled" + std::to_string(i) + ".png";
        proxytest::Expectation e;
        e.path = "/" + name + "?ver=1";
        e.delayMs = 120000;
        ASSERT_TRUE(origin->expect(e));
        slow.emplace_back([this, name] { fetch(cacheTarget(name, "&ver=1")); });
    }
    ASSERT_TRUE(waitForRequests(4));  // the first download and the three stalled ones
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        Clock::time_point start = Clock::now();
        Reply cached = fetch(cacheTarget("cached.png", "&ver=1"));
        EXPECT_LT(secondsSince(start), kAnswerBoundSeconds);
        EXPECT_EQ(cached.status, 200);
        EXPECT_EQ(cached.body, "CACHED");
        start = Clock::now();
        EXPECT_EQ(fetch("/ping").status, 200);
        EXPECT_LT(secondsSince(start), kAnswerBoundSeconds);
    }
    stop = true;
    proxy->stop();  // aborts the stalled downloads
    for (std::thread& t : slow) {
        t.join();
    }
}

// A client that sends its request header or body byte by byte is cut off at the request
// deadline instead of holding a worker thread for as long as it likes.
TEST_F(ProxyFaultsTest, SlowRequestsAreCutAtTheDeadline) {
    config.requestTimeoutMs = 1500;
    startProxy();
    struct Row {
        const char* name;
        std::string head;
        std::string trickled;
    };
    const Row rows[] = {
        {"header", "GET /ping HTTP/1.1\r\n",
         "Host: 127.0.0.1\r\nX-Slow: " + std::string(100, 'x') + "\r\n\r\n"},
        {"body", "POST /multi_precache HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 200\r\n\r\n",
         "url_vers=" + std::string(191, 'a')},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // 200 ms a byte: the whole request would take more than 20 s.
        const double answered = trickle(row.head, row.trickled, 200, 30);
        EXPECT_GE(answered, 1.0);
        EXPECT_LT(answered, 1.5 + kAnswerBoundSeconds);
        EXPECT_EQ(fetch("/ping").status, 200);
    }
}

// An asset without a copy to fall back on goes to the client while it is stored: its reply
// carries the length when the origin tells it (an uncompressed body) and is chunked otherwise
// (HTTP/1.1); an HTTP/1.0 client of a compressed answer gets it once stored, with its length.
// Every reply is whole and equal to the asset, and the asset is stored for the next request.
TEST_F(ProxyFaultsTest, ColdDownloadsAreStreamedWhileStored) {
    startProxy();
    struct Row {
        const char* name;
        bool gzip;
        const char* version;
        bool chunked;
        size_t size = 600000;
    };
    // Besides bodies of several pieces, bodies that end right at the size of the first piece
    // (64 KB) or one byte after it: no piece may be sent twice or left out.
    const Row rows[] = {
        {"plain, HTTP/1.1", false, "1.1", false},
        {"gzip, HTTP/1.1", true, "1.1", true},
        {"plain, HTTP/1.0", false, "1.0", false},
        {"gzip, HTTP/1.0", true, "1.0", false},
        {"plain, one first piece", false, "1.1", false, 65536},
        {"gzip, one first piece", true, "1.1", true, 65536},
        {"plain, a byte after the first piece", false, "1.1", false, 65537},
        {"gzip, a byte after the first piece", true, "1.1", true, 65537},
    };
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string name = "stream" + std::to_string(index) + ".bin";
        const std::string bytes = noiseBytes(row.size, 10 + index++);
        proxytest::Expectation e;
        e.path = "/" + name + "?ver=1";
        e.body = bytes;
        e.gzip = row.gzip;
        ASSERT_TRUE(origin->expect(e));
        const RawReply reply = parseRawReply(proxytest::rawExchange(
            "GET " + cacheTarget(name, "&ver=1") + " HTTP/" + row.version + "\r\nHost: x\r\n\r\n"));
        EXPECT_EQ(reply.head.rfind("HTTP/1.1 200 OK", 0), 0u) << reply.head;
        EXPECT_EQ(reply.chunked, row.chunked) << reply.head;
        EXPECT_TRUE(reply.complete) << reply.head;
        EXPECT_TRUE(reply.body == bytes) << reply.body.size();
        EXPECT_TRUE(proxytest::readFile(cacheFile(name)) == bytes);
        EXPECT_EQ(proxytest::readFile(cacheFile(name) + ".ver"), "1");
        // Stored: the next request is a hit (the origin would answer it 500).
        EXPECT_TRUE(fetch(cacheTarget(name, "&ver=1")).body == bytes);
    }
    EXPECT_TRUE(temporaries().empty());
    std::string why;
    EXPECT_TRUE(origin->verify(&why)) << why;
}

// Everything the server sends on fd until it closes.
std::string receiveAll(int fd) {
    std::string received;
    char buffer[4096];
    ssize_t n;
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
        received.append(buffer, static_cast<size_t>(n));
    }
    return received;
}

// Sends first on one connection and, the moment its reply begins to arrive, second on another
// connection opened beforehand; returns both raw replies. The second request reaches the proxy
// while the first one's handler is still storing what it answered with.
std::pair<std::string, std::string> followAtOnce(const std::string& first,
                                                 const std::string& second) {
    const int a = connectToProxy();
    const int b = connectToProxy();
    if (a < 0 || b < 0) {
        ::close(a);
        ::close(b);
        return {};
    }
    ::send(a, first.data(), first.size(), MSG_NOSIGNAL);
    pollfd p{a, POLLIN, 0};
    ::poll(&p, 1, 10000);
    ::send(b, second.data(), second.size(), MSG_NOSIGNAL);
    std::pair<std::string, std::string> replies{receiveAll(a), receiveAll(b)};
    ::close(a);
    ::close(b);
    return replies;
}

// A small cold reply ends as soon as its body is complete, before the file is moved into place
// and its version recorded. A request that follows it at once must still see body and version
// together: for the same version it is a hit (the origin answers each version once only) with
// the same validators; for another version it downloads that version's own bytes, and what
// stays stored is that version under its own text.
TEST_F(ProxyFaultsTest, RequestsRightAfterAnEarlySmallReplySeeBodyAndVersionTogether) {
    startProxy();
    constexpr int kRounds = 20;
    auto request = [](const std::string& name, int version) {
        return "GET " + cacheTarget(name, "&ver=" + std::to_string(version)) +
               " HTTP/1.1\r\nHost: x\r\n\r\n";
    };
    auto expect = [&](const std::string& name, int version, const std::string& body) {
        proxytest::Expectation e;
        e.path = "/" + name + "?ver=" + std::to_string(version);
        e.body = body;
        return origin->expect(e);
    };
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        const std::string same = "same" + std::to_string(round) + ".bin";
        const std::string sameBytes = noiseBytes(1500, 100 + round);
        ASSERT_TRUE(expect(same, 1, sameBytes));
        const auto [cold, again] = followAtOnce(request(same, 1), request(same, 1));
        const RawReply first = parseRawReply(cold);
        const RawReply hit = parseRawReply(again);
        EXPECT_TRUE(first.complete && first.body == sameBytes) << first.head;
        EXPECT_TRUE(hit.complete && hit.body == sameBytes) << hit.head;
        const size_t tag = first.head.find("Etag: ");
        ASSERT_NE(tag, std::string::npos) << first.head;
        const std::string etag = first.head.substr(tag, first.head.find("\r\n", tag) - tag);
        EXPECT_NE(hit.head.find(etag), std::string::npos) << first.head << hit.head;

        const std::string other = "other" + std::to_string(round) + ".bin";
        const std::string older = noiseBytes(1500, 200 + round);
        const std::string newer = noiseBytes(1700, 300 + round);
        ASSERT_TRUE(expect(other, 1, older));
        ASSERT_TRUE(expect(other, 2, newer));
        const auto [coldOlder, thenNewer] = followAtOnce(request(other, 1), request(other, 2));
        EXPECT_TRUE(parseRawReply(coldOlder).body == older);
        EXPECT_TRUE(parseRawReply(thenNewer).body == newer);
        EXPECT_TRUE(proxytest::readFile(cacheFile(other)) == newer);
        EXPECT_EQ(proxytest::readFile(cacheFile(other) + ".ver"), "2");
    }
    EXPECT_TRUE(temporaries().empty());
    std::string why;
    EXPECT_TRUE(origin->verify(&why)) << why;
}

// The origin dies half-way through a streamed download: the client has part of the body and
// sees the connection cut (short of the announced length, or without the last chunk), nothing
// is stored, no temporary file stays. Once the asset is stored, the same death while fetching
// a newer version leaves the request, and the next one, with the old copy, whole.
TEST_F(ProxyFaultsTest, OriginDyingHalfWayThroughAStreamedDownloadCutsTheReply) {
    startProxy();
    int index = 0;
    for (const CutRow& row : kCutRows) {
        SCOPED_TRACE(row.name);
        const std::string name = "dies" + std::to_string(index) + ".bin";
        const std::string bytes = noiseBytes(1 << 20, 20 + index++);
        proxytest::Expectation cut;
        cut.path = "/" + name + "?ver=1";
        cut.body = bytes;
        cut.gzip = row.gzip;
        cut.truncateAt = 1 << 19;  // half of the stream: the bytes do not compress
        cut.framing = row.framing;
        ASSERT_TRUE(origin->expect(cut));
        const RawReply dead = parseRawReply(proxytest::rawExchange(
            "GET " + cacheTarget(name, "&ver=1") + " HTTP/1.1\r\nHost: x\r\n\r\n"));
        EXPECT_EQ(dead.head.rfind("HTTP/1.1 200 OK", 0), 0u) << dead.head;
        EXPECT_GT(dead.body.size(), 0u);  // it was streamed before the origin died
        EXPECT_LT(dead.body.size(), bytes.size());
        EXPECT_TRUE(dead.length > 0 || dead.chunked) << dead.head;
        EXPECT_FALSE(dead.complete) << dead.head;
        EXPECT_TRUE(bytes.compare(0, dead.body.size(), dead.body) == 0);
        EXPECT_FALSE(isStored(name));
        EXPECT_TRUE(temporaries().empty());

        // The next request downloads it whole.
        proxytest::Expectation whole = cut;
        whole.truncateAt = -1;
        whole.framing = "length";
        ASSERT_TRUE(origin->expect(whole));
        EXPECT_TRUE(fetch(cacheTarget(name, "&ver=1")).body == bytes);

        // With a copy to fall back on, a newer version that dies half-way is not streamed:
        // this request and the next are answered the old copy.
        proxytest::Expectation newer = cut;
        newer.path = "/" + name + "?ver=2";
        newer.body = noiseBytes(1 << 20, 40 + index);
        newer.times = 2;
        ASSERT_TRUE(origin->expect(newer));
        for (int attempt = 0; attempt < 2; ++attempt) {
            SCOPED_TRACE(attempt);
            const RawReply old = parseRawReply(proxytest::rawExchange(
                "GET " + cacheTarget(name, "&ver=2") + " HTTP/1.1\r\nHost: x\r\n\r\n"));
            EXPECT_EQ(old.head.rfind("HTTP/1.1 200 OK", 0), 0u) << old.head;
            EXPECT_TRUE(old.complete) << old.head;
            EXPECT_TRUE(old.body == bytes) << old.body.size();
        }
        EXPECT_TRUE(proxytest::readFile(cacheFile(name)) == bytes);
        EXPECT_EQ(proxytest::readFile(cacheFile(name) + ".ver"), "1");
        EXPECT_TRUE(temporaries().empty());
    }
    std::string why;
    EXPECT_TRUE(origin->verify(&why)) << why;
}

}  // namespace
}  // namespace CProxy
