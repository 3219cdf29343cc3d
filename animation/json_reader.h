#pragma once
// Tolerant typed readers over jsoncpp values: the only way the runtime reads project, particle,
// sprite-animation and command JSON.
//
// Contract shared by every reader:
// - it never throws, never logs and never fails: a member that is absent, or whose JSON shape is
//   not among those the reader accepts, reads as the default (or a fixed zero value);
// - `json` may be any value; member readers see no members in a value that is not an object;
// - strings are returned as pointers into the JSON value and stay valid while that value lives
//   (and is not modified); the caller must not free them.
// Numbers convert between integer, unsigned, real and numeric-string forms as each reader says.

#include <json/value.h>

#include "animation/types.h"
#include "engine/geometry.h"
#include "render/color.h"

namespace AnimationBuilder {

// ---- Index readers -----------------------------------------------------------------------
// They read element `index` of an array value. An index of -1, or one that is not valid for
// the value (the value is not an array, or index is not below its size), reads the value
// itself instead.

// Integer, unsigned: converted to float. Real: narrowed from double. String: strtod from its
// first character (0 when it does not start with a number). Null, bool, array, object: `def`.
float getValueFloat(const Json::Value& value, int index, float def);
// The string when the value is a string, else "". The three-argument form returns "" on a
// mismatch as well; its third argument is not used.
const char* getValueString(const Json::Value& value, int index = -1);
const char* getValueString(const Json::Value& value, int index, const char* unused);
// The value when it is a JSON bool, else `def` (strings are not interpreted).
bool getValueBool(const Json::Value& value, int index, bool def);
// out[i] = element start + i as an integer, for i in 0..count-1. Absent elements (and a
// `value` that is not an array) read 0; reals are truncated toward zero; numeric strings are
// parsed; any other element reads 0. `out` must hold `count` ints.
void getValueIntArray(const Json::Value& value, int* out, int count, int start = 0);

// ---- Member readers ----------------------------------------------------------------------

// The member when it is an object / an array, else a process-wide null value (indexing it
// yields null again, so the result can always be indexed).
const Json::Value& getObject(const Json::Value& json, const char* name);
const Json::Value& getArray(const Json::Value& json, const char* name);
// The process-wide null value returned by getObject and getArray.
const Json::Value& emptyJsonValue();

// A string member, else `def`.
const char* getString(const Json::Value& json, const char* name, const char* def = "");
// A bool member: its value. A string member: true exactly when it is "true" (case-sensitive).
// Anything else: `def`.
bool getBool(const Json::Value& json, const char* name, bool def = false);
// As getValueFloat(member, -1, def).
float getFloat(const Json::Value& json, const char* name, float def = 0.f);
// Integer: the value (wrapped to 32 bits); unsigned: the value taken as int; real: truncated
// toward zero; string: strtod then truncated. Reals outside the int range saturate, NaN reads
// 0. Null, bool, array, object: `def`.
int getInt(const Json::Value& json, const char* name, int def = 0);

// Array member: width = float element index, height = element index + 1 (missing ones 0).
// Anything else: (0, 0).
stage::Size getSize(const Json::Value& json, const char* name, int index = 0);
// Object member: width = member "w", height = member "h" as floats (missing keys 0). Anything
// else: (0, 0).
stage::Size getSize_wh(const Json::Value& json, const char* name);
// Array member: x = float element index, y = element index + 1 (missing ones 0). String member
// starting with "[": x = the integer right after "[", y = the integer right after the first
// comma; without a comma (0, 0). Anything else: (0, 0).
stage::Point getPoint(const Json::Value& json, const char* name, int index = 0);
// Array member: x, y, width, height = float elements 0..3 (missing ones 0). String member:
// "%d,%d,%d,%d"; fields that do not parse read x 0, y 0, width -1, height -1 (the string
// replaces `def` entirely). Anything else: `def`.
stage::Rect getRect(const Json::Value& json, const char* name, const stage::Rect& def);
// Object member: members "x", "y", "w", "h" as floats (missing keys 0). Anything else: `def`.
stage::Rect getRect_xywh(const Json::Value& json, const char* name, const stage::Rect& def);
// Array member: left, top, right, bottom = float elements 0..3 (missing ones 0). Else `def`.
TMargin<float> getMargin(const Json::Value& json, const char* name,
                         const TMargin<float>& def = nullMargin);
// Array member: red, green, blue = float elements 0..2 as they stand (no scaling; missing ones
// 0). Anything else: `def`.
GL2::Color getColor(const Json::Value& json, const char* name, const GL2::Color& def);
// Array member: out[i] = getValueFloat(member, start + i, 0) for i from 0 while i is below both
// `count` and the array's size; later elements of `out` are left untouched. Returns out[0]
// afterwards (0 when count is 0). A member that is not an array writes nothing. With `out`
// null nothing is written and the result is getValueFloat(member, start, 0).
float getFloatArray(const Json::Value& json, const char* name, float* out, int count,
                    int start = 0);

// The rectangle types convert member by member.
inline stage::Rect toEngineRect(const TRect<float>& r) {
    return stage::Rect{r.x, r.y, r.width, r.height};
}
inline TRect<float> fromEngineRect(const stage::Rect& r) {
    return TRect<float>{r.origin.x, r.origin.y, r.size.width, r.size.height};
}

}  // namespace AnimationBuilder
