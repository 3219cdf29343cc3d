#pragma once
// The picture the device shows: the runtime's GL layer over the page. The layer's pixels are
// premultiplied (the engine blends colour with ONE, ONE_MINUS_SRC_ALPHA over a transparent
// clear, and alpha the same way), so the result is layer + page × (1 − layer alpha).

#include "platform/image.h"

namespace moxhost::page {

// Both images must have the same size; the result is opaque where the page is. Empty when the
// sizes differ.
platform::RgbaImage compositeOver(const platform::RgbaImage& layer,
                                  const platform::RgbaImage& page);

}  // namespace moxhost::page
