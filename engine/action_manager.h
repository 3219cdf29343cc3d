#pragma once
// Runs the actions of every node: each frame steps each running action of each unpaused target
// once, in the order they were added, and removes those that are done (stop() is called on
// them, then they are released).
//
// Targets are not retained: a node stops its actions before it goes (its destructor does).
// Actions are retained while they run. Adding, removing and stopping during a step is safe:
// an action removed during a step is not stepped again; one added starts with the next frame.
//
// GL thread only.

#include <cstddef>
#include <unordered_map>
#include <vector>

namespace stage {

class Action;
class Node;

class ActionManager {
  public:
    ActionManager() = default;
    ActionManager(const ActionManager&) = delete;
    ActionManager& operator=(const ActionManager&) = delete;

    // Starts action on target (both non-null; an action already running is ignored). When the
    // target is paused, the action waits.
    void addAction(Action* action, Node* target, bool paused);
    // Stops and releases every action of target.
    void removeAllActionsFromTarget(Node* target);
    // removeAllActionsFromTarget and forgets the pause state: for targets that go away.
    void forgetTarget(Node* target);
    void removeAction(Action* action);
    // Stops the first action of target with the tag.
    void removeActionByTag(int tag, Node* target);
    Action* actionByTag(int tag, const Node* target) const;
    // Actions of target still running (not done, not stopped).
    size_t runningActionCount(const Node* target) const;
    void pauseTarget(Node* target);
    void resumeTarget(Node* target);
    bool isTargetPaused(const Node* target) const;

    // One frame: dt in seconds, already time-scaled.
    void update(float dt);

  private:
    struct Entry {
        std::vector<Action*> actions;  // null slots are removed actions awaiting purge
        bool paused = false;
    };
    void detach(Entry& entry, size_t index);
    void purge();

    std::unordered_map<const Node*, Entry> targets_;
    // Targets in the order they got their first action, for a stable stepping order.
    std::vector<const Node*> order_;
    bool updating_ = false;
    bool needsPurge_ = false;
};

}  // namespace stage
