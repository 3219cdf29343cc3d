#pragma once
// Images made in code for the render-node GL tests and benchmarks: soft-edged shapes with many
// fully transparent texels, shaped masks, atlases with rotated regions and normal maps. Straight
// (not premultiplied) alpha, rows top-down.

#include <cstdint>

#include "platform/image.h"

namespace rendertest {

// A disc of radius 0.4 × size centred in a size × size image: colour (r, g, b) shading to
// white at the centre, alpha 1 inside 0.3 × size falling smoothly to 0 at the rim; fully
// transparent outside.
platform::RgbaImage softDisc(int size, uint8_t r, uint8_t g, uint8_t b);

// A mask shape: a plus sign whose arms are size / 3 wide, white, alpha 1 inside with a soft
// edge two texels wide, alpha 0 elsewhere.
platform::RgbaImage plusMask(int size);

// An upright arrow pointing right on transparent ground, width × height (w > h); asymmetric
// in both axes so that a wrong turn or mirror shows.
platform::RgbaImage arrowMask(int width, int height);

// The image turned 90° clockwise (as atlas packers store rotated regions).
platform::RgbaImage rotatedClockwise(const platform::RgbaImage& image);

// Copies src into dst with its top-left texel at (x, y).
void blit(const platform::RgbaImage& src, platform::RgbaImage& dst, int x, int y);

// A blank width × height image of one colour.
platform::RgbaImage filled(int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a);

// A normal map of a hemisphere filling a size × size image: rg = normal.xy × 0.5 + 0.5 (y
// pointing up the image), b = the specular strength given, alpha 255; outside the disc the
// normal faces the viewer (128, 128).
platform::RgbaImage hemisphereNormalMap(int size, uint8_t specular);

}  // namespace rendertest
