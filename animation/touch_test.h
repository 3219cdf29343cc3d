#pragma once
// Hit testing: which animation node a touch lands on. Nodes register collision rectangles in
// their own coordinate space; render nodes turn them into screen rectangles.
//
// The record is shared with the render nodes (mox_animation_base); the registry operations
// belong to the runtime (mox_animation, touch_test.cpp). All state is process-wide and lives
// on the GL thread, except getScisserRectFromHitBoundsList, which the host's UI thread also
// calls while holding the bridge's hit-bounds mutex.
//
// Screen rectangles and points are in design units, origin top-left, y down.
//
// Frame order: initOrderHitTestNode, the drawing pass with its orderHitTestNode calls,
// updateHitBoundsList (under the hit-bounds mutex, only while touch events are on), then any
// number of getHitNode queries until the next pass.
//
// The clipping rectangle of every list rectangle is recorded when the list is rebuilt, so the
// UI thread's reads never touch a node or a layer: the GL thread may remove, move or destroy
// them between rebuilds without the UI thread ever seeing a dangling pointer.

#include <string>
#include <vector>

#include "animation/types.h"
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

    // Rebuilds `list` as the hit bounds list and makes it the current list: the screen
    // rectangles of every reported node that is visible and has rectangles, topmost node first,
    // then the user hit bounds. The caller keeps `list` alive as long as queries may come
    // (the bridge's snapshot, which lives for the process). Call with the hit-bounds mutex held.
    static void updateHitBoundsList(std::vector<TRect<float>>& list);
    // Replaces the user hit bounds (rectangles that catch the host's touches without a node).
    static void setUserHitBounds(const std::vector<TRect<float>>& bounds);
    // The next node under the point (topmost first), or null. With continueSearch false the
    // walk starts again from the top; with it true it resumes after the node last returned, so
    // one walk returns each node under the point once. A rectangle holds the point when
    // left <= x < left + width and top <= y < top + height, and counts only when its layer's
    // recorded scissor (if any) holds the point too. outRect receives the rectangle hit;
    // *outName (when outName is given) its collision name or null. Hidden nodes are skipped.
    static AnimationBuilderNode* getHitNode(const TPoint<float>& point, TRect<float>& outRect,
                                            bool continueSearch, const char** outName);
    // The clipping rectangle of rectangle `index` of the current list as recorded at the last
    // rebuild; nullRect (width 0: no clipping) beyond the node part of the list, for a node
    // outside any layer and for a layer that does not clip. Safe from the host's UI thread
    // under the hit-bounds mutex.
    static TRect<float> getScisserRectFromHitBoundsList(unsigned index);
};

// Parallel to the node part of the current hit bounds list: element i owns rectangle i.
// Elements of nodes removed since the last rebuild are null. GL thread only.
extern std::vector<AnimationBuilderNode*> g_nodeFromIndexList;

}  // namespace AnimationBuilder
