#pragma once
// Value types of the scene graph: points, sizes, rectangles and 2D affine transforms.
// Coordinates are in points (design units) unless a caller says otherwise; y grows upward in
// node space.

#include <cmath>

namespace stage {

struct Point {
    float x = 0.f;
    float y = 0.f;

    constexpr Point() = default;
    constexpr Point(float px, float py) : x(px), y(py) {}

    constexpr Point operator+(const Point& o) const { return {x + o.x, y + o.y}; }
    constexpr Point operator-(const Point& o) const { return {x - o.x, y - o.y}; }
    constexpr Point operator-() const { return {-x, -y}; }
    constexpr Point operator*(float k) const { return {x * k, y * k}; }
    Point& operator+=(const Point& o) {
        x += o.x;
        y += o.y;
        return *this;
    }
    Point& operator-=(const Point& o) {
        x -= o.x;
        y -= o.y;
        return *this;
    }
    constexpr bool operator==(const Point& o) const = default;
    // Squared length, and length.
    constexpr float lengthSquared() const { return x * x + y * y; }
    float length() const { return std::sqrt(lengthSquared()); }
};

struct Size {
    float width = 0.f;
    float height = 0.f;

    constexpr Size() = default;
    constexpr Size(float w, float h) : width(w), height(h) {}
    constexpr Size operator*(float k) const { return {width * k, height * k}; }
    constexpr bool operator==(const Size& o) const = default;
};

// An origin (lower-left corner in y-up space) and a size. A negative size is not normalised;
// minX/maxX and the like then come out swapped, as the raw values say.
struct Rect {
    Point origin;
    Size size;

    constexpr Rect() = default;
    constexpr Rect(float x, float y, float w, float h) : origin(x, y), size(w, h) {}
    constexpr Rect(const Point& o, const Size& s) : origin(o), size(s) {}

    constexpr float minX() const { return origin.x; }
    constexpr float midX() const { return origin.x + size.width * 0.5f; }
    constexpr float maxX() const { return origin.x + size.width; }
    constexpr float minY() const { return origin.y; }
    constexpr float midY() const { return origin.y + size.height * 0.5f; }
    constexpr float maxY() const { return origin.y + size.height; }

    // True when minX ≤ p.x ≤ maxX and minY ≤ p.y ≤ maxY (edges included).
    constexpr bool contains(const Point& p) const {
        return p.x >= minX() && p.x <= maxX() && p.y >= minY() && p.y <= maxY();
    }
    // True when the two rectangles overlap or touch.
    constexpr bool intersects(const Rect& o) const {
        return !(maxX() < o.minX() || o.maxX() < minX() || maxY() < o.minY() || o.maxY() < minY());
    }
    constexpr bool operator==(const Rect& o) const = default;
};

// x' = a·x + c·y + tx, y' = b·x + d·y + ty.
//
// Composition reads like a drawing routine: t.translate(...).scale(...) first scales a point,
// then translates it, then applies t; each call works in the space of the calls before it.
// concat(first, second) applies first, then second.
struct AffineTransform {
    float a = 1.f, b = 0.f, c = 0.f, d = 1.f;
    float tx = 0.f, ty = 0.f;

    static constexpr AffineTransform identity() { return {}; }
    static constexpr AffineTransform make(float a, float b, float c, float d, float tx, float ty) {
        AffineTransform t;
        t.a = a;
        t.b = b;
        t.c = c;
        t.d = d;
        t.tx = tx;
        t.ty = ty;
        return t;
    }

    // This transform preceded by a translation of the point by (x, y).
    AffineTransform translate(float x, float y) const;
    // This transform preceded by a scale of the point by (sx, sy).
    AffineTransform scale(float sx, float sy) const;
    // This transform preceded by a rotation of the point by radians, counter-clockwise in
    // y-up space.
    AffineTransform rotate(float radians) const;
    // The inverse; a singular transform (determinant 0) comes back unchanged.
    AffineTransform invert() const;
    bool isIdentity() const;

    Point apply(const Point& p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    // The linear part only (no translation).
    Size apply(const Size& s) const {
        return {a * s.width + c * s.height, b * s.width + d * s.height};
    }
    // The axis-aligned bounding box of the four transformed corners.
    Rect apply(const Rect& r) const;

    constexpr bool operator==(const AffineTransform& o) const = default;
};

// The transform that applies first, then second.
AffineTransform concat(const AffineTransform& first, const AffineTransform& second);

constexpr float degreesToRadians(float degrees) {
    return degrees * 0.01745329252f;
}
constexpr float radiansToDegrees(float radians) {
    return radians * 57.29577951f;
}

}  // namespace stage
