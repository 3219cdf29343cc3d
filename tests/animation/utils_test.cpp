// Percent-coding, replace-all, loop-flag names, the log clock stamp and the hex dump.
#include "animation/utils.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "animation/types.h"
#include "platform/log.h"

namespace AnimationBuilder {
namespace {

// Runs the text helpers over tables of input and expected output, and the log helpers against
// returned or captured text. The coding functions write into a string the caller passes; one case
// feeds the encoder's output to the decoder to hold the two together. DumpBin is checked through
// the lines caught between logCaptureStart and logCaptureStop.
TEST(Utils, UrlEncodeKeepsOnlyAlphanumericsAndFewMarks) {
    struct Row {
        std::string in;
        std::string expected;
    };
    // The row with a zero byte gives its length, since a plain literal would end there. Escapes
    // use lowercase hex digits.
    const Row rows[] = {
        {"a b-c", "a%20b%2dc"},   {"AZaz09!'()*~", "AZaz09!'()*~"},       {"_.", "%5f%2e"},
        {"/?&=", "%2f%3f%26%3d"}, {std::string("\xff\x00", 2), "%ff%00"}, {"", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        std::string out = "pre:";
        urlEncode(row.in, out);
        EXPECT_EQ(out, "pre:" + row.expected) << "appends to what out holds";
    }
}

TEST(Utils, UrlDecodeHandlesPlusPercentAndTruncatedEscapes) {
    struct Row {
        std::string in;
        std::string expected;
    };
    // An escape needs two characters after the '%': "100%4" has one and stays as it is, while
    // "%zz" has two and becomes a zero byte.
    const Row rows[] = {
        {"a+b%2F", "a b/"},
        {"%41%62", "Ab"},
        {"100%", "100%"},
        {"100%4", "100%4"},
        {"%zz", std::string("\0", 1)},
        {"%2", "%2"},
        {"plain", "plain"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.in);
        std::string out;
        urlDecode(row.in, out);
        EXPECT_EQ(out, row.expected);
    }
}

TEST(Utils, UrlCodingRoundTripsEveryByte) {
    std::string all;
    // The range includes '+', which the encoder must escape because the decoder turns a bare '+'
    // into a space.
    for (int c = 0; c < 256; ++c) {
        all.push_back(static_cast<char>(c));
    }
    std::string encoded;
    urlEncode(all, encoded);
    std::string decoded;
    urlDecode(encoded, decoded);
    EXPECT_EQ(decoded, all);
}

TEST(Utils, StrReplaceNeverRereplacesInsertedText) {
    struct Row {
        const char* name;
        std::string str;
        std::string from;
        std::string to;
        size_t pos;
        std::string expected;
    };
    // The search goes on behind the inserted text, so "aaa" ends at six letters. From position 1
    // in "abab" the match at 0 is passed over and the one at 2 replaced, giving "abx".
    const Row rows[] = {
        {"growing replacement terminates", "aaa", "a", "aa", 0, "aaaaaa"},
        {"from position", "abab", "ab", "x", 1, "abx"},
        {"shrinking", "$(a)$(a)", "$(a)", "", 0, ""},
        {"no match", "abc", "z", "y", 0, "abc"},
        {"empty from changes nothing", "abc", "", "y", 0, "abc"},
        {"position past the end", "abc", "a", "b", 10, "abc"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string s = row.str;
        _strReplace(s, row.from, row.to, row.pos);
        EXPECT_EQ(s, row.expected);
    }
}

TEST(Utils, LoopFlagNames) {
    EXPECT_STREQ(loopFlagToString(LoopFlag::Default), "Default");
    EXPECT_STREQ(loopFlagToString(LoopFlag::False), "False");
    EXPECT_STREQ(loopFlagToString(LoopFlag::True), "True");
    EXPECT_STREQ(loopFlagToString(2), "Unknown");
    EXPECT_STREQ(loopFlagToString(-2), "Unknown");
}

TEST(Utils, TimeStringIsAClockStampInOneBuffer) {
    const char* first = getTimeString();
    int h = -1, m = -1, s = -1, ms = -1, used = 0;
    // %n is not counted in sscanf's result, hence 4; it stores the length read, which shows below
    // that nothing follows the milliseconds.
    ASSERT_EQ(std::sscanf(first, "%2d:%2d:%2d.%d%n", &h, &m, &s, &ms, &used), 4) << first;
    EXPECT_EQ(static_cast<size_t>(used), std::strlen(first)) << first;
    EXPECT_EQ(first[2], ':');
    EXPECT_EQ(first[5], ':');
    EXPECT_TRUE(h >= 0 && h < 24 && m >= 0 && m < 60 && s >= 0 && s < 61) << first;
    EXPECT_TRUE(ms >= 0 && ms < 1000) << first;
    // Compares the two addresses, not the texts: a caller that keeps a stamp must copy it before
    // the next call.
    EXPECT_EQ(getTimeString(), first) << "one static buffer, overwritten by each call";
}

TEST(Utils, DumpBinLogsSixteenBytesPerLineAndTheRest) {
    unsigned char bytes[18];
    for (int i = 0; i < 18; ++i) {
        // The last value is 17 * 15 = 255, so the products fit a byte.
        bytes[i] = static_cast<unsigned char>(i * 15);
    }
    platform::logCaptureStart();
    DumpBin(bytes, sizeof bytes);
    DumpBin(bytes, 16);
    const auto lines = platform::logCaptureStop();
    // 18 bytes give a line of sixteen and a line of two; 16 bytes give a full line and an empty
    // one.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].text, "00 0f 1e 2d 3c 4b 5a 69 78 87 96 a5 b4 c3 d2 e1 ");
    EXPECT_EQ(lines[1].text, "f0 ff ");
    EXPECT_EQ(lines[3].text, "") << "a dump of whole lines ends with an empty line";
}

}  // namespace
}  // namespace AnimationBuilder
