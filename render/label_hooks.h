#pragma once
// What labels ask of the animation runtime, which the render layer does not name: the
// manager's default font, whether an animation node's scale is steady, and the custom action
// that tells the page a TrueType label's measured size. The runtime installs these when it
// starts; without them labels have no default font, never see a steady scale (so TrueType
// labels re-evaluate their scale only when asked to re-render) and report sizes to nobody.
//
// The animation node is the label container's engine user data (null when none). GL thread
// only.

namespace AnimationBuilder {
class AnimationBuilderNode;
}

namespace GL2 {

struct LabelHooks {
    // The manager's default font, or null.
    const char* (*defaultFont)() = nullptr;
    // True when the node and its visual parents hold a steady scale.
    bool (*isEqualScale)(AnimationBuilder::AnimationBuilderNode* node) = nullptr;
    // Raises a custom action named `action` for the node on its layer root's controller, with
    // `params` as the extra parameter text; does nothing when the node has no root or the root
    // no controller.
    void (*raiseCustomAction)(AnimationBuilder::AnimationBuilderNode* node, const char* action,
                              const char* params) = nullptr;
};

// Replaces every hook at once.
void setLabelHooks(const LabelHooks& hooks);
const LabelHooks& labelHooks();

}  // namespace GL2
