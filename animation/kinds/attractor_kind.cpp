// "attractor": a particle attractor.
//
// This runtime builds no render node of this kind: the node is created without one (no kind
// flag), keeps its name, children and place in the tree, and is otherwise inert.

#include "animation/detail/node_kinds.h"

namespace AnimationBuilder::detail {

GL2::NodeBase* createAttractorKind(const KindContext& /*context*/) {
    return nullptr;
}

}  // namespace AnimationBuilder::detail
