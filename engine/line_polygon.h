#pragma once
// Widening a polyline into a ribbon for triangle-strip drawing (motion streaks and the like).
// Pure geometry: no GL.

#include <cstddef>

#include "engine/geometry.h"

namespace stage {

// For each point i in [offset, offset + count) of points[0 .. pointCount), writes
// vertices[2i] and vertices[2i + 1]: the point moved half of `width` to the left and to the
// right of the line's direction there (left = counter-clockwise in y-up space). Inner points
// take the mitred direction of their two segments, the miter capped at four times the half
// width so sharp turns do not spike; a zero-length segment borrows the direction of its
// neighbour. Entries outside the range are not touched. With fewer than 2 points, or a range
// reaching past pointCount, nothing is written.
void linesToPolygon(const Point* points, size_t pointCount, float width, Point* vertices,
                    size_t offset, size_t count);

}  // namespace stage
