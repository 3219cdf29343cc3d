#include "host/moxhost/hit_overlay.h"

#include <algorithm>
#include <cmath>

namespace moxhost {

namespace {

// Fills the pixels [x0, x1) × [y0, y1), cut to the image.
void fill(platform::RgbaImage& image, long x0, long y0, long x1, long y1) {
    x0 = std::max(x0, 0L);
    y0 = std::max(y0, 0L);
    x1 = std::min(x1, static_cast<long>(image.width));
    y1 = std::min(y1, static_cast<long>(image.height));
    for (long y = y0; y < y1; ++y) {
        for (long x = x0; x < x1; ++x) {
            std::copy(kHitOutline, kHitOutline + 4,
                      image.at(static_cast<int>(x), static_cast<int>(y)));
        }
    }
}

// A design coordinate in pixels, kept within a range that long arithmetic cannot overflow
// (the screen's user bounds reach ±10,000 design units).
long toPixels(float value, float scale) {
    const double pixels = std::floor(static_cast<double>(value) * scale + 0.5);
    return static_cast<long>(std::clamp(pixels, -1.0e7, 1.0e7));
}

}  // namespace

void drawHitRectangles(platform::RgbaImage& image, const std::vector<HitRect>& rects, float scaleX,
                       float scaleY, int thickness) {
    if (image.empty() || thickness < 1) {
        return;
    }
    for (const HitRect& r : rects) {
        if (!(r.width > 0.f) || !(r.height > 0.f)) {
            continue;
        }
        const long x0 = toPixels(r.x, scaleX);
        const long y0 = toPixels(r.y, scaleY);
        const long x1 = toPixels(r.x + r.width, scaleX);
        const long y1 = toPixels(r.y + r.height, scaleY);
        const long t = std::min<long>({thickness, (x1 - x0 + 1) / 2, (y1 - y0 + 1) / 2});
        if (t < 1) {
            continue;
        }
        fill(image, x0, y0, x1, y0 + t);  // top
        fill(image, x0, y1 - t, x1, y1);  // bottom
        fill(image, x0, y0, x0 + t, y1);  // left
        fill(image, x1 - t, y0, x1, y1);  // right
    }
}

}  // namespace moxhost
