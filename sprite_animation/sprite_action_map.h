#pragma once
// The actions of one sprite-animation file by name, built from the file's document:
//
//   "frame": [steps]                     one action "__", looping
//   "action": {name: {"frame": [steps],  one action per member; "loop" defaults to false
//                     "loop": bool}}
//
// "frame" wins when both are present; a file with neither has no map. The map owns its
// actions. GL thread only.

#include <json/value.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "sprite_animation/sprite_action.h"

namespace AnimationBuilder::SpriteAnimation {

class SpriteActionMap {
  public:
    // The name of the single action of a file in the "frame" form.
    static constexpr const char* kSingleActionName = "__";

    SpriteActionMap() = default;
    virtual ~SpriteActionMap();
    SpriteActionMap(const SpriteActionMap&) = delete;
    SpriteActionMap& operator=(const SpriteActionMap&) = delete;

    // Builds the map of a parsed file (see the header comment) with these atlases; null when
    // the file has neither form. Malformed members ("frame" that is not an array, an action
    // that is not an object) are logged with path and skipped.
    static std::unique_ptr<SpriteActionMap> build(const Json::Value& document,
                                                  const AtlasMap& atlases, float durationScale,
                                                  const char* path);

    // Takes the action under name. Rejected (false, ownership stays with the caller) when
    // name is null or empty or already present; the earlier action stays then. The first
    // action inserted becomes first; max layer size grows to the action's layer count.
    bool setAction(const char* name, SpriteAction* action);
    SpriteAction* getAction(const char* name) const;
    SpriteAction* getFirst() const { return first_; }
    // The largest layer count of the actions, at least 1.
    uint8_t getMaxLayerSize() const { return maxLayerSize_; }
    size_t size() const { return actions_.size(); }

  private:
    std::unordered_map<std::string, SpriteAction*> actions_;
    SpriteAction* first_ = nullptr;
    uint8_t maxLayerSize_ = 1;
};

}  // namespace AnimationBuilder::SpriteAnimation
