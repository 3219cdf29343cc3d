#include "render/sprite_tiling_base.h"

#include <GLES2/gl2.h>

#include <cstdio>

#include "engine/message_box.h"
#include "engine/texture.h"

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
    if (!texture->canRepeat()) {
        char text[128];
        std::snprintf(text, sizeof text,
                      "Cannot tile texture: (dimessions[%d, %d] should both be 2^N).",
                      texture->pixelWidth(), texture->pixelHeight());
        stage::messageBox(text, "Invalid Texture");
        return;
    }
    if (tilingApplied_) {
        return;
    }
    texture->setTexParameters({GL_LINEAR, GL_LINEAR, GL_REPEAT, GL_REPEAT});
    tilingApplied_ = true;
}

template class SpriteTilingBase<stage::Sprite>;
template class SpriteTilingBase<NormalMappedSprite>;

}  // namespace GL2
