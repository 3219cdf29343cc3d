/*
 * Builds an animation layer from project text and keeps a log of what the runtime reports about
 * it. A test creates the controller first and hands its address to the layer, which loads the text
 * while it is being constructed. From then on reports are appended to one public list in the order
 * they arrive, and tests pick out a kind by its text prefix. The layer keeps only a raw pointer to
 * the controller, so the controller has to outlive it.
 */
#pragma once
// Shared pieces of the animation runtime tests: a controller that records what the runtime
// reports, and a layer built from project text under a plain parent render node.

#include <memory>
#include <string>
#include <vector>

#include "animation/action_data.h"
#include "animation/action_parameter.h"
#include "animation/controller.h"
#include "animation/node.h"
#include "animation/node_root.h"
#include "render/node.h"

namespace mox_test {

// Records every report as "name" or "name:tag", custom actions as "custom:<action>@<node>".
class RecordingController : public AnimationBuilder::AnimationBuilderController {
  public:
    void action_play(const char* tag, AnimationBuilder::AnimationBuilderNode* node,
                     bool loops) override {
        // The event is recorded before the base class runs, so it precedes anything the base call
        // may report in turn. A null tag is recorded as empty text.
        events.push_back(std::string("play:") + (tag != nullptr ? tag : ""));
        AnimationBuilderController::action_play(tag, node, loops);
    }
    void action_play_override(const char* tag, AnimationBuilder::AnimationBuilderNode* node,
                              bool loops) override {
        events.push_back(std::string("override:") + (tag != nullptr ? tag : ""));
        AnimationBuilderController::action_play_override(tag, node, loops);
    }
    void action_stop(const char* tag, AnimationBuilder::AnimationBuilderNode* node) override {
        events.push_back(std::string("stop:") + (tag != nullptr ? tag : ""));
        AnimationBuilderController::action_stop(tag, node);
    }
    void action_tracking(const char* tag, AnimationBuilder::AnimationBuilderNode* node,
                         const char* trackingId) override {
        // Records the tracking id, not the tag, unlike the other reports that carry a tag.
        events.push_back(std::string("tracking:") + (trackingId != nullptr ? trackingId : ""));
        AnimationBuilderController::action_tracking(tag, node, trackingId);
    }
    void action_sound(AnimationBuilder::AnimationBuilderNode* /*node*/, const char* id,
                      bool /*loop*/, float /*volume*/) override {
        // The id is appended without a null check, so it must not be null. This report is not
        // passed on to the base class.
        events.push_back(std::string("sound:") + id);
    }
    void action_custom(AnimationBuilder::ActionParameterBase& parameter) override {
        const std::string name = parameter.GetActionName();
        // Names that begin with "action_" are left out of the list but still reach the base class.
        // The search is pinned to position 0, so the text elsewhere in a name does not count.
        if (name.rfind("action_", 0) != 0) {
            events.push_back("custom:" + name + "@" + parameter.GetNodeName());
        }
        AnimationBuilderController::action_custom(parameter);
    }
    void addedFirstNode() override { ++firstNodeCount; }
    void removedAllNode() override { ++allNodesRemovedCount; }

    // The recorded events whose text starts with `prefix`.
    std::vector<std::string> only(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& e : events) {
            // Matches at the start only, so "play:" does not pick up "override:l". An empty prefix
            // returns the whole list.
            if (e.rfind(prefix, 0) == 0) {
                out.push_back(e);
            }
        }
        return out;
    }

    // Grows for the controller's whole life; a test that wants only later reports has to clear it.
    std::vector<std::string> events;
    int firstNodeCount = 0;
    int allNodesRemovedCount = 0;
};

// A layer root under its own parent render node, loaded from project text.
struct Layer {
    explicit Layer(const std::string& text, RecordingController* controller = nullptr,
                   const char* fileName = "test.json")
        : parent(std::make_unique<GL2::Node>()),
          root(new AnimationBuilder::AnimationBuilderNodeRoot(controller, parent.get(), fileName)) {
        // A failed load does not stop construction; the result is only kept in `loaded` for the
        // test to check.
        loaded = root->setJsonData(text);
    }
    ~Layer() {
        // Runs before the members are destroyed, so the root goes while its parent render node
        // still exists. A test that deletes the root itself must set the pointer to null, or it
        // would be deleted twice.
        if (root != nullptr) {
            root->deleteNode();
        }
    }
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    AnimationBuilder::AnimationBuilderNode* node(const char* name) { return root->find(name); }

    // Declared before the root because the root's initializer takes this pointer.
    std::unique_ptr<GL2::Node> parent;
    AnimationBuilder::AnimationBuilderNodeRoot* root;
    bool loaded = false;
};

}  // namespace mox_test
