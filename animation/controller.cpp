/*
 * Turns reports from the animation runtime into named actions and calls the callbacks registered
 * under that name. Built-in reports and events travel in an ActionParameter on the stack to
 * action_custom, which looks the name up in callbacks_; play requests go to the layer root and
 * sounds to the audio manager instead. While a dispatch runs, depth_ is above zero: additions wait
 * in pending_, and removals are only flagged and listed in removed_. Both lists are worked off
 * when the outermost dispatch ends.
 */
#include "animation/controller.h"

#include <algorithm>

#include "animation/action_data.h"
#include "animation/action_parameter.h"
#include "animation/callback_store.h"
#include "animation/manager.h"
#include "animation/node.h"
#include "animation/node_root.h"
#include "audio/audio_manager.h"

namespace AnimationBuilder {

ActionParameter::ActionParameter(AnimationBuilderNodeRoot* root, AnimationBuilderNode* node,
                                 ActionData* actionData, const char* tagName,
                                 const char* actionName, const char* trackingId, bool consumed)
    : root_(root),
      node_(node),
      actionData_(actionData),
      tagName_(tagName),
      actionName_(actionName),
      trackingId_(trackingId),
      consumed_(consumed) {}

const char* ActionParameter::GetNodeName() const {
    return node_ != nullptr ? node_->getName() : "";
}

const char* ActionParameter::GetLayerName() const {
    const char* name = AnimationBuilderManager::getLayerName(root_);
    return name != nullptr ? name : "";
}

// removeCallback flags and queues without touching callbacks_, so the map can be walked here, and
// a callback registered under two names is queued once.
AnimationBuilderController::~AnimationBuilderController() {
    for (auto& [name, callback] : callbacks_) {
        removeCallback(*callback);
    }
    deleteCallback();
    clearAddCallbackBaseVector();
}

// The flag stops further calls at once, while the object stays alive until deleteCallback, because
// it may be the very callback now running. A second removal returns early, since a double entry in
// removed_ would release the object twice.
void AnimationBuilderController::removeCallback(CallbackBase& callback) {
    if (callback.isRemoved()) {
        return;
    }
    callback.flags_ |= CallbackBase::kRemoved;
    removed_.push_back(&callback);
    std::erase_if(pending_, [&](const auto& entry) { return entry.second == &callback; });
}

void AnimationBuilderController::_report(ActionData& data, AnimationBuilderNode* node,
                                         const char* tag, const char* trackingId) {
    if (node == nullptr) {
        return;
    }
    AnimationBuilderNodeRoot* root = node->getAnimationBuilderNodeRoot();
    if (root == nullptr) {
        return;
    }
    ActionParameter parameter(root, node, &data, tag, data.getActionName(), trackingId, true);
    action_custom(parameter);
}

void AnimationBuilderController::action_create(AnimationBuilderNode* node) {
    // Built on the first call and shared by all later ones. The record keeps only the pointer to
    // its name, so a literal is passed.
    static ActionData data("action_create");
    _report(data, node, nullptr, nullptr);
}

void AnimationBuilderController::action_layer_created(AnimationBuilderNode* node) {
    static ActionData data("action_layer_created");
    _report(data, node, nullptr, nullptr);
}

void AnimationBuilderController::action_node_duplicated(AnimationBuilderNode* node) {
    static ActionData data("action_node_duplicated");
    _report(data, node, nullptr, nullptr);
}

void AnimationBuilderController::action_play(const char* tag, AnimationBuilderNode* node,
                                             bool /*loops*/) {
    static ActionData data("action_play");
    _report(data, node, tag, nullptr);
}

void AnimationBuilderController::action_play_override(const char* tag, AnimationBuilderNode* node,
                                                      bool /*loops*/) {
    static ActionData data("action_play_override");
    _report(data, node, tag, nullptr);
}

void AnimationBuilderController::action_stop(const char* tag, AnimationBuilderNode* node) {
    static ActionData data("action_stop");
    _report(data, node, tag, nullptr);
}

void AnimationBuilderController::action_tracking(const char* tag, AnimationBuilderNode* node,
                                                 const char* trackingId) {
    static ActionData data("action_tracking");
    _report(data, node, tag, trackingId);
}

void AnimationBuilderController::action_sound(AnimationBuilderNode* node, const char* id, bool loop,
                                              float volume) {
    // Visibility counts only for a node with a render node; a null node or one without a render
    // node still plays its sound.
    if (node != nullptr && node->getRenderNode() != nullptr && !node->isVisibleTree()) {
        return;
    }
    // Queued: the manager plays the frame's requests when the frame ends.
    Audio::AudioManager::playEffect(id, loop, volume, true);
}

void AnimationBuilderController::action_continuousplay(AnimationBuilderNodeRoot* root,
                                                       const char* tag, AnimationBuilderNode* node,
                                                       ActionData& actionData) {
    // A virtual call, so a subclass that overrides action_cplay handles both actions.
    action_cplay(root, tag, node, actionData);
}

void AnimationBuilderController::action_cplay(AnimationBuilderNodeRoot* root, const char* /*tag*/,
                                              AnimationBuilderNode* node, ActionData& actionData) {
    if (root == nullptr) {
        return;
    }
    // The tag to play comes from the record, not from the tag argument; a missing "tag" gives "",
    // never null.
    root->play(actionData["tag"], node, LoopFlag::Default, nullptr, 0.f, nullptr, 1.f, false, true,
               true, 0.f);
}

void AnimationBuilderController::action_playTag(AnimationBuilderNodeRoot* root, const char* tag,
                                                AnimationBuilderNode* node,
                                                ActionData& /*actionData*/, float delay,
                                                const char* trackingId, float speed) {
    if (root == nullptr || tag == nullptr) {
        return;
    }
    root->play(tag, node, LoopFlag::Default, nullptr, delay, trackingId, speed, false, true, true,
               0.f);
}

void AnimationBuilderController::action_event(AnimationBuilderNode* node, EventBase& event,
                                              ActionData& actionData) {
    if (node == nullptr) {
        return;
    }
    AnimationBuilderNodeRoot* root = node->getAnimationBuilderNodeRoot();
    if (root == nullptr) {
        return;
    }
    ActionParameter parameter(root, node, &actionData, nullptr, actionData.getActionName(), nullptr,
                              true);
    parameter.setAdditionalParam(event.getParam());
    action_custom(parameter);
}

void AnimationBuilderController::action_custom(ActionParameterBase& parameter) {
    const char* name = parameter.GetActionName();
    if (name == nullptr) {
        return;
    }
    // Dispatches nest: an action raised inside a callback takes depth_ from 1 to 2 and back to 1,
    // and only the outer return to 0 releases and adds callbacks. Otherwise the inner dispatch
    // could erase entries the outer loop still stands on.
    ++depth_;
    // A callback's page may delete the node the parameter names, or its layer, at once: the
    // callbacks after it are not called with what is gone.
    const DestroyWatch nodeWatch(parameter.GetNode());
    const DestroyWatch rootWatch(parameter.GetNodeRoot());
    const auto range = callbacks_.equal_range(name);
    for (auto it = range.first; it != range.second; ++it) {
        CallbackBase* callback = it->second;
        // An earlier callback in this loop may have removed this one, whose entry is still in the
        // range.
        if (callback->isRemoved()) {
            continue;
        }
        callback->callback(callback->getId(), parameter);
        // Comes before the destroyed check, so a one-shot callback is removed even when its own
        // call deleted the node.
        if (callback->isAutoDelete()) {
            removeCallback(*callback);
        }
        if (nodeWatch.destroyed || rootWatch.destroyed) {
            break;
        }
    }
    if (--depth_ == 0) {
        deleteCallback();
        addCallback();
    }
}

void AnimationBuilderController::addCallback(const char* actionName, CallbackBase* callback) {
    if (actionName == nullptr || callback == nullptr) {
        return;
    }
    // Adding to the map now could rehash it and invalidate the iterators of the running loop.
    if (depth_ > 0) {
        pending_.emplace_back(actionName, callback);
        return;
    }
    callbacks_.emplace(actionName, callback);
}

void AnimationBuilderController::deleteCallback() {
    // Swapped out first, because release may run code that removes further callbacks; those land
    // in the fresh removed_ and wait for the next call.
    std::vector<CallbackBase*> removed;
    removed.swap(removed_);
    for (CallbackBase* callback : removed) {
        // Erases the callback under all its names before release, which by default deletes it and
        // would leave dangling entries.
        std::erase_if(callbacks_, [&](const auto& entry) { return entry.second == callback; });
        callback->release();
    }
}

void AnimationBuilderController::addCallback() {
    std::vector<std::pair<std::string, CallbackBase*>> pending;
    pending.swap(pending_);
    for (auto& [name, callback] : pending) {
        callbacks_.emplace(std::move(name), callback);
    }
}

void AnimationBuilderController::clearAddCallbackBaseVector() {
    for (auto& entry : pending_) {
        delete entry.second;
        entry.second = nullptr;
    }
    pending_.clear();
}

// A callback under two names is told twice, and one flagged removed but not yet released is told
// too; pending ones are not. Outside a dispatch, layerDestroed must not add callbacks, since that
// would change the map being walked.
void AnimationBuilderController::layerDestroyed(const char* layerName) {
    for (auto& [name, callback] : callbacks_) {
        callback->layerDestroed(layerName);
    }
}

}  // namespace AnimationBuilder
