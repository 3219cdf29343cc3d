// "text": a label. A ".fnt" font makes a bitmap-font label, any other font a TrueType label
// (its size report reaches the page as the custom action the label raises on the layer's
// controller). Shadow and stroke colours are 0..1 in projects, as every other colour there,
// and are scaled to the label's 0..255 here.

#include <string>

#include "animation/action_data.h"
#include "animation/action_parameter.h"
#include "animation/controller.h"
#include "animation/detail/node_kinds.h"
#include "animation/json_reader.h"
#include "animation/manager.h"
#include "animation/node.h"
#include "animation/node_root.h"
#include "render/label_hooks.h"
#include "render/labels.h"

namespace AnimationBuilder::detail {
namespace {

// Gives null when no default font is set, so a caller can tell "none" from a name. Otherwise the
// pointer leads into the manager's own string, which getDefaultFont returns by reference: it
// outlives this call but not the next setDefaultFont that changes the font.
const char* defaultFont() {
    const std::string& font = AnimationBuilderManager::getDefaultFont();
    return font.empty() ? nullptr : font.c_str();
}

bool isEqualScale(AnimationBuilderNode* node) {
    return node != nullptr && node->isEqualScale();
}

// Climbs from node to root to controller and drops the action if any link is missing, as for a
// label whose node hangs in no layer.
void raiseCustomAction(AnimationBuilderNode* node, const char* action, const char* params) {
    AnimationBuilderNodeRoot* root =
        node != nullptr ? node->getAnimationBuilderNodeRoot() : nullptr;
    AnimationBuilderController* controller = root != nullptr ? root->getController() : nullptr;
    if (controller == nullptr) {
        return;
    }
    // Built once, on the first call that finds a controller, and shared by later ones. The action
    // name and text of each call travel in the ActionParameter, which lives on this stack frame
    // and is valid only until action_custom returns.
    static ActionData data(GL2::LabelTTFNode::kSizeChangedAction);
    ActionParameter parameter(root, node, &data, nullptr, action, nullptr, true);
    parameter.setAdditionalParam(params);
    controller->action_custom(parameter);
}

// Labels ask the runtime for these; installed with the first text node.
void installLabelHooks() {
    // The initialiser of a function-local static runs once, so later text nodes pass through
    // without setting the hooks again.
    static const bool installed = [] {
        GL2::LabelHooks hooks;
        hooks.defaultFont = defaultFont;
        hooks.isEqualScale = isEqualScale;
        hooks.raiseCustomAction = raiseCustomAction;
        GL2::setLabelHooks(hooks);
        return true;
    }();
    (void)installed;
}

// The size test comes first because the unsigned subtraction would wrap for a text shorter than
// the suffix. For "a.fnt" and ".fnt" it compares 4 characters from index 1. Case counts: "a.FNT"
// does not match and gets a TrueType label.
bool endsWith(const std::string& text, const char* suffix) {
    const std::string tail(suffix);
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Drops one slash at most: "/fonts/a.fnt" becomes "fonts/a.fnt", and "//a" becomes "/a".
std::string withoutLeadingSlash(const std::string& name) {
    return !name.empty() && name.front() == '/' ? name.substr(1) : name;
}

GL2::Color scaledTo255(const GL2::Color& c) {
    return GL2::Color{c.red * 255.f, c.green * 255.f, c.blue * 255.f};
}

// An absent or unknown value falls back to Left, as verticalOf falls back to Top.
GL2::HorizotalTextAlignment horizontalOf(const Json::Value& attrs) {
    const std::string align = getString(attrs, "texthalign", "");
    return align == "center"  ? GL2::HorizotalTextAlignment::Center
           : align == "right" ? GL2::HorizotalTextAlignment::Right
                              : GL2::HorizotalTextAlignment::Left;
}

GL2::VerticalTextAlignment verticalOf(const Json::Value& attrs) {
    const std::string align = getString(attrs, "textvalign", "");
    return align == "middle"   ? GL2::VerticalTextAlignment::Middle
           : align == "bottom" ? GL2::VerticalTextAlignment::Bottom
                               : GL2::VerticalTextAlignment::Top;
}

GL2::Label* createLabel(const std::string& name, float size) {
    if (endsWith(name, ".fnt")) {
        return new GL2::LabelBMFont(name.c_str(), size);
    }
    return new GL2::LabelTTF(name.c_str(), size);
}

}  // namespace

GL2::NodeBase* createTextKind(const KindContext& context) {
    installLabelHooks();
    const Json::Value& attrs = context.attrs;
    std::string url = getString(attrs, "url", "");
    float fontSize = getFloat(attrs, "fontsize", 18.f);
    std::string font = AnimationBuilderManager::getDefaultFont();
    bool autoScale = true;
    const Json::Value& property = getObject(attrs, "property");
    if (isNonEmpty(property)) {
        autoScale = getBool(property, "autoScale", true);
        // A "ttf" member replaces the node's own "url" even when it is empty, and only beside it
        // is the "fontsize" of "property" read. "fontFnt" merely replaces the default font, so a
        // non-empty "url" still wins over it.
        if (property.isMember("ttf")) {
            url = getString(property, "ttf", "");
            fontSize = getFloat(property, "fontsize", fontSize);
        } else if (property.isMember("fontFnt")) {
            font = getString(property, "fontFnt", "");
        }
    }
    // The order is url, then font, then Arial. With "fontFnt" set to "" and no url, both strings
    // are empty and Arial is used, even if the manager has a default font.
    GL2::Label* label = nullptr;
    if (!url.empty()) {
        label = createLabel(withoutLeadingSlash(url), fontSize);
    } else if (!font.empty()) {
        label = createLabel(withoutLeadingSlash(font), fontSize);
    } else {
        label = new GL2::LabelTTF("Arial", fontSize);
    }
    context.node.setKind(AnimationBuilderNode::kText);
    label->engineNode.setAntiAlias(AnimationBuilderManager::getIsTextAntiAliasDefault());
    if (!isNonEmpty(attrs)) {
        return label;
    }
    label->setIsAutoScale(autoScale);
    label->setSize(frameSize(attrs));
    label->setHorizotalTextAlignment(horizontalOf(attrs));
    label->setVerticalTextAlignment(verticalOf(attrs));
    // Bitmap-font labels fail this cast and so ignore "shadow" and "stroke".
    if (dynamic_cast<GL2::LabelTTF*>(label) != nullptr) {
        const GL2::Color white{1.f, 1.f, 1.f};
        if (attrs.isMember("shadow")) {
            const Json::Value& shadow = attrs["shadow"];
            label->enableShadow(getSize(shadow, "offset"), getFloat(shadow, "blur", 0.f),
                                scaledTo255(getColor(shadow, "color", white)),
                                getFloat(shadow, "alpha", 0.33333334f), false);
        }
        if (attrs.isMember("stroke")) {
            const Json::Value& stroke = attrs["stroke"];
            label->enableStroke(scaledTo255(getColor(stroke, "color", white)),
                                getFloat(stroke, "size", 0.f), false);
        }
    }
    // The text colour stays in 0..1, unlike the shadow and stroke colours above.
    label->setRGB(getColor(attrs, "color", GL2::Color{1.f, 1.f, 1.f}));
    // The text goes in last, once size, alignment and effects are set. Without the member setText
    // is not called at all.
    if (attrs.isMember("text")) {
        label->setText(getString(attrs, "text", ""));
    }
    return label;
}

}  // namespace AnimationBuilder::detail
