/*
 * Fills action records, answers parameter look-ups with a string that is never null, and builds
 * the JSON text on demand. A text built once is kept for the life of the record, so set belongs
 * before the first getJsonString.
 */
#include "animation/action_data.h"

#include <json/writer.h>

#include <cstdio>
#include <cstring>

#include "audio/audio_manager.h"

namespace AnimationBuilder {

ActionData::ActionData(const char* name) : name_(name) {
    if (name != nullptr) {
        char text[128];
        std::snprintf(text, sizeof text, "[{\"actionName\":\"%s\"}]", name);
        cachedJson_ = new std::string(text);
    }
}

// The copy's cachedJson_ keeps its null default, so the two destructors never delete the same
// string. A copied name-only record has no json_ either and answers "[]".
ActionData::ActionData(const ActionData& other)
    : parameters_(other.parameters_), json_(other.json_), name_(other.name_) {}

ActionData::~ActionData() {
    // A timeline sound's effect was preloaded when its project loaded.
    if (name_ != nullptr && std::strcmp(name_, "action_sound") == 0) {
        for (const auto& [key, value] : parameters_) {
            if (key.str != nullptr && std::strcmp(key.str, "id") == 0 && value != nullptr) {
                Audio::AudioManager::unloadEffect(value);
            }
        }
    }
    delete cachedJson_;
}

void ActionData::set(const char* name, const Json::Value* json, ParameterMap& parameters) {
    name_ = name;
    json_ = json;
    parameters_.swap(parameters);
}

const char* ActionData::findDataFromKey(const char* key) const {
    const auto it = parameters_.find(ConstString(key));
    if (it == parameters_.end() || it->second == nullptr) {
        return "";
    }
    return it->second;
}

const char* ActionData::getJsonString() {
    if (cachedJson_ != nullptr) {
        return cachedJson_->c_str();
    }
    if (json_ == nullptr) {
        return "[]";
    }
    Json::FastWriter writer;
    std::string text = writer.write(*json_);
    // FastWriter ends its text with a newline, so an empty array would otherwise come out as "[]"
    // plus a line break.
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    cachedJson_ = new std::string(std::move(text));
    return cachedJson_->c_str();
}

}  // namespace AnimationBuilder
