/*
 * Cuts a texture region into nine cells and spreads nine sprites, children of a batch node, over
 * the content size. split() divides each axis twice, first the region in texels and then the
 * content size in points, and layout() pairs the results cell by cell. updateWithBatchNode()
 * adopts the batch, recreates the sprites and ends in layout(), while setContentSize() only runs
 * layout() on the existing ones. batch_ carries a reference of its own, but parts_ holds plain
 * pointers that count on the batch keeping its children.
 */
#include "engine/scale9_sprite.h"

#include <cmath>

#include "engine/sprite.h"
#include "engine/sprite_batch_node.h"
#include "engine/texture.h"
#include "platform/log.h"

namespace stage {

namespace {

constexpr const char* kTag = "stage";

float nonNegative(float v) {
    return v > 0.f ? v : 0.f;  // NaN fails the comparison and becomes 0
}

// Splits `total` into (first, centre, last) for two insets: both shrink in proportion when
// they do not fit, and the centre takes what is left.
struct Split {
    float first = 0.f;
    float centre = 0.f;
    float last = 0.f;
};

// A total of 100 with insets 30 and 20 gives 30, 50, 20. A total of 40 with insets 60 and 20 does
// not fit and gives 30, 0, 10.
Split split(float total, float first, float last) {
    total = nonNegative(total);
    first = nonNegative(first);
    last = nonNegative(last);
    Split s;
    if (first + last <= total) {
        s.first = first;
        s.last = last;
        s.centre = total - first - last;
        return s;
    }
    // The divisor is above zero here, because the sum exceeded a total that is itself at least 0.
    // The last part is taken by subtraction, so the two fill the total.
    s.first = total * first / (first + last);
    s.last = total - s.first;
    return s;
}

}  // namespace

Scale9Sprite* Scale9Sprite::create() {
    auto* sprite = new Scale9Sprite();
    sprite->autorelease();
    return sprite;
}

Scale9Sprite::Scale9Sprite() {
    setDrawsContent(true);
    setCascadeAlpha(true);
    setAnchorPoint(Point(0.5f, 0.5f));
}

Scale9Sprite::~Scale9Sprite() {
    if (batch_ != nullptr) {
        batch_->release();
    }
}

bool Scale9Sprite::init() {
    // Must run while batch_ is still set, since it empties the batch through that pointer.
    removeParts();
    if (batch_ != nullptr) {
        batch_->removeFromParent(true);
        batch_->release();
        batch_ = nullptr;
    }
    region_ = Rect();
    capInsets_ = Rect();
    rotated_ = false;
    Node::setContentSize(Size());
    return true;
}

bool Scale9Sprite::initWithBatchNode(SpriteBatchNode* batch, const Rect& region, bool rotated,
                                     const Rect& capInsets) {
    if (batch == nullptr) {
        MOX_LOGE(kTag, "stage::Scale9Sprite::initWithBatchNode(): no batch node");
        return false;
    }
    // The base setter is used because region and insets are still the old ones; the update below
    // stores the new values and does the layout.
    Node::setContentSize(region.size);
    return updateWithBatchNode(batch, region, rotated, capInsets);
}

bool Scale9Sprite::updateWithBatchNode(SpriteBatchNode* batch, const Rect& region, bool rotated,
                                       const Rect& capInsets) {
    if (batch == nullptr) {
        return false;
    }
    // Retained before the old one is released: both may be the same node, and releasing first
    // could destroy it.
    batch->retain();
    if (batch_ != nullptr) {
        if (batch_ != batch) {
            batch_->removeFromParent(true);
        }
        batch_->release();
    }
    batch_ = batch;
    if (batch_->parent() != this) {
        addChild(batch_);
    }
    region_ = region;
    rotated_ = rotated;
    capInsets_ = capInsets;

    // batch_ is already the new node, so this empties that one. A replaced batch has left with its
    // own children, and parts_ merely forgets them.
    removeParts();
    for (auto& row : parts_) {
        for (Sprite*& part : row) {
            part = Sprite::create();
            // With the anchor at (0, 0), the position set in layout() is the lower-left corner of
            // the cell.
            part->setAnchorPoint(Point(0, 0));
            batch_->addChild(part);
        }
    }
    layout();
    return true;
}

void Scale9Sprite::removeParts() {
    for (auto& row : parts_) {
        for (Sprite*& part : row) {
            // Cleared before the children are removed, so no pointer outlives its sprite.
            part = nullptr;
        }
    }
    if (batch_ != nullptr) {
        batch_->removeAllChildren(true);
    }
}

void Scale9Sprite::setContentSize(const Size& size) {
    Node::setContentSize(size);
    layout();
}

void Scale9Sprite::setOpacityModifyRgb(bool modify) {
    // Kept as a flag too, because sprites created by a later rebuild take it from there in
    // layout().
    opacityModifyRgb_ = modify;
    for (auto& row : parts_) {
        for (Sprite* part : row) {
            if (part != nullptr) {
                part->setOpacityModifyRgb(modify);
            }
        }
    }
}

Sprite* Scale9Sprite::part(int row, int column) const {
    if (row < 0 || row > 2 || column < 0 || column > 2) {
        return nullptr;
    }
    return parts_[row][column];
}

void Scale9Sprite::layout() {
    // The nine pointers are set and cleared together, so looking at one is enough.
    if (batch_ == nullptr || parts_[0][0] == nullptr) {
        return;
    }
    const float regionW = nonNegative(region_.size.width);
    const float regionH = nonNegative(region_.size.height);
    // Texels of the upright region per column and row.
    const Split cols = split(regionW, capInsets_.origin.x,
                             regionW - (capInsets_.origin.x + capInsets_.size.width));
    const Split rows = split(regionH, capInsets_.origin.y,
                             regionH - (capInsets_.origin.y + capInsets_.size.height));
    // Points of the content size per column and row.
    const Size& size = contentSize();
    // The texel insets serve as sizes in points. With columns 30, 50, 20 a width of 200 gives 30,
    // 150, 20, and a width of 25 gives 15, 0, 10.
    const Split dcols = split(size.width, cols.first, cols.last);
    const Split drows = split(size.height, rows.first, rows.last);

    const float ux[3] = {0.f, cols.first, cols.first + cols.centre};
    const float uw[3] = {cols.first, cols.centre, cols.last};
    const float uy[3] = {0.f, rows.first, rows.first + rows.centre};  // from the top
    const float uh[3] = {rows.first, rows.centre, rows.last};
    const float px[3] = {0.f, dcols.first, dcols.first + dcols.centre};
    const float pw[3] = {dcols.first, dcols.centre, dcols.last};
    // Row 0 is the top one but y runs up, so offsets add up from the last row: heights 10, 70, 20
    // give 90, 20, 0.
    const float py[3] = {drows.last + drows.centre, drows.last, 0.f};  // from the bottom
    const float ph[3] = {drows.first, drows.centre, drows.last};

    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            Rect texels;
            // In a region 60 high, a top row of 10 texels starts at x offset 60 - 0 - 10 = 50 when
            // rotated. Width and height stay those of the upright cell.
            if (rotated_) {
                // Stored turned clockwise: upright (u, v) sits at (height − v, u) in the texture.
                texels = Rect(region_.origin.x + (regionH - uy[r] - uh[r]),
                              region_.origin.y + ux[c], uw[c], uh[r]);
            } else {
                texels = Rect(region_.origin.x + ux[c], region_.origin.y + uy[r], uw[c], uh[r]);
            }
            Sprite* part = parts_[r][c];
            part->setTextureRect(texels, rotated_, Size(pw[c], ph[r]));
            part->setPosition(Point(px[c], py[r]));
            part->setOpacityModifyRgb(opacityModifyRgb_);
        }
    }
}

}  // namespace stage
