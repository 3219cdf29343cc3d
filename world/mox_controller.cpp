/*
 * Links timeline actions to page callbacks. Each callback is stored twice, in the base registry
 * under its event name and in index_ under its page id, and removal must clear both. An action
 * enters through action_custom, which may first run a sub-command and then passes it to the base
 * class. A callback that matches ends in callbackFromAB, which builds the JSON text and sends it
 * over the platform bridge.
 */
#include "world/mox_controller.h"

#include <json/reader.h>

#include <cstdio>
#include <string_view>
#include <unordered_set>

#include "animation/action_data.h"
#include "animation/action_parameter.h"
#include "animation/callback_store.h"
#include "animation/manager.h"
#include "animation/node.h"
#include "animation/node_root.h"
#include "bridge/platform_bridge.h"
#include "bridge/web_view_bridge.h"
#include "platform/log.h"
#include "world/animation_builder_callback.h"
#include "world/mox_world.h"

namespace {

using AnimationBuilder::ActionParameterBase;
using AnimationBuilder::AnimationBuilderNode;

// Adding a null char pointer to a std::string is undefined behaviour, so names that may be null
// pass through here first.
const char* orEmpty(const char* text) {
    return text != nullptr ? text : "";
}

// The timeline actions that run the animation sub-command of the same name without "action_".
// The two keyboard names have no sub-command: they reach the registry and do nothing there.
const std::unordered_set<std::string_view>& customActions() {
    // The views point at string literals, which live as long as the program, so the set needs no
    // copies. It is built on the first call.
    static const std::unordered_set<std::string_view> names{
        "action_suspendParticle",
        "action_resumeParticle",
        "action_setPosition",
        "action_createLayer",
        "action_destroyLayer",
        "action_duplicateNode",
        "action_play",
        "action_playFrame",
        "action_stop",
        "action_setScale",
        "action_setRot",
        "action_setAlpha",
        "action_setColor",
        "action_setSpriteAnime",
        "action_setSpriteAction",
        "action_setAction",
        "action_removeVisualChild",
        "action_setImage",
        "action_setZOrder",
        "action_setSASpeed",
        "action_setIsAntiAliasDefault",
        "action_setIsTextAntiAliasDefault",
        "action_setIsEnableFiltering",
        "action_setIsAntiAlias",
        "action_setIsHitTestEnable",
        "action_deleteNode",
        "action_setParticleSpeed",
        "action_setDefaultFont",
        "action_setFontAutoScale",
        "action_setIsAllocMaxParticle",
        "action_setAttractor",
        "action_setAttractorParam",
        "action_resetAllPlayer",
        "action_suspendPlay",
        "action_resumePlay",
        "action_suspendAnime",
        "action_resumeAnime",
        "action_clearTouchRect",
        "action_setIsSendTouchEventAll",
        "action_setUpdateTimeSpeed",
        "action_openKeyboard",
        "action_closeKeyboard",
        "action_suspendSpriteAnime",
        "action_resumeSpriteAnime",
        "action_setVisible",
        "action_stopParticle",
        "action_setText",
        "action_setVisualParent",
        "action_playTag",
    };
    return names;
}

// Skipping 7 characters turns "action_setAlpha" into "setAlpha". Each name in the set must start
// with this prefix, because action_custom skips it without checking again.
constexpr size_t kActionPrefixLength = 7;  // "action_"

}  // namespace

// Runs while index_ still exists; the base destructor would come too late to read it.
MoxController::~MoxController() {
    removeAllCallback();
}

// The index is a multimap, so a second registration with the same id is kept beside the first
// instead of replacing it.
void MoxController::addCallback(const CallbackParam& param) {
    auto* callback =
        new AnimationBuilderCallback<MoxController>(*this, &MoxController::callbackFromAB, param);
    AnimationBuilderController::addCallback(param.event.c_str(), callback);
    index_.emplace(param.id, callback);
}

CCCallback<MoxController>* MoxController::addCCCallback(
    const CallbackParam& param, AnimationBuilder::AnimationBuilderNodeRoot& root,
    AnimationBuilderNode& node) {
    auto* callback =
        new CCCallback<MoxController>(*this, &MoxController::callbackFromAB, param, root, node);
    AnimationBuilderController::addCallback(param.event.c_str(), callback);
    index_.emplace(param.id, callback);
    return callback;
}

void MoxController::removedAnimationBuilderNode(AnimationBuilderNode* node) {
    MoxWorld::removedAnimationBuilderNode(node);
}

// The pointers are copied out first because erasing the id invalidates the range. By the time the
// registry is told, the index no longer holds them. An unknown id gives an empty list and changes
// nothing.
void MoxController::removeCallback(int id) {
    const auto [begin, end] = index_.equal_range(id);
    std::vector<CallbackBase*> found;
    for (auto it = begin; it != end; ++it) {
        found.push_back(it->second);
    }
    index_.erase(id);
    for (CallbackBase* callback : found) {
        AnimationBuilderController::removeCallback(*callback);
    }
}

void MoxController::removeCallback(CallbackBase& callback) {
    index_.erase(callback.getId());
    AnimationBuilderController::removeCallback(callback);
}

