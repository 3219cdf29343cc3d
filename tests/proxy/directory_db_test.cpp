#include "proxy/directory_db.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <set>
#include <thread>

#include "platform/log.h"
#include "proxy/file_utils.h"
#include "tests/proxy/support/temp_dir.h"

namespace CProxy {
namespace {

using proxytest::readFile;
using proxytest::TempDir;
using proxytest::writeFile;

std::set<std::string> listDir(const std::string& path) {
    std::set<std::string> names;
    if (DIR* dir = opendir(path.c_str())) {
        while (const dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") {
                names.insert(name);
            }
        }
        closedir(dir);
    }
    return names;
}

void setAccessTime(const std::string& path, time_t when) {
    struct utimbuf times {
        when, when
    };
    ASSERT_EQ(utime(path.c_str(), &times), 0);
}

class DirectoryDBTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(root.path().empty());
        ASSERT_TRUE(FileUtils::makeDir(root.file("docs")));
        ASSERT_TRUE(FileUtils::makeDir(root.file("caches")));
        db = std::make_unique<DirectoryDB>(root.file("docs"), root.file("caches"));
        ASSERT_TRUE(db->openDatabase(DirectoryDB::dbDocument));
        ASSERT_TRUE(db->openDatabase(DirectoryDB::dbCache));
        cacheDir = root.file("caches/ddb_cache");
    }

    TempDir root;
    std::unique_ptr<DirectoryDB> db;
    std::string cacheDir;
};

