// Nothing lost when the process dies: a child process stores through "storageMset" (the file
// store) and "localStorageSetItem" (the database) in a loop and is killed with SIGKILL at a
// random moment. Afterwards every key holds one whole value, old or new, and every write the
// child saw completed (a SetItem answered true, a storageSet returned) is there or newer.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>

#include "bridge/platform_bridge.h"
#include "bridge/web_view_bridge.h"
#include "engine/file_utils.h"
#include "host/moxhost/storage_directory.h"
#include "platform/host_calls.h"
#include "storage/storage_manager.h"

namespace {

namespace fs = std::filesystem;

constexpr int kKeys = 4;

// A value that tells its own generation and whether it is whole: "g<n>:" + filler + ":<n>",
// with a length that changes from one generation to the next.
std::string valueFor(long generation) {
    const size_t filler = 1000 + static_cast<size_t>((generation * 7919) % 60000);
    return "g" + std::to_string(generation) + ":" + std::string(filler, 'a' + generation % 26) +
           ":" + std::to_string(generation);
}

// The generation of a whole value, -1 for anything else.
long generationOf(const std::string& value) {
    if (value.size() < 4 || value[0] != 'g') {
        return -1;
    }
    const long generation = std::strtol(value.c_str() + 1, nullptr, 10);
    return value == valueFor(generation) ? generation : -1;
}

// What the child reports through the pipe after each completed write.
struct Report {
    char store;  // 'f' file store, 'd' database
    int key;
    long generation;
};

[[noreturn]] void childLoop(const moxhost::StorageDirectory& storage, int out, long start) {
    // Answers of SetItem are read back from the callback the host receives.
    std::string lastCallback;
    platform::HostCalls::setHandler([&](const platform::HostCall& call, bool& found) {
        std::string result;
        found = storage.answer(call, result);
        if (!found && call.method == "callCallback" && !call.stringArgs.empty()) {
            lastCallback = call.stringArgs[0];
            found = true;
        }
        return result;
    });
    WebViewBridge::callFromJavaScript("localStorageInit{}");
    for (long generation = start;; ++generation) {
        const int key = static_cast<int>(generation % kKeys);
        const std::string value = valueFor(generation);
        PlatformBridge::storageSet(("file" + std::to_string(key)).c_str(), value.c_str());
        Report report{'f', key, generation};
        if (::write(out, &report, sizeof report) != sizeof report) {
            _exit(1);
        }
        lastCallback.clear();
        WebViewBridge::callFromJavaScript(("localStorageSetItem{\"key\":\"db" +
                                           std::to_string(key) + "\",\"value\":\"" + value + "\"}")
                                              .c_str());
        if (lastCallback.find("{\"result\": true}") != std::string::npos) {
            report.store = 'd';
            if (::write(out, &report, sizeof report) != sizeof report) {
                _exit(1);
            }
        }
    }
}

TEST(StorageKill, EveryKeyKeepsAWholeValueAndEveryCompletedWrite) {
    char pattern[] = "/tmp/mox-storage-kill-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    const moxhost::StorageDirectory storage(root + "/files");
    stage::FileUtils::instance().setWritablePath(root);
    platform::HostCalls::setHandler([&storage](const platform::HostCall& call, bool& found) {
        std::string result;
        found = storage.answer(call, result);
        return result;
    });

    std::mt19937 random(12345);
    std::map<std::string, long> acknowledged;  // "f0", "d3" -> newest completed generation
    long start = 1;
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(fds[0]);
            childLoop(storage, fds[1], start);
        }
        ::close(fds[1]);
        // The kill comes at a random moment after the child's first completed write, so that
        // every round checks acknowledged writes however slowly a loaded machine starts it.
        Report report;
        long reports = 0;
        const bool firstWrite = ::read(fds[0], &report, sizeof report) == sizeof report;
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 200));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        for (bool have = firstWrite; have;
             have = ::read(fds[0], &report, sizeof report) == sizeof report) {
            acknowledged[std::string(1, report.store) + std::to_string(report.key)] =
                report.generation;
            start = std::max(start, report.generation + 1);
            ++reports;
        }
        ::close(fds[0]);
        // The next child begins past anything this one may have started.
        start += 1000;

        // The file store: every file whole, none older than its last completed write.
        for (int key = 0; key < kKeys; ++key) {
            const std::string name = "file" + std::to_string(key);
            size_t size = 0;
            char* text = PlatformBridge::storageGet(name.c_str(), &size);
            const auto it = acknowledged.find("f" + std::to_string(key));
            if (it == acknowledged.end()) {
                if (text != nullptr) {
                    EXPECT_GE(generationOf(std::string(text, size)), 0) << name;
                }
                std::free(text);
                continue;
            }
            ASSERT_NE(text, nullptr) << name;
            const long generation = generationOf(std::string(text, size));
            std::free(text);
            EXPECT_GE(generation, it->second) << name << " lost a completed write or is torn";
        }
        // The database: the same for every item answered true.
        ASSERT_TRUE(LocalStorage::StorageManager::Init((root + "/Vantelope.db").c_str()));
        for (int key = 0; key < kKeys; ++key) {
            const std::string name = "db" + std::to_string(key);
            const char* text = LocalStorage::StorageManager::GetItem(name.c_str());
            const auto it = acknowledged.find("d" + std::to_string(key));
            if (it == acknowledged.end()) {
                continue;
            }
            ASSERT_NE(text, nullptr) << name;
            EXPECT_GE(generationOf(text), it->second) << name << " lost an item answered true";
        }
        LocalStorage::StorageManager::Free();
        EXPECT_GT(reports, 0) << "the child completed no write before it was killed";
    }
    platform::HostCalls::setHandler({});
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

}  // namespace