// The swap empties index_ before the first unregistration, so the loop walks a local map that a
// nested add or remove cannot disturb.
void MoxController::removeAllCallback() {
    std::unordered_multimap<int, CallbackBase*> all;
    all.swap(index_);
    for (auto& [id, callback] : all) {
        AnimationBuilderController::removeCallback(*callback);
    }
}

// The null test comes first because building a string_view from a null pointer is undefined.
bool MoxController::isCustomAction(const char* actionName) {
    return actionName != nullptr && customActions().count(actionName) != 0;
}

// The text is changed in place, so after a failure the caller can still log what the parser was
// given. Resetting out discards whatever a broken parse had already filled in.
bool MoxController::_replaceUserParameter(AnimationBuilderNode& node, std::string& json,
                                          Json::Value& out) const {
    node.replaceUserParameter(json);
    Json::Reader reader;
    if (!reader.parse(json.data(), json.data() + json.size(), out, false)) {
        out = Json::Value();
        return false;
    }
    return true;
}

void MoxController::action_custom(ActionParameterBase& parameter) {
    AnimationBuilder::AnimationBuilderNodeRoot* root = parameter.GetNodeRoot();
    AnimationBuilderNode* node = parameter.GetNode();
    AnimationBuilder::ActionData* data = parameter.GetActionData();
    // The order of these tests matters: the pointers are checked before they are used, and the
    // layer's conditions are evaluated last, only for an unconsumed action with a known name.
    if (root != nullptr && node != nullptr && data != nullptr && !parameter.isConsumed() &&
        isCustomAction(data->getActionName()) && root->ifProperty(*data, node)) {
        const std::string exec(data->getActionName() + kActionPrefixLength);
        const char* layer = AnimationBuilder::AnimationBuilderManager::getLayerName(root);
        // Copied into a string so that the name stays valid even if the sub-command destroys the
        // layer it came from.
        std::string currentLayer = layer != nullptr ? layer : "";
        std::string result;
        // The action's own object, unless its text holds placeholders: then the text with
        // them replaced, parsed again.
        static const Json::Value kNoParameters(Json::objectValue);
        // An action without JSON runs with an empty object. That object is static, so the pointer
        // stays valid, and the sub-command receives a non-null pointer.
        const Json::Value* params = data->getJson() != nullptr ? data->getJson() : &kNoParameters;
        Json::Value replaced;
        bool ready = true;
        std::string text = data->getJsonString();
        // Only text containing a dollar sign pays for the second parse; otherwise the object
        // parsed earlier is used directly.
        if (text.find('$') != std::string::npos) {
            ready = _replaceUserParameter(*node, text, replaced);
            params = &replaced;
            if (!ready) {
                MOX_LOGE("MoxController",
                         "MoxController::action_custom(): %s: parameters are not JSON after "
                         "their placeholders were replaced: %s",
                         data->getActionName(), text.c_str());
            }
        }
        // Failed parameters skip only the sub-command. The base call at the end still runs, so the
        // page hears of the action.
        if (ready) {
            WebViewBridge::registerProcessAnimationFunc();
            // The step holds pointers to locals of this function, so it must not be kept beyond
            // the call.
            const WebViewBridge::ProcessAnimationParam step{
                &exec, params, &currentLayer, &result, node, parameter.GetTrackingId()};
            // A sub-command may delete the node that raised it, or its whole layer.
            const AnimationBuilder::DestroyWatch nodeWatch(node);
            const AnimationBuilder::DestroyWatch rootWatch(root);
            WebViewBridge::processAnimation(step);
            if (nodeWatch.destroyed || rootWatch.destroyed) {
                // The parameter names what is gone: nothing is left to report to the page.
                MOX_LOGW("MoxController",
                         "MoxController::action_custom(): %s removed the node that raised it; "
                         "its page callbacks are not called",
                         exec.c_str());
                return;
            }
        }
    }
    AnimationBuilderController::action_custom(parameter);
}

// Builds the object the page receives. With id 7, no action data and all texts empty it is
// {"id":7,"layer":"","node":"","tag":"","action":[],"trackingId":"","param":"" }. The action is
// inserted as raw JSON, not as a quoted string. The additional text goes in unchanged before the
// closing brace, so extra members must bring their own leading comma.
void MoxController::callbackFromAB(int id, ActionParameterBase& parameter, CallbackBase& callback) {
    AnimationBuilder::ActionData* data = parameter.GetActionData();
    const std::string action = data != nullptr ? data->getJsonString() : std::string("[]");
    const std::string param = callback.getCallbackParam();
    // Built to its full length: a text field's URL-encoded text can be long.
    std::string text = "{\"id\":" + std::to_string(id) + ",\"layer\":\"" +
                       orEmpty(parameter.GetLayerName()) + "\",\"node\":\"" +
                       orEmpty(parameter.GetNodeName()) + "\",\"tag\":\"" +
                       orEmpty(parameter.GetTagName()) + "\",\"action\":" + action +
                       ",\"trackingId\":\"" + orEmpty(parameter.GetTrackingId()) +
                       "\",\"param\":\"" + param + "\" " + parameter.getAdditionalParam() + "}";
    PlatformBridge::callCallback(id, text.c_str());
    // Done after the page call, since the callback is still read here. Removal goes by id, so
    // other registrations sharing that id go as well.
    if (callback.isAutoDelete()) {
        removeCallback(callback.getId());
    }
}
