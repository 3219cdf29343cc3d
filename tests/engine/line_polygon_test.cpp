/*
 * Checks how a polyline is widened into a ribbon: point i becomes vertices 2i and 2i + 1, to the
 * left and right of the direction of travel. On a straight run they lie half the stroke width
 * away; at a corner they move out along the miter, up to a cap. The caller owns the vertex buffer
 * and names the first point and the number of points to write.
 */
#include "engine/line_polygon.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using stage::Point;

void expectPoint(const Point& actual, float x, float y) {
    EXPECT_NEAR(actual.x, x, 1e-5f);
    EXPECT_NEAR(actual.y, y, 1e-5f);
}

TEST(LinesToPolygon, StraightLineGetsParallelEdgesAtHalfWidth) {
    const Point line[] = {{0, 0}, {10, 0}, {20, 0}};
    std::vector<Point> v(6, Point(-99, -99));
    stage::linesToPolygon(line, 3, 4.f, v.data(), 0, 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        expectPoint(v[2 * i], 10.f * float(i), 2.f);  // left of travel: y up
        expectPoint(v[2 * i + 1], 10.f * float(i), -2.f);
    }
}

TEST(LinesToPolygon, CornerIsMitredAndSharpTurnsAreCapped) {
    // A right angle: the outer and inner corners of a 4-wide ribbon.
    const Point corner[] = {{0, 0}, {10, 0}, {10, 10}};
    std::vector<Point> v(6);
    stage::linesToPolygon(corner, 3, 4.f, v.data(), 1, 1);
    // Travel turns from right to up. The left edges y = 2 and x = 8 meet at (8, 2), the right
    // edges y = -2 and x = 12 at (12, -2).
    expectPoint(v[2], 8.f, 2.f);
    expectPoint(v[3], 12.f, -2.f);
    // A hairpin turn: without a cap the miter would reach far past the ribbon.
    const Point hairpin[] = {{0, 0}, {10, 0}, {0, 0.1f}};
    stage::linesToPolygon(hairpin, 3, 4.f, v.data(), 1, 1);
    // The cap checked here is 8, twice the stroke width of 4; the small extra allows for float
    // rounding.
    EXPECT_LE((v[2] - hairpin[1]).length(), 8.f + 1e-4f);
}

TEST(LinesToPolygon, WritesOnlyTheRequestedRange) {
    const Point line[] = {{0, 0}, {0, 10}, {0, 20}, {0, 30}};
    const Point poison(-99, -99);
    std::vector<Point> v(8, poison);
    // Starts at point 2 and writes one point, so only vertices 4 and 5 may change. Travel is
    // upwards, which puts the left side at negative x.
    stage::linesToPolygon(line, 4, 2.f, v.data(), 2, 1);
    for (int i : {0, 1, 2, 3, 6, 7}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(v[i], poison);
    }
    expectPoint(v[4], -1.f, 20.f);
    expectPoint(v[5], 1.f, 20.f);
    // Ranges past the end and single points write nothing.
    std::vector<Point> untouched(8, poison);
    // Point 3 exists but 3 + 2 passes the four points, so the whole range is dropped, not just its
    // excess.
    stage::linesToPolygon(line, 4, 2.f, untouched.data(), 3, 2);
    stage::linesToPolygon(line, 1, 2.f, untouched.data(), 0, 1);
    EXPECT_EQ(untouched, std::vector<Point>(8, poison));
}

TEST(LinesToPolygon, RepeatedPointBorrowsItsNeighboursDirection) {
    // The first segment has no length and so no direction to normalise. Both copies of the point
    // have to take the direction towards (10, 0), giving y = 1 and y = -1.
    const Point line[] = {{0, 0}, {0, 0}, {10, 0}};
    std::vector<Point> v(6);
    stage::linesToPolygon(line, 3, 2.f, v.data(), 0, 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(v[2 * i].y, 1.f, 1e-5f);
        EXPECT_NEAR(v[2 * i + 1].y, -1.f, 1e-5f);
    }
}

}  // namespace
