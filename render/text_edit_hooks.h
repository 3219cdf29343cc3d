#pragma once
// What the text edit node asks of the animation runtime, which the render layer does not name:
// raising one custom action for the animation node that owns the field. The runtime installs
// it with the first "textEdit" node; without it the field's notifications reach nobody.
//
// GL thread only.

namespace AnimationBuilder {
class AnimationBuilderNode;
}

namespace GL2 {

struct TextEditHooks {
    // Raises the custom action `action` (one of TextEdit's action names) for node on its layer
    // root's controller with `additionalParam` spliced into the callback text; nothing when the
    // node has no layer root or the root no controller.
    void (*raiseAction)(AnimationBuilder::AnimationBuilderNode* node, const char* action,
                        const char* additionalParam) = nullptr;
};

void setTextEditHooks(const TextEditHooks& hooks);
const TextEditHooks& textEditHooks();

}  // namespace GL2
