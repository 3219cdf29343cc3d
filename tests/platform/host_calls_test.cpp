/*
 * Checks how calls to static Java methods are routed when a handler takes the place of a Java VM,
 * and how strings are converted between UTF-8 and UTF-16. RecordingHost installs a handler that
 * stores each call; the tests then call callStaticVoid or callStaticString and inspect the stored
 * list. The handler is set through a static function, so a test keeps one RecordingHost at a time
 * and its destructor removes the handler. The string tests need neither a handler nor a VM.
 */
#include "platform/host_calls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/jni_strings.h"

namespace {

constexpr const char* kBridge = "jp/kelo/mox/PlatformBridge";

// Records every call the runtime makes into a host without a Java VM.
struct RecordingHost {
    std::mutex mutex;
    std::vector<platform::HostCall> calls;
    // Set to false to act as a host that lacks the method; the answer is still returned then.
    bool found = true;
    std::string answer = "answer";

    RecordingHost() {
        // The handler captures this, so the object must stay in place for as long as the handler
        // is installed.
        platform::HostCalls::setHandler([this](const platform::HostCall& call, bool& isFound) {
            // Calls can arrive on several threads at once, and the vector must not grow under two
            // of them.
            std::lock_guard lock(mutex);
            calls.push_back(call);
            isFound = found;
            return answer;
        });
    }
    // An empty handler uninstalls the recording one, which would otherwise refer to a destroyed
    // object.
    ~RecordingHost() { platform::HostCalls::setHandler({}); }
};

TEST(HostCallsWithoutVM, HandlerReceivesTheCallAsMade) {
    RecordingHost host;
    platform::HostCalls::callStaticVoid(kBridge, "callCallback", "(Ljava/lang/String;)V",
                                        {"javascript:$.nativefn.callCallback(-5, {})"});
    const std::string path = platform::HostCalls::callStaticString(
        kBridge, "toRealPath", "(Ljava/lang/String;)Ljava/lang/String;", {"key"});
    platform::HostCalls::callStaticVoid("jp/kelo/mox/Mox", "showServerlist", "()V");

    EXPECT_EQ(path, "answer");
    ASSERT_EQ(host.calls.size(), 3u);
    EXPECT_EQ(host.calls[0].className, kBridge);
    EXPECT_EQ(host.calls[0].method, "callCallback");
    EXPECT_EQ(host.calls[0].signature, "(Ljava/lang/String;)V");
    EXPECT_EQ(host.calls[0].stringArgs,
              std::vector<std::string>{"javascript:$.nativefn.callCallback(-5, {})"});
    EXPECT_EQ(host.calls[1].stringArgs, std::vector<std::string>{"key"});
    EXPECT_EQ(host.calls[2].className, "jp/kelo/mox/Mox");
    // A method without parameters arrives with an empty argument list.
    EXPECT_TRUE(host.calls[2].stringArgs.empty());
}

TEST(HostCallsWithoutVM, MethodTheHandlerDoesNotKnowGivesNothing) {
    RecordingHost host;
    // The handler still returns "answer", so the empty result shows that the found flag decides,
    // not the returned text.
    host.found = false;
    EXPECT_EQ(platform::HostCalls::callStaticString(
                  kBridge, "toRealPath", "(Ljava/lang/String;)Ljava/lang/String;", {"key"}),
              "");
}

TEST(HostCallsWithoutVM, NoHandlerIsANoOp) {
    platform::HostCalls::setHandler({});
    platform::HostCalls::callStaticVoid(kBridge, "storageClear", "()V");
    EXPECT_EQ(platform::HostCalls::callStaticString(
                  kBridge, "toRealPath", "(Ljava/lang/String;)Ljava/lang/String;", {"key"}),
              "");
}

// A call whose signature does not match its string arguments would hand the VM wrongly typed
// values; it must never reach the host.
TEST(HostCallsWithoutVM, CallsThatDoNotFitTheirSignatureAreSkipped) {
    struct Case {
        const char* name;
        const char* signature;
        std::vector<std::string> args;
        bool wantsString;
    };
    // wantsString picks the calling function, since the return type in the signature must fit it:
    // V for callStaticVoid, String for callStaticString.
    const Case cases[] = {
        {"too many arguments", "(Ljava/lang/String;)V", {"a", "b"}, false},
        {"too few arguments", "(Ljava/lang/String;Ljava/lang/String;)V", {"a"}, false},
        {"non-string parameter", "(I)V", {}, false},
        {"void call on a String method", "()Ljava/lang/String;", {}, false},
        {"String call on a void method", "()V", {}, true},
        {"no parentheses", "V", {}, false},
        {"trailing garbage", "()VV", {}, false},
        {"other return type", "()I", {}, true},
    };
    RecordingHost host;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.wantsString) {
            // The recording handler would answer "answer", so an empty string means that it was
            // not asked.
            EXPECT_EQ(platform::HostCalls::callStaticString(kBridge, "m", c.signature, c.args), "");
        } else {
            platform::HostCalls::callStaticVoid(kBridge, "m", c.signature, c.args);
        }
    }
    EXPECT_TRUE(host.calls.empty());
    // A null signature is skipped like a malformed one.
    platform::HostCalls::callStaticVoid(kBridge, "m", nullptr);
    EXPECT_TRUE(host.calls.empty());
}

