#pragma once
// The live animation-node count behind getAnimationBuilderNodeCounter(); the node's
// constructor and destructor move it.

namespace AnimationBuilder::detail {

int& animationBuilderNodeCounter();

}  // namespace AnimationBuilder::detail
