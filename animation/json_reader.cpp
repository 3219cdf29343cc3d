/*
 * Turns loosely shaped JSON into numbers, strings and geometry without tripping jsoncpp's type
 * checks. Member readers look the name up first, with a shared null value standing in for a
 * missing one, and then pass the result to the element readers. Those switch on the stored type
 * and use the default for kinds they do not convert. Compound readers for sizes, points,
 * rectangles, margins and colours are built from the same float reader, so strings such as "1.5"
 * work as their array elements too.
 */
#include "animation/json_reader.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace AnimationBuilder {
namespace {

// jsoncpp asserts (throws) when an object is indexed by name or an array by position on a
// value of another kind, so every access goes through these checks first.
const Json::Value* findMember(const Json::Value& json, const char* name) {
    if (!json.isObject() || name == nullptr) {
        return nullptr;
    }
    // This find() takes the key as a begin and end pointer and returns null when the key is
    // absent, without adding a member.
    return json.find(name, name + std::strlen(name));
}

// Past the end the array itself comes back, and the scalar readers treat an array as a mismatch:
// index 2 of [5, 7] therefore gives their default, while index 2 of the plain number 5 gives 5.
const Json::Value& elementOrSelf(const Json::Value& value, int index) {
    if (index >= 0 && value.isArray() && static_cast<Json::ArrayIndex>(index) < value.size()) {
        return value[static_cast<Json::ArrayIndex>(index)];
    }
    return value;
}

const Json::Value& memberOrNull(const Json::Value& json, const char* name) {
    const Json::Value* member = findMember(json, name);
    return member != nullptr ? *member : emptyJsonValue();
}

int truncateToInt(double d) {
    if (std::isnan(d)) {
        return 0;
    }
    // The range is checked before the cast because converting an out-of-range double to int is
    // undefined. Both int limits are exact as doubles, so 3e9 gives 2147483647.
    if (d >= static_cast<double>(std::numeric_limits<int>::max())) {
        return std::numeric_limits<int>::max();
    }
    if (d <= static_cast<double>(std::numeric_limits<int>::min())) {
        return std::numeric_limits<int>::min();
    }
    return static_cast<int>(d);
}

int valueToInt(const Json::Value& v, int def) {
    switch (v.type()) {
        case Json::intValue:
            return static_cast<int>(v.asLargestInt());
        case Json::uintValue:
            // Narrowing keeps the low 32 bits, so 4294967295 reads as -1; only the real and string
            // cases saturate.
            return static_cast<int>(v.asLargestUInt());
        case Json::realValue:
            return truncateToInt(v.asDouble());
        case Json::stringValue:
            // Going through double accepts fractions and exponents: "12.9" gives 12, "1e3" gives
            // 1000, and text without a leading number gives 0 rather than def.
            return truncateToInt(std::strtod(v.asCString(), nullptr));
        default:
            return def;
    }
}

// atoi-like: leading blanks and a sign, then digits; saturates instead of overflowing.
int parseLeadingInt(const char* s) {
    // Where long is wider than int, strtol can return values that int cannot hold, hence the two
    // clamps below. Parsing stops at the first non-digit, so "12]" gives 12.
    long n = std::strtol(s, nullptr, 10);
    if (n > std::numeric_limits<int>::max()) {
        return std::numeric_limits<int>::max();
    }
    if (n < std::numeric_limits<int>::min()) {
        return std::numeric_limits<int>::min();
    }
    return static_cast<int>(n);
}

}  // namespace

const Json::Value& emptyJsonValue() {
    static const Json::Value empty;  // null for the whole process
    return empty;
}

float getValueFloat(const Json::Value& value, int index, float def) {
    const Json::Value& v = elementOrSelf(value, index);
    switch (v.type()) {
        case Json::intValue:
            return static_cast<float>(v.asLargestInt());
        case Json::uintValue:
            return static_cast<float>(v.asLargestUInt());
        case Json::realValue:
            return static_cast<float>(v.asDouble());
        case Json::stringValue:
            return static_cast<float>(std::strtod(v.asCString(), nullptr));
        default:
            return def;
    }
}

const char* getValueString(const Json::Value& value, int index) {
    const Json::Value& v = elementOrSelf(value, index);
    return v.isString() ? v.asCString() : "";
}

const char* getValueString(const Json::Value& value, int index, const char* /*unused*/) {
    return getValueString(value, index);
}

bool getValueBool(const Json::Value& value, int index, bool def) {
    const Json::Value& v = elementOrSelf(value, index);
    return v.isBool() ? v.asBool() : def;
}

void getValueIntArray(const Json::Value& value, int* out, int count, int start) {
    for (int i = 0; i < count; ++i) {
        const int at = start + i;
        // The bounds are tested here instead of through elementOrSelf(), which would repeat a
        // plain number in every slot. With start -1 and count 3, [4, 5] gives 0, 4, 5.
        const bool present =
            at >= 0 && value.isArray() && static_cast<Json::ArrayIndex>(at) < value.size();
        out[i] = present ? valueToInt(value[static_cast<Json::ArrayIndex>(at)], 0) : 0;
    }
}

const Json::Value& getObject(const Json::Value& json, const char* name) {
    const Json::Value* member = findMember(json, name);
    return member != nullptr && member->isObject() ? *member : emptyJsonValue();
}

const Json::Value& getArray(const Json::Value& json, const char* name) {
    const Json::Value* member = findMember(json, name);
    return member != nullptr && member->isArray() ? *member : emptyJsonValue();
}

