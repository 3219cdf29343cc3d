#pragma once
// AnimationBuilderController: where everything a layer reports leaves the animation runtime.
// Node creation and deletion, layer creation, play / override / stop of tags, tracking ids,
// sounds, events and the named timeline actions. The base turns each report into a custom
// action (an ActionParameter naming the action) and dispatches it to the callbacks registered
// under that action name; the game's controller derives from it.
//
// Not owned by the nodes that point at it: a controller outlives every node built with it.
// GL thread only.

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace AnimationBuilder {

class ActionData;
class ActionParameterBase;
class AnimationBuilderNode;
class AnimationBuilderNodeRoot;
class EventBase;

class AnimationBuilderController {
  public:
    // A callback registered under an action name.
    class CallbackBase {
      public:
        explicit CallbackBase(int id, bool autoDelete = false)
            : id_(id), flags_(autoDelete ? kAutoDelete : 0) {}
        virtual ~CallbackBase() = default;
        // Called (and then removed) once when set.
        virtual bool isAutoDelete() const { return (flags_ & kAutoDelete) != 0; }
        virtual std::string getCallbackParam() const { return std::string(); }
        // Gives the callback up after it left the registry; the base deletes it.
        virtual void release() { delete this; }
        // The layer of that name is being destroyed; the base does nothing.
        virtual void layerDestroed(const char* /*layerName*/) {}
        virtual void callback(int id, ActionParameterBase& parameter) = 0;

        int getId() const { return id_; }
        bool isRemoved() const { return (flags_ & kRemoved) != 0; }

      private:
        friend class AnimationBuilderController;
        static constexpr unsigned char kAutoDelete = 1u << 0;
        static constexpr unsigned char kRemoved = 1u << 1;
        int id_;
        unsigned char flags_;
    };

    AnimationBuilderController() = default;
    // Removes and releases every registered callback.
    virtual ~AnimationBuilderController();
    AnimationBuilderController(const AnimationBuilderController&) = delete;
    AnimationBuilderController& operator=(const AnimationBuilderController&) = delete;

    // Marks the callback removed (it is not called any more), queues it for release and drops
    // it from the pending additions.
    virtual void removeCallback(CallbackBase& callback);

    // Built-in reports: each does nothing for a node without a layer root, else dispatches an
    // action named after the report ("action_create", "action_play", ...).
    virtual void action_create(AnimationBuilderNode* node);
    virtual void action_layer_created(AnimationBuilderNode* node);
    virtual void action_node_duplicated(AnimationBuilderNode* node);
    virtual void action_play(const char* tag, AnimationBuilderNode* node, bool loops);
    virtual void action_play_override(const char* tag, AnimationBuilderNode* node, bool loops);
    virtual void action_stop(const char* tag, AnimationBuilderNode* node);
    // A sound action of the timeline; nothing while the node is hidden in the scene.
    virtual void action_sound(AnimationBuilderNode* node, const char* id, bool loop, float volume);
    virtual void action_continuousplay(AnimationBuilderNodeRoot* root, const char* tag,
                                       AnimationBuilderNode* node, ActionData& actionData);
    // Plays the tag named by the action's "tag" parameter on the node.
    virtual void action_cplay(AnimationBuilderNodeRoot* root, const char* tag,
                              AnimationBuilderNode* node, ActionData& actionData);
    virtual void action_playTag(AnimationBuilderNodeRoot* root, const char* tag,
                                AnimationBuilderNode* node, ActionData& actionData, float delay,
                                const char* trackingId, float speed);
    // Dispatches to the callbacks registered under the parameter's action name.
    virtual void action_custom(ActionParameterBase& parameter);
    virtual void action_tracking(const char* tag, AnimationBuilderNode* node,
                                 const char* trackingId);
    virtual void action_event(AnimationBuilderNode* node, EventBase& event, ActionData& actionData);
    // The first animation node of the process is being created / the last one went / a node
    // is being destroyed. The base does nothing.
    virtual void addedFirstNode() {}
    virtual void removedAllNode() {}
    virtual void removedAnimationBuilderNode(AnimationBuilderNode* /*node*/) {}

    // Registers a callback (owned by the registry until released). During a dispatch the
    // pair is queued and entered when the outermost dispatch ends.
    void addCallback(const char* actionName, CallbackBase* callback);
    // Releases every queued removed callback.
    void deleteCallback();
    // Enters the queued additions.
    void addCallback();
    // Deletes the callbacks still waiting to be added.
    void clearAddCallbackBaseVector();
    // Tells every registered callback that the layer is being destroyed.
    void layerDestroyed(const char* layerName);

  private:
    void _report(ActionData& data, AnimationBuilderNode* node, const char* tag,
                 const char* trackingId);

    std::unordered_multimap<std::string, CallbackBase*> callbacks_;
    std::vector<CallbackBase*> removed_;
    std::vector<std::pair<std::string, CallbackBase*>> pending_;
    int depth_ = 0;
};

}  // namespace AnimationBuilder
