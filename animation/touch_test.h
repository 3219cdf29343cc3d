#pragma once
// Hit testing: which animation node a touch lands on. Nodes register collision rectangles in
// their own coordinate space; render nodes turn them into screen rectangles.
//
// The record is shared with the render nodes (mox_animation_base); the registry operations
// belong to the runtime (mox_animation, touch_test.cpp). All state is process-wide and lives
// on the GL thread.

#include <string>
#include <vector>

#include "engine/geometry.h"

namespace AnimationBuilder {

class AnimationBuilderNode;

class TouchTest {
  public:
    // One registered rectangle of a node.
    struct CollisionInfo {
        // In the coordinate space of the node's engine node (points, y up).
        stage::Rect rect;
        // The collision name; empty when none was given. Owned copy.
        std::string name;
    };

    // Registers one more rectangle for the node (name may be null: no name).
    static void addHitBounds(AnimationBuilderNode& node, const stage::Rect& rect, const char* name);
    // Drops all rectangles of the node.
    static void removeHitBounds(AnimationBuilderNode& node);
    // Takes the node out of hit testing: its order entry, its rectangles and its elements of
    // the node index list (set to null).
    static void removeNode(AnimationBuilderNode& node);
    // The name of the node's index-th rectangle; null without one.
    static const char* getCollisionName(AnimationBuilderNode& node, int index);
    // The registered rectangles of a node, or null.
    static const std::vector<CollisionInfo>* getCollisionInfo(const AnimationBuilderNode& node);
    // Starts a drawing pass; reports a node in drawing order.
    static void initOrderHitTestNode();
    static void orderHitTestNode(AnimationBuilderNode* node);
    // The nodes reported in the current pass, last reported (topmost) first.
    static std::vector<AnimationBuilderNode*> getOrderedNodes();
};

}  // namespace AnimationBuilder
