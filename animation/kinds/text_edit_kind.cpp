// "textEdit": a text input field (GL2::TextEdit) sized by "frame", with the font of "url"
// (default: the manager's default font), "fontSize", "color", "maxLength" (characters) and
// "placeHolderText". Without "attrs" no render node is made.
//
// The field's notifications reach the page as custom actions on the layer's controller; each
// of the four action names has one process-wide action record, made on first use.

#include <string>

#include "animation/action_data.h"
#include "animation/action_parameter.h"
#include "animation/controller.h"
#include "animation/detail/node_kinds.h"
#include "animation/json_reader.h"
#include "animation/manager.h"
#include "animation/node.h"
#include "animation/node_root.h"
#include "render/text_edit.h"
#include "render/text_edit_hooks.h"

namespace AnimationBuilder::detail {
namespace {

ActionData& actionDataFor(const char* action) {
    static ActionData beginEdit(GL2::TextEdit::kBeginEditAction);
    static ActionData endEdit(GL2::TextEdit::kEndEditAction);
    static ActionData textChanged(GL2::TextEdit::kTextChangedAction);
    static ActionData textReturn(GL2::TextEdit::kTextReturnAction);
    const std::string name(action);
    return name == GL2::TextEdit::kBeginEditAction     ? beginEdit
           : name == GL2::TextEdit::kEndEditAction     ? endEdit
           : name == GL2::TextEdit::kTextChangedAction ? textChanged
                                                       : textReturn;
}

void raiseTextEditAction(AnimationBuilderNode* node, const char* action,
                         const char* additionalParam) {
    AnimationBuilderNodeRoot* root = node->getAnimationBuilderNodeRoot();
    AnimationBuilderController* controller = root != nullptr ? root->getController() : nullptr;
    if (controller == nullptr) {
        return;
    }
    ActionData& data = actionDataFor(action);
    ActionParameter parameter(root, node, &data, nullptr, data.getActionName(), nullptr, true);
    parameter.setAdditionalParam(additionalParam);
    controller->action_custom(parameter);
}

void installTextEditHooks() {
    static const bool installed = [] {
        GL2::TextEditHooks hooks;
        hooks.raiseAction = raiseTextEditAction;
        GL2::setTextEditHooks(hooks);
        return true;
    }();
    (void)installed;
}

std::string withoutLeadingSlash(const std::string& name) {
    return !name.empty() && name.front() == '/' ? name.substr(1) : name;
}

}  // namespace

GL2::NodeBase* createTextEditKind(const KindContext& context) {
    const Json::Value& attrs = context.attrs;
    if (!isNonEmpty(attrs)) {
        return nullptr;
    }
    installTextEditHooks();
    context.node.setKind(AnimationBuilderNode::kTextEdit);
    auto* field = new GL2::TextEdit();
    field->setSize(frameSize(attrs));
    field->setFontSize(getFloat(attrs, "fontSize", 0.f));
    const std::string url = getString(attrs, "url", "");
    field->setFont(
        withoutLeadingSlash(url.empty() ? AnimationBuilderManager::getDefaultFont() : url).c_str());
    const GL2::Color color = getColor(attrs, "color", GL2::Color{1.f, 1.f, 1.f});
    field->editBox().setFontColor(
        stage::Color3B::fromFloats(stage::Color3F{color.red, color.green, color.blue}));
    field->editBox().setMaxLength(int(getFloat(attrs, "maxLength", 0.f)));
    field->placeholder = getString(attrs, "placeHolderText", "");
    field->editBox().setPlaceholder(field->placeholder);
    return field;
}

}  // namespace AnimationBuilder::detail
