// "moxhost proxy" as a user runs it: a separate process in front of a real origin, stopped by a
// signal, printing the progress words.

#include <curl/curl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/proxy/support/origin_server.h"
#include "tests/proxy/support/temp_dir.h"

// POSIX leaves it to the program to declare this. It is handed to posix_spawn so that the child
// runs with the environment of the test.
extern char** environ;

namespace {

// libcurl delivers a body in pieces, so each call appends. Returning anything but size * count
// would make libcurl abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// Status and body of a GET to the proxy on port; status 0 when nothing answers.
std::pair<long, std::string> get(const std::string& target, int port) {
    std::string body;
    // Stays 0 unless the whole transfer succeeds, so a refused connection or a timeout cannot be
    // taken for an HTTP status.
    long status = 0;
    CURL* curl = curl_easy_init();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + target;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    // The limit keeps a proxy that hangs from hanging the test. The value must be a long, since
    // curl_easy_setopt is variadic and reads this option as one.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
    if (curl_easy_perform(curl) == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    }
    curl_easy_cleanup(curl);
    return {status, body};
}

// Starts moxhost with args, its stdout and stderr going to files; the process id, or -1.
pid_t spawnMoxhost(const std::vector<std::string>& args, const std::string& out,
                   const std::string& err) {
    // The pointers borrow the strings in args, which outlive the spawn call. The const_cast is
    // there because posix_spawn takes an array of plain char pointers.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(MOXHOST_PATH));
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    // The argument array has to end with a null pointer, as for any exec call.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child opens both files itself as descriptors 1 and 2. O_TRUNC matters where a test
    // reuses the names: text left by an earlier run would otherwise satisfy a later check.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    // posix_spawn returns an error number and does not define pid on failure, so pid is set back
    // to -1 for the callers' check.
    if (posix_spawn(&pid, MOXHOST_PATH, &actions, nullptr, argv.data(), environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Blocks until the child ends and reaps it. A child killed by a signal gives -1, not an exit code,
// so expecting 0 after SIGTERM means that the process caught the signal and finished by itself.
int waitExit(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// Starts "moxhost proxy" with args on two ports the system picks ("--ports 0,0") and waits
// until it prints them; the process id with *port set to the first one, or -1.
pid_t startListening(std::vector<std::string> args, const std::string& out, const std::string& err,
                     int* port) {
    // args is a copy, so the added ports do not reach the caller's list, which one test passes in
    // twice.
    args.insert(args.end(), {"--ports", "0,0"});
    pid_t pid = spawnMoxhost(args, out, err);
    if (pid <= 0) {
        return -1;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string printed = proxytest::readFile(out);
        int second = 0;
        // The file may be read while the line is still being written, and a port cut short, say 52
        // out of 52814, would parse as a number. The newline shows that the line is complete.
        if (printed.find('\n') != std::string::npos &&
            std::sscanf(printed.c_str(), "listening on 127.0.0.1:%d,127.0.0.1:%d", port, &second) ==
                2) {
            return pid;
        }
        // With WNOHANG this returns 0 while the child runs. Getting pid back means that it has
        // ended and is now reaped, so there is nothing left to wait for or to kill.
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    // Reaps the killed child, which would otherwise stay as a zombie for the rest of the test run.
    waitpid(pid, nullptr, 0);
    return -1;
}

TEST(MoxhostProxy, ServesUntilSignalledAndPrintsProgressWords) {
    proxytest::TempDir dir;
    auto origin = proxytest::OriginServer::start();
    ASSERT_TRUE(origin);
    // The relative url app.js is resolved against the base /game/ and the version travels as the
    // query, which gives /game/app.js?ver=1.
    ASSERT_TRUE(origin->expectGet("/game/app.js?ver=1", "var app;"));
    ASSERT_TRUE(proxytest::writeFile(dir.file("credentials"), "player:pw-never-printed\n"));

    const std::string out = dir.file("stdout");
    const std::string err = dir.file("stderr");
    int port = 0;
    pid_t pid =
        startListening({"proxy", "--cache-dir", dir.path(), "--base-url", origin->url("/game/"),
                        "--credentials-file", dir.file("credentials")},
                       out, err, &port);
    ASSERT_GT(pid, 0);
    auto reply = get("/cache?url=app.js&ver=1", port);
    EXPECT_EQ(reply.first, 200);
    EXPECT_EQ(reply.second, "var app;");
    // Give the loop time to see the served script before stopping.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    ::kill(pid, SIGTERM);
    EXPECT_EQ(waitExit(pid), 0);

    const std::string printed = proxytest::readFile(out);
    // rfind with position 0 matches at the start of the text and nowhere else, so the ports must
    // be the first thing printed.
    EXPECT_EQ(printed.rfind("listening on 127.0.0.1:" + std::to_string(port) + ",127.0.0.1:", 0),
              0u)
        << printed;
    EXPECT_NE(printed.find("cache-updated\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("stopped\n"), std::string::npos) << printed;
    // Both streams are searched together for the password, while the Authorization header checked
    // below shows that the credentials file was really read and used.
    EXPECT_EQ((printed + proxytest::readFile(err)).find("pw-never-printed"), std::string::npos);
    std::vector<proxytest::ReceivedRequest> requests = origin->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_FALSE(requests[0].header("Authorization").empty());
    std::string why;
    EXPECT_TRUE(origin->verify(&why)) << why;
}

// "--ports 0,0" lets the system pick two free ports, printed at start, and the proxy serves on
// both.
TEST(MoxhostProxy, PortsOfItsOwnAreChosenAndPrinted) {
    proxytest::TempDir dir;
    auto origin = proxytest::OriginServer::start();
    ASSERT_TRUE(origin);
    ASSERT_TRUE(origin->expectGet("/a.txt?ver=1", "A"));
    const std::string out = dir.file("stdout");
    // Spawned directly, not through startListening, because this test needs both printed ports and
    // the helper gives back just the first.
    pid_t pid = spawnMoxhost(
        {"proxy", "--cache-dir", dir.path(), "--base-url", origin->url("/"), "--ports", "0,0"}, out,
        dir.file("stderr"));
    ASSERT_GT(pid, 0);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string printed;
    while (printed.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        printed = proxytest::readFile(out);
    }
    int first = 0;
    int second = 0;
    ASSERT_EQ(
        std::sscanf(printed.c_str(), "listening on 127.0.0.1:%d,127.0.0.1:%d", &first, &second), 2)
        << printed;
    EXPECT_GT(first, 0);
    EXPECT_GT(second, 0);
    EXPECT_NE(first, second);
    EXPECT_EQ(get("/cache?url=a.txt&ver=1", first), std::make_pair(200L, std::string("A")));
    // The same url and version through the second port, so both listeners have to lead to the same
    // answer.
    EXPECT_EQ(get("/cache?url=a.txt&ver=1", second), std::make_pair(200L, std::string("A")));
    ::kill(pid, SIGTERM);
    EXPECT_EQ(waitExit(pid), 0);
}

// Names of temporary files in the cache directory.
std::vector<std::string> temporaries(const std::string& cacheDir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(cacheDir)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".tmp") != std::string::npos) {
            names.push_back(name);
        }
    }
    return names;
}

// A phone's low-memory killer ends the app without warning: the partial download and the
// bundle file it was writing stay behind. The next start removes them, so they are neither
// counted by "/get_precache_size" nor fetchable by name.
TEST(MoxhostProxy, TemporariesLeftByAKilledProcessAreRemovedAtStart) {
    proxytest::TempDir dir;
    auto origin = proxytest::OriginServer::start();
    ASSERT_TRUE(origin);
    proxytest::Expectation slow;
    slow.path = "/big.bin?ver=1";
    // 4 << 20 is 4194304 bytes, which makes 256 chunks of 16384. At 50 ms each the body takes
    // about 12.8 seconds, so the kill below lands in the middle of the download.
    slow.bodySize = 4 << 20;
    slow.chunkSize = 16384;
    slow.chunkDelayMs = 50;
    ASSERT_TRUE(origin->expect(slow));
    const std::vector<std::string> args = {"proxy", "--cache-dir", dir.path(), "--base-url",
                                           origin->url("/")};
    const std::string cacheDir = dir.path() + "/ddb_cache";

    int port = 0;
    pid_t pid = startListening(args, dir.file("out1"), dir.file("err1"), &port);
    ASSERT_GT(pid, 0);
    // get blocks until the kill breaks the connection, so it needs a thread of its own. Its reply
    // is of no interest.
    std::thread client([port] { get("/cache?url=big.bin&ver=1", port); });
    // A bundle being written at the same moment, under the name precaching gives it.
    ASSERT_TRUE(proxytest::writeFile(cacheDir + "/bundle.tmp1804289383", std::string(1000, 'b')));
    // Two names are awaited: the bundle file written just above and the temporary that the proxy
    // makes for the download.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (temporaries(cacheDir).size() < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // some bytes written
    ::kill(pid, SIGKILL);
    // The result would be -1 after SIGKILL and is ignored. The wait makes sure that the old
    // process is gone before a new one starts on the same directory.
    waitExit(pid);
    client.join();
    // Without leftovers at this point the checks after the second start would pass without proving
    // anything.
    ASSERT_EQ(temporaries(cacheDir).size(), 2u);

    pid = startListening(args, dir.file("out2"), dir.file("err2"), &port);
    ASSERT_GT(pid, 0);
    // startListening returns once the ports are printed, so the removal has to be done by then.
    EXPECT_TRUE(temporaries(cacheDir).empty());
    EXPECT_EQ(get("/get_precache_size?db_name=cache", port),
              std::make_pair(200L, std::string("{\"size\":0}")));
    EXPECT_EQ(get("/bundle.tmp1804289383", port).first, 404);
    ::kill(pid, SIGTERM);
    EXPECT_EQ(waitExit(pid), 0);
}

// A cache directory that cannot be made is a start failure that names it, not a proxy that
// listens and then fails every request.
TEST(MoxhostProxy, UnusableCacheDirectoryFailsTheStartWithItsPath) {
    proxytest::TempDir dir;
    // A plain file stands where a parent directory is needed. Making a directory below it fails
    // whatever rights the user has, which a permission bit would not ensure for root.
    ASSERT_TRUE(proxytest::writeFile(dir.file("plain-file"), "not a directory"));
    const std::string cacheDir = dir.file("plain-file") + "/cache";
    pid_t pid = spawnMoxhost({"proxy", "--cache-dir", cacheDir, "--base-url", "http://x/"},
                             dir.file("out"), dir.file("err"));
    ASSERT_GT(pid, 0);
    // Exit code 4 sets this failure apart from a bad command line, which gives 2 in the test
    // below.
    EXPECT_EQ(waitExit(pid), 4);
    const std::string err = proxytest::readFile(dir.file("err"));
    EXPECT_NE(err.find(cacheDir + "/ddb_cache cannot be used"), std::string::npos) << err;
    EXPECT_EQ(proxytest::readFile(dir.file("out")).find("listening"), std::string::npos);
}

TEST(MoxhostProxy, BadCommandLinesFailClearly) {
    proxytest::TempDir dir;
    // In turn: required options left out, an option without its value, an unknown option, a
    // credentials file that does not exist, a thread count of zero or with trailing text, and port
    // lists that are too short, above 65535 or not numeric.
    const std::vector<std::vector<std::string>> cases = {
        {"proxy"},
        {"proxy", "--cache-dir", dir.path()},
        {"proxy", "--cache-dir", dir.path(), "--base-url"},
        {"proxy", "--cache-dir", dir.path(), "--base-url", "http://x/", "--bogus", "1"},
        {"proxy", "--cache-dir", dir.path(), "--base-url", "http://x/", "--credentials-file",
         dir.file("missing")},
        {"proxy", "--cache-dir", dir.path(), "--base-url", "http://x/", "--threads", "0"},
        {"proxy", "--cache-dir", dir.path(), "--base-url", "http://x/", "--threads", "4x"},
        {"proxy", "--cache-dir", dir.path(), "--base-url", "http://x/", "--ports", "26284"},
        {"proxy", "--cache-dir", dir.path(), "--base-url", "http://x/", "--ports", "1,65536"},
        {"proxy", "--cache-dir", dir.path(), "--base-url", "http://x/", "--ports", "a,2"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args.size());
        pid_t pid = spawnMoxhost(args, dir.file("out"), dir.file("err"));
        ASSERT_GT(pid, 0);
        EXPECT_EQ(waitExit(pid), 2);
        EXPECT_NE(proxytest::readFile(dir.file("err")).find("moxhost proxy: "), std::string::npos);
    }
}

}  // namespace