const char* getString(const Json::Value& json, const char* name, const char* def) {
    const Json::Value* member = findMember(json, name);
    // On a mismatch the caller's own def pointer is returned, so def must live as long as the
    // result is used.
    return member != nullptr && member->isString() ? member->asCString() : def;
}

bool getBool(const Json::Value& json, const char* name, bool def) {
    const Json::Value* member = findMember(json, name);
    if (member == nullptr) {
        return def;
    }
    if (member->isBool()) {
        return member->asBool();
    }
    if (member->isString()) {
        // Any other string, "True" and "1" included, reads false even when def is true.
        return std::strcmp(member->asCString(), "true") == 0;
    }
    return def;
}

float getFloat(const Json::Value& json, const char* name, float def) {
    // Index -1 keeps an array member whole, so [3] reads as def and not as 3.
    return getValueFloat(memberOrNull(json, name), -1, def);
}

int getInt(const Json::Value& json, const char* name, int def) {
    return valueToInt(memberOrNull(json, name), def);
}

stage::Size getSize(const Json::Value& json, const char* name, int index) {
    const Json::Value& member = memberOrNull(json, name);
    if (!member.isArray()) {
        return stage::Size{0.f, 0.f};
    }
    // For [10, 20, 30, 40], index 2 gives 30 × 40; index 3 gives 40 × 0, because the missing
    // element falls back to the array itself, which reads as 0.
    return stage::Size{getValueFloat(member, index, 0.f), getValueFloat(member, index + 1, 0.f)};
}

stage::Size getSize_wh(const Json::Value& json, const char* name) {
    const Json::Value& member = memberOrNull(json, name);
    if (!member.isObject()) {
        return stage::Size{0.f, 0.f};
    }
    return stage::Size{getFloat(member, "w"), getFloat(member, "h")};
}

stage::Point getPoint(const Json::Value& json, const char* name, int index) {
    const Json::Value& member = memberOrNull(json, name);
    if (member.isArray()) {
        return stage::Point{getValueFloat(member, index, 0.f),
                            getValueFloat(member, index + 1, 0.f)};
    }
    if (member.isString()) {
        const char* text = member.asCString();
        // The comma is searched from the start of the text, and strtol skips blanks after it:
        // "[12, 34]" gives (12, 34). Fractions are cut, so "[1.5,2.5]" gives (1, 2).
        const char* comma = std::strchr(text, ',');
        if (text[0] == '[' && comma != nullptr) {
            return stage::Point{static_cast<float>(parseLeadingInt(text + 1)),
                                static_cast<float>(parseLeadingInt(comma + 1))};
        }
    }
    return stage::Point{0.f, 0.f};
}

stage::Rect getRect(const Json::Value& json, const char* name, const stage::Rect& def) {
    const Json::Value& member = memberOrNull(json, name);
    if (member.isArray()) {
        return stage::Rect{getValueFloat(member, 0, 0.f), getValueFloat(member, 1, 0.f),
                           getValueFloat(member, 2, 0.f), getValueFloat(member, 3, 0.f)};
    }
    if (member.isString()) {
        // sscanf leaves the fields after the first mismatch untouched, so these initial values
        // show through: "5,6" gives x 5, y 6, width -1, height -1.
        int x = 0;
        int y = 0;
        int w = -1;
        int h = -1;
        std::sscanf(member.asCString(), "%d,%d,%d,%d", &x, &y, &w, &h);
        return stage::Rect{static_cast<float>(x), static_cast<float>(y), static_cast<float>(w),
                           static_cast<float>(h)};
    }
    return def;
}

stage::Rect getRect_xywh(const Json::Value& json, const char* name, const stage::Rect& def) {
    const Json::Value& member = memberOrNull(json, name);
    if (!member.isObject()) {
        return def;
    }
    // An object replaces def as a whole: {"w": 8} gives (0, 0, 8, 0), with nothing taken from def.
    return stage::Rect{getFloat(member, "x"), getFloat(member, "y"), getFloat(member, "w"),
                       getFloat(member, "h")};
}

TMargin<float> getMargin(const Json::Value& json, const char* name, const TMargin<float>& def) {
    const Json::Value& member = memberOrNull(json, name);
    if (!member.isArray()) {
        return def;
    }
    return TMargin<float>{getValueFloat(member, 0, 0.f), getValueFloat(member, 1, 0.f),
                          getValueFloat(member, 2, 0.f), getValueFloat(member, 3, 0.f)};
}

GL2::Color getColor(const Json::Value& json, const char* name, const GL2::Color& def) {
    const Json::Value& member = memberOrNull(json, name);
    if (!member.isArray()) {
        return def;
    }
    return GL2::Color{getValueFloat(member, 0, 0.f), getValueFloat(member, 1, 0.f),
                      getValueFloat(member, 2, 0.f)};
}

float getFloatArray(const Json::Value& json, const char* name, float* out, int count, int start) {
    const Json::Value& member = memberOrNull(json, name);
    if (out == nullptr) {
        return getValueFloat(member, start, 0.f);
    }
    if (member.isArray()) {
        const int size = static_cast<int>(member.size());
        // The size limits how many slots are written, not which element is read. With [1, 2, 3],
        // start 1 and count 3, the third read lies past the end and gives 0, so out becomes 2, 3,
        // 0.
        for (int i = 0; i < count && i < size; ++i) {
            out[i] = getValueFloat(member, start + i, 0.f);
        }
    }
    // When nothing was written this returns what the caller had in out[0], so the buffer must be
    // initialised before the call.
    return count > 0 ? out[0] : 0.f;
}

}  // namespace AnimationBuilder
