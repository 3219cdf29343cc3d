/*
 * Builds test images texel by texel as four bytes each. The functions that make a new image get
 * their pixels from filled and overwrite only the texels they cover, so what they leave alone
 * keeps the fill colour. Shapes are sampled at texel centres (x + 0.5), which keeps them
 * symmetric, and soft edges go through smooth and toByte.
 */
#include "generated_images.h"

#include <algorithm>
#include <cmath>

namespace rendertest {

namespace {

// Rounds to nearest and clamps, so 0.5 gives 127.5 and then 128, and values outside 0 to 1 stay in
// a byte.
uint8_t toByte(double v) {
    return uint8_t(std::clamp(std::lround(v * 255.0), 0L, 255L));
}

// Goes from 0 at edge0 to 1 at edge1 with flat ends; smooth(0.3, 0.4, 0.35) is 0.5. The edges must
// differ, as their difference is the divisor.
double smooth(double edge0, double edge1, double x) {
    const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

}  // namespace

platform::RgbaImage filled(int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    platform::RgbaImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = image.at(x, y);
            p[0] = r;
            p[1] = g;
            p[2] = b;
            p[3] = a;
        }
    }
    return image;
}

platform::RgbaImage softDisc(int size, uint8_t r, uint8_t g, uint8_t b) {
    platform::RgbaImage image = filled(size, size, 0, 0, 0, 0);
    const double c = size * 0.5;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // The distance is a fraction of the size, so the limits below hold for discs of every
            // size.
            const double d = std::hypot(x + 0.5 - c, y + 0.5 - c) / size;
            if (d >= 0.4) {
                continue;
            }
            const double white = 1.0 - smooth(0.0, 0.25, d);
            uint8_t* p = image.at(x, y);
            p[0] = toByte((r + (255 - r) * white) / 255.0);
            p[1] = toByte((g + (255 - g) * white) / 255.0);
            p[2] = toByte((b + (255 - b) * white) / 255.0);
            p[3] = toByte(1.0 - smooth(0.3, 0.4, d));
        }
    }
    return image;
}

platform::RgbaImage plusMask(int size) {
    platform::RgbaImage image = filled(size, size, 255, 255, 255, 0);
    const double half = size / 6.0;
    const double c = size * 0.5;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const double dx = std::abs(x + 0.5 - c);
            // For size 60 the arms reach 10 texels to each side of their axis and 27 along it. On
            // the edge outside is 0, which gives alpha 128.
            const double dy = std::abs(y + 0.5 - c);
            // Distance outside the union of the two arms (negative inside).
            const double outside =
                std::min(std::max(dx - half, dy - c * 0.9), std::max(dy - half, dx - c * 0.9));
            image.at(x, y)[3] = toByte(1.0 - smooth(-1.0, 1.0, outside));
        }
    }
    return image;
}

platform::RgbaImage arrowMask(int width, int height) {
    platform::RgbaImage image = filled(width, height, 255, 255, 255, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double u = (x + 0.5) / width;
            const double v = (y + 0.5) / height;
            // Shaft in the upper half only (asymmetric top to bottom), head on the right.
            const bool shaft = u < 0.6 && v > 0.2 && v < 0.5;
            // The head is widest at u = 0.6, 0.48 above and below the middle, and narrows to a
            // point at u = 1.
            const bool head = u >= 0.6 && std::abs(v - 0.5) < (1.0 - u) * 1.2;
            if (shaft || head) {
                image.at(x, y)[3] = 255;
            }
        }
    }
    return image;
}

platform::RgbaImage rotatedClockwise(const platform::RgbaImage& image) {
    platform::RgbaImage out = filled(image.height, image.width, 0, 0, 0, 0);
    for (int v = 0; v < image.height; ++v) {
        for (int u = 0; u < image.width; ++u) {
            // Width and height change places; the top left texel goes to the top right corner.
            std::copy_n(image.at(u, v), 4, out.at(image.height - 1 - v, u));
        }
    }
    return out;
}

// Overwrites without blending or clipping, so src must fit into dst at (x, y).
void blit(const platform::RgbaImage& src, platform::RgbaImage& dst, int x, int y) {
    for (int row = 0; row < src.height; ++row) {
        for (int col = 0; col < src.width; ++col) {
            std::copy_n(src.at(col, row), 4, dst.at(x + col, y + row));
        }
    }
}

platform::RgbaImage hemisphereNormalMap(int size, uint8_t specular) {
    platform::RgbaImage image = filled(size, size, 128, 128, specular, 255);
    const double c = size * 0.5;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const double nx = (x + 0.5 - c) / c;
            // Image rows run down while the normal's y points up, hence the swapped difference.
            const double ny = (c - (y + 0.5)) / c;
            if (nx * nx + ny * ny >= 1.0) {
                continue;
            }
            uint8_t* p = image.at(x, y);
            p[0] = toByte(nx * 0.5 + 0.5);
            p[1] = toByte(ny * 0.5 + 0.5);
        }
    }
    return image;
}

}  // namespace rendertest
