#pragma once
// The callbacks MoxController registers with the animation runtime for the page.
//
// AnimationBuilderCallback: one page registration. Before it calls its controller's member
// function it applies the registration's filters in a fixed order, failing at the first miss:
// layer, tag, node, the node's ancestors (a node text "A B C": a node C below an ancestor B
// below an ancestor A), topNode (an ancestor of that name), tracking id, then the count
// (-1 passes always, 0 never, N passes once, on the N-th match). A filter left empty passes;
// a filter whose value the action lacks fails.
//
// CCCallback: the same, for the end of an engine action sequence on one node. It is also an
// engine reference-counted object, so that the sequence's call-function action can hold it
// (the registry holds one reference, the action another; the last release deletes it), and
// it hears through CCCallbackStore when its node is destroyed, after which the completion does
// nothing. GL thread only.

#include <string>
#include <vector>

#include "animation/action_data.h"
#include "animation/action_parameter.h"
#include "animation/callback_store.h"
#include "animation/controller.h"
#include "engine/ref.h"
#include "world/mox_controller.h"

namespace stage {
class Node;
}

template <typename Controller>
class AnimationBuilderCallback : public AnimationBuilder::AnimationBuilderController::CallbackBase {
  public:
    using CallbackBase = AnimationBuilder::AnimationBuilderController::CallbackBase;
    using Function = void (Controller::*)(int id, AnimationBuilder::ActionParameterBase& parameter,
                                          CallbackBase& callback);

    AnimationBuilderCallback(Controller& controller, Function function, const CallbackParam& param);

    // True only once the count reached 0 with auto-delete set: a counted callback goes after
    // it fired, one with count -1 stays.
    bool isAutoDelete() const override;
    std::string getCallbackParam() const override { return callbackParam_; }
    // Sets the layer-destroyed bit when the name is the layer filter; the callback then stays
    // registered but is never called.
    void layerDestroed(const char* layerName) override;
    void callback(int id, AnimationBuilder::ActionParameterBase& parameter) override;

    const std::string& getTag() const { return tag_; }
    int getCount() const { return count_; }

  private:
    bool _matches(AnimationBuilder::ActionParameterBase& parameter);

    Controller& controller_;
    Function function_;
    std::vector<std::string> ancestors_;
    std::string layer_;
    std::string topNode_;
    std::string node_;
    std::string tag_;
    std::string trackingId_;
    std::string callbackParam_;
    int count_;
    bool layerDestroyed_ = false;
};

template <typename Controller>
class CCCallback : public AnimationBuilderCallback<Controller>,
                   public stage::Ref,
                   public AnimationBuilder::NotifyDestroyedABNode {
  public:
    // Registers itself in CCCallbackStore for node. The ready-made parameter names root, node,
    // the event name as action and param.tag as tag; it is consumed (it runs no sub-command).
    CCCallback(Controller& controller, typename AnimationBuilderCallback<Controller>::Function,
               const CallbackParam& param, AnimationBuilder::AnimationBuilderNodeRoot& root,
               AnimationBuilder::AnimationBuilderNode& node);
    // Unregisters from CCCallbackStore.
    ~CCCallback() override;

    // Only the completion of its own sequence: the end of a tag or of another sequence in the
    // same layer raises an action of the same name, which must not end this one early.
    void callback(int id, AnimationBuilder::ActionParameterBase& parameter) override;
    // Gives up the registry's reference (engine release).
    void release() override { stage::Ref::release(); }
    void destroyedABNode() override { nodeDestroyed_ = true; }
    bool isNodeDestroyed() const { return nodeDestroyed_; }

    // Target of the sequence's call-function action: unless the node was destroyed, the
    // animation node carried by engineNode reports the ready-made action to its controller,
    // which dispatches it to the callbacks registered under the event name (this one too).
    void actionCompleted(stage::Node* engineNode);

  private:
    std::string ccTag_;
    std::string ccEvent_;
    AnimationBuilder::ActionData actionData_;
    AnimationBuilder::ActionParameter parameter_;
    bool nodeDestroyed_ = false;
};
