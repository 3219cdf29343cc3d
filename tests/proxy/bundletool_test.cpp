// The bundle tool as users run it: builds bundles from a folder and a list, lists their chunks,
// and fails clearly on missing files and bad command lines.

#include <gtest/gtest.h>

#include <string>

#include "proxy/bundle_parser.h"
#include "tests/proxy/support/run_program.h"
#include "tests/proxy/support/temp_dir.h"

namespace {

using proxytest::runProgram;

TEST(BundleToolTest, BuildsFromAListAndListsTheChunksBack) {
    proxytest::TempDir dir;
    ASSERT_EQ(::system(("mkdir -p " + dir.file("www/img")).c_str()), 0);
    // The explicit length keeps the zero byte, which shows that bodies are handled as binary data.
    ASSERT_TRUE(proxytest::writeFile(dir.file("www/img/a.png"), std::string("PNG\0\1", 5)));
    ASSERT_TRUE(proxytest::writeFile(dir.file("www/other.txt"), "css body"));
    ASSERT_TRUE(proxytest::writeFile(dir.file("list"),
                                     "# assets of release 3\n"
                                     "http://h/img/a.png?x=1 3\n"
                                     "\n"
                                     "http://h/main.css\t-\tother.txt\r\n"));
    auto built = runProgram(BUNDLETOOL_PATH,
                            {"build", dir.file("out.bundle"), dir.file("www"), dir.file("list")});
    ASSERT_EQ(built.exitStatus, 0) << built.output;

    CProxy::BundleParser parser;
    ASSERT_TRUE(parser.parse(dir.file("out.bundle")));
    ASSERT_EQ(parser.getChunks().size(), 2u);
    EXPECT_EQ(parser.getChunks()[0].url, "http://h/img/a.png?x=1");
    EXPECT_EQ(parser.getChunks()[0].version, "3");
    EXPECT_EQ(parser.getChunks()[0].body.toString(), std::string("PNG\0\1", 5));
    EXPECT_EQ(parser.getChunks()[1].version, "");
    EXPECT_EQ(parser.getChunks()[1].body.toString(), "css body");

    auto listed = runProgram(BUNDLETOOL_PATH, {"list", dir.file("out.bundle")});
    EXPECT_EQ(listed.exitStatus, 0);
    // Each line is URL, version and body length, separated by tabs. The empty version is printed
    // as "-" again, as in the list file, and the lengths are 5 and 8 bytes.
    EXPECT_EQ(listed.output, "http://h/img/a.png?x=1\t3\t5\nhttp://h/main.css\t-\t8\n");
}

TEST(BundleToolTest, FailsClearly) {
    proxytest::TempDir dir;
    ASSERT_TRUE(proxytest::writeFile(dir.file("list"), "http://h/missing.png 1\n"));
    ASSERT_TRUE(proxytest::writeFile(dir.file("broken.bundle"),
                                     "\x55\x00\x00\x00\x09"
                                     "ab"));
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int exitStatus;
        std::string says;
    };
    // The exit status separates the kinds of failure: 2 for a command line that cannot be
    // understood, 1 for a proper command whose files are missing or malformed, and 0 for help and
    // version.
    const Case cases[] = {
        {"help", {"--help"}, 0, "Usage:"},
        {"version", {"--version"}, 0, "bundletool 0."},
        {"unknown option", {"list", "--bogus", dir.file("b")}, 2, "unknown option \"--bogus\""},
        {"no command", {}, 2, "missing command"},
        {"unknown command", {"pack"}, 2, "unknown command pack"},
        {"build without list", {"build", dir.file("b"), dir.path()}, 2, "build takes"},
        {"missing asset",
         {"build", dir.file("b"), dir.path(), dir.file("list")},
         1,
         "cannot read " + dir.path() + "/missing.png"},
        {"missing list",
         {"build", dir.file("b"), dir.path(), dir.file("nolist")},
         1,
         "cannot read list"},
        {"malformed bundle", {"list", dir.file("broken.bundle")}, 1, "malformed after 0 chunks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = runProgram(BUNDLETOOL_PATH, c.arguments);
        EXPECT_EQ(result.exitStatus, c.exitStatus) << result.output;
        // Only a part of the output is compared, so the wording around it may change. For the
        // version just the leading "0." is fixed.
        EXPECT_NE(result.output.find(c.says), std::string::npos) << result.output;
    }
    // A failed build leaves no bundle behind.
    EXPECT_EQ(proxytest::readFile(dir.file("b")), "");
}

}  // namespace
