// Animation sub-commands for text fields: opening and closing the device keyboard over a
// field, and the text a field shows. Nodes of other kinds are skipped.

#include "animation/json_reader.h"
#include "bridge/detail/animation_handlers.h"
#include "render/text_edit.h"

namespace bridge::detail {

namespace {

// The target's text field, or null for a node of another kind.
GL2::TextEdit* targetTextEdit(const Param& p) {
    AnimationBuilderNode* node = getTargetNode(*p.params, *p.currentLayer, p.baseNode);
    if (node == nullptr || !node->isKind(AnimationBuilderNode::kTextEdit)) {
        return nullptr;
    }
    return dynamic_cast<GL2::TextEdit*>(node->getRenderNode());
}

// "text" when it is a string, else null (the field keeps its text).
const char* stepText(const Param& p) {
    const Json::Value& member = (*p.params)["text"];
    return member.isString() ? member.asCString() : nullptr;
}

bool stepUrlEncoded(const Param& p) {
    return AnimationBuilder::getBool(*p.params, "urlEncoded", false);
}

}  // namespace

void openKeyboard(const Param& p) {
    if (GL2::TextEdit* field = targetTextEdit(p)) {
        field->openKeyboard(stepText(p), stepUrlEncoded(p));
    }
}

void closeKeyboard(const Param& p) {
    if (GL2::TextEdit* field = targetTextEdit(p)) {
        field->closeKeyboard();
    }
}

bool setTextOfTextEdit(const Param& p) {
    GL2::TextEdit* field = targetTextEdit(p);
    if (field == nullptr) {
        return false;
    }
    field->setText(stepText(p), stepUrlEncoded(p));
    return true;
}

}  // namespace bridge::detail
