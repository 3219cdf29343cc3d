#pragma once
// The action record shared by the runtime and the world scene: one timeline action of a
// project, or one built-in report (play, stop, create, ...), with its parameters.

#include <json/value.h>

#include <cstring>
#include <map>
#include <string>

#include "animation/const_string.h"

namespace AnimationBuilder {

class AnimationBuilderNodeRoot;

class ActionData {
  public:
    // Parameter values point into the project JSON or into strings the layer root keeps; a
    // JSON null gives a null value.
    using ParameterMap = std::map<ConstString, const char*>;

    // Empty parameters and no JSON. With a non-null name the cached JSON text is set at once
    // to [{"actionName":"<name>"}].
    explicit ActionData(const char* name = nullptr);
    ~ActionData();
    // Copies the map and the pointers; only one copy may own a cached text, so copies are
    // taken before any text is cached (the copy does not take the text).
    ActionData(const ActionData& other);
    ActionData& operator=(const ActionData&) = delete;

    // Sets the name and JSON and swaps `parameters` with the record's own map.
    void set(const char* name, const Json::Value* json, ParameterMap& parameters);

    // The value of a parameter; "" for a missing key or a null value.
    const char* operator[](const char* key) const { return findDataFromKey(key); }
    const char* findDataFromKey(const char* key) const;

    // The cached text when present; "[]" without JSON; else the compact JSON text without
    // its trailing newline, cached.
    const char* getJsonString();

    const char* getActionName() const { return name_; }
    const Json::Value* getJson() const { return json_; }
    const ParameterMap& getParameters() const { return parameters_; }

  private:
    ParameterMap parameters_;
    std::string* cachedJson_ = nullptr;
    const Json::Value* json_ = nullptr;
    const char* name_ = nullptr;
};

}  // namespace AnimationBuilder
