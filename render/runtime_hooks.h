#pragma once
// The two places where render nodes call back into the animation runtime: the per-frame
// update list (owned by the animation manager) and the drawing-order report of hit-testable
// nodes (owned by hit testing). Render nodes never name those owners; each owner installs its
// operation here when it starts, so the render layer builds and runs without them (then nodes
// are simply not listed or reported).

namespace AnimationBuilder {
class AnimationBuilderNode;
}

namespace GL2 {

class NodeBase;

struct RuntimeHooks {
    // Appends the node to the per-frame update list.
    void (*addUpdate)(NodeBase& node) = nullptr;
    // Removes the node's first occurrence from the list, keeping the order of the rest.
    void (*removeUpdate)(NodeBase& node) = nullptr;
    // Records that the node's engine node was visited with hit testing on (drawing order).
    // The argument is the engine node's user data: the owning animation node, or null.
    void (*orderHitTestNode)(AnimationBuilder::AnimationBuilderNode* node) = nullptr;
};

// Replaces every hook at once (members left null switch that hook off). GL thread only.
void setRuntimeHooks(const RuntimeHooks& hooks);
const RuntimeHooks& runtimeHooks();

namespace detail {
// The hit-test visit's one call into hit testing.
void orderHitTestNode(void* engineUserData);
}  // namespace detail

}  // namespace GL2
