// The storage commands as the page meets them: command texts in, callback URLs out, with the
// host's storage directory played by moxhost's mapping and the database in a fresh writable
// directory for every test.

#include <gtest/gtest.h>
#include <json/reader.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bridge/platform_bridge.h"
#include "bridge/web_view_bridge.h"
#include "engine/file_utils.h"
#include "host/moxhost/storage_directory.h"
#include "platform/host_calls.h"
#include "storage/storage_manager.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as stored. A file that cannot be opened gives the same empty string
// as an empty file.
std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// The json text goes in as it is, so the caller supplies it with its exact spacing and line feeds.
std::string url(int id, const std::string& json) {
    return "javascript:$.nativefn.callCallback(" + std::to_string(id) + ", " + json + ")";
}

// A fresh writable directory and storage directory, the host's storage calls answered by the
// moxhost mapping, and every callback URL recorded.
class StorageCommandsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/mox-storage-commands-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        storage = std::make_unique<moxhost::StorageDirectory>(root + "/files");
        stage::FileUtils::instance().setWritablePath(root);
        // The handler captures this and reads storage, so storage is created first and TearDown
        // must remove the handler before the fixture dies. The storage mapping gets the first
        // chance at a call; a callCallback with one string that it leaves unanswered is recorded
        // in urls. Other calls stay marked as not found.
        platform::HostCalls::setHandler([this](const platform::HostCall& call, bool& found) {
            std::string result;
            found = storage->answer(call, result);
            if (!found && call.method == "callCallback" && call.stringArgs.size() == 1) {
                urls.push_back(call.stringArgs[0]);
                found = true;
            }
            return result;
        });
    }
    void TearDown() override {
        // The database is released before its directory is deleted. StorageManager outlives a
        // single test, so an open database left here would make the next test's first Init answer
        // false.
        LocalStorage::StorageManager::Free();
        platform::HostCalls::setHandler({});
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        fs::remove_all(root, ignored);
    }

    // Runs the command and returns the callback URLs it sent.
    std::vector<std::string> run(const std::string& text) {
        // Clearing first limits the result to this command's callbacks. They are read as soon as
        // the call returns, so a callback has to be sent during the call to be seen.
        urls.clear();
        EXPECT_EQ(WebViewBridge::callFromJavaScript(text.c_str()), "") << text;
        return urls;
    }
    // The JSON text of the one callback of a command.
    std::string answer(const std::string& text) {
        const std::vector<std::string> sent = run(text);
        // The function returns a value, so ASSERT macros cannot be used here; the failure is
        // recorded and an empty text handed back, which then fails the caller's comparison too.
        if (sent.size() != 1) {
            ADD_FAILURE() << text << " sent " << sent.size() << " callbacks";
            return "";
        }
        const std::string& u = sent[0];
        // The first ", " follows the id and comes before any in the JSON. For id 3 and {"result":
        // true} the comma is at 36 and the URL has 55 characters, so 55 - 36 - 3 = 16 characters
        // are taken, which leaves off the closing parenthesis. The id is dropped unchecked.
        const size_t comma = u.find(", ");
        return u.substr(comma + 2, u.size() - comma - 3);
    }
    // Compares the whole URL, so the callback id is checked here as well. A failed ASSERT leaves
    // this helper but not the test that called it.
    void openDatabase() {
        ASSERT_EQ(run("localStorageInit{\"callback\":1}"),
                  (std::vector{url(1, "{\"result\": true}")}));
    }

    std::string root;
    std::unique_ptr<moxhost::StorageDirectory> storage;
    std::vector<std::string> urls;
};

