// Keyframe tracks read from project JSON and evaluated at any frame. Expected values are worked
// out by hand from the curve formulas in the comments, not by running the code.
#include "animation/key_data.h"

#include <gtest/gtest.h>
#include <json/reader.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace AnimationBuilder {
namespace {

Json::Value parse(const std::string& text) {
    Json::Value v;
    Json::Reader reader;
    EXPECT_TRUE(reader.parse(text, v, false)) << text;
    return v;
}

struct Row {
    const char* name;
    float frame;
    float expected;
};

void expectTrack(const char* trackJson, std::initializer_list<Row> rows) {
    AnimationBuilderKeyArray track;
    track.setKeyArray(parse(trackJson));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_NEAR(track.getFrameValue(row.frame), row.expected, 1e-4f) << "frame " << row.frame;
    }
}

// One linear key, point [0, 5, 10, 15]:
//   entries (0, 5) -> end (10, 15); value = 5 + 10·f/10 inside.
TEST(KeyArray, SingleLinearKeyRunsToItsEndPoint) {
    expectTrack(R"([{"point": [0, 5, 10, 15]}])", {
                                                      {"before the first key", -3.f, 5.f},
                                                      {"on the first key", 0.f, 5.f},
                                                      {"fractional frame", 2.5f, 7.5f},
                                                      {"middle", 5.f, 10.f},
                                                      {"on the end key", 10.f, 15.f},
                                                      {"after the end key", 1e6f, 15.f},
                                                  });
}

// Two linear keys [0, 0, 10, 100] and [10, 50, 20, 80]:
//   (0, 0) -> (10, 50) -> end (20, 80). The first key's own end value 100 is never used.
TEST(KeyArray, InnerSegmentsEndAtTheNextKeysValue) {
    expectTrack(R"([{"point": [0, 0, 10, 100]}, {"point": [10, 50, 20, 80]}])",
                {
                    {"before", -1.f, 0.f},
                    {"first segment quarter", 2.5f, 12.5f},
                    {"first segment middle", 5.f, 25.f},
                    {"just before the inner key", 9.99f, 49.95f},
                    {"on the inner key", 10.f, 50.f},
                    {"second segment middle", 15.f, 65.f},
                    {"second segment fractional", 17.25f, 71.75f},
                    {"on the end key", 20.f, 80.f},
                    {"after", 25.f, 80.f},
                });
}

// Spline key point [0, 0, 3, 0, 7, 10, 10, 10]: vA 0, c1 0, c2 10, end (10, 10).
//   v(u) = 3·10·u²(1-u) + 10·u³
//   u 0.25: 30·0.0625·0.75 + 10·0.015625 = 1.40625 + 0.15625 = 1.5625
//   u 0.5:  30·0.25·0.5 + 10·0.125 = 3.75 + 1.25 = 5
//   u 0.75: 30·0.5625·0.25 + 10·0.421875 = 4.21875 + 4.21875 = 8.4375
TEST(KeyArray, SplineEasesInAndOutInValueOnly) {
    expectTrack(R"([{"type": "spline", "point": [0, 0, 3, 0, 7, 10, 10, 10]}])",
                {
                    {"before", -1.f, 0.f},
                    {"quarter", 2.5f, 1.5625f},
                    {"middle", 5.f, 5.f},
                    {"three quarters", 7.5f, 8.4375f},
                    {"end", 10.f, 10.f},
                });
}

// Spline then linear: (0, 0; c1 0, c2 100) -> (10, 100) -> end (20, 40).
//   u 0.2: 3·100·0.04·0.8 + 100·0.008 = 9.6 + 0.8 = 10.4
//   u 0.5: 3·100·0.25·0.5 + 100·0.125 = 37.5 + 12.5 = 50
//   linear 10..20 from 100 to 40: frame 15 -> 70
TEST(KeyArray, MixedCurveKindsUseEachKeysOwnCurve) {
    expectTrack(R"([{"type": "spline", "point": [0, 0, 1, 0, 2, 100, 10, 100]},
                    {"type": "linear", "point": [10, 100, 20, 40]}])",
                {
                    {"spline fifth", 2.f, 10.4f},
                    {"spline middle", 5.f, 50.f},
                    {"on the linear key", 10.f, 100.f},
                    {"linear middle", 15.f, 70.f},
                    {"end", 20.f, 40.f},
                });
}

// Keys at 0 (0), 10 (10), 10 (50), end 20 (60): a frame on the doubled time starts the segment
// of the later key; the zero-length segment is never evaluated.
TEST(KeyArray, FrameOnRepeatedKeyTimeUsesTheLaterKey) {
    expectTrack(R"([{"point": [0, 0]}, {"point": [10, 10]}, {"point": [10, 50, 20, 60]}])",
                {
                    {"before the pair", 9.f, 9.f},
                    {"on the pair", 10.f, 50.f},
                    {"after the pair", 15.f, 55.f},
                });
}

// Times not ascending: (0, 0), (20, 20), (10, 100), end (30, 0). The search takes the first
// entry whose time exceeds the frame:
//   frame 15: entry 1 (time 20) -> segment (0, 0)-(20, 20): 15
//   frame 25: entry 3 (time 30) -> segment (10, 100)-(30, 0): u 0.75 -> 25
TEST(KeyArray, TimesOutOfOrderFollowTheSearchOrder) {
    expectTrack(R"([{"point": [0, 0]}, {"point": [20, 20]}, {"point": [10, 100, 30, 0]}])",
                {
                    {"first hit", 15.f, 15.f},
                    {"later hit", 25.f, 25.f},
                });
}

