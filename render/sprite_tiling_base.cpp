/*
 * Adds texture repetition to an image node: setImage() records the uv it was given and
 * setTilingTexture() switches the current texture to repeat.
 */
#include "render/sprite_tiling_base.h"

#include "engine/texture.h"
#include "render/detail/tiling.h"

namespace GL2 {

template <typename T>
bool SpriteTilingBase<T>::setImage(const char* path, const stage::Size& size, const stage::Rect& uv,
                                   bool rotated) {
    const bool loaded = SpriteBase<T>::setImage(path, size, uv, rotated);
    initTextureCoords_ = uv;
    return loaded;
}

template <typename T>
void SpriteTilingBase<T>::setTilingTexture() {
    stage::Texture* texture = this->getTexture();
    if (texture == nullptr) {
        return;
    }
    if (!detail::checkTileable(texture)) {
        return;
    }
    // The flag is set only after both texture checks pass, so a call made too early or refused
    // leaves a later one free to try again.
    if (tilingApplied_) {
        return;
    }
    detail::setRepeat(texture);
    tilingApplied_ = true;
}

template class SpriteTilingBase<stage::Sprite>;
template class SpriteTilingBase<NormalMappedSprite>;

}  // namespace GL2
