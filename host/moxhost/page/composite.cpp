#include "host/moxhost/page/composite.h"

#include <algorithm>

namespace moxhost::page {

platform::RgbaImage compositeOver(const platform::RgbaImage& layer,
                                  const platform::RgbaImage& page) {
    if (layer.empty() || layer.width != page.width || layer.height != page.height ||
        layer.pixels.size() != page.pixels.size()) {
        return {};
    }
    platform::RgbaImage out = page;
    for (size_t i = 0; i < out.pixels.size(); i += 4) {
        const unsigned keep = 255u - layer.pixels[i + 3];
        for (size_t c = 0; c < 4; ++c) {
            // Rounded to the nearest step; a premultiplied colour above its alpha (not a valid
            // layer pixel) is clamped.
            const unsigned value = layer.pixels[i + c] + (page.pixels[i + c] * keep + 127u) / 255u;
            out.pixels[i + c] = static_cast<uint8_t>(std::min(value, 255u));
        }
    }
    return out;
}

}  // namespace moxhost::page
