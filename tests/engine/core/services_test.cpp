// Application delegate, notification centre, file utilities, message box.

#include <filesystem>
#include <fstream>

#include "engine/application.h"
#include "engine/file_utils.h"
#include "engine/message_box.h"
#include "engine/notification_center.h"
#include "fixture.h"
#include "platform/log.h"

namespace stage::test {
namespace {

// Drives process-wide services through their public calls and checks return values, callback order
// and recorded output. Application, NotificationCenter and FileUtils are shared instances, so a
// delegate, observer, search path or resource root set in one test would still be there in the
// next; the tests clear these before they end. The callbacks and the delegate write into a local
// log, which shows both what ran and in which order.
TEST(ApplicationTest, RunCallsDidFinishLaunchingAndReturns) {
    struct Delegate : ApplicationDelegate {
        bool applicationDidFinishLaunching() override {
            log.push_back("launch");
            // The result decides what run() returns: true gives 0, false gives -1.
            return ok;
        }
        void applicationDidEnterBackground() override { log.push_back("background"); }
        void applicationWillEnterForeground() override { log.push_back("foreground"); }
        std::vector<std::string> log;
        bool ok = true;
    } delegate;
    auto& app = Application::instance();
    app.setDelegate(nullptr);
    // Having no delegate yields the same -1 as a delegate that refuses to launch.
    EXPECT_EQ(app.run(), -1);
    app.setDelegate(&delegate);
    EXPECT_EQ(app.run(), 0);
    app.enterBackground();
    app.enterForeground();
    // A refused launch has still called the delegate, hence the second "launch" at the end of the
    // expected log.
    delegate.ok = false;
    EXPECT_EQ(app.run(), -1);
    EXPECT_EQ(delegate.log,
              (std::vector<std::string>{"launch", "background", "foreground", "launch"}));
    // The delegate is a local object, so the application must let go of its pointer before the
    // test returns.
    app.setDelegate(nullptr);
}

TEST(NotificationCenterTest, PostReachesObserversOfTheNameInOrder) {
    auto& center = NotificationCenter::instance();
    int a = 0, b = 0;
    std::vector<std::string> log;
    center.addObserver(&a, kEventComeToForeground, [&](Ref*) {
        log.push_back("a");
        center.removeObserver(&b, kEventComeToForeground);  // not called after removal
        // This observer already has a callback for "other". The new one replaces it, so the later
        // post reaches one callback and logs "late", not "other".
        center.addObserver(&b, "other", [&](Ref*) { log.push_back("late"); });
    });
    center.addObserver(&b, kEventComeToForeground, [&](Ref*) { log.push_back("b"); });
    center.addObserver(&b, "other", [&](Ref*) { log.push_back("other"); });
    // post() returns how many callbacks ran: two were registered, but the first removes the second
    // during delivery, leaving 1.
    EXPECT_EQ(center.post(kEventComeToForeground), 1u);
    EXPECT_EQ(log, std::vector<std::string>{"a"});
    EXPECT_EQ(center.post("other"), 1u);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "late"}));
    // The callbacks capture locals by reference and must not outlive this test in the shared
    // centre.
    center.removeAllObservers(&a);
    center.removeAllObservers(&b);
    EXPECT_EQ(center.post(kEventComeToForeground), 0u);
}

TEST(FileUtilsTest, FullPathSearchesPathsThenRootAndReadsWholeFiles) {
    namespace fs = std::filesystem;
    const fs::path root = fs::path(MOX_TEST_OUTPUT_DIR) / "file_utils";
    fs::remove_all(root);
    fs::create_directories(root / "hd");
    std::ofstream(root / "a.txt", std::ios::binary) << "root";
    // The explicit length keeps the embedded NUL; reading the file as a C string would stop after
    // "h".
    std::ofstream(root / "hd" / "a.txt", std::ios::binary) << std::string("h\0d", 3);
    std::ofstream(root / "b.txt", std::ios::binary) << "";

    auto& files = FileUtils::instance();
    files.setResourceRoot(root.string());
    files.setSearchPaths({});
    EXPECT_EQ(files.fullPathForFilename("a.txt"), (root / "a.txt").string());
    files.addSearchPath("hd");
    // A relative search path is resolved against the resource root and tried before the root
    // itself, so the copy in "hd" wins.
    EXPECT_EQ(files.fullPathForFilename("a.txt"), (root / "hd" / "a.txt").string());
    EXPECT_EQ(files.fullPathForFilename("missing.txt"), "");
    EXPECT_EQ(files.fullPathForFilename(""), "");
    EXPECT_EQ(files.fullPathForFilename("hd"), "");  // directories are not files

    // The old content shows that readFile() replaces the buffer instead of appending to it.
    std::string data = "poison";
    EXPECT_TRUE(files.readFile("a.txt", data));
    EXPECT_EQ(data, std::string("h\0d", 3));
    // An empty file is a successful read. Only the return value tells it from the failed read
    // below, which also leaves the buffer empty.
    EXPECT_TRUE(files.readFile((root / "b.txt").string(), data));
    EXPECT_EQ(data, "");
    data = "poison";
    EXPECT_FALSE(files.readFile("missing.txt", data));
    EXPECT_EQ(data, "");
    EXPECT_TRUE(files.isFileExist((root / "a.txt").string()));
    EXPECT_FALSE(files.isFileExist((root / "nope").string()));

    files.setWritablePath("/tmp/somewhere");
    // A missing trailing slash is added.
    EXPECT_EQ(files.writablePath(), "/tmp/somewhere/");
    files.setSearchPaths({});
    files.setResourceRoot("");
}

// The file and texture caches read what fullPathForFilename() returned through the file
// utilities again: under a relative resource root that once applied the root twice and found
// nothing.
TEST(FileUtilsTest, FullPathsUnderARelativeRootResolveToThemselves) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(MOX_TEST_OUTPUT_DIR) / "file_utils_relative";
    fs::remove_all(dir);
    fs::create_directories(dir / "hd");
    std::ofstream(dir / "a.txt", std::ios::binary) << "root";
    // One file lies in the root and the other in the search path, so the loop covers both ways of
    // finding a file.
    std::ofstream(dir / "hd" / "b.txt", std::ios::binary) << "search";

    auto& files = FileUtils::instance();
    files.setResourceRoot(fs::relative(dir, fs::current_path()).string());
    files.setSearchPaths({"hd"});
    for (const char* name : {"a.txt", "b.txt"}) {
        SCOPED_TRACE(name);
        const std::string full = files.fullPathForFilename(name);
        ASSERT_FALSE(full.empty());
        EXPECT_TRUE(fs::path(full).is_absolute());
        EXPECT_EQ(files.fullPathForFilename(full), full);
        std::string data;
        EXPECT_TRUE(files.readFile(full, data));
        EXPECT_FALSE(data.empty());
    }
    files.setSearchPaths({});
    files.setResourceRoot("");
}

TEST(MessageBoxTest, NeverBlocksLogsAndRecords) {
    clearShownMessages();
    platform::logCaptureStart();
    messageBox("Texture 100 x 64 is not a power of two", "Invalid Texture");
    // Null arguments are accepted: the call is still logged and recorded, with empty text, so both
    // lists hold two entries.
    messageBox(nullptr, nullptr);
    const auto lines = platform::logCaptureStop();
    const auto shown = shownMessages();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].title, "Invalid Texture");
    EXPECT_EQ(shown[0].text, "Texture 100 x 64 is not a power of two");
    EXPECT_EQ(shown[1].text, "");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].text.find("Invalid Texture"), std::string::npos);
    clearShownMessages();
}

}  // namespace
}  // namespace stage::test
