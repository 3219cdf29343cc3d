#pragma once
// The bitmap-font label kind: an engine bitmap-font label placed inside its container by the
// text box, the label's own anchor and the alignments.
//
// Fonts: createFont(path, size) reads the ".fnt" text through the file cache and shares the
// parsed configuration with every label of the same path (one parse while any label uses it);
// a label gives its configuration back under the path it was cached by when it is destroyed
// or changes font, and the last one frees it. A file that does not read or parse leaves the
// label as it was (without font when it had none). Texts are ignored until a font is loaded.
//
// Placement, from the container's anchor point: with the box (w, h) and the own anchor
// (ax, ay): dx = −w/2 for ax 0.5, −w for
// 1, else 0 (dy likewise with h and ay); x = dx, dx + w/2, dx + w for left, centre, right;
// y = dy, dy + h/2, dy + h for top, middle, bottom (container space grows down under the
// flipped layer root). The engine label's anchor follows the alignment (x 0, 0.5, 1; y 1,
// 0.5, 0) so that its text edge sits on that point, and its y scale is −1 so the text stands
// upright under the flipped root.
//
// Size: setSize sets the box and the wrap width; getSize is the laid-out text. Font size is
// line height × font scale (setFontSize does nothing with a line height of 0). The fill colour
// is the container's colour multiplier. Shadow, stroke, auto-scale and ellipsis are not
// supported.
//
// GL thread only.

#include <string>

#include "engine/bitmap_font_label.h"
#include "render/detail/label_support.h"
#include "render/label.h"

namespace GL2 {

class LabelBMFontNode : public stage::BitmapFontLabel, public detail::UnsupportedLabelEffects {
  public:
    LabelBMFontNode() = default;
    ~LabelBMFontNode() override;

    void createFont(const char* path, float size);
    void setText(const std::string& text);
    const char* getText() const { return string().c_str(); }
    void setFontSize(float size);
    float getFontSize() const;
    const char* getFont() const { return fontPath_.c_str(); }
    void setSize(const stage::Size& size);
    stage::Size getSize() const { return contentSize(); }
    void setLabelAnchor(const stage::Point& anchor);
    // The container's anchor point in points, which the placement starts from.
    void setContainerOrigin(const stage::Point& origin);
    void setHorizontalAlignment(HorizotalTextAlignment alignment);
    void setVerticalAlignment(VerticalTextAlignment alignment);
    HorizotalTextAlignment getHorizontalAlignment() const { return hAlign_; }
    VerticalTextAlignment getVerticalAlignment() const { return vAlign_; }
    void setFontFillColor(const Color& color);
    Color getFontFillColor() const;

    // Diagnostics of the shared configurations: labels using the one cached under path (0 when
    // none), and parses done since start.
    static int configUseCount(const std::string& path);
    static unsigned configParseCount();

  private:
    void reposition();
    void releaseConfig();

    std::string fontPath_;  // the configuration's cache key
    stage::Size box_;
    stage::Point anchor_;
    stage::Point origin_;
    HorizotalTextAlignment hAlign_ = HorizotalTextAlignment::Left;
    VerticalTextAlignment vAlign_ = VerticalTextAlignment::Top;
};

}  // namespace GL2
