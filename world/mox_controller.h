#pragma once
// The controller that every animation layer loaded by the world reports its actions and events
// to. The page registers interest in an action name with a numbered callback and filters
// (layer, tag, node path, top node, tracking id, count); each matching action reaches the page
// as the callback URL for that number with a JSON object describing the action. Timeline
// actions named "action_" + a sub-command name (setVisible, play, ...) also run that animation
// sub-command on the node that raised them. One global instance lives beside the world.
// GL thread only.

#include <json/value.h>

#include <string>
#include <unordered_map>
#include <unordered_set>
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

template <typename Controller>
class CCCallback;

class MoxController : public AnimationBuilder::AnimationBuilderController {
  public:
    using CallbackBase = AnimationBuilder::AnimationBuilderController::CallbackBase;

    MoxController() = default;
    ~MoxController() override;

    // Registers a page callback under param.event.
    void addCallback(const CallbackParam& param);
    using AnimationBuilderController::addCallback;
    // The same for the end of an engine action sequence run on node (of root): returns the
    // new callback, whose actionCompleted the sequence's call-function action calls. The
    // registry holds one engine reference to it; whoever hands it to an action gives that
    // action its own (the call-function action retains its receiver).
    CCCallback<MoxController>* addCCCallback(const CallbackParam& param,
                                             AnimationBuilder::AnimationBuilderNodeRoot& root,
                                             AnimationBuilder::AnimationBuilderNode& node);
    // Removes every registration made with that page id.
    void removeCallback(int id);
    void removeCallback(CallbackBase& callback) override;
    void removeAllCallback();
    // Sends the page callback for a matched action.
    void callbackFromAB(int id, AnimationBuilder::ActionParameterBase& parameter,
                        CallbackBase& callback);
    // For an action that is not consumed, comes from a node of a layer, passes the layer's
    // "if" / "ifnot" / "source" conditions and is one of the custom action names: runs the
    // sub-command named by the action without its "action_" prefix, on the node (as the
    // stream's base node) with the action's parameters ("$(name)" placeholders replaced from
    // the node's user parameters first) and the node's layer as the current layer. Then, in
    // every case, the page callbacks registered for the action. The sub-command may change or
    // destroy layers, the raising one included.
    void action_custom(AnimationBuilder::ActionParameterBase& parameter) override;
    void addedFirstNode() override {}
    void removedAllNode() override {}
    // A node is being destroyed: the world forgets it as a touch target.
    void removedAnimationBuilderNode(AnimationBuilder::AnimationBuilderNode* node) override;

    // Substitutes the node's user-parameter placeholders in json, then parses it into out.
    // False (out left null) when the result is not JSON.
    bool _replaceUserParameter(AnimationBuilder::AnimationBuilderNode& node, std::string& json,
                               Json::Value& out) const;

    // Whether an action of that name runs a sub-command.
    static bool isCustomAction(const char* actionName);

    size_t getCallbackCount() const { return index_.size(); }

  private:
    std::unordered_multimap<int, CallbackBase*> index_;
};