TEST_F(StorageCommandsTest, GetItemAnswersWhatThePageParsesBackToTheStoredValue) {
    openDatabase();
    struct Row {
        const char* name;
        std::string stored;
        std::string callback;  // the JSON text of the callback
        std::string reparsed;  // what the page's second JSON.parse gives, written compactly
    };
    // In these rows a filled array or an object comes back as stored, a number or an empty array
    // is wrapped under "value" without quotes, and other text is wrapped as a string. An empty
    // callback field means that the exact text is not compared, just what it parses to.
    const Row rows[] = {
        {"array", "[1,2]", "{\"result\": true, \"value\": \"[1,2]\"\n}", "[1,2]"},
        {"number", "42", "{\"result\": true, \"value\": \"{\\\"value\\\": 42}\"\n}",
         "{\"value\":42}"},
        {"plain text", "abc", "{\"result\": true, \"value\": \"{\\\"value\\\":\\\"abc\\\"}\"\n}",
         "{\"value\":\"abc\"}"},
        {"object", "{\"a\":{\"b\":[true]}}",
         "{\"result\": true, \"value\": \"{\\\"a\\\":{\\\"b\\\":[true]}}\"\n}",
         "{\"a\":{\"b\":[true]}}"},
        {"empty array", "[]", "{\"result\": true, \"value\": \"{\\\"value\\\": []}\"\n}",
         "{\"value\":[]}"},
        // Text the reader would take a number from, with text after it: plain text.
        {"number then text", "42abc",
         "{\"result\": true, \"value\": \"{\\\"value\\\":\\\"42abc\\\"}\"\n}",
         "{\"value\":\"42abc\"}"},
        {"array then text", "[1]x",
         "{\"result\": true, \"value\": \"{\\\"value\\\":\\\"[1]x\\\"}\"\n}",
         "{\"value\":\"[1]x\"}"},
        // Quotes, backslashes and line feeds of plain text are escaped twice over.
        {"quote", "a\"b", "{\"result\": true, \"value\": \"{\\\"value\\\":\\\"a\\\\\\\"b\\\"}\"\n}",
         "{\"value\":\"a\\\"b\"}"},
        {"line feed and backslash", "x\ny\\z", "", "{\"value\":\"x\\ny\\\\z\"}"},
        {"UTF-8", "\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xAE", "",
         "{\"value\":\"\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xAE\"}"},
        {"long text", std::string(3000, 'q'), "", "{\"value\":\"" + std::string(3000, 'q') + "\"}"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Json::Value set(Json::objectValue);
        // The row's name is the key, so the rows do not overwrite one another in the shared
        // database. It is pasted unescaped into the get command below, so a name must not hold
        // quotes or backslashes.
        set["key"] = row.name;
        set["value"] = row.stored;
        set["callback"] = 3;
        ASSERT_EQ(answer("localStorageSetItem" + set.toStyledString()), "{\"result\": true}");
        const std::string callback =
            answer(std::string("localStorageGetItem{\"key\":\"") + row.name + "\",\"callback\":4}");
        if (!row.callback.empty()) {
            EXPECT_EQ(callback, row.callback);
        }
        // The page parses the callback, then its value again.
        Json::Value outer;
        // Each parse takes off one level of escaping: for the stored a"b the callback carries
        // a\\\"b, the first parse gives a\"b and the second a"b.
        Json::Value inner;
        ASSERT_TRUE(Json::Reader().parse(callback, outer, false));
        ASSERT_TRUE(outer["value"].isString());
        ASSERT_TRUE(Json::Reader().parse(outer["value"].asString(), inner, false));
        // Parsed values are compared rather than texts, so spacing such as that in {"value": 42}
        // makes no difference.
        Json::Value expected;
        ASSERT_TRUE(Json::Reader().parse(row.reparsed, expected, false));
        EXPECT_EQ(inner, expected);
    }
}

TEST_F(StorageCommandsTest, GetItemOfEmptyOrMissingItemAnswersFalse) {
    openDatabase();
    EXPECT_EQ(answer("localStorageSetItem{\"key\":\"e\",\"value\":\"\"}"), "{\"result\": true}");
    // A stored empty text gets the same answer as a key that was never stored, so the page cannot
    // tell the two apart.
    EXPECT_EQ(answer("localStorageGetItem{\"key\":\"e\",\"callback\":2}"), "{\"result\": false}");
    // Without a "callback" member the command still sends one callback.
    EXPECT_EQ(answer("localStorageGetItem{\"key\":\"never stored\"}"), "{\"result\": false}");
    // A missing (or non-string) value stores the empty text.
    EXPECT_EQ(answer("localStorageSetItem{\"key\":\"n\",\"value\":5}"), "{\"result\": true}");
    EXPECT_EQ(answer("localStorageGetItem{\"key\":\"n\"}"), "{\"result\": false}");
    EXPECT_EQ(answer("localStorageSetItem{\"key\":\"k\",\"value\":\"v\"}"), "{\"result\": true}");
    EXPECT_EQ(answer("localStorageRemoveItem{\"key\":\"k\",\"callback\":9}"), "{\"result\": true}");
    EXPECT_EQ(answer("localStorageGetItem{\"key\":\"k\"}"), "{\"result\": false}");
}

TEST_F(StorageCommandsTest, CommandsWithoutAStringKeySendNoCallback) {
    // The database is opened first so that the silence below comes from the key alone; with
    // nothing open, a command with a proper key still answers false.
    openDatabase();
    const char* texts[] = {
        "localStorageGetItem{\"callback\":1}",
        "localStorageGetItem{\"key\":5,\"callback\":1}",
        "localStorageSetItem{\"value\":\"v\",\"callback\":1}",
        "localStorageSetItem{\"key\":null,\"value\":\"v\",\"callback\":1}",
        "localStorageRemoveItem{\"key\":[1],\"callback\":1}",
        "localStorageRemoveItem{\"key\":{},\"callback\":1}",
    };
    for (const char* text : texts) {
        EXPECT_EQ(run(text), std::vector<std::string>{}) << text;
    }
}

TEST_F(StorageCommandsTest, InitTwiceThenFreeAndInitAgain) {
    // Before Init, get and set each send a callback with false rather than staying silent.
    EXPECT_EQ(answer("localStorageGetItem{\"key\":\"a\"}"), "{\"result\": false}")
        << "nothing is open yet";
    EXPECT_EQ(answer("localStorageSetItem{\"key\":\"a\",\"value\":\"1\"}"), "{\"result\": false}");
    EXPECT_EQ(answer("localStorageInit{\"callback\":1}"), "{\"result\": true}");
    EXPECT_TRUE(fs::exists(root + "/Vantelope.db"));
    EXPECT_EQ(answer("localStorageSetItem{\"key\":\"a\",\"value\":\"[1]\"}"), "{\"result\": true}");
    // Init answers false while a database is open, so false here does not mean that storage is
    // unusable.
    EXPECT_EQ(answer("localStorageInit{\"callback\":2}"), "{\"result\": false}");
    // The second Init left the open database as it was.
    EXPECT_EQ(answer("localStorageGetItem{\"key\":\"a\"}"),
              "{\"result\": true, \"value\": \"[1]\"\n}");
    EXPECT_EQ(run("localStorageFree{}"), std::vector<std::string>{});
    EXPECT_EQ(answer("localStorageGetItem{\"key\":\"a\"}"), "{\"result\": false}");
    // Free closes the database without deleting its contents: the value set before it is read back
    // after this Init.
    EXPECT_EQ(answer("localStorageInit{\"callback\":3}"), "{\"result\": true}");
    EXPECT_EQ(answer("localStorageGetItem{\"key\":\"a\"}"),
              "{\"result\": true, \"value\": \"[1]\"\n}");
}

TEST_F(StorageCommandsTest, InitWithoutAWritableDirectorySendsNoCallback) {
    // Replaces the path from SetUp, which sets it again for the next test. Unlike a second Init,
    // which answers false, this failure gives the page no answer at all.
    stage::FileUtils::instance().setWritablePath("");
    EXPECT_EQ(run("localStorageInit{\"callback\":1}"), std::vector<std::string>{});
}

TEST_F(StorageCommandsTest, GetAllKeysAnswersAnEscapedArrayInKeyOrder) {
    EXPECT_EQ(answer("localStorageGetAllKeys{\"callback\":7}"), "{\"result\": false}");
    openDatabase();
    // An open database without keys answers true with an empty array, which separates it from the
    // unopened one above.
    EXPECT_EQ(answer("localStorageGetAllKeys{}"), "{\"result\": true, \"value\": \"[]\"}");
    // The keys are pasted into JSON text, so they are written with JSON escapes: q\"uote in the
    // command becomes the key q"uote. "b" is stored before "a" so that insertion order would fail
    // the check below.
    for (const char* key : {"b", "a", "q\\\"uote", "line\\nfeed"}) {
        EXPECT_EQ(
            answer(std::string("localStorageSetItem{\"key\":\"") + key + "\",\"value\":\"1\"}"),
            "{\"result\": true}");
    }
    const std::string callback = answer("localStorageGetAllKeys{}");
    EXPECT_EQ(callback,
              "{\"result\": true, \"value\": "
              "\"[\\\"a\\\",\\\"b\\\",\\\"line\\\\nfeed\\\",\\\"q\\\\\\\"uote\\\"]\"}");
    Json::Value outer;
    Json::Value keys;
    ASSERT_TRUE(Json::Reader().parse(callback, outer, false));
    ASSERT_TRUE(Json::Reader().parse(outer["value"].asString(), keys, false));
    ASSERT_EQ(keys.size(), 4u);
    // Indexes 2 and 3 are the keys that needed escaping; after both parses they hold a real line
    // feed and a bare quote.
    EXPECT_EQ(keys[2].asString(), "line\nfeed");
    EXPECT_EQ(keys[3].asString(), "q\"uote");
}

TEST_F(StorageCommandsTest, MsetThenMgetAndMexists) {
    // The database is not opened in this test: these commands keep their bodies in files of the
    // storage directory.
    EXPECT_EQ(answer("storageMgetOrMexists{\"needsBody\":true,\"bundle\":{},\"callback\":1}"),
              "{\"bundle\":{}}\n");
    // Members without a string body are skipped; the last of two members with one key wins.
    EXPECT_EQ(run("storageMset{\"bundle\":{"
                  "\"a\":{\"body\":\"first\"},\"a\":{\"body\":\"second\"},"
                  "\"q\":{\"body\":\"say \\\"hi\\\"\\nbye\"},"
                  "\"u\":{\"body\":\"\xE6\x97\xA5\xE6\x9C\xAC\"},"
                  "\"e\":{\"body\":\"\"},"
                  "\"n\":{\"body\":5},\"m\":[1],\"x\":{}}}"),
              std::vector<std::string>{});
    const std::string bodies = answer(
        "storageMgetOrMexists{\"needsBody\":true,\"callback\":2,"
        "\"bundle\":{\"a\":1,\"q\":1,\"u\":1,\"e\":1,\"n\":1,\"missing\":1}}");
    Json::Value result;
    ASSERT_TRUE(Json::Reader().parse(bodies, result, false)) << bodies;
    EXPECT_EQ(result["bundle"]["a"]["body"].asString(), "second");
    EXPECT_EQ(result["bundle"]["q"]["body"].asString(), "say \"hi\"\nbye");
    EXPECT_EQ(result["bundle"]["u"]["body"].asString(), "\xE6\x97\xA5\xE6\x9C\xAC");
    EXPECT_EQ(result["bundle"]["e"]["body"].asString(), "") << "an empty text is an empty file";
    EXPECT_TRUE(result["bundle"]["e"].isMember("body"));
    // "n" was given the number 5 as its body, so nothing was stored for it.
    EXPECT_FALSE(result["bundle"]["n"].isMember("body"));
    // A key without a file stays in the reply as an empty object. Had it been left out, the lookup
    // would give null, which is not equal to an empty object.
    EXPECT_EQ(result["bundle"]["missing"], Json::Value(Json::objectValue));
    EXPECT_EQ(bodies.back(), '\n');
    // Reads the file behind the key directly, which shows that the body is stored as plain text
    // without a JSON wrapper.
    EXPECT_EQ(readFile(storage->toRealPath("a")), "second");

    // Without needsBody the reply tells of existence instead of contents. The empty file "e"
    // counts as existing, and an absent key gets {} rather than "exists": false.
    EXPECT_EQ(answer("storageMgetOrMexists{\"callback\":3,\"bundle\":{\"a\":0,\"e\":0,\"n\":0}}"),
              "{\"bundle\":{\"a\":{\"exists\":true},\"e\":{\"exists\":true},\"n\":{}}}\n");
    // A bundle of the wrong kind is no bundle.
    EXPECT_EQ(answer("storageMgetOrMexists{\"needsBody\":true,\"bundle\":[1],\"callback\":4}"),
              "{\"bundle\":{}}\n");

    EXPECT_EQ(run("storageClear{}"), std::vector<std::string>{});
    // "a" and "q" were both stored above, so the empty objects show that the clear removed them.
    EXPECT_EQ(answer("storageMgetOrMexists{\"needsBody\":false,\"bundle\":{\"a\":0,\"q\":0}}"),
              "{\"bundle\":{\"a\":{},\"q\":{}}}\n");
}

TEST_F(StorageCommandsTest, FailedWriteKeepsTheOldValueAndNoPathWritesNothing) {
    PlatformBridge::storageSet("k", "old");
    // The temporary name taken by a directory: the write cannot start.
    fs::create_directories(storage->toRealPath("k") + ".tmp");
    PlatformBridge::storageSet("k", "new");
    // The text belongs to the caller, who releases it with std::free; null means there is nothing
    // to read.
    char* text = PlatformBridge::storageGet("k");
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "old");
    std::free(text);

    // Without the host's mapping there is no path: nothing is written anywhere.
    const fs::path cwd = fs::current_path();
    // A missing path would turn the temporary name into a bare ".tmp" relative to the working
    // directory. Moving into root makes such a stray file visible to the check below.
    fs::current_path(root);
    platform::HostCalls::setHandler({});
    PlatformBridge::storageSet("k", "new");
    EXPECT_FALSE(fs::exists(root + "/.tmp"));
    // The file with "old" is still on disk, but without the mapping its key leads nowhere, so get
    // gives null and exists gives false.
    EXPECT_EQ(PlatformBridge::storageGet("k"), nullptr);
    EXPECT_FALSE(PlatformBridge::storageExists("k"));
    // The working directory belongs to the whole process, so it is put back before TearDown
    // deletes root.
    fs::current_path(cwd);
}

}  // namespace
