#pragma once
// The root of a drawn tree: the director runs one scene at a time. Its content size is the
// window size in points, with the anchor in the middle and ignored for positioning, so that the
// scene's space is the window's (origin lower-left, y up).

#include "engine/node.h"

namespace stage {

class Scene : public Node {
  public:
    static Scene* create();
    Scene();
};

}  // namespace stage
