#pragma once
// LabelBase binds the label interface to one engine label kind T (LabelBMFontNode,
// LabelTTFNode or LabelFreeTypeNode) under a plain container node:
//
//   container (ABCCNode over the plain node: engineNode, hit testing, position, rotation,
//   scale, visibility)
//     └─ label node of kind T (text, font, colour, size, alignment, effects)
//
// Construction: the font given, else the runtime's default font (label_hooks.h); a null or
// empty font leaves a label without font that shows nothing. Destruction follows the fixed
// order: the label node leaves the container and goes, then the container leaves its parent
// and goes, then the render-node part.
//
// The label node is placed from the container's anchor point (the container's box starts at
// its corner, and its anchor point is where the container sits in its parent), so the text
// box covers the container's box whatever the anchor; each kind adds its own offset.
//
// Every operation forwards to the kind; what each kind does is in its header. GL thread only.

#include "engine/node.h"
#include "render/abcc_node.h"
#include "render/blend_mode.h"
#include "render/detail/label_support.h"
#include "render/label.h"
#include "render/label_hooks.h"
#include "render/tnode.h"

namespace GL2 {

template <typename T>
class LabelBase : private EmbeddedEngineNode<ABCCNode<stage::Node>>, public Label {
    using Container = EmbeddedEngineNode<ABCCNode<stage::Node>>;

  public:
    LabelBase(const char* font, float fontSize) : Container(), Label(Container::engine()) {
        container().addChild(&label_.engine());
        if (font == nullptr && labelHooks().defaultFont != nullptr) {
            font = labelHooks().defaultFont();
        }
        if (font == nullptr || *font == '\0') {
            return;
        }
        label_.engine().createFont(font, fontSize);
    }
    ~LabelBase() override {
        label_.release();
        Container::release();
    }

    ABCCNode<stage::Node>& container() { return Container::engine(); }
    T& labelNode() { return label_.engine(); }
    const T& labelNode() const { return label_.engine(); }

    void setAnchorPoint(const AnimationBuilder::TPoint<float>& anchor) override {
        container().setAnchorPoint(stage::Point(anchor.x, anchor.y));
        labelNode().setLabelAnchor(stage::Point(anchor.x, anchor.y));
        labelNode().setContainerOrigin(container().anchorPointInPoints());
    }
    void setSize(const stage::Size& size) override {
        labelNode().setSize(size);
        container().setContentSize(size);
        labelNode().setContainerOrigin(container().anchorPointInPoints());
    }
    stage::Size getSize() override { return labelNode().getSize(); }
    void setIsHitTestEnable(bool enable) override { container().setIsHitTestEnable(enable); }
    bool isHitTestEnabled() const override { return Container::engine().isHitTestEnable(); }

    void setHorizotalTextAlignment(HorizotalTextAlignment a) override {
        labelNode().setHorizontalAlignment(a);
    }
    void setVerticalTextAlignment(VerticalTextAlignment a) override {
        labelNode().setVerticalAlignment(a);
    }
    HorizotalTextAlignment getHorizontalTextAlignment() const override {
        return labelNode().getHorizontalAlignment();
    }
    VerticalTextAlignment getVerticalTextAlignment() const override {
        return labelNode().getVerticalAlignment();
    }
    void setText(const char* text) override { labelNode().setText(detail::expandLineBreaks(text)); }
    const char* getText() override { return labelNode().getText(); }
    void setFontSize(float size) override { labelNode().setFontSize(size); }
    const char* getFont() const override { return labelNode().getFont(); }
    float getFontSize() const override { return labelNode().getFontSize(); }
    void setIsAutoScale(bool autoScale) override { labelNode().setIsAutoScale(autoScale); }

    void enableShadow(const stage::Size& offset, float blur, const Color& color, float opacity,
                      bool updateNow) override {
        labelNode().enableShadow(offset, blur, color, opacity, updateNow);
    }
    void disableShadow() override { labelNode().disableShadow(); }
    bool isShadowEnabled() const override { return labelNode().isShadowEnabled(); }
    stage::Size getShadowOffset() const override { return labelNode().getShadowOffset(); }
    float getShadowBlur() const override { return labelNode().getShadowBlur(); }
    Color getShadowColor() const override { return labelNode().getShadowColor(); }
    float getShadowOpacity() const override { return labelNode().getShadowOpacity(); }
    void enableStroke(const Color& color, float size, bool updateNow) override {
        labelNode().enableStroke(color, size, updateNow);
    }
    void disableStroke() override { labelNode().disableStroke(); }
    bool isStrokeEnabled() const override { return labelNode().isStrokeEnabled(); }
    Color getStrokeColor() const override { return labelNode().getStrokeColor(); }
    float getStrokeSize() const override { return labelNode().getStrokeSize(); }
    void setFontFillColor(const Color& color) override { labelNode().setFontFillColor(color); }
    Color getFontFillColor() const override { return labelNode().getFontFillColor(); }
    void setIsEllipsize(bool ellipsize) override { labelNode().setIsEllipsize(ellipsize); }
    bool isEllipsize() const override { return labelNode().isEllipsize(); }

    // (ONE, ONE_MINUS_SRC_ALPHA) for Alpha, (ONE, ONE) for Add; other values change nothing.
    virtual void setBlendMode(BlendMode mode) { applyBlendMode(labelNode(), mode); }

  private:
    EmbeddedEngineNode<T> label_;
};

}  // namespace GL2
