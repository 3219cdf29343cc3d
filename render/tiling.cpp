/*
 * Tests whether a texture can repeat, with a message box when it cannot, and switches textures to
 * repeating.
 */
#include <GLES2/gl2.h>

#include <cstdio>

#include "engine/message_box.h"
#include "engine/texture.h"
#include "render/detail/tiling.h"

namespace GL2::detail {

bool checkTileable(const stage::Texture* texture) {
    if (texture == nullptr) {
        return false;
    }
    if (texture->canRepeat()) {
        return true;
    }
    char text[128];
    std::snprintf(text, sizeof text,
                  "Cannot tile texture: (dimessions[%d, %d] should both be 2^N).",
                  texture->pixelWidth(), texture->pixelHeight());
    stage::messageBox(text, "Invalid Texture");
    return false;
}

// Tests nothing itself: the caller must pass a non-null texture that checkTileable() has accepted.
void setRepeat(stage::Texture* texture) {
    texture->setTexParameters({GL_LINEAR, GL_LINEAR, GL_REPEAT, GL_REPEAT});
}

}  // namespace GL2::detail
