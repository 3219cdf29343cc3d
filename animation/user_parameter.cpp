/*
 * Stores values under their complete placeholder text, so replacement can search for the map keys
 * as they are. The JSON fragment is built on demand and cached until set() marks it dirty.
 */
#include "animation/user_parameter.h"

#include <cstdio>

#include "animation/utils.h"

namespace AnimationBuilder {

void UserParameter::set(const char* name, const char* value) {
    char key[256];
    std::snprintf(key, sizeof key, "$(%s)", name != nullptr ? name : "");
    map_[key] = value != nullptr ? value : "";
    dirty_ = true;
}

const std::string* UserParameter::get(const char* name) const {
    // Built exactly as in set(), cut included, so an overlong name still finds its value.
    char key[256];
    std::snprintf(key, sizeof key, "$(%s)", name != nullptr ? name : "");
    const auto it = map_.find(key);
    return it == map_.end() ? nullptr : &it->second;
}

bool UserParameter::replaceUserParameter(std::string& text) const {
    for (const auto& [key, value] : map_) {
        // Searched anew for each key because earlier replacements move or remove the first "$". A
        // value that itself contains "$(b)" is expanded only if b comes later in the map's order.
        const size_t dollar = text.find('$');
        if (dollar == std::string::npos) {
            return true;
        }
        _strReplace(text, key, value, dollar);
    }
    return text.find('$') == std::string::npos;
}

const std::string& UserParameter::getJson() {
    if (map_.empty()) {
        json_.clear();
        return json_;
    }
    if (!dirty_) {
        return json_;
    }
    // Starts with a comma because it follows other members of an object: a=1 gives
    // ,"userParam":{"a":"1"}.
    json_ = ",\"userParam\":{";
    bool first = true;
    for (const auto& [key, value] : map_) {
        // The key is "$(name)".
        const std::string name = key.substr(2, key.size() - 3);
        char pair[256];
        std::snprintf(pair, sizeof pair, "\"%s\":\"%s\"", name.c_str(), value.c_str());
        if (!first) {
            json_ += ',';
        }
        json_ += pair;
        first = false;
    }
    json_ += '}';
    dirty_ = false;
    return json_;
}

}  // namespace AnimationBuilder
