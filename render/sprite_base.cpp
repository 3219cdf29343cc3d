/*
 * Implements the image node by driving its embedded engine sprite, which holds the texture,
 * region, displayed size and blend function; nothing is cached on this side. Regions come in as UV
 * fractions or texels and reach the engine sprite as texels. Changing an image by path runs in a
 * fixed order: remember the blend mode, drop the old texture, load, set the texture, then the
 * region, and restore the mode last.
 */
#include "render/sprite_base.h"

#include "engine/texture.h"
#include "render/blend_mode.h"
#include "render/texture_cache.h"

namespace GL2 {
namespace {

// Scales each axis by its own texture dimension: on a 256 x 128 texture, uv origin (0.25, 0.5)
// with size (0.5, 0.25) gives origin (64, 64) and size (128, 32).
stage::Rect uvToPixels(const stage::Rect& uv, const stage::Texture& texture) {
    const float w = float(texture.pixelWidth());
    const float h = float(texture.pixelHeight());
    return stage::Rect(uv.origin.x * w, uv.origin.y * h, uv.size.width * w, uv.size.height * h);
}

}  // namespace

// The embedded engine node is the first base class, so it is already constructed when its
// reference is handed to SpriteNode.
template <typename T>
SpriteBase<T>::SpriteBase() : SpriteNode(EmbeddedEngineNode<EngineSprite>::engine()) {}

template <typename T>
SpriteBase<T>::~SpriteBase() {
    // Must come before release(), because dropTexture() still works on the engine sprite.
    dropTexture();
    EmbeddedEngineNode<EngineSprite>::release();
}

template <typename T>
void SpriteBase<T>::dropTexture() {
    EngineSprite& sprite = getSprite();
    stage::Texture* texture = sprite.texture();
    if (texture == nullptr) {
        return;
    }
    // The extra reference comes first: when the engine sprite's reference is the texture's
    // last one, releasing before retaining would free it under our hands. The net effect is
    // the same either way: the texture loses the reference the sprite held.
    texture->retain();
    TextureCache::releaseTexture(texture);
    sprite.setTexture(nullptr);
}

template <typename T>
void SpriteBase<T>::setSize(const stage::Size& size) {
    EngineSprite& sprite = getSprite();
    sprite.setTextureRect(sprite.textureRect(), sprite.isTextureRectRotated(), size);
}

template <typename T>
stage::Size SpriteBase<T>::getSize() {
    return getSprite().contentSize();
}

template <typename T>
void SpriteBase<T>::setIsHitTestEnable(bool enable) {
    getSprite().setIsHitTestEnable(enable);
}

template <typename T>
void SpriteBase<T>::setIsDrawRect(bool draw) {
    getSprite().setIsDrawRect(draw);
}

template <typename T>
bool SpriteBase<T>::setImage(const char* path, const stage::Size& size, const stage::Rect& uv,
                             bool rotated) {
    // Read before dropTexture(), since changing the engine sprite's texture can already reset the
    // blend function.
    const BlendMode mode = getBlendMode();
    dropTexture();
    // With false no reference is taken for us; the one that dropTexture() gives back later is the
    // engine sprite's own, from setTexture() below.
    stage::Texture* texture = TextureCache::getTexture(path, false);
    if (texture == nullptr) {
        return false;
    }
    EngineSprite& sprite = getSprite();
    sprite.setTexture(texture);
    sprite.setOpacityModifyRgb(true);
    sprite.setTextureRect(uvToPixels(uv, *texture), rotated, size);
    sprite.setFlipY(true);
    setBlendMode(mode);
    return true;
}

template <typename T>
void SpriteBase<T>::setTexture(stage::Texture* texture) {
    EngineSprite& sprite = getSprite();
    sprite.setTexture(texture);
    sprite.setOpacityModifyRgb(true);
    sprite.setFlipY(true);
}

template <typename T>
stage::Texture* SpriteBase<T>::getTexture() {
    return getSprite().texture();
}

template <typename T>
void SpriteBase<T>::initWithTexture(stage::Texture* texture) {
    EngineSprite& sprite = getSprite();
    sprite.initWithTexture(texture);
    sprite.setOpacityModifyRgb(true);
}

template <typename T>
void SpriteBase<T>::setTextureRect(const stage::Rect& pixels, bool rotated) {
    getSprite().setTextureRect(pixels, rotated, pixels.size);
}

template <typename T>
stage::Rect SpriteBase<T>::getTextureUVRect() {
    const EngineSprite& sprite = getSprite();
    const stage::Texture* texture = sprite.texture();
    // Besides a missing texture, this keeps a zero pixel dimension out of the divisions below.
    if (texture == nullptr || texture->pixelWidth() <= 0 || texture->pixelHeight() <= 0) {
        return stage::Rect(0.f, 0.f, 0.f, 0.f);
    }
    const float w = float(texture->pixelWidth());
    const float h = float(texture->pixelHeight());
    const stage::Rect& r = sprite.textureRect();
    return stage::Rect(r.origin.x / w, r.origin.y / h, r.size.width / w, r.size.height / h);
}

template <typename T>
void SpriteBase<T>::setTextureUVRect(const stage::Rect& uv) {
    EngineSprite& sprite = getSprite();
    const stage::Texture* texture = sprite.texture();
    if (texture == nullptr) {
        return;
    }
    // Handing the current size back keeps the new region from resizing the sprite: a sprite 100
    // points wide stays so when its region shrinks from 64 to 32 texels, and the texels are
    // stretched further.
    const stage::Size shown = sprite.contentSize();
    sprite.setTextureRect(uvToPixels(uv, *texture), sprite.isTextureRectRotated(), shown);
}

template <typename T>
BlendMode SpriteBase<T>::getBlendMode() {
    return blendModeOf(getSprite().blendFunc());
}

template <typename T>
void SpriteBase<T>::setBlendMode(BlendMode mode) {
    applyBlendMode(getSprite(), mode);
}

// The member definitions are visible only in this source file, so using SpriteBase with another
// engine sprite type needs its instantiation added here, or it will not link.
template class SpriteBase<stage::Sprite>;
template class SpriteBase<NormalMappedSprite>;

}  // namespace GL2
