#pragma once
// Hit testing: which animation node a touch lands on. Nodes register collision rectangles in
// their own coordinate space; render nodes turn them into screen rectangles.
//
// This header holds the record shared with the render nodes; the registry and the queries are
// declared beside their implementation.

#include <string>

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
};

}  // namespace AnimationBuilder
