#pragma once
// A region of a texture cut into a 3 × 3 grid that stretches to any size: the four corners
// keep their pixel size, the edges stretch along one axis, the centre along both.
//
// Region: a rectangle of the texture in pixels (x right, y down from the top-left texel), with
// the rotated flag of the sprite (stored turned 90° clockwise; the rectangle's size is the
// upright size). Cap insets: the centre cell as a rectangle in the upright region's pixels
// (x right, y down from the region's top-left): left inset = x, top inset = y, right inset =
// region width − (x + width), bottom inset = region height − (y + height).
//
// Bounds, so that no part ever gets a negative or NaN size:
// - negative (or NaN) insets count as 0; when left + right exceed the region width, both shrink
//   in proportion until they meet (the centre column is then empty), likewise top + bottom;
// - laid out at a content size smaller than left + right (or top + bottom), the corners and
//   edges shrink in proportion to fill it and the centre gets nothing; negative or NaN content
//   sizes count as 0.
//
// The nine parts are sprites inside the sprite batch node given at initialisation (a child of
// this node), laid out from (0, 0) to the content size in node space (y up: the region's top
// row is drawn at the top). Colour and alpha cascade to the parts; with premultiplied colouring
// (opacity modifies RGB) the parts' vertex colours are premultiplied by the alpha. The anchor
// starts at the centre (0.5, 0.5).
//
// Reference counted; GL thread only.

#include "engine/geometry.h"
#include "engine/node.h"

namespace stage {

class Sprite;
class SpriteBatchNode;

class Scale9Sprite : public Node {
  public:
    // Empty (no batch node, nothing drawn); autoreleased.
    static Scale9Sprite* create();

    Scale9Sprite();
    ~Scale9Sprite() override;

    // Back to empty: the batch node leaves, content size (0, 0).
    bool init();
    // Uses batch (not null; retained as a child, replacing any earlier one) for the region and
    // insets, through updateWithBatchNode(), and sets the content size to the region's size.
    // False (logged) for a null batch.
    bool initWithBatchNode(SpriteBatchNode* batch, const Rect& region, bool rotated,
                           const Rect& capInsets);
    // Rebuilds the nine parts in batch (its earlier children are removed with clean-up) and lays
    // them out for the current content size. Kinds override it to add to the rebuild (call the
    // base first). False for a null batch.
    virtual bool updateWithBatchNode(SpriteBatchNode* batch, const Rect& region, bool rotated,
                                     const Rect& capInsets);

    // Removes every child of the batch node (the nine parts among them) with clean-up; nothing
    // is drawn until the next updateWithBatchNode(). The batch node stays.
    void removeParts();

    // Lays the parts out again for the new size.
    void setContentSize(const Size& size) override;

    // Premultiplied colouring of the parts (on by default).
    void setOpacityModifyRgb(bool modify);
    bool isOpacityModifyRgb() const { return opacityModifyRgb_; }

    SpriteBatchNode* batchNode() const { return batch_; }
    const Rect& region() const { return region_; }
    bool isRegionRotated() const { return rotated_; }
    const Rect& capInsets() const { return capInsets_; }

    // Part at row (0 top, 1 centre, 2 bottom) and column (0 left, 1 centre, 2 right); null
    // before a batch node is set or for indices outside 0..2.
    Sprite* part(int row, int column) const;

  private:
    void layout();

    SpriteBatchNode* batch_ = nullptr;
    Sprite* parts_[3][3] = {};
    Rect region_;
    Rect capInsets_;
    bool rotated_ = false;
    bool opacityModifyRgb_ = true;
};

}  // namespace stage
