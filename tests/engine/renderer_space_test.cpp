// The renderer's spaces without GL: design points to clip space with exact fit, eye space
// centred on the screen, and the model stack.
#include <gtest/gtest.h>

#include "engine/renderer.h"

namespace {

TEST(RendererSpaces, DesignRectangleFillsClipSpaceAndEyeSpaceIsCentred) {
    const stage::Renderer& renderer = stage::Renderer::shared();
    const stage::Matrix4 view = renderer.viewMatrix();
    // The view matrix applies first, then the projection.
    const stage::Matrix4 clip = renderer.projectionMatrix() * view;
    struct Case {
        const char* name;
        float x, y;
        float clipX, clipY;
        float eyeX, eyeY;
    };
    // Eye space subtracts the centre (160, 240), and clip space divides the result by the same
    // numbers: x = 320 becomes 160, then 1.
    const Case cases[] = {
        {"lower-left corner", 0, 0, -1, -1, -160, -240},
        {"upper-right corner", 320, 480, 1, 1, 160, 240},
        {"centre", 160, 240, 0, 0, 0, 0},
        {"upper-left (y up)", 0, 480, -1, 1, -160, 240},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Values outside the expected results, so an apply() that writes nothing is noticed.
        float x = -99, y = -99;
        clip.apply(c.x, c.y, x, y);
        EXPECT_NEAR(x, c.clipX, 1e-6);
        EXPECT_NEAR(y, c.clipY, 1e-6);
        view.apply(c.x, c.y, x, y);
        EXPECT_NEAR(x, c.eyeX, 1e-6);
        EXPECT_NEAR(y, c.eyeY, 1e-6);
    }
}

TEST(RendererSpaces, ModelStackComposesAndNeverPopsItsBase) {
    // The model stack belongs to the shared renderer, so the pops below also leave it at its base
    // for later tests.
    stage::Renderer& renderer = stage::Renderer::shared();
    renderer.pushModel(stage::AffineTransform::identity().translate(10, 0));
    renderer.pushModel(stage::AffineTransform::identity().scale(2, 2));
    // The inner push applies first: (1, 1) → scale (2, 2) → translate → (12, 2).
    const stage::Point p = renderer.modelTop().apply(stage::Point(1, 1));
    EXPECT_FLOAT_EQ(p.x, 12);
    EXPECT_FLOAT_EQ(p.y, 2);
    float x = 0, y = 0;
    // The given transform applies before the stack: 0 moves to 1, doubles to 2, then shifts by 10
    // to 12.
    renderer.modelMatrix(stage::AffineTransform::identity().translate(1, 0)).apply(0, 0, x, y);
    EXPECT_FLOAT_EQ(x, 12);
    renderer.popModel();
    renderer.popModel();
    renderer.popModel();  // extra pop: ignored
    // Two pushes met three pops; the base entry must still be there and still be the identity.
    EXPECT_TRUE(renderer.modelTop().isIdentity());
}

}  // namespace
