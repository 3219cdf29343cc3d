#pragma once
// User parameters of a node or layer: values the page sets by name and that replace the
// placeholders "$(name)" in action parameters and event texts. Inherited along the logical
// tree (a node asks its ancestors for what it does not define).

#include <string>
#include <unordered_map>

namespace AnimationBuilder {

class UserParameter {
  public:
    UserParameter() = default;
    virtual ~UserParameter() = default;
    UserParameter(const UserParameter&) = default;
    UserParameter& operator=(const UserParameter&) = default;

    // Stores `value` under the placeholder "$(name)" (names up to 252 characters; longer ones
    // are cut), replacing an earlier value. A null value stores "".
    void set(const char* name, const char* value);
    // The value stored for a name, or null.
    const std::string* get(const char* name) const;
    bool empty() const { return map_.empty(); }

    // For each stored placeholder, in the map's order, while `text` still holds a "$":
    // replaces every occurrence at or after the first "$" by its value. True exactly when no
    // "$" remains.
    bool replaceUserParameter(std::string& text) const;

    // The fragment spliced into an event's JSON object: "" without parameters, else
    // ,"userParam":{"name":"value",...} (values are not escaped; pairs longer than 255
    // characters are cut). Rebuilt only after a change.
    const std::string& getJson();

  private:
    std::unordered_map<std::string, std::string> map_;
    std::string json_;
    bool dirty_ = true;
};

}  // namespace AnimationBuilder
