#pragma once
// Where tests write: the executable's output directory, and a folder of each test case's own
// under it. ctest runs the cases of one executable as separate processes at the same time, so
// fixtures that a case writes and then loads must never sit where another case writes.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace moxtest {

// The test's output directory: MOX_TEST_OUTPUT_DIR from the environment (set by ctest), else
// the one compiled into the test executable, else ./test-output.
inline std::string testOutputDir() {
    if (const char* fromEnv = std::getenv("MOX_TEST_OUTPUT_DIR"); fromEnv && *fromEnv) {
        return fromEnv;
    }
#ifdef MOX_TEST_OUTPUT_DIR
    return MOX_TEST_OUTPUT_DIR;
#else
    return "test-output";
#endif
}

// testOutputDir()/group/<running test case's name>, emptied of what an earlier run left and
// made (with its parents). Call from a test or its SetUp.
inline std::filesystem::path freshCaseDir(const std::string& group) {
    const std::filesystem::path dir =
        std::filesystem::path(testOutputDir()) / group /
        ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace moxtest
