// "particle": a particle system built from a particle file.
//
// This runtime builds no render node of this kind: the node is created without one (no kind
// flag), keeps its name, children and place in the tree, and is otherwise inert.

#include "animation/detail/node_kinds.h"
#include "animation/json_reader.h"
#include "animation/node.h"

namespace AnimationBuilder::detail {

GL2::NodeBase* createParticleKind(const KindContext& /*context*/) {
    return nullptr;
}

}  // namespace AnimationBuilder::detail

namespace AnimationBuilder::detail {

// Records the particle file under the project, so that it is released with the project.
void warmParticleKind(const Json::Value* projectJson, const Json::Value& /*nodeJson*/,
                      const Json::Value& attrs) {
    const char* file = getString(getObject(attrs, "particle"), "file", "");
    if (file[0] == '\0') {
        return;
    }
    // A particle file's own image atlases would be warmed from the JSON this returns; no
    // particle reader is part of this runtime, so there is none.
    AnimationBuilderNode::cacheParticleFile(projectJson, file);
}

}  // namespace AnimationBuilder::detail
