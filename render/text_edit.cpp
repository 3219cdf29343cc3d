/*
 * Turns the edit box's notifications into custom actions of the animation node that owns the
 * field. The box calls the editBox... methods, which update the stored text where needed and pass
 * an action name to raiseEvent(); that builds the parameter and calls the installed hook. The
 * hooks are one set shared by the fields. setSize() makes this node the box's delegate, so it has
 * to run before notifications can arrive.
 */
#include "render/text_edit.h"

#include "animation/utils.h"
#include "engine/true_type_label.h"
#include "render/nine_patch_sprite.h"
#include "render/text_edit_hooks.h"

namespace GL2 {
namespace {

// raiseAction is null until setTextEditHooks() runs; raiseEvent() then drops its action.
TextEditHooks g_textEditHooks;

}  // namespace

void setTextEditHooks(const TextEditHooks& hooks) {
    g_textEditHooks = hooks;
}

const TextEditHooks& textEditHooks() {
    return g_textEditHooks;
}

// ---- TextEdit::EditBox ----------------------------------------------------------------------

void TextEdit::EditBox::init(const stage::Size& size) {
    stage::EditBox::init(size, NinePatchSprite::NinePatchEngineSprite::create());
}

void TextEdit::EditBox::setText(const char* text, bool urlEncoded) {
    if (implementation() == nullptr || text == nullptr) {
        return;
    }
    if (!urlEncoded) {
        implementation()->setText(text);
        return;
    }
    std::string decoded;
    AnimationBuilder::urlDecode(text, decoded);
    implementation()->setText(decoded);
}

void TextEdit::EditBox::openKeyboard(const char* text, bool urlEncoded) {
    if (implementation() == nullptr) {
        return;
    }
    implementation()->openKeyboard();
    // Comes after opening, so the text goes into an edit already begun. A null text leaves the
    // content as it is.
    setText(text, urlEncoded);
}

void TextEdit::EditBox::closeKeyboard() {
    if (implementation() != nullptr) {
        implementation()->closeKeyboard();
    }
}

// ---- TextEdit -------------------------------------------------------------------------------

TextEdit::TextEdit() : NodeBase(box_) {
    box_.setReturnType(stage::ReturnKeyType::Done);
    // Layers draw with y pointing down; the text is turned upright as labels are.
    box_.label()->setFlipY(true);
}

TextEdit::~TextEdit() {
    // The box is a member: one extra reference keeps its parent's release from destroying it.
    box_.retain();
    box_.removeFromParent(false);
    // Cleared only after the removal: a notification sent while the box leaves its parent still
    // reaches this node, whose members are alive until this body ends.
    box_.setDelegate(nullptr);
}

void TextEdit::setSize(const stage::Size& size) {
    size_ = size;
    box_.init(size);
    box_.setDelegate(this);
}

void TextEdit::setIsHitTestEnable(bool enable) {
    box_.setIsHitTestEnable(enable);
}

void TextEdit::editBoxEditingDidBegin(stage::EditBox* box) {
    box->setPlaceholder(placeholder);
    raiseEvent(kBeginEditAction, std::string());
}

void TextEdit::editBoxEditingDidEnd(stage::EditBox* box) {
    // Stored before the action is raised, so a handler that reads text() gets the new value.
    text_ = box->text();
    box->setPlaceholder(std::string());
    raiseEvent(kEndEditAction, text_);
}

void TextEdit::editBoxTextChanged(stage::EditBox* /*box*/, const std::string& /*text*/) {
    raiseEvent(kTextChangedAction, std::string());
}

void TextEdit::editBoxReturn(stage::EditBox* box) {
    // A cancelled return keeps the previously stored text.
    if (box->isCancelled()) {
        return;
    }
    text_ = box->text();
    raiseEvent(kTextReturnAction, text_);
}

void TextEdit::raiseEvent(const char* action, const std::string& text) {
    std::string additional;
    if (!text.empty()) {
        additional = ",\"text\":\"";
        // Appends to the prefix already in additional: "abc" gives ,"text":"abc" in total. The
        // leading comma lets the hook splice it behind other members.
        AnimationBuilder::urlEncode(text, additional);
        additional += "\"";
    }
    auto* node = static_cast<AnimationBuilder::AnimationBuilderNode*>(box_.userData());
    if (node == nullptr || g_textEditHooks.raiseAction == nullptr) {
        return;
    }
    // The pointer is good only during this call, because additional is a local string.
    g_textEditHooks.raiseAction(node, action, additional.c_str());
}

}  // namespace GL2
