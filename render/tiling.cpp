#include <GLES2/gl2.h>

#include <cstdio>

#include "engine/message_box.h"
#include "engine/texture.h"
#include "render/detail/tiling.h"

namespace GL2::detail {

namespace {
int nextPowerOfTwo(int v) {
    int p = 1;
    while (p < v && p < (1 << 30)) {
        p <<= 1;
    }
    return p;
}
}  // namespace

bool setRepeatIfPowerOfTwo(stage::Texture* texture) {
    if (texture == nullptr) {
        return false;
    }
    const int w = texture->pixelWidth();
    const int h = texture->pixelHeight();
    if (w != nextPowerOfTwo(w) || h != nextPowerOfTwo(h)) {
        char text[128];
        std::snprintf(text, sizeof text,
                      "Cannot tile texture: (dimessions[%d, %d] should both be 2^N).", w, h);
        stage::messageBox(text, "Invalid Texture");
        return false;
    }
    texture->setTexParameters({GL_LINEAR, GL_LINEAR, GL_REPEAT, GL_REPEAT});
    return true;
}

}  // namespace GL2::detail