TEST_F(DirectoryDBTest, DatabaseDirectories) {
    EXPECT_EQ(db->dbNameToAbsDir("document"), root.file("docs/ddb_document"));
    EXPECT_EQ(db->dbNameToAbsDir("cache"), cacheDir);
    EXPECT_EQ(db->dbNameToAbsDir("other"), "/tmp");
    EXPECT_EQ(db->dbNameToAbsDir(""), "/tmp");
    struct stat st;
    EXPECT_EQ(stat(root.file("docs/ddb_document").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(DirectoryDBTest, KeysBecomeEncodedFileNames) {
    EXPECT_EQ(db->keyToPath("cache", "http://h.example/a b.png?v=1"),
              cacheDir + "/http%3a%2f%2fh.example%2fa%20b.png%3fv%3d1");
    EXPECT_EQ(db->keyToPath("cache", "x-1.js"), cacheDir + "/x-1.js");

    const std::string key = "http://h/x y+z.css?q=%41";
    EXPECT_EQ(DirectoryDB::pathToKey(db->keyToPath("cache", key)), key);
    EXPECT_EQ(DirectoryDB::pathToKey("dir/"), "");
    EXPECT_EQ(DirectoryDB::pathToKey("a+b%2fc"), "a b/c");
}

TEST_F(DirectoryDBTest, ValuesRoundTripAndReplaceCompletely) {
    const std::string key = "http://h/a.png";
    ASSERT_TRUE(db->putString("cache", key, "a long first value"));
    ASSERT_TRUE(db->putString("cache", key, "short"));
    EXPECT_EQ(db->getString("cache", key), "short");
    BlobPtr blob = db->getBlob("cache", key);
    ASSERT_FALSE(blob.isNull());
    EXPECT_EQ(blob.length(), 5u);
    EXPECT_EQ(blob.data()[5], '\0');

    ASSERT_TRUE(db->putBlobs("cache", key, {BlobPtr("ab"), BlobPtr(), BlobPtr("cd")}));
    EXPECT_EQ(db->getString("cache", key), "abcd");

    // Version texts live under key + ".ver" beside the asset.
    ASSERT_TRUE(db->putString("cache", key + ".ver", "7"));
    EXPECT_EQ(readFile(cacheDir + "/http%3a%2f%2fh%2fa.png.ver"), "7");

    // Only the two values, no temporary files left behind.
    EXPECT_EQ(listDir(cacheDir),
              (std::set<std::string>{"http%3a%2f%2fh%2fa.png", "http%3a%2f%2fh%2fa.png.ver"}));
}

TEST_F(DirectoryDBTest, EmptyAndMissingValues) {
    ASSERT_TRUE(db->putString("cache", "empty", ""));
    EXPECT_TRUE(db->exists("cache", "empty"));
    EXPECT_EQ(db->getString("cache", "empty"), "");
    BlobPtr empty = db->getBlob("cache", "empty");
    EXPECT_FALSE(empty.isNull());
    EXPECT_EQ(empty.length(), 0u);

    EXPECT_TRUE(FileUtils::readBlob(cacheDir).isNull());  // a directory holds no value
    EXPECT_FALSE(db->exists("cache", "missing"));
    EXPECT_TRUE(db->getBlob("cache", "missing").isNull());
    EXPECT_EQ(db->getString("cache", "missing"), "");
    EXPECT_FALSE(db->remove("cache", "missing"));
    EXPECT_TRUE(db->remove("cache", "empty"));
    EXPECT_FALSE(db->exists("cache", "empty"));
}

TEST_F(DirectoryDBTest, FailedWriteKeepsThePreviousValue) {
    const std::string key = "k";
    ASSERT_TRUE(db->putString("cache", key, "old"));
    // A key too long for a file name cannot be stored.
    EXPECT_FALSE(db->putString("cache", std::string(300, 'x'), "v"));
    // A directory that no longer accepts files makes the temporary file fail.
    ASSERT_EQ(chmod(cacheDir.c_str(), 0555), 0);
    const bool wrote = db->putString("cache", key, "new");
    chmod(cacheDir.c_str(), 0755);
    if (geteuid() != 0) {  // root writes anywhere
        EXPECT_FALSE(wrote);
        EXPECT_EQ(db->getString("cache", key), "old");
    }
    EXPECT_EQ(listDir(cacheDir).count("k"), 1u);
    // A value that cannot be moved into place (a directory holds the key's name) leaves no
    // temporary file behind.
    ASSERT_TRUE(FileUtils::makeDir(cacheDir + "/d"));
    EXPECT_FALSE(db->putString("cache", "d", "v"));
    EXPECT_EQ(listDir(cacheDir), (std::set<std::string>{"d", "k"}));
}

// Keys come from requested URLs: none may reach a file outside the database directory.
TEST_F(DirectoryDBTest, KeysNeverLeaveTheDatabaseDirectory) {
    ASSERT_TRUE(writeFile(root.file("caches/outside"), "secret"));
    const std::string keys[] = {
        "..",
        "../outside",
        "..\\outside",
        "%2e%2e",
        "%2e%2e%2foutside",
        ".",
        "/etc/passwd",
        "../../x",
        "a/../../outside",
        "..%2f..%2foutside",
        "\\..\\outside",
        std::string("x\0/../y", 7),
    };
    for (std::string key : keys) {
        SCOPED_TRACE(key);
        const std::string path = db->keyToPath("cache", key);
        const std::string name = path.substr(cacheDir.size() + 1);
        EXPECT_EQ(path.substr(0, cacheDir.size() + 1), cacheDir + "/");
        EXPECT_EQ(name.find('/'), std::string::npos);
        EXPECT_NE(name, ".");
        EXPECT_NE(name, "..");
        ASSERT_TRUE(db->putString("cache", key, "value"));
        EXPECT_EQ(db->getString("cache", key), "value");
        EXPECT_EQ(DirectoryDB::pathToKey(path), key);
    }
    EXPECT_EQ(readFile(root.file("caches/outside")), "secret");
    // Every value is a plain file directly in the database directory.
    for (const std::string& name : listDir(cacheDir)) {
        struct stat st;
        ASSERT_EQ(stat((cacheDir + "/" + name).c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
    }
    EXPECT_EQ(listDir(root.file("caches")), (std::set<std::string>{"ddb_cache", "outside"}));

    // The empty key names no file at all.
    EXPECT_EQ(db->keyToPath("cache", ""), "");
    EXPECT_FALSE(db->putString("cache", "", "x"));
    EXPECT_FALSE(db->exists("cache", ""));
    EXPECT_TRUE(db->getBlob("cache", "").isNull());
    EXPECT_FALSE(db->remove("cache", ""));
}

// Worker threads write and read one key at the same time without locks: a reader must find
// one complete value or the other, never a partial one and never none at all.
TEST_F(DirectoryDBTest, ConcurrentWritersAndReadersSeeOnlyWholeValues) {
    const std::string key = "http://h/shared.js";
    const std::string first(50000, 'a');
    const std::string second(70000, 'b');
    ASSERT_TRUE(db->putString("cache", key, first));
    std::atomic<int> failedWrites{0};
    std::atomic<bool> stop{false};
    auto writer = [&](const std::string& value) {
        for (int i = 0; i < 150; ++i) {
            if (!db->putString("cache", key, value)) {
                ++failedWrites;
            }
        }
    };
    int bad = 0;
    std::thread reader([&] {
        while (!stop) {
            BlobPtr blob = db->getBlob("cache", key);
            const std::string seen = blob.toString();
            if (blob.isNull() || (seen != first && seen != second)) {
                ++bad;
            }
        }
    });
    std::thread w1(writer, first);
    std::thread w2(writer, second);
    w1.join();
    w2.join();
    stop = true;
    reader.join();
    EXPECT_EQ(failedWrites, 0);
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(listDir(cacheDir).size(), 1u);  // every temporary file was renamed away
}

TEST_F(DirectoryDBTest, DatabaseSize) {
    ASSERT_TRUE(db->putString("cache", "a", std::string(10, 'a')));
    ASSERT_TRUE(db->putString("cache", "b", std::string(20, 'b')));
    ASSERT_TRUE(db->putString("cache", "c", std::string(30, 'c')));
    EXPECT_EQ(db->getDatabaseSize("cache"), 60);
    EXPECT_EQ(db->getDatabaseSize("document"), 0);
    ASSERT_TRUE(db->dropDatabase("document"));
    EXPECT_EQ(db->getDatabaseSize("document"), -1);  // unreadable directory is told apart
}

TEST_F(DirectoryDBTest, ExpiryGoesByLastAccessTime) {
    const time_t now = time(nullptr);
    ASSERT_TRUE(db->putString("cache", "old", "1"));
    ASSERT_TRUE(db->putString("cache", "recent", "2"));
    setAccessTime(db->keyToPath("cache", "old"), now - 3 * 86400);
    setAccessTime(db->keyToPath("cache", "recent"), now - 3600);

    EXPECT_TRUE(db->deleteExpiredFile("cache", 10));  // older than any file: nothing goes
    EXPECT_EQ(listDir(cacheDir).size(), 2u);
    EXPECT_TRUE(db->deleteExpiredFile("cache", 2));
    EXPECT_EQ(listDir(cacheDir), (std::set<std::string>{"recent"}));
    EXPECT_TRUE(db->deleteExpiredFile("cache", 0));
    EXPECT_TRUE(listDir(cacheDir).empty());

    EXPECT_FALSE(db->deleteExpiredFile("other", 0));
}

TEST_F(DirectoryDBTest, DropAndReopen) {
    ASSERT_TRUE(db->putString("cache", "a", "1"));
    ASSERT_TRUE(FileUtils::makeDir(cacheDir + "/sub"));
    ASSERT_TRUE(writeFile(cacheDir + "/sub/nested", "n"));
    // A link to something outside is removed, never followed.
    ASSERT_TRUE(FileUtils::makeDir(root.file("keep")));
    ASSERT_TRUE(writeFile(root.file("keep/file"), "kept"));
    ASSERT_EQ(symlink(root.file("keep").c_str(), (cacheDir + "/link").c_str()), 0);
    ASSERT_TRUE(db->dropDatabase("cache"));
    EXPECT_FALSE(FileUtils::exists(cacheDir));
    EXPECT_EQ(readFile(root.file("keep/file")), "kept");
    ASSERT_TRUE(db->openDatabase("cache"));
    EXPECT_TRUE(listDir(cacheDir).empty());

    // Only the two databases can be dropped; "/tmp" is never touched.
    EXPECT_FALSE(db->dropDatabase("other"));
    EXPECT_FALSE(db->dropDatabase(""));
    EXPECT_TRUE(FileUtils::exists("/tmp"));
}

TEST_F(DirectoryDBTest, OpenDatabaseLogsAndReportsFailure) {
    platform::setLogEchoToStderr(false);
    platform::logCaptureStart();
    ASSERT_TRUE(writeFile(root.file("blocker"), "not a directory"));
    DirectoryDB blocked(root.file("blocker"), root.file("blocker"));
    EXPECT_FALSE(blocked.openDatabase("cache"));
    const auto lines = platform::logCaptureStop();
    platform::setLogEchoToStderr(true);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "Open database: cache: " + root.file("blocker/ddb_cache"));
    EXPECT_EQ(lines[1].text.rfind("Cannot create directory " + root.file("blocker/ddb_cache"), 0),
              0u);
    EXPECT_EQ(lines[1].priority, platform::LogPriority::Error);
}

}  // namespace
}  // namespace CProxy
