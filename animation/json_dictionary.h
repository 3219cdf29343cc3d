#pragma once
// JSON into the engine's reference-counted containers.

#include <json/value.h>

#include "engine/dictionary.h"

namespace AnimationBuilder {

// Every object autoreleased. Null gives nothing (null elements and members are skipped); an
// integer becomes the engine's float object, an unsigned one its integer object, a real its
// double object, then strings, bools, arrays in order and objects keyed by member name. A
// top-level value that is not an object is wrapped in a dictionary under the key "".
inline stage::Dictionary* dictionaryWithJson(const Json::Value& json) {
    return stage::dictionaryWithJson(json);
}

}  // namespace AnimationBuilder