TEST(HostCallsWithoutVM, CallsFromManyThreadsAllArrive) {
    RecordingHost host;
    constexpr int kThreads = 8;
    constexpr int kCalls = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while the threads run.
        threads.emplace_back([t] {
            for (int i = 0; i < kCalls; ++i) {
                // Each call carries its own number: thread 2, call 5 sends 2 * 200 + 5 = 405.
                platform::HostCalls::callStaticVoid(kBridge, "callCallback",
                                                    "(Ljava/lang/String;)V",
                                                    {std::to_string(t * kCalls + i)});
            }
        });
    }
    // After the joins no thread can add calls, so the list is read below without the mutex.
    for (auto& thread : threads)
        thread.join();
    ASSERT_EQ(host.calls.size(), size_t(kThreads * kCalls));
    // 1600 calls in total with all 1600 numbers present means that none was lost or delivered
    // twice.
    std::vector<bool> seen(kThreads * kCalls, false);
    for (const auto& call : host.calls)
        seen[std::stoi(call.stringArgs.at(0))] = true;
    for (bool s : seen)
        EXPECT_TRUE(s);
}

// ---- UTF-8 / UTF-16 conversions used for every Java string ----

TEST(JniStrings, ValidTextRoundTrips) {
    const std::string texts[] = {
        "",
        "ascii",
        "Grüße, 東京, 🎮",
        std::string("a\0b", 3),
        "\xF4\x8F\xBF\xBF",  // U+10FFFF
        "\xEF\xBF\xBF",      // U+FFFF
        "\xC2\x80",          // U+0080
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(platform::jni::utf16ToUtf8(platform::jni::utf8ToUtf16(text)), text);
    }
}

TEST(JniStrings, CharacterOutsideTheBasicPlaneBecomesASurrogatePair) {
    // U+1F3AE minus 0x10000 is 0xF3AE. Its upper bits 0x3C added to 0xD800 give 0xD83C, and its
    // low ten bits 0x3AE added to 0xDC00 give 0xDFAE.
    EXPECT_EQ(platform::jni::utf8ToUtf16("\xF0\x9F\x8E\xAE"), u"\xD83C\xDFAE");  // 🎮
    EXPECT_EQ(platform::jni::utf8ToUtf16("東"), u"\x6771");
    EXPECT_EQ(platform::jni::utf16ToUtf8(u"\xD83C\xDFAE"), "\xF0\x9F\x8E\xAE");
}

TEST(JniStrings, MalformedUtf8BecomesReplacementCharacters) {
    struct Case {
        const char* name;
        std::string in;
        std::u16string out;
    };
    // A sequence that starts validly and is cut short becomes one replacement: E6 9D before z
    // gives one. Where the second byte is not allowed after the lead, each byte is replaced
    // separately: E0 must be followed by A0 to BF, so E0 80 AF gives three.
    const Case cases[] = {
        {"lone continuation byte", "a\x80z", u"a\xFFFDz"},
        {"truncated three-byte sequence at the end", "a\xE6\x9D", u"a\xFFFD"},
        {"truncated sequence before ASCII", "\xE6\x9Dz", u"\xFFFDz"},
        {"overlong slash", "\xC0\xAF", u"\xFFFD\xFFFD"},
        {"overlong three-byte form", "\xE0\x80\xAF", u"\xFFFD\xFFFD\xFFFD"},
        {"encoded surrogate (modified UTF-8 of an emoji)", "\xED\xA0\xBC", u"\xFFFD\xFFFD\xFFFD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u"\xFFFD\xFFFD\xFFFD\xFFFD"},
        {"invalid lead byte", "\xFF", u"\xFFFD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::jni::utf8ToUtf16(c.in), c.out);
    }
}

TEST(JniStrings, UnpairedSurrogatesBecomeReplacementCharacters) {
    // EF BF BD is U+FFFD in UTF-8. The y after the lone high surrogate must survive instead of
    // being consumed as its partner.
    EXPECT_EQ(platform::jni::utf16ToUtf8(u"x\xD83Cy"), "x\xEF\xBF\xBDy");
    EXPECT_EQ(platform::jni::utf16ToUtf8(u"\xDFAE"), "\xEF\xBF\xBD");
    // A high surrogate at the very end has no next unit to look at.
    EXPECT_EQ(platform::jni::utf16ToUtf8(u"\xD83C"), "\xEF\xBF\xBD");
}

TEST(JniStrings, NullEnvOrStringGivesEmptyResults) {
    EXPECT_EQ(platform::jni::toUtf8(nullptr, nullptr), "");
    EXPECT_EQ(platform::jni::newString(nullptr, "x"), nullptr);
}

}  // namespace
