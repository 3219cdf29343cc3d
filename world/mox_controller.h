#pragma once
// The controller that every animation layer loaded by the world reports its actions and events
// to. The page registers interest in an action name with a numbered callback and filters
// (layer, tag, node path, top node, tracking id, count); each matching action reaches the page
// as the callback URL for that number with a JSON object describing the action. One global
// instance lives beside the world. GL thread only.

#include <string>
#include <unordered_map>
#include <vector>

#include "animation/controller.h"

// What the page's "addCallback" gives: the callback number, the action name and the filters
// (empty: no filter). count -1 fires on every match, N > 0 fires once on the N-th, 0 never.
struct CallbackParam {
    int id = 0;
    std::string event;
    bool autoDelete = false;
    int count = -1;
    std::string tag;
    std::string node;
    std::string topNode;
    std::string layer;
    std::string trackingId;
    std::string callbackParam;
};

class MoxController : public AnimationBuilder::AnimationBuilderController {
  public:
    using CallbackBase = AnimationBuilder::AnimationBuilderController::CallbackBase;

    MoxController() = default;
    ~MoxController() override;

    // Registers a page callback under param.event.
    void addCallback(const CallbackParam& param);
    using AnimationBuilderController::addCallback;
    // Removes every registration made with that page id.
    void removeCallback(int id);
    void removeCallback(CallbackBase& callback) override;
    void removeAllCallback();
    // Sends the page callback for a matched action.
    void callbackFromAB(int id, AnimationBuilder::ActionParameterBase& parameter,
                        CallbackBase& callback);
    void addedFirstNode() override {}
    void removedAllNode() override {}
    // Tells the world's touch routing, so that no touch keeps pointing at the node.
    void removedAnimationBuilderNode(AnimationBuilder::AnimationBuilderNode* node) override;

    size_t getCallbackCount() const { return index_.size(); }

  private:
    std::unordered_multimap<int, CallbackBase*> index_;
};