TEST(KeyArray, CurveKindIsChosenByTheExactTypeString) {
    struct KindRow {
        const char* name;
        const char* key;
        CurveType expected;
    };
    const KindRow rows[] = {
        {"no type", R"({"point": [0, 1]})", CurveType::Liner},
        {"spline", R"({"type": "spline", "point": [0, 1]})", CurveType::Spline},
        {"capital Spline", R"({"type": "Spline", "point": [0, 1]})", CurveType::Liner},
        {"type not a string", R"({"type": 1, "point": [0, 1]})", CurveType::Liner},
        {"key not an object", "[0, 1]", CurveType::Liner},
    };
    for (const KindRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(AnimationBuilderKeyData::createKeyData(parse(row.key))->curveType, row.expected);
    }
}

TEST(KeyArray, HoldsOneEndKeyBuiltFromTheLastKeysEndPoint) {
    AnimationBuilderKeyArray track;
    track.setKeyArray(parse(R"([{"point": [0, 1, 5, 2]},
                               {"type": "spline", "point": [5, 3, 0, 7, 0, 8, 9, 4]}])"));
    ASSERT_EQ(track.keys().size(), 3u);
    const AnimationBuilderKeyData& spline = *track.keys()[1];
    EXPECT_FLOAT_EQ(spline.time, 5.f);
    EXPECT_FLOAT_EQ(spline.value()[0], 3.f);
    EXPECT_FLOAT_EQ(spline.value()[1], 7.f) << "control value 1 is point[3]";
    EXPECT_FLOAT_EQ(spline.value()[2], 8.f) << "control value 2 is point[5]";
    const AnimationBuilderKeyData& end = *track.keys()[2];
    EXPECT_EQ(end.curveType, CurveType::Spline) << "the end key takes the last key's kind";
    EXPECT_FLOAT_EQ(end.time, 9.f);
    EXPECT_FLOAT_EQ(end.value()[0], 4.f);

    // Reading a new track replaces the old one.
    track.setKeyArray(parse(R"([{"point": [0, 6, 1, 7]}])"));
    EXPECT_EQ(track.keys().size(), 2u);
    EXPECT_FLOAT_EQ(track.getFrameValue(0.5f), 6.5f);
}

TEST(KeyArray, EmptyOrMalformedTracksReadZeroWithoutFaulting) {
    for (const char* text : {"[]", "{}", "3", "null", R"([{"point": "x"}])", R"([5])"}) {
        SCOPED_TRACE(text);
        AnimationBuilderKeyArray track;
        track.setKeyArray(parse(std::string("{\"t\": ") + text + "}")["t"]);
        EXPECT_FLOAT_EQ(track.getFrameValue(3.f), 0.f);
    }
}

TEST(KeyArray, NaNFrameReadsTheFirstValue) {
    AnimationBuilderKeyArray track;
    track.setKeyArray(parse(R"([{"point": [0, 1]}, {"point": [10, 2, 20, 3]}])"));
    EXPECT_FLOAT_EQ(track.getFrameValue(std::numeric_limits<float>::quiet_NaN()), 1.f);
}

// A 60-key track must agree with a straight walk of the definition whatever order frames come
// in: forward in small steps (the previous segment is tried first), backward (reversed plays)
// and in jumps (setFrame).
TEST(KeyArray, LookupsAgreeWithTheDefinitionInAnyFrameOrder) {
    std::string json = "[";
    for (int i = 0; i < 60; ++i) {
        const int value = (i * 37) % 11;
        json += (i ? "," : "") + std::string("{\"point\": [") + std::to_string(i * 4) + ", " +
                std::to_string(value) + ", " + std::to_string(i * 4 + 4) + ", 0]}";
    }
    json += "]";
    AnimationBuilderKeyArray track;
    track.setKeyArray(parse(json));
    // Definition: segment from key floor(f / 4) towards the next key (or the end key, 0).
    auto expected = [](float f) {
        if (f <= 0.f || f >= 240.f) {
            return 0.f;
        }
        const int k = static_cast<int>(std::floor(f / 4.f));
        const float a = static_cast<float>((k * 37) % 11);
        const float b = k + 1 < 60 ? static_cast<float>(((k + 1) * 37) % 11) : 0.f;
        return a + (b - a) * (f - 4.f * k) / 4.f;
    };
    std::vector<float> frames;
    for (float f = -2.f; f < 245.f; f += 0.25f) {
        frames.push_back(f);
    }
    for (float f = 245.f; f > -2.f; f -= 0.75f) {
        frames.push_back(f);
    }
    unsigned jump = 12345;
    for (int i = 0; i < 500; ++i) {
        jump = jump * 1103515245u + 12345u;
        frames.push_back(static_cast<float>(jump % 25000) / 100.f - 2.f);
    }
    for (const float f : frames) {
        ASSERT_NEAR(track.getFrameValue(f), expected(f), 1e-4f) << "frame " << f;
    }
}

}  // namespace
}  // namespace AnimationBuilder
