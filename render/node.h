#pragma once
// The plain group render node: draws nothing itself; takes part in hit testing.

#include "engine/node.h"
#include "render/abcc_node.h"
#include "render/tnode.h"

namespace GL2 {

class Node : public TNode<ABCCNode<stage::Node>> {
  public:
    Node() = default;
    // Forwards to the engine node's hit-test bit and visit mark.
    void setIsHitTestEnable(bool enable) override { engine().setIsHitTestEnable(enable); }
};

}  // namespace GL2
