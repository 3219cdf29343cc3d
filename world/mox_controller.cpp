#include "world/mox_controller.h"

#include <json/reader.h>

#include <cstdio>
#include <sstream>
#include <string_view>
#include <unordered_set>

#include "animation/action_data.h"
#include "animation/action_parameter.h"
#include "animation/manager.h"
#include "animation/node.h"
#include "animation/node_root.h"
#include "bridge/platform_bridge.h"
#include "bridge/web_view_bridge.h"
#include "platform/log.h"

namespace {

using AnimationBuilder::ActionParameterBase;
using AnimationBuilder::AnimationBuilderNode;

const char* orEmpty(const char* text) {
    return text != nullptr ? text : "";
}

// The timeline actions that run the animation sub-command of the same name without "action_".
// The two keyboard names have no sub-command: they reach the registry and do nothing there.
const std::unordered_set<std::string_view>& customActions() {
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

constexpr size_t kActionPrefixLength = 7;  // "action_"

// A page callback: the filters of its CallbackParam applied in a fixed order before it calls
// the controller.
class PageCallback : public MoxController::CallbackBase {
  public:
    PageCallback(MoxController& controller, const CallbackParam& param)
        : CallbackBase(param.id, param.autoDelete), controller_(controller), param_(param) {
        // "A B C": a node C with an ancestor B, which has an ancestor A.
        if (param_.node.find_first_of(" \t\n") != std::string::npos) {
            std::istringstream words(param_.node);
            std::string word;
            while (words >> word) {
                ancestors_.push_back(word);
            }
            param_.node = ancestors_.empty() ? std::string() : ancestors_.back();
            if (!ancestors_.empty()) {
                ancestors_.pop_back();
            }
        }
    }

    bool isAutoDelete() const override { return param_.count == 0 && CallbackBase::isAutoDelete(); }
    std::string getCallbackParam() const override { return param_.callbackParam; }
    void layerDestroed(const char* layerName) override {
        if (layerName != nullptr && param_.layer == layerName) {
            layerDestroyed_ = true;
        }
    }

    void callback(int id, ActionParameterBase& parameter) override {
        if (layerDestroyed_ || !matches(parameter)) {
            return;
        }
        controller_.callbackFromAB(id, parameter, *this);
    }

  private:
    static bool equal(const std::string& filter, const char* value) {
        return filter.empty() || (value != nullptr && filter == value);
    }

    bool matches(ActionParameterBase& parameter) {
        if (!equal(param_.layer, parameter.GetLayerName()) ||
            !equal(param_.tag, parameter.GetTagName()) ||
            !equal(param_.node, parameter.GetNodeName())) {
            return false;
        }
        AnimationBuilderNode* node = parameter.GetNode();
        if (!ancestors_.empty()) {
            AnimationBuilderNode* at = node;
            for (auto it = ancestors_.rbegin(); it != ancestors_.rend() && at != nullptr; ++it) {
                at = at->findAncestor(it->c_str());
            }
            if (at == nullptr) {
                return false;
            }
        }
        if (!param_.topNode.empty() &&
            (node == nullptr || node->findAncestor(param_.topNode.c_str()) == nullptr)) {
            return false;
        }
        if (!equal(param_.trackingId, parameter.GetTrackingId())) {
            return false;
        }
        if (param_.count == -1) {
            return true;
        }
        if (param_.count == 0) {
            return false;
        }
        return --param_.count == 0;
    }

    MoxController& controller_;
    CallbackParam param_;
    std::vector<std::string> ancestors_;
    bool layerDestroyed_ = false;
};

}  // namespace

MoxController::~MoxController() {
    removeAllCallback();
}

void MoxController::addCallback(const CallbackParam& param) {
    auto* callback = new PageCallback(*this, param);
    AnimationBuilderController::addCallback(param.event.c_str(), callback);
    index_.emplace(param.id, callback);
}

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

void MoxController::removeAllCallback() {
    std::unordered_multimap<int, CallbackBase*> all;
    all.swap(index_);
    for (auto& [id, callback] : all) {
        AnimationBuilderController::removeCallback(*callback);
    }
}

bool MoxController::isCustomAction(const char* actionName) {
    return actionName != nullptr && customActions().count(actionName) != 0;
}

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
    if (root != nullptr && node != nullptr && data != nullptr && !parameter.isConsumed() &&
        isCustomAction(data->getActionName()) && root->ifProperty(*data, node)) {
        const std::string exec(data->getActionName() + kActionPrefixLength);
        const char* layer = AnimationBuilder::AnimationBuilderManager::getLayerName(root);
        std::string currentLayer = layer != nullptr ? layer : "";
        std::string result;
        // The action's own object, unless its text holds placeholders: then the text with
        // them replaced, parsed again.
        static const Json::Value kNoParameters(Json::objectValue);
        const Json::Value* params = data->getJson() != nullptr ? data->getJson() : &kNoParameters;
        Json::Value replaced;
        bool ready = true;
        std::string text = data->getJsonString();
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
        if (ready) {
            WebViewBridge::registerProcessAnimationFunc();
            const WebViewBridge::ProcessAnimationParam step{
                &exec, params, &currentLayer, &result, node, parameter.GetTrackingId()};
            WebViewBridge::processAnimation(step);
        }
    }
    AnimationBuilderController::action_custom(parameter);
}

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
    if (callback.isAutoDelete()) {
        removeCallback(callback.getId());
    }
}
