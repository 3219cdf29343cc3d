#pragma once
// A borrowed C string used as an ordered-map key: not owned (it points into a JSON document or
// another string that outlives the map) and ordered by strcmp, with a null string before every
// other string.

#include <cstring>

namespace AnimationBuilder {

struct ConstString {
    const char* str = nullptr;

    ConstString() = default;
    ConstString(const char* s) : str(s) {}  // NOLINT: implicit on purpose, for look-ups

    bool operator<(const ConstString& other) const {
        if (str == nullptr || other.str == nullptr) {
            return str == nullptr && other.str != nullptr;
        }
        return std::strcmp(str, other.str) < 0;
    }
};

}  // namespace AnimationBuilder
