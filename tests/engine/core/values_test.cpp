// Value types: rectangles, affine transforms and their inverse, colours, JSON containers.

#include <json/reader.h>
#include <json/value.h>

#include <cmath>

#include "engine/color.h"
#include "engine/dictionary.h"
#include "engine/geometry.h"
#include "fixture.h"

namespace stage::test {
namespace {

// Checks value types against numbers worked out by hand, then the conversion of parsed JSON into
// engine objects. Transformed points are compared through expectNear(), since rotation and
// inversion round; results that come out exact are compared directly. The dictionary tests pass
// text through parse() to dictionaryWithJson(), whose result is autoreleased: the raw pointers
// stay usable until the pool drains, unless the test retains them.
void expectNear(const Point& actual, const Point& expected, float tolerance = 1e-4f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
}

TEST(RectTest, ContainsIncludesEdgesAndMinMaxFollowOriginAndSize) {
    const Rect r(10, 20, 30, 40);
    EXPECT_EQ(r.minX(), 10.f);
    EXPECT_EQ(r.maxX(), 40.f);
    // The middle is origin plus half the size: 20 + 40 / 2 = 40.
    EXPECT_EQ(r.midY(), 40.f);
    EXPECT_EQ(r.maxY(), 60.f);
    EXPECT_TRUE(r.contains({10, 20}));
    // The far corner counts as inside, so two rectangles sharing an edge both contain the points
    // on it.
    EXPECT_TRUE(r.contains({40, 60}));
    EXPECT_FALSE(r.contains({9.99f, 30}));
    EXPECT_FALSE(r.contains({20, 60.01f}));
}

// Composition order: translate(...).scale(...) scales first, then translates; concat(a, b)
// applies a first. Swapped orders would give the "wrong" columns below.
TEST(AffineTransformTest, CompositionOrderAndInverse) {
    struct Case {
        const char* name;
        AffineTransform t;
        Point in;
        Point out;
    };
    // In "scale then translate", (1, 1) becomes (2, 3) and then (12, 3); in the reverse order it
    // becomes (11, 1) and then (22, 3). The concat case goes through (6, 1) to (12, 2), where
    // swapped arguments would give (7, 2). The pivot case moves (50, 50) to the origin, where
    // scaling has no effect, and back.
    const Case cases[] = {
        {"identity", AffineTransform::identity(), {3, 4}, {3, 4}},
        {"translate", AffineTransform::identity().translate(10, -5), {1, 1}, {11, -4}},
        {"scale then translate",
         AffineTransform::identity().translate(10, 0).scale(2, 3),
         {1, 1},
         {12, 3}},
        {"translate then scale",
         AffineTransform::identity().scale(2, 3).translate(10, 0),
         {1, 1},
         {22, 3}},
        {"rotate 90 counter-clockwise",
         AffineTransform::identity().rotate(1.5707963f),
         {1, 0},
         {0, 1}},
        {"concat translate then scale",
         concat(AffineTransform::make(1, 0, 0, 1, 5, 0), AffineTransform::make(2, 0, 0, 2, 0, 0)),
         {1, 1},
         {12, 2}},
        {"pivot scale",
         AffineTransform::identity().translate(50, 50).scale(2, 2).translate(-50, -50),
         {50, 50},
         {50, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectNear(c.t.apply(c.in), c.out);
        expectNear(c.t.invert().apply(c.out), c.in);
        // A point outside the table catches an inverse that happens to be right only for the
        // listed input.
        const AffineTransform roundTrip = concat(c.t, c.t.invert());
        expectNear(roundTrip.apply(Point(7, -9)), Point(7, -9));
    }
}

TEST(AffineTransformTest, SingularInverseIsReturnedUnchanged) {
    // The y scale is 0, so the determinant is 1 · 0 - 0 · 0 = 0 and no inverse exists; invert()
    // hands back the same matrix.
    const AffineTransform flat = AffineTransform::make(1, 0, 0, 0, 3, 4);
    EXPECT_EQ(flat.invert(), flat);
}

TEST(AffineTransformTest, RectBecomesAxisAlignedBoundingBox) {
    // A 10 × 10 square at the origin turned by 45° spans ±7.07 in x and 0..14.14 in y.
    const Rect box = AffineTransform::identity().rotate(0.78539816f).apply(Rect(0, 0, 10, 10));
    // The corner (0, 10) turns to (-7.07, 7.07) and sets the left edge; (10, 10) turns to (0,
    // 14.14) and sets the top.
    EXPECT_NEAR(box.minX(), -7.0711f, 1e-3f);
    EXPECT_NEAR(box.maxX(), 7.0711f, 1e-3f);
    EXPECT_NEAR(box.minY(), 0.f, 1e-3f);
    EXPECT_NEAR(box.maxY(), 14.1421f, 1e-3f);
    // A mirroring transform still gives a positive size.
    const Rect mirrored = AffineTransform::make(-1, 0, 0, -1, 0, 0).apply(Rect(1, 2, 3, 4));
    // The corners (1, 2) and (4, 6) map to (-1, -2) and (-4, -6). The smaller pair becomes the
    // origin and the size stays 3 × 4.
    EXPECT_EQ(mirrored, Rect(-4, -6, 3, 4));
}

TEST(ColorTest, FloatsAndBytesConvertWithClampingAndPremultiplication) {
    // 0.5 · 255 = 127.5 rounds up to 128.
    EXPECT_EQ(Color3B::fromFloats({1.f, 0.5f, 0.f}), (Color3B{255, 128, 0}));
    // Out-of-range channels clamp to 255 or 0, and NaN becomes 0.
    EXPECT_EQ(Color3B::fromFloats({2.f, -1.f, NAN}), (Color3B{255, 0, 0}));
    EXPECT_EQ(Color3F::fromBytes({255, 0, 51}), Color3F(1.f, 0.f, 0.2f));
    // Premultiplying scales the colour channels by alpha: blue is 0.5 · 0.5 · 255 = 63.75, rounded
    // to 64. Alpha itself is only converted, to 128.
    EXPECT_EQ(Color4B::fromFloats({1.f, 1.f, 0.5f}, 0.5f, true), (Color4B{128, 128, 64, 128}));
    EXPECT_EQ(Color4B::fromFloats({1.f, 1.f, 0.5f}, 0.5f, false), (Color4B{255, 255, 128, 128}));
    EXPECT_EQ(Color3F(0.5f, 1.f, 0.2f) * Color3F(0.5f, 0.5f, 1.f), Color3F(0.25f, 0.5f, 0.2f));
}

class DictionaryTest : public EngineTest {
  protected:
    static Json::Value parse(const char* text) {
        Json::Value value;
        Json::Reader reader;
        // The last argument tells the reader not to collect comments. A parse error is reported
        // with its text, but the test goes on with whatever value resulted.
        EXPECT_TRUE(reader.parse(text, value, false)) << text;
        return value;
    }
};

TEST_F(DictionaryTest, JsonNumbersBecomeFloatIntegerOrDoubleObjects) {
    Dictionary* d = dictionaryWithJson(
        parse(R"({"i": -3, "p": 7, "big": 18446744073709551615, "r": 0.25, "s": "x", "b": true,
                  "n": null, "a": [1, null, "y"], "o": {"k": 2}})"));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->count(), 8u);  // "n" is skipped
    // The casts are part of the check: an object of another class gives null.
    auto* i = dynamic_cast<Float*>(d->get("i"));
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->value(), -3.f);
    ASSERT_NE(dynamic_cast<Float*>(d->get("p")), nullptr);  // the JSON reader types 7 as signed
    auto* big = dynamic_cast<Integer*>(d->get("big"));
    ASSERT_NE(big, nullptr);
    // The JSON number is 2^64 - 1, too large for a signed 64-bit value; it saturates at the
    // maximum instead of wrapping to -1.
    EXPECT_EQ(big->value(), INT64_MAX);
    auto* r = dynamic_cast<Double*>(d->get("r"));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->value(), 0.25);
    EXPECT_EQ(dynamic_cast<String*>(d->get("s"))->value(), "x");
    EXPECT_TRUE(dynamic_cast<Bool*>(d->get("b"))->value());
    auto* a = dynamic_cast<Array*>(d->get("a"));
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->count(), 2u);  // the null element is skipped
    // Skipping null closes the gap, so "y" moves from JSON index 2 to index 1.
    EXPECT_EQ(dynamic_cast<String*>(a->at(1))->value(), "y");
    auto* o = dynamic_cast<Dictionary*>(d->get("o"));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(dynamic_cast<Float*>(o->get("k"))->value(), 2.f);
}

TEST_F(DictionaryTest, TopLevelNonObjectIsWrappedUnderEmptyKey) {
    Dictionary* d = dictionaryWithJson(parse("[1, 2]"));
    ASSERT_EQ(d->keys(), std::vector<std::string>{""});
    EXPECT_EQ(dynamic_cast<Array*>(d->get(""))->count(), 2u);
    // A null document gives an empty dictionary, not a null pointer and not a wrapped entry.
    EXPECT_EQ(dictionaryWithJson(Json::Value())->count(), 0u);
}

TEST_F(DictionaryTest, EverythingIsAutoreleasedAndFreedByTheDrain) {
    Dictionary* d = dictionaryWithJson(parse(R"({"a": [1, 2, {"b": 3}]})"));
    // Without this reference the drain would free the dictionary and the checks below would read
    // freed memory. The drain gives up the pool's reference, leaving a count of 1.
    d->retain();
    AutoreleasePool::drain();
    EXPECT_EQ(d->referenceCount(), 1u);
    EXPECT_EQ(d->get("a")->referenceCount(), 1u);  // only the dictionary holds it
    d->release();                                  // ASan reports any leak or double free
}

}  // namespace
}  // namespace stage::test
