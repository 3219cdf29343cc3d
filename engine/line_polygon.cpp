/*
 * Offsets polyline points to both sides along a normal computed from the neighbouring segments.
 * The output index follows the point index, so vertices needs room for 2 * (offset + count)
 * entries even when offset is not 0.
 */
#include "engine/line_polygon.h"

#include <algorithm>
#include <cmath>

namespace stage {

namespace {

// Unit normal (left of the direction) of the segment a → b; false when it has no length.
bool segmentNormal(const Point& a, const Point& b, Point& normal) {
    const Point d = b - a;
    const float length = d.length();
    if (!(length > 0.f)) {
        return false;
    }
    normal = Point(-d.y / length, d.x / length);
    return true;
}

}  // namespace

void linesToPolygon(const Point* points, size_t pointCount, float width, Point* vertices,
                    size_t offset, size_t count) {
    if (points == nullptr || vertices == nullptr || pointCount < 2 || offset > pointCount ||
        count > pointCount - offset) {
        return;
    }
    const float half = width * 0.5f;
    for (size_t i = offset; i < offset + count; ++i) {
        Point before, after;
        // Neighbours are read from the whole line, even outside the range, so updating part of a
        // ribbon gives the same joints as a full pass.
        const bool hasBefore = i > 0 && segmentNormal(points[i - 1], points[i], before);
        const bool hasAfter = i + 1 < pointCount && segmentNormal(points[i], points[i + 1], after);
        // Stays in use when neither neighbouring segment has a length.
        Point normal(0.f, 1.f);
        if (hasBefore && hasAfter) {
            const Point sum = before + after;
            const float length = sum.length();
            if (length > 1e-6f) {
                const Point miter = sum * (1.f / length);
                // Dividing by this cosine keeps the ribbon's width along both segments. At a right
                // angle it is 0.707, so a half width of 5 moves the corner by 7.07.
                const float cosHalf = miter.x * before.x + miter.y * before.y;
                normal = miter * (1.f / std::max(cosHalf, 0.25f));
            } else {
                normal = before;  // the line turns back on itself
            }
        } else if (hasBefore) {
            normal = before;
        } else if (hasAfter) {
            normal = after;
        }
        vertices[2 * i] = points[i] + normal * half;
        vertices[2 * i + 1] = points[i] - normal * half;
    }
}

}  // namespace stage
