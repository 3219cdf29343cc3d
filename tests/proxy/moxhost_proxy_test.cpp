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
#include <string>
#include <thread>
#include <vector>

#include "tests/proxy/proxy_ports.h"
#include "tests/proxy/support/origin_server.h"
#include "tests/proxy/support/temp_dir.h"

extern char** environ;

namespace {

size_t collect(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// Status and body of a GET to the proxy's first port; status 0 when nothing answers.
std::pair<long, std::string> get(const std::string& target) {
    std::string body;
    long status = 0;
    CURL* curl = curl_easy_init();
    const std::string url = "http://127.0.0.1:26284" + target;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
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
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(MOXHOST_PATH));
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    if (posix_spawn(&pid, MOXHOST_PATH, &actions, nullptr, argv.data(), environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int waitExit(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

TEST(MoxhostProxy, ServesUntilSignalledAndPrintsProgressWords) {
    proxytest::TempDir dir;
    auto origin = proxytest::OriginServer::start();
    ASSERT_TRUE(origin);
    ASSERT_TRUE(origin->expectGet("/game/app.js?ver=1", "var app;"));
    ASSERT_TRUE(proxytest::writeFile(dir.file("credentials"), "player:pw-never-printed\n"));

    const std::string out = dir.file("stdout");
    const std::string err = dir.file("stderr");
    ASSERT_TRUE(proxytest::waitForFreeProxyPorts());
    pid_t pid = spawnMoxhost({"proxy", "--cache-dir", dir.path(), "--base-url",
                              origin->url("/game/"), "--credentials-file", dir.file("credentials")},
                             out, err);
    ASSERT_GT(pid, 0);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (get("/ping").first != 200 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    auto reply = get("/cache?url=app.js&ver=1");
    EXPECT_EQ(reply.first, 200);
    EXPECT_EQ(reply.second, "var app;");
    // Give the loop time to see the served script before stopping.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    ::kill(pid, SIGTERM);
    EXPECT_EQ(waitExit(pid), 0);

    const std::string printed = proxytest::readFile(out);
    EXPECT_NE(printed.find("listening on 127.0.0.1:26284,127.0.0.1:56453\n"), std::string::npos)
        << printed;
    EXPECT_NE(printed.find("cache-updated\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("stopped\n"), std::string::npos) << printed;
    EXPECT_EQ((printed + proxytest::readFile(err)).find("pw-never-printed"), std::string::npos);
    std::vector<proxytest::ReceivedRequest> requests = origin->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_FALSE(requests[0].header("Authorization").empty());
    std::string why;
    EXPECT_TRUE(origin->verify(&why)) << why;
}

TEST(MoxhostProxy, BadCommandLinesFailClearly) {
    proxytest::TempDir dir;
    const std::vector<std::vector<std::string>> cases = {
        {"proxy"},
        {"proxy", "--cache-dir", dir.path()},
        {"proxy", "--cache-dir", dir.path(), "--base-url"},
        {"proxy", "--cache-dir", dir.path(), "--base-url", "http://x/", "--bogus", "1"},
        {"proxy", "--cache-dir", dir.path(), "--base-url", "http://x/", "--credentials-file",
         dir.file("missing")},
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
