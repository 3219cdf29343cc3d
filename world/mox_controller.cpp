#include "world/mox_controller.h"

#include <cstdio>
#include <sstream>

#include "animation/action_data.h"
#include "animation/action_parameter.h"
#include "animation/node.h"
#include "bridge/platform_bridge.h"
#include "world/mox_world.h"

namespace {

using AnimationBuilder::ActionParameterBase;
using AnimationBuilder::AnimationBuilderNode;

const char* orEmpty(const char* text) {
    return text != nullptr ? text : "";
}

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

void MoxController::removedAnimationBuilderNode(AnimationBuilderNode* node) {
    MoxWorld::removedAnimationBuilderNode(node);
}
