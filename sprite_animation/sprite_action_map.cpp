/*
 * Builds the name-to-action table of one document and owns the actions in it. build() picks one of
 * the two document forms and passes each action's steps through addAction, which parses them and
 * offers the result to setAction. Ownership moves to the map only when setAction accepts, and the
 * destructor deletes what was accepted.
 */
#include "sprite_animation/sprite_action_map.h"

#include <algorithm>

#include "animation/json_reader.h"
#include "platform/log.h"

namespace AnimationBuilder::SpriteAnimation {

namespace {

constexpr const char* kTag = "SpriteAnimation";

// Parses one action from its steps and hands it to the map; an action the map rejects is
// deleted here.
void addAction(SpriteActionMap& map, const char* name, const Json::Value& document,
               const Json::Value& steps, bool loop, const AtlasMap& atlases, float scale,
               const char* path) {
    auto action = std::make_unique<SpriteAction>();
    action->setLoop(loop);
    // Parsing comes before setAction, which reads the layer count that parsing sets.
    action->parseSpriteFrames(document, steps, atlases, scale, path);
    if (map.setAction(name, action.get())) {
        action.release();  // owned by the map now
    } else {
        MOX_LOGW(kTag, "SpriteAnimation::SpriteActionMap::build(): %s: action \"%s\" dropped", path,
                 name == nullptr ? "" : name);
    }
}

}  // namespace

// Pointers handed out by getAction() and getFirst() end with the map.
SpriteActionMap::~SpriteActionMap() {
    for (auto& [name, action] : actions_) {
        delete action;
    }
}

std::unique_ptr<SpriteActionMap> SpriteActionMap::build(const Json::Value& document,
                                                        const AtlasMap& atlases,
                                                        float durationScale, const char* path) {
    const char* file = path == nullptr ? "" : path;
    // jsoncpp does not accept member lookups on arrays or strings, so this check has to precede
    // isMember.
    if (!document.isObject()) {
        MOX_LOGE(kTag, "SpriteAnimation::SpriteActionMap::build(): %s is not a JSON object", file);
        return nullptr;
    }
    if (document.isMember("frame")) {
        const Json::Value& steps = document["frame"];
        // Only logged: the map is still built and holds one action without frames, since the parse
        // returns early on a non-array.
        if (!steps.isArray()) {
            MOX_LOGE(kTag,
                     "SpriteAnimation::SpriteActionMap::build(): %s: \"frame\" is not an "
                     "array",
                     file);
        }
        auto map = std::make_unique<SpriteActionMap>();
        addAction(*map, kSingleActionName, document, steps, true, atlases, durationScale, file);
        return map;
    }
    if (!document.isMember("action")) {
        return nullptr;
    }
    const Json::Value& actions = document["action"];
    if (!actions.isObject()) {
        MOX_LOGE(kTag,
                 "SpriteAnimation::SpriteActionMap::build(): %s: \"action\" is not an "
                 "object",
                 file);
        return nullptr;
    }
    auto map = std::make_unique<SpriteActionMap>();
    // jsoncpp iterates members in key order, not file order, so with "walk" written before "idle"
    // getFirst() still returns "idle".
    for (auto it = actions.begin(); it != actions.end(); ++it) {
        const Json::Value& action = *it;
        const Json::Value& steps = getArray(action, "frame");
        if (!action.isObject() || !steps.isArray()) {
            MOX_LOGW(kTag,
                     "SpriteAnimation::SpriteActionMap::build(): %s: action \"%s\" has no "
                     "\"frame\" array",
                     file, it.name().c_str());
        }
        const char* end = nullptr;
        addAction(*map, it.memberName(&end), document, steps, getBool(action, "loop", false),
                  atlases, durationScale, file);
    }
    return map;
}

bool SpriteActionMap::setAction(const char* name, SpriteAction* action) {
    if (name == nullptr || *name == '\0' || action == nullptr) {
        return false;
    }
    const auto [it, inserted] = actions_.emplace(name, action);
    // emplace keeps an existing entry, so the earlier pointer is not overwritten and lost.
    if (!inserted) {
        return false;
    }
    if (first_ == nullptr) {
        first_ = action;
    }
    // An action without frames has 0 layers and leaves the value alone; counts of 1, 3 and 2 give
    // 3.
    maxLayerSize_ = std::max(maxLayerSize_, action->layers());
    return true;
}

SpriteAction* SpriteActionMap::getAction(const char* name) const {
    // The lookup builds a std::string from name, which must not be null.
    if (name == nullptr) {
        return nullptr;
    }
    const auto it = actions_.find(name);
    return it == actions_.end() ? nullptr : it->second;
}

}  // namespace AnimationBuilder::SpriteAnimation
