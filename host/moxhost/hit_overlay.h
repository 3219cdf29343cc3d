#pragma once
// The debugging view of the rectangles that catch touches: their outlines drawn into a
// snapshot's pixels, so that a script shows where a touch would land without any GL drawing
// of its own.

#include <vector>

#include "host/moxhost/runtime.h"
#include "platform/image.h"

namespace moxhost {

// Outline colour, opaque magenta.
constexpr unsigned char kHitOutline[4] = {255, 0, 255, 255};

// Draws each rectangle's outline (design units; scaleX, scaleY: pixels per design unit) into
// the image, `thickness` pixels wide inside the rectangle's edges. Parts outside the image are
// cut; empty rectangles draw nothing.
void drawHitRectangles(platform::RgbaImage& image, const std::vector<HitRect>& rects, float scaleX,
                       float scaleY, int thickness = 2);

}  // namespace moxhost
