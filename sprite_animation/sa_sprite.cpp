/*
 * Plays an action from the shared file cache on a set of layer sprites. setSpriteAnimeFile() takes
 * a cache reference and builds the sprites, setAction() picks an action and clears its timing, and
 * update() turns elapsed time into a step that showStep() displays. currentAction_ points into the
 * cached map, so it is valid only while the node holds its reference.
 */
#include "sprite_animation/sa_sprite.h"

#include <algorithm>

#include "sprite_animation/sprite_action.h"
#include "sprite_animation/sprite_action_map.h"

namespace AnimationBuilder::SpriteAnimation {

SASprite::SASprite() = default;

SASprite::~SASprite() {
    releaseSAFile();
}

SASprite::LayerSprite* SASprite::getLayerSprite(unsigned i) const {
    return i < layerSprites_.size() ? layerSprites_[i].get() : nullptr;
}

void SASprite::setAnchorPoint(const TPoint<float>& anchor) {
    for (const auto& sprite : layerSprites_) {
        sprite->setAnchorPoint(anchor);
    }
}

// With action bounds of 100 × 50, a size of 200 × 100 gives the factors 2 and 2, so a layer sprite
// now 30 × 10 becomes 60 × 20.
void SASprite::setSize(const stage::Size& size) {
    const stage::Size bounds = getOriginalBoundingSizeOfAction();
    if (bounds.width > 0.f && bounds.height > 0.f) {
        const float kx = size.width / bounds.width;
        const float ky = size.height / bounds.height;
        for (const auto& sprite : layerSprites_) {
            const stage::Size current = sprite->getSize();
            sprite->setSize(stage::Size(current.width * kx, current.height * ky));
        }
        return;
    }
    for (const auto& sprite : layerSprites_) {
        sprite->setSize(size);
    }
}

void SASprite::setSpriteAnimeFile(const char* path) {
    if (path == nullptr || *path == '\0') {
        return;
    }
    if (*path == '/') {
        ++path;
    }
    if (fileName_ == path) {
        return;
    }
    playing_ = false;
    releaseSAFile();
    // The reference taken here is given back by releaseSAFile(). On failure fileName_ stays empty,
    // which makes a later releaseSAFile() return at once.
    fileIndex_ = cacheSpriteAnimeFile(path, true, false);
    if (fileIndex_ < 0) {
        return;
    }
    fileName_ = path;
    _createSprite();
    setIsUpdateRequired(true);
}

void SASprite::releaseSAFile() {
    if (fileName_.empty()) {
        return;
    }
    playing_ = false;
    setIsUpdateRequired(false);
    layerSprites_.clear();  // each sprite leaves the node and gives back its texture
    layerSpriteCount_ = 0;
    // The release below may destroy the map that owns this action, so the pointer goes first. The
    // name is cleared last because that call still needs it.
    currentAction_ = nullptr;
    releaseCacheSpriteAnimeFile(fileName_.c_str(), fileIndex_);
    fileIndex_ = -1;
    fileName_.clear();
}

void SASprite::_createSprite() {
    const SpriteActionMap* map = getCachedActionMap(fileIndex_);
    if (map == nullptr || !layerSprites_.empty() || map->getFirst() == nullptr) {
        return;
    }
    currentAction_ = map->getFirst();
    layerSpriteCount_ = map->getMaxLayerSize();
    layerSprites_.reserve(layerSpriteCount_);
    for (unsigned i = 0; i < layerSpriteCount_; ++i) {
        layerSprites_.push_back(std::make_unique<LayerSprite>());
        addChild(layerSprites_.back().get());
    }
    _updateBlend();
}

void SASprite::setAction(const char* name) {
    const SpriteActionMap* map = getCachedActionMap(fileIndex_);
    if (map == nullptr) {
        return;
    }
    SpriteAction* action = map->getAction(name);
    if (action == nullptr) {
        return;
    }
    currentAction_ = action;
    stepStart_ = 0;
    step_ = 0;
    playing_ = true;
    // Zero passes the started check and keeps stepStart_ at 0, so elapsed is 0 here and the next
    // clocked update sets the real start. A suspended node returns early and first shows the
    // action on an update after resume().
    update(0);
}

void SASprite::setBlendMode(GL2::BlendMode mode) {
    if (!mode.isValid()) {
        return;
    }
    blendMode_ = mode;
    _updateBlend();
}

void SASprite::_updateBlend() {
    for (const auto& sprite : layerSprites_) {
        sprite->setBlendMode(blendMode_);
    }
}

void SASprite::start() {
    if (isStarted()) {
        return;
    }
    step_ = 0;
    flags_ |= kStarted;
    stepStart_ = 0;
}

void SASprite::update(unsigned long long now) {
    if (isSuspended() || (now != 0 && !isStarted()) || !playing_ || layerSprites_.empty() ||
        currentAction_ == nullptr) {
        return;
    }
    if (stepStart_ == 0) {
        stepStart_ = now;
    }
    // The difference is taken in whole milliseconds before narrowing to float, which cannot tell
    // neighbouring integers apart above 16777216. From 5000 to 5100 at speed 2, elapsed is 0.1 × 2
    // = 0.2 s.
    const float elapsed =
        static_cast<float>(static_cast<double>(now - stepStart_) / 1000.0) * speed_;
    bool finished = false;
    float stepDuration = 0.f;
    const uint16_t next = currentAction_->getNextFrameIndex(elapsed, step_, finished, stepDuration);
    playing_ = !finished;
    // Only a change of step restarts the timing; otherwise elapsed keeps growing from the old
    // start. A finished action is still shown once below, then later updates return early.
    if (next != step_) {
        step_ = next;
        stepStart_ = now;
    }
    showStep();
}

void SASprite::showStep() {
    const SpriteFrame* frames = currentAction_->getSpriteFrame(step_);
    // An action with 2 layers on a node with 4 sprites fills sprites 0 and 1, and the last loop
    // hides 2 and 3.
    const unsigned layers = std::min<unsigned>(currentAction_->layers(), layerSpriteCount_);
    if (frames != nullptr) {
        for (unsigned l = 0; l < layers; ++l) {
            const SpriteFrame& frame = frames[l];
            LayerSprite& sprite = *layerSprites_[l];
            sprite.setTexture(frame.texture);
            sprite.setBlendMode(blendMode_);
            sprite.setAnchorPoint(TPoint<float>{frame.anchorX / 256.f, frame.anchorY / 256.f});
            sprite.setTextureRect(stage::Rect(frame.x, frame.y, frame.width, frame.height),
                                  frame.rotated != 0);
            sprite.engineNode.setVisible(frame.texture != nullptr);
        }
    }
    for (unsigned l = currentAction_->layers(); l < layerSpriteCount_; ++l) {
        layerSprites_[l]->engineNode.setVisible(false);
    }
}

stage::Size SASprite::getOriginSize() const {
    if (currentAction_ == nullptr) {
        return stage::Size(0.f, 0.f);
    }
    const SpriteFrame* frame = currentAction_->getSpriteFrame(step_);
    if (frame == nullptr) {
        return stage::Size(0.f, 0.f);
    }
    return stage::Size(frame->sourceWidth, frame->sourceHeight);
}

stage::Size SASprite::getOriginalBoundingSizeOfAction() const {
    stage::Size bounds(0.f, 0.f);
    if (currentAction_ == nullptr) {
        return bounds;
    }
    // Each side has its own maximum: frames of 100 × 20 and 40 × 80 give 100 × 80.
    for (const SpriteFrame& frame : currentAction_->frames()) {
        bounds.width = std::max(bounds.width, frame.sourceWidth);
        bounds.height = std::max(bounds.height, frame.sourceHeight);
    }
    return bounds;
}

}  // namespace AnimationBuilder::SpriteAnimation
