/*
 * Composes, inverts and applies 2D affine transforms. translate(), scale() and rotate() each build
 * an elementary transform and pass it to concat() as the first step, so the newest call acts on a
 * point before the older ones. Each returns a new value and leaves the original unchanged.
 */
#include "engine/geometry.h"

#include <algorithm>

namespace stage {

// Order matters, because the translation of first also goes through the linear part of second.
AffineTransform concat(const AffineTransform& first, const AffineTransform& second) {
    // second ∘ first: p → second(first(p)).
    return AffineTransform::make(
        second.a * first.a + second.c * first.b, second.b * first.a + second.d * first.b,
        second.a * first.c + second.c * first.d, second.b * first.c + second.d * first.d,
        second.a * first.tx + second.c * first.ty + second.tx,
        second.b * first.tx + second.d * first.ty + second.ty);
}

AffineTransform AffineTransform::translate(float x, float y) const {
    // If this doubles x, translate(3, 0) sends x = 1 to (1 + 3) * 2 = 8, not to 1 * 2 + 3 = 5.
    return concat(make(1.f, 0.f, 0.f, 1.f, x, y), *this);
}

AffineTransform AffineTransform::scale(float sx, float sy) const {
    return concat(make(sx, 0.f, 0.f, sy, 0.f, 0.f), *this);
}

AffineTransform AffineTransform::rotate(float radians) const {
    const float s = std::sin(radians);
    const float co = std::cos(radians);
    return concat(make(co, s, -s, co, 0.f, 0.f), *this);
}

AffineTransform AffineTransform::invert() const {
    // Computed in double: node trees multiply many transforms, and a float determinant of a
    // small scale loses most of its digits.
    const double det = static_cast<double>(a) * d - static_cast<double>(b) * c;
    // Only an exact zero counts as singular; it would make the division below meaningless.
    if (det == 0.0) {
        return *this;
    }
    const double k = 1.0 / det;
    // For a uniform scale of 2 with tx = 6, det is 4 and k is 0.25, giving a = 0.5 and tx = -3; x
    // = 10 then returns to 2.
    return make(
        static_cast<float>(k * d), static_cast<float>(-k * b), static_cast<float>(-k * c),
        static_cast<float>(k * a),
        static_cast<float>(k * (static_cast<double>(c) * ty - static_cast<double>(d) * tx)),
        static_cast<float>(k * (static_cast<double>(b) * tx - static_cast<double>(a) * ty)));
}

bool AffineTransform::isIdentity() const {
    return *this == identity();
}

Rect AffineTransform::apply(const Rect& r) const {
    // All four corners are needed, since a rotation can make any of them the extreme: a 2 by 1
    // rectangle at the origin, turned 90 degrees, spans x from -1 to 0 and y from 0 to 2.
    const Point p0 = apply(Point(r.minX(), r.minY()));
    const Point p1 = apply(Point(r.maxX(), r.minY()));
    const Point p2 = apply(Point(r.minX(), r.maxY()));
    const Point p3 = apply(Point(r.maxX(), r.maxY()));
    const float minX = std::min({p0.x, p1.x, p2.x, p3.x});
    const float maxX = std::max({p0.x, p1.x, p2.x, p3.x});
    const float minY = std::min({p0.y, p1.y, p2.y, p3.y});
    const float maxY = std::max({p0.y, p1.y, p2.y, p3.y});
    return Rect(minX, minY, maxX - minX, maxY - minY);
}

}  // namespace stage
