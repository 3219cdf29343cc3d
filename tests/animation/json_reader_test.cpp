// The tolerant readers: for every reader, the JSON shapes it accepts and those it must treat as
// absent. Each table row is one member value (as JSON text) under the key "m".
#include "animation/json_reader.h"

#include <gtest/gtest.h>
#include <json/reader.h>

#include <cmath>
#include <string>

namespace AnimationBuilder {
namespace {

// Feeds small pieces of JSON text to the readers and compares what comes back with expected values
// written beside them. Most tests keep a table of member texts, wrap each with withMember, which
// hands it to parse, and call a reader with a default chosen so that a fallback can be told from a
// converted value. Later tests pass values directly and read them by index, and the last one runs
// many readers over many shapes looking only for exceptions. The tests share just the two helpers
// and one constant, so they can run in any order.
Json::Value parse(const std::string& text) {
    Json::Value v;
    Json::Reader reader;
    // EXPECT rather than ASSERT, because ASSERT macros return without a value and so cannot sit in
    // a function that returns one. After a failed parse the test is marked failed but goes on. The
    // false argument turns off comment collection.
    EXPECT_TRUE(reader.parse(text, v, false)) << text;
    return v;
}

// {"m": <member>} or {} when member is empty.
Json::Value withMember(const std::string& member) {
    // The member text is pasted in unescaped, so it must be valid JSON by itself, and a JSON
    // string needs its own quotes. An empty C++ string means no member, while "\"\"" means a
    // member holding an empty string.
    return member.empty() ? parse("{}") : parse("{\"m\": " + member + "}");
}

// No row converts to -7.5, so seeing it proves the default was returned. It is also exactly
// representable as a float.
constexpr float kDef = -7.5f;

TEST(JsonReader, FloatConvertsNumbersAndNumericStrings) {
    struct Row {
        const char* name;
        const char* member;
        float expected;
    };
    // A string decides the result even when it is not numeric: "abc" gives 0, not -7.5. Only
    // non-numeric, non-string kinds and absence reach the default. 4294967295 has no exact float,
    // so the expected literal is itself rounded, to 4294967296.
    const Row rows[] = {
        {"integer", "3", 3.f},
        {"negative integer", "-4", -4.f},
        {"unsigned beyond int", "4294967295", 4294967295.f},
        {"real", "2.25", 2.25f},
        {"numeric string", "\"12.5\"", 12.5f},
        {"string with unit", "\"12.5px\"", 12.5f},
        {"string not a number", "\"abc\"", 0.f},
        {"empty string", "\"\"", 0.f},
        {"bool reads default", "true", kDef},
        {"null reads default", "null", kDef},
        {"array reads default", "[1]", kDef},
        {"object reads default", "{\"a\": 1}", kDef},
        {"absent reads default", "", kDef},
    };
    for (const Row& row : rows) {
        // Puts the row name into any failure message. EXPECT does not stop the loop, so one run
        // reports every failing row.
        SCOPED_TRACE(row.name);
        EXPECT_FLOAT_EQ(getFloat(withMember(row.member), "m", kDef), row.expected);
    }
}

TEST(JsonReader, IntTruncatesTowardZero) {
    struct Row {
        const char* name;
        const char* member;
        int expected;
    };
    // Two overflow rules meet here: an unsigned integer keeps its bits, so 4294967295 becomes -1,
    // while a real is clamped, so 1e30 becomes 2147483647. Converting an out-of-range real to int
    // directly is undefined in C++. The minimum is written as a subtraction because 2147483648
    // does not fit in int.
    const Row rows[] = {
        {"integer", "42", 42},
        {"negative real", "-3.9", -3},
        {"positive real", "3.9", 3},
        {"numeric string", "\"7.9\"", 7},
        {"negative numeric string", "\"-7.9\"", -7},
        {"string not a number", "\"x\"", 0},
        {"unsigned taken as int", "4294967295", -1},
        {"huge real saturates", "1e30", 2147483647},
        {"huge negative real saturates", "-1e30", -2147483647 - 1},
        {"bool reads default", "false", 9},
        {"array reads default", "[1, 2]", 9},
        {"absent reads default", "", 9},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(getInt(withMember(row.member), "m", 9), row.expected);
    }
}

TEST(JsonReader, BoolTakesJsonBoolsAndTheExactStringTrue) {
    struct Row {
        const char* name;
        const char* member;
        // A bool has no spare value to mark a fallback, so each row picks its own default. Where
        // the member must decide, the default is the opposite of the expected result; "TRUE" with
        // default true must still give false.
        bool def;
        bool expected;
    };
    const Row rows[] = {
        {"true", "true", false, true},
        {"false", "false", true, false},
        {"string true", "\"true\"", false, true},
        {"string TRUE", "\"TRUE\"", true, false},
        {"string True", "\"True\"", true, false},
        {"string 1", "\"1\"", true, false},
        {"string yes", "\"yes\"", true, false},
        {"number reads default (true)", "1", true, true},
        {"number reads default (false)", "1", false, false},
        {"null reads default", "null", true, true},
        {"absent reads default", "", true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(getBool(withMember(row.member), "m", row.def), row.expected);
    }
}

TEST(JsonReader, StringPointsIntoTheValueAndRejectsOtherShapes) {
    // Kept in a named local because s points into it; the pointer would dangle if the value were
    // destroyed first.
    const Json::Value json = parse(R"({"s": "hello", "n": 5, "a": ["x"]})");
    const char* s = getString(json, "s", "def");
    EXPECT_STREQ(s, "hello");
    EXPECT_EQ(s, json["s"].asCString()) << "must borrow the value's own text, not copy it";
    // A number is not turned into text: 5 gives "def", not "5".
    EXPECT_STREQ(getString(json, "n", "def"), "def");
    EXPECT_STREQ(getString(json, "a", "def"), "def");
    EXPECT_STREQ(getString(json, "missing", "def"), "def");
}

TEST(JsonReader, MemberReadersOnValuesThatAreNotObjectsReadDefaults) {
    // jsoncpp throws when a non-object is indexed by name; the readers must not.
    for (const char* text : {"[1, 2]", "3", "\"str\"", "null", "true"}) {
        SCOPED_TRACE(text);
        // Copied into v on purpose: indexing returns a reference into the temporary from parse,
        // which is gone after this statement.
        const Json::Value v = parse(std::string("{\"v\": ") + text + "}")["v"];
        EXPECT_FLOAT_EQ(getFloat(v, "m", kDef), kDef);
        EXPECT_EQ(getInt(v, "m", 4), 4);
        EXPECT_TRUE(getBool(v, "m", true));
        EXPECT_STREQ(getString(v, "m", "d"), "d");
        EXPECT_TRUE(getObject(v, "m").isNull());
        EXPECT_TRUE(getArray(v, "m").isNull());
        // These two calls pass no default, so the fallback is zero.
        EXPECT_EQ(getSize(v, "m"), stage::Size(0, 0));
        EXPECT_EQ(getPoint(v, "m"), stage::Point(0, 0));
    }
}

TEST(JsonReader, ObjectAndArrayFallBackToAnIndexableNull) {
    const Json::Value json = parse(R"({"o": {"k": 1}, "a": [1, 2], "s": "x"})");
    EXPECT_EQ(getObject(json, "o")["k"].asInt(), 1);
    EXPECT_EQ(getArray(json, "a").size(), 2u);
    const Json::Value& missing = getObject(json, "missing");
    EXPECT_TRUE(missing.isNull());
    // Chaining works because missing is a const reference: the const operator[] of jsoncpp returns
    // null for an unknown name, where the non-const one would insert a member into the shared
    // value.
    EXPECT_TRUE(missing["any"]["deeper"].isNull());
    // Comparing addresses, not contents, shows that the fallback is the one shared value, so the
    // returned reference stays usable after the call.
    EXPECT_EQ(&getObject(json, "a"), &emptyJsonValue()) << "an array is not an object";
    EXPECT_EQ(&getArray(json, "o"), &emptyJsonValue()) << "an object is not an array";
    EXPECT_EQ(&getArray(json, "s"), &emptyJsonValue());
}

TEST(JsonReader, SizeReadsArraysOrWHObjects) {
    struct Row {
        const char* name;
        const char* member;
        int index;
        stage::Size expected;    // getSize
        stage::Size expectedWh;  // getSize_wh
    };
    // The two readers divide the shapes between them: an array fills only the first expected
    // column, an object only the second. The index is the position of the width, so [1, 2, 3, 4]
    // at 2 gives (3, 4), and an element beyond the end counts as 0.
    const Row rows[] = {
        {"array", "[3, 4]", 0, {3, 4}, {0, 0}},
        {"array at index", "[1, 2, 3, 4]", 2, {3, 4}, {0, 0}},
        {"short array", "[5]", 0, {5, 0}, {0, 0}},
        {"array of strings", "[\"6\", \"7.5\"]", 0, {6, 7.5f}, {0, 0}},
        {"object", "{\"w\": 8, \"h\": 9}", 0, {0, 0}, {8, 9}},
        {"object missing h", "{\"w\": 8}", 0, {0, 0}, {8, 0}},
        {"string", "\"3,4\"", 0, {0, 0}, {0, 0}},
        {"absent", "", 0, {0, 0}, {0, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Json::Value json = withMember(row.member);
        EXPECT_EQ(getSize(json, "m", row.index), row.expected);
        EXPECT_EQ(getSize_wh(json, "m"), row.expectedWh);
    }
}

TEST(JsonReader, PointReadsArraysAndBracketedStrings) {
    struct Row {
        const char* name;
        const char* member;
        int index;
        stage::Point expected;
    };
    // Array elements keep their fractions, but string fields are read as integers: [1.5, 2.5]
    // stays as it is, while "[3.7,4.2]" gives (3, 4). A missing second value also differs: array
    // [5] gives (5, 0), string "[3]" gives (0, 0).
    const Row rows[] = {
        {"array", "[1.5, 2.5]", 0, {1.5f, 2.5f}},
        {"array at index", "[0, 0, 7, 8]", 2, {7, 8}},
        {"short array", "[5]", 0, {5, 0}},
        {"bracketed string", "\"[3,4]\"", 0, {3, 4}},
        {"bracketed string with spaces", "\"[ -3, 4]\"", 0, {-3, 4}},
        {"bracketed string takes integers", "\"[3.7,4.2]\"", 0, {3, 4}},
        {"string without bracket", "\"3,4\"", 0, {0, 0}},
        {"bracketed string without comma", "\"[3]\"", 0, {0, 0}},
        {"object", "{\"x\": 1, \"y\": 2}", 0, {0, 0}},
        {"number", "7", 0, {0, 0}},
        {"absent", "", 0, {0, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(getPoint(withMember(row.member), "m", row.index), row.expected);
    }
}

TEST(JsonReader, RectReadsArraysAndCommaStrings) {
    // Each component is different, so a result shows which one it came from. The -1 seen as width
    // or height in the string rows cannot come from here, where those are -3 and -4.
    const stage::Rect def(-1, -2, -3, -4);
    struct Row {
        const char* name;
        const char* member;
        stage::Rect expected;
    };
    // The default applies only when the member is neither array nor string. A string's unread
    // fields become 0 for x and y and -1 for width and height: "10,20" gives (10, 20, -1, -1). A
    // short array is padded with 0 instead.
    const Row rows[] = {
        {"array", "[1, 2, 3, 4]", {1, 2, 3, 4}},
        {"short array", "[1, 2]", {1, 2, 0, 0}},
        {"empty array", "[]", {0, 0, 0, 0}},
        {"full string", "\"10,20,30,40\"", {10, 20, 30, 40}},
        {"two fields", "\"10,20\"", {10, 20, -1, -1}},
        {"nothing parses", "\"abc\"", {0, 0, -1, -1}},
        {"object", "{\"x\": 1}", def},
        {"number", "5", def},
        {"absent", "", def},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(getRect(withMember(row.member), "m", def), row.expected);
    }
}

TEST(JsonReader, RectXywhReadsObjectsOnly) {
    const stage::Rect def = toEngineRect(nullRect);
    EXPECT_EQ(getRect_xywh(withMember(R"({"x": 1, "y": 2, "w": 3, "h": 4})"), "m", def),
              stage::Rect(1, 2, 3, 4));
    // Once the member is an object the default no longer matters: absent y and w become 0, and the
    // string "4" is converted.
    EXPECT_EQ(getRect_xywh(withMember(R"({"x": 1, "h": "4"})"), "m", def), stage::Rect(1, 0, 0, 4));
    // The array that getRect accepts is refused here, so the nines come back.
    EXPECT_EQ(getRect_xywh(withMember("[1, 2, 3, 4]"), "m", stage::Rect(9, 9, 9, 9)),
              stage::Rect(9, 9, 9, 9));
}

TEST(JsonReader, MarginAndColorReadArrays) {
    const TMargin<float> defMargin{1, 1, 1, 1};
    // The parentheses around the expected value stop the macro from splitting its arguments at the
    // commas inside the braces.
    EXPECT_EQ(getMargin(withMember("[1, 2, 3, 4]"), "m", defMargin), (TMargin<float>{1, 2, 3, 4}));
    EXPECT_EQ(getMargin(withMember("[1]"), "m", defMargin), (TMargin<float>{1, 0, 0, 0}));
    // Unlike getRect, a comma-separated string is not split here.
    EXPECT_EQ(getMargin(withMember("\"1,2,3,4\""), "m", defMargin), defMargin);
    EXPECT_EQ(getMargin(withMember(""), "m"), nullMargin);

    const GL2::Color defColor{0.5f, 0.5f, 0.5f};
    EXPECT_EQ(getColor(withMember("[255, 128, 0]"), "m", defColor), (GL2::Color{255, 128, 0}))
        << "components are taken as they stand, without scaling";
    // Missing components become 0, not the 0.5 of the default.
    EXPECT_EQ(getColor(withMember("[0.25]"), "m", defColor), (GL2::Color{0.25f, 0, 0}));
    EXPECT_EQ(getColor(withMember("{\"r\": 1}"), "m", defColor), defColor);
}

TEST(JsonReader, FloatArrayWritesOnlyWhatTheArrayHolds) {
    const float poison = -999.f;
    {
        float out[6] = {poison, poison, poison, poison, poison, poison};
        // The return value is the first element read. Only two of the six requested slots have a
        // source element, so the other four must keep the poison.
        EXPECT_FLOAT_EQ(getFloatArray(withMember("[1, 2]"), "m", out, 6), 1.f);
        EXPECT_FLOAT_EQ(out[0], 1.f);
        EXPECT_FLOAT_EQ(out[1], 2.f);
        for (int i = 2; i < 6; ++i) {
            EXPECT_FLOAT_EQ(out[i], poison) << "element " << i << " must stay untouched";
        }
    }
    {
        float out[2] = {poison, poison};
        // The last argument is the starting element: from 1, two values are read, 2 and 3.
        EXPECT_FLOAT_EQ(getFloatArray(withMember("[1, 2, 3, 4]"), "m", out, 2, 1), 2.f);
        EXPECT_FLOAT_EQ(out[1], 3.f);
    }
    {
        float out[2] = {poison, poison};
        // Getting the poison back shows that the return value is out[0] even when nothing was
        // written, so a caller can preload its defaults into the buffer.
        EXPECT_FLOAT_EQ(getFloatArray(withMember("{\"a\": 1}"), "m", out, 2), poison)
            << "a member that is not an array writes nothing";
        EXPECT_FLOAT_EQ(out[1], poison);
    }
    // With no buffer, the return value is the element at the start index, here 3, or 0 when there
    // is no array.
    EXPECT_FLOAT_EQ(getFloatArray(withMember("[1, 2, 3]"), "m", nullptr, 3, 2), 3.f);
    EXPECT_FLOAT_EQ(getFloatArray(withMember(""), "m", nullptr, 3), 0.f);
}

TEST(JsonReader, IndexReadersFallBackToTheValueItself) {
    const Json::Value arr = parse(R"([1.5, "s", true])");
    const Json::Value num = parse("[4]")[0];
    struct Row {
        const char* name;
        // A reference, so arr and num must outlive the table.
        const Json::Value& value;
        int index;
        float expected;
    };
    // An index that selects no element makes the reader use the value itself. For num that is the
    // number 4 whatever the index; for arr it is an array, which is not a number, so the default
    // results.
    const Row rows[] = {
        {"element", arr, 0, 1.5f},
        {"string element", arr, 1, 0.f},
        {"bool element", arr, 2, kDef},
        {"index past the end reads the array", arr, 3, kDef},
        {"index -1 reads the array", arr, -1, kDef},
        {"scalar with index", num, 5, 4.f},
        {"scalar with -1", num, -1, 4.f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FLOAT_EQ(getValueFloat(row.value, row.index, kDef), row.expected);
    }
    EXPECT_STREQ(getValueString(arr, 1), "s");
    EXPECT_STREQ(getValueString(arr, 0), "");
    // The given default is not used for an element of another kind: 1.5 reads as an empty string.
    EXPECT_STREQ(getValueString(arr, 0, "ignored"), "");
    // The parsed temporary lives until the whole expression ends, so the comparison still sees
    // valid text.
    EXPECT_STREQ(getValueString(parse("[\"t\"]")[0]), "t");
    EXPECT_TRUE(getValueBool(arr, 2, false));
    EXPECT_FALSE(getValueBool(arr, 1, false)) << "strings are not interpreted";
    // Together with the line before, this shows that "s" returns whichever default is given,
    // whereas getBool turns a string other than "true" into false.
    EXPECT_TRUE(getValueBool(arr, 1, true));
}

TEST(JsonReader, IntArrayReadsAbsentElementsAsZero) {
    int out[5] = {-1, -1, -1, -1, -1};
    // Asks for five elements from an array of four. The fifth slot is overwritten with 0, unlike
    // getFloatArray, which leaves such slots untouched.
    getValueIntArray(parse("[1, 2, 3.9, \"4\"]"), out, 5, 0);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 2);
    EXPECT_EQ(out[2], 3);
    EXPECT_EQ(out[3], 4);
    EXPECT_EQ(out[4], 0);
    int tail[2] = {-1, -1};
    getValueIntArray(parse("[1, 2, 3]"), tail, 2, 2);
    EXPECT_EQ(tail[0], 3);
    EXPECT_EQ(tail[1], 0);
    int none[2] = {-1, -1};
    // A value that is not an array still clears the whole output, so defaults placed there
    // beforehand are lost.
    getValueIntArray(parse("{\"a\": 1}"), none, 2, 0);
    EXPECT_EQ(none[0], 0);
    EXPECT_EQ(none[1], 0);
}

// jsoncpp throws on indexing a value of the wrong kind (and asInt on strings, asString on
// arrays...). Every reader over every kind of value, as the value itself and as the member,
// with indices in and out of range, must neither throw nor crash.
TEST(JsonReader, EveryReaderAcceptsEveryShapeWithoutThrowing) {
    // Covers integers too large for int, a real too large for float, an unclosed bracket, and
    // containers whose elements or members are of the wrong kind.
    const char* shapes[] = {"null",
                            "0",
                            "-5",
                            "4294967295",
                            "18446744073709551615",
                            "1e300",
                            "-2.5",
                            "\"\"",
                            "\"12,3\"",
                            "\"[1,2\"",
                            "true",
                            "[]",
                            "[null, \"x\", [1], {\"a\": 1}]",
                            "{}",
                            "{\"w\": [1], \"x\": {}}"};
    for (const char* shape : shapes) {
        SCOPED_TRACE(shape);
        const Json::Value holder = parse(std::string("{\"m\": ") + shape + "}");
        // The first pass meets the shape as member "m"; the second uses the shape itself as the
        // value being read, so "m" is looked up inside it.
        for (const Json::Value* v : {&holder, &holder["m"]}) {
            // The block is a macro argument, so commas must stay inside parentheses; a declaration
            // such as int a, b; would split it. Results are ignored, since only an exception or a
            // crash matters.
            EXPECT_NO_THROW({
                float floats[8] = {};
                int ints[4] = {};
                for (int index = -1; index < 6; ++index) {
                    // Indices run from -1 to 5, while the longest array above has four elements,
                    // so both ends are overrun.
                    getValueFloat(*v, index, 1.f);
                    getValueString(*v, index);
                    getValueString(*v, index, "d");
                    getValueBool(*v, index, true);
                    getSize(*v, "m", index);
                    getPoint(*v, "m", index);
                    // The count must not exceed the buffer: 8 for floats, 4 for ints. The start
                    // index moves the source position, not the place written to.
                    getFloatArray(*v, "m", floats, 8, index);
                    getFloatArray(*v, "m", nullptr, 8, index);
                    getValueIntArray(*v, ints, 4, index);
                }
                getObject(*v, "m")["deeper"];
                getArray(*v, "m")[0u];
                getString(*v, "m", "d");
                getBool(*v, "m", true);
                getFloat(*v, "m", 1.f);
                getInt(*v, "m", 1);
                getSize_wh(*v, "m");
                getRect(*v, "m", stage::Rect());
                getRect_xywh(*v, "m", stage::Rect());
                getMargin(*v, "m");
                getColor(*v, "m", GL2::Color{});
            });
        }
    }
}

}  // namespace
}  // namespace AnimationBuilder
