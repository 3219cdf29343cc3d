// Labels on a GLES2 surface of 320 × 480 pixels showing the 320 × 480 design space, under a
// root flipped like an animation layer's (y grows downward from the top of the screen): the
// three kinds in nine alignments, wrapping, ellipsis, effects, additive blending and a
// TrueType label under an animated scale, at fixed frames; auto-scale arithmetic, the size
// report, the shared bitmap-font configurations and bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/action.h"
#include "engine/director.h"
#include "engine/file_utils.h"
#include "engine/gl_view.h"
#include "engine/ref.h"
#include "engine/renderer.h"
#include "engine/sprite.h"
#include "engine/texture.h"
#include "engine/texture_cache.h"
#include "platform/gl_context.h"
#include "platform/image.h"
#include "platform/log.h"
#include "render/environment.h"
#include "render/labels.h"
#include "tests/support/golden.h"

namespace GL2 {
namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 320;
constexpr int kHeight = 480;
const std::string kDataDir = std::string(MOX_SOURCE_DIR) + "/tests/engine/data/";
const std::string kFnt = kDataDir + "dejavu_sans_24.fnt";
const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::string kDejaVuBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
const std::string kDejaVuSerif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
const std::string kDejaVuMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
const moxtest::GoldenTolerance kTextTolerance{8, 40, 1.0};

// Created on first use and shared by the tests of the process, because the static is initialised
// once. A failed creation is not tried again either: the null pointer stays, and SetUp then skips
// each test.
platform::HeadlessGlContext* glContext() {
    static std::unique_ptr<platform::HeadlessGlContext> context =
        platform::HeadlessGlContext::create(kWidth, kHeight);
    return context.get();
}

// What the runtime's hooks saw.
struct HookLog {
    std::vector<std::string> params;
    bool steady = true;
};
// Global because the hook lambdas capture nothing; SetUp replaces it, so no test sees what an
// earlier one recorded.
HookLog g_hooks;

// Director, renderer, texture cache, retina scale, label settings and hooks outlive a single test.
// SetUp therefore sets up what the tests depend on, and TearDown resets what labels and hooks may
// leave behind. A test builds labels, hands them to place, steps time with tick and takes a
// picture with render.
class LabelGlTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (glContext() == nullptr) {
            GTEST_SKIP() << "no GLES2 context";
        }
        glContext()->makeCurrent();
        glContext()->bindTarget();
        stage::Director::instance().reset();
        stage::GLView* view = stage::GLView::create();
        view->setFrameSize(kWidth, kHeight);
        // Frame and design space have the same size, so one design unit is one pixel and the
        // coordinates in the tests can be read off the golden images.
        view->setDesignResolutionSize(320, 480, stage::ResolutionPolicy::ExactFit);
        stage::Director::instance().setGLView(view);
        stage::Renderer& renderer = stage::Renderer::shared();
        renderer.setGlDefaults(kWidth, kHeight, stage::Size(320, 480));
        renderer.setClearColor(0, 0, 0, 1);
        setRetinaScale(1.f);
        LabelTTFNode::resetSettings();
        g_hooks = HookLog();
        LabelHooks hooks;
        hooks.isEqualScale = [](AnimationBuilder::AnimationBuilderNode*) { return g_hooks.steady; };
        hooks.raiseCustomAction = [](AnimationBuilder::AnimationBuilderNode*, const char* action,
                                     const char* params) {
            g_hooks.params.push_back(std::string(action) + params);
        };
        setLabelHooks(hooks);
        // A child at y lands at 480 - y on the engine's upward axis: y = 10 becomes 470, which is
        // 10 pixels below the top edge. Labels and boxes can thus be placed from the top left
        // corner.
        root_.setScaleY(-1.f);
        root_.setPosition(0, 480);
    }
    // GoogleTest calls this after a skipped SetUp too, so it must not count on a GL context or on
    // a view having been set.
    void TearDown() override {
        setLabelHooks(LabelHooks());
        setRetinaScale(1.f);
        LabelTTFNode::resetSettings();
        // The labels' nodes belong to the labels, and owned_ is destroyed after TearDown but
        // before root_. Taking the nodes out here keeps root_ from holding children that are
        // already gone.
        root_.removeAllChildren(false);
        stage::AutoreleasePool::drain();
        stage::TextureCache::shared().removeAllTextures();
        stage::Director::instance().reset();
    }

    // Draws the tree as it stands. The scheduler is not stepped, so running actions move on only
    // in tick.
    platform::RgbaImage render() {
        stage::Renderer& renderer = stage::Renderer::shared();
        glContext()->bindTarget();
        renderer.beginFrame();
        root_.visit();
        renderer.endFrame();
        glContext()->finish();
        return glContext()->readPixels();
    }
    // One frame of updates (auto-scale) with the transforms of the last visit.
    void tick(int frames = 1) {
        for (int i = 0; i < frames; ++i) {
            // Sixty steps make one second. The update runs before the visit, so it sees a scale
            // changed by the test only after one more frame; tests that depend on world scale tick
            // once or twice beforehand.
            stage::Director::instance().scheduler().tick(1.f / 60.f);
            render();
        }
    }
    // A box marker in root space (y down).
    void box(float x, float y, float w, float h, stage::Color3F color) {
        // With the anchor at (0, 0) and the root flipped, (x, y) is the top left corner on screen:
        // box(8, 10, 96, 140) covers x 8 to 104 and y 10 to 150.
        stage::Sprite* s = stage::Sprite::create();
        s->setContentSize(stage::Size(w, h));
        s->setAnchorPoint(stage::Point(0, 0));
        s->setPosition(x, y);
        s->setColor(color);
        // Order -1 puts the box behind the labels, whichever is added first.
        root_.addChild(s, -1);
    }
    // Takes over the label and keeps it alive until the fixture is destroyed, so the returned
    // reference is good for the rest of the test.
    template <typename L>
    L& place(std::unique_ptr<L> label, float x, float y) {
        label->engineNode.setPosition(x, y);
        root_.addChild(&label->engineNode);
        L& ref = *label;
        // Labels of different classes share one list as shared_ptr<void>. The deleter casts back
        // to L, so the right destructor runs. release empties label, which is why ref is taken
        // first.
        owned_.push_back(
            std::shared_ptr<void>(label.release(), [](void* p) { delete static_cast<L*>(p); }));
        return ref;
    }

    stage::Node root_;
    std::vector<std::shared_ptr<void>> owned_;
};

// Makes nine labels: the column gives the horizontal and the row the vertical alignment, by
// casting 0 to 2 to the enums. Row 2, column 1 sits at (8 + 104, 10 + 310) = (112, 320) and ends
// at (208, 460), inside the screen. Placing goes through put, since place is protected and this is
// a free function.
template <typename L>
void alignmentGrid(LabelGlTest& test, const std::function<std::unique_ptr<L>()>& make,
                   const std::function<void(LabelGlTest&, std::unique_ptr<L>, float, float)>& put) {
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            std::unique_ptr<L> label = make();
            label->setAnchorPoint({0.f, 0.f});
            label->setSize(stage::Size(96, 140));
            label->setHorizotalTextAlignment(HorizotalTextAlignment(col));
            label->setVerticalTextAlignment(VerticalTextAlignment(row));
            label->setText("Ag{n}Wy");
            put(test, std::move(label), 8.f + 104.f * float(col), 10.f + 155.f * float(row));
        }
    }
}

// Gives the grid tests a public put around the protected place. The lambdas get a LabelGlTest& and
// cast it down to reach it; the cast holds because each of these tests passes *this.
class LabelGoldenTest : public LabelGlTest {
  public:
    void grid() {
        // The boxes repeat the origins and size used in alignmentGrid. Change both together, or
        // the picture no longer shows where a text sits in its box.
        for (int row = 0; row < 3; ++row) {
            for (int col = 0; col < 3; ++col) {
                box(8.f + 104.f * float(col), 10.f + 155.f * float(row), 96, 140,
                    {0.2f, 0.25f, 0.35f});
            }
        }
    }
    template <typename L>
    void put(std::unique_ptr<L> label, float x, float y) {
        place(std::move(label), x, y);
    }
};

TEST_F(LabelGoldenTest, BitmapFontInNineAlignments) {
    grid();
    alignmentGrid<LabelBMFont>(
        *this, [] { return std::make_unique<LabelBMFont>(kFnt.c_str(), 24.f); },
        [](LabelGlTest& t, std::unique_ptr<LabelBMFont> l, float x, float y) {
            static_cast<LabelGoldenTest&>(t).put(std::move(l), x, y);
        });
    EXPECT_TRUE(moxtest::matchesGolden(
        render(), moxtest::goldenPath("render", "label_bmfont_alignments.png"), kTextTolerance));
}

TEST_F(LabelGoldenTest, TrueTypeInNineAlignments) {
    grid();
    alignmentGrid<LabelTTF>(
        *this,
        [] {
            auto l = std::make_unique<LabelTTF>(kDejaVu.c_str(), 22.f);
            l->setIsAutoScale(false);
            return l;
        },
        [](LabelGlTest& t, std::unique_ptr<LabelTTF> l, float x, float y) {
            static_cast<LabelGoldenTest&>(t).put(std::move(l), x, y);
        });
    EXPECT_TRUE(moxtest::matchesGolden(
        render(), moxtest::goldenPath("render", "label_ttf_alignments.png"), kTextTolerance));
}

TEST_F(LabelGoldenTest, FreeTypeInNineAlignments) {
    grid();
    alignmentGrid<LabelFreeType>(
        *this, [] { return std::make_unique<LabelFreeType>(kDejaVuSerif.c_str(), 22.f); },
        [](LabelGlTest& t, std::unique_ptr<LabelFreeType> l, float x, float y) {
            static_cast<LabelGoldenTest&>(t).put(std::move(l), x, y);
        });
    EXPECT_TRUE(moxtest::matchesGolden(
        render(), moxtest::goldenPath("render", "label_freetype_alignments.png"), kTextTolerance));
}

// Wrapping in a narrow box (a word wider than the box breaks between glyphs), and the same
// long text with ellipsis in a box of two lines, in TrueType and bitmap-font labels.
TEST_F(LabelGlTest, WrappingAndEllipsis) {
    const char* text = "The quick brown fox jumps over the lazy dog; Pneumonoultramicroscopic";
    box(10, 10, 140, 200, {0.2f, 0.25f, 0.35f});
    box(170, 10, 140, 60, {0.2f, 0.25f, 0.35f});
    box(10, 260, 140, 200, {0.2f, 0.25f, 0.35f});
    auto wrapped = std::make_unique<LabelTTF>(kDejaVu.c_str(), 18.f);
    wrapped->setIsAutoScale(false);
    wrapped->setSize(stage::Size(140, 200));
    wrapped->setText(text);
    auto ellipsized = std::make_unique<LabelTTF>(kDejaVuBold.c_str(), 18.f);
    ellipsized->setIsAutoScale(false);
    ellipsized->setIsEllipsize(true);
    ellipsized->setSize(stage::Size(140, 60));
    ellipsized->setText(text);
    EXPECT_TRUE(ellipsized->isEllipsize());
    auto bitmap = std::make_unique<LabelBMFont>(kFnt.c_str(), 20.f);
    bitmap->setSize(stage::Size(140, 200));
    bitmap->setText(text);
    // Lines are broken before the label is placed or drawn, so they can be counted here. The count
    // is a lower bound; the exact breaks are left to the golden image.
    EXPECT_GE(bitmap->labelNode().lineCount(), 5u);
    place(std::move(wrapped), 10, 10);
    place(std::move(ellipsized), 170, 10);
    place(std::move(bitmap), 10, 260);
    EXPECT_TRUE(moxtest::matchesGolden(
        render(), moxtest::goldenPath("render", "label_wrap_ellipsis.png"), kTextTolerance));
}

// Blurred shadow and stroke on TrueType labels (colours 0..255), outline and shadow on
// FreeType labels, over a light backdrop.
TEST_F(LabelGlTest, ShadowAndStroke) {
    box(0, 0, 320, 480, {0.85f, 0.85f, 0.8f});
    auto shadowed = std::make_unique<LabelTTF>(kDejaVuBold.c_str(), 40.f);
    shadowed->setIsAutoScale(false);
    shadowed->setSize(stage::Size(300, 60));
    shadowed->enableShadow(stage::Size(4, -4), 3.f, Color{0, 0, 0}, 0.8f, false);
    shadowed->setText("Shadow");
    // setRGB takes components from 0 to 1, unlike the effect colours of this test: 0.8 here means
    // 204 of 255, while the stroke's Color{200, 0, 0} already counts in 255ths.
    shadowed->setRGB(Color{1.f, 0.8f, 0.f});
    EXPECT_TRUE(shadowed->isShadowEnabled());
    EXPECT_EQ(shadowed->getShadowBlur(), 3.f);
    auto stroked = std::make_unique<LabelTTF>(kDejaVuBold.c_str(), 40.f);
    stroked->setIsAutoScale(false);
    stroked->setSize(stage::Size(300, 60));
    stroked->enableStroke(Color{200, 0, 0}, 3.f, false);
    stroked->setText("Stroke");
    EXPECT_EQ(stroked->getStrokeColor(), (Color{200, 0, 0}));
    auto both = std::make_unique<LabelTTF>(kDejaVu.c_str(), 32.f);
    both->setIsAutoScale(false);
    both->setSize(stage::Size(300, 60));
    both->enableStroke(Color{0, 0, 128}, 2.f, false);
    both->enableShadow(stage::Size(3, -3), 6.f, Color{255, 0, 0}, 1.f, true);
    both->setText("Both 123");
    auto outlined = std::make_unique<LabelFreeType>(kDejaVuBold.c_str(), 36.f);
    outlined->setAnchorPoint({0.f, 0.f});
    outlined->setSize(stage::Size(300, 60));
    outlined->enableStroke(Color{0, 100, 0}, 3.f, true);
    outlined->setText("Outline");
    EXPECT_TRUE(outlined->isStrokeEnabled());
    auto softShadow = std::make_unique<LabelFreeType>(kDejaVuMono.c_str(), 30.f);
    softShadow->setAnchorPoint({0.f, 0.f});
    softShadow->setSize(stage::Size(300, 60));
    softShadow->enableShadow(stage::Size(3, -3), 4.f, Color{0, 0, 255}, 0.5f, true);
    softShadow->setRGB(Color{0.f, 0.f, 0.f});
    softShadow->setText("Mono shadow");
    // The opacity is kept in steps of 1 / 255: 0.5 × 255 = 127.5 is cut to 127, so the getter
    // returns a little less than the 0.5 passed in.
    EXPECT_EQ(softShadow->getShadowOpacity(), 127.f / 255.f);
    place(std::move(shadowed), 10, 10);
    place(std::move(stroked), 10, 90);
    place(std::move(both), 10, 170);
    place(std::move(outlined), 10, 260);
    place(std::move(softShadow), 10, 350);
    EXPECT_TRUE(moxtest::matchesGolden(
        render(), moxtest::goldenPath("render", "label_shadow_stroke.png"), kTextTolerance));
}

// Each kind with Alpha (left) and Add (right) over a half-red backdrop.
TEST_F(LabelGlTest, AdditiveBlending) {
    box(160, 0, 160, 480, {0.6f, 0.f, 0.f});
    // The Alpha copy at x = 20 stands on black and the Add copy at x = 180 on red 0.6. A fully
    // covered texel on the right becomes about (0.6, 0.8, 1), where Alpha would leave (0, 0.8, 1),
    // so the picture tells the two apart.
    for (int add = 0; add < 2; ++add) {
        const BlendMode mode = add ? BlendMode::Add : BlendMode::Alpha;
        const float x = 20.f + 160.f * float(add);
        auto bitmap = std::make_unique<LabelBMFont>(kFnt.c_str(), 28.f);
        bitmap->setText("Add");
        bitmap->setRGB(Color{0.f, 0.8f, 1.f});
        bitmap->setBlendMode(mode);
        auto ttf = std::make_unique<LabelTTF>(kDejaVuBold.c_str(), 30.f);
        ttf->setIsAutoScale(false);
        ttf->setSize(stage::Size(130, 50));
        ttf->setRGB(Color{0.f, 0.8f, 1.f});
        ttf->setText("Add");
        ttf->setBlendMode(mode);
        EXPECT_EQ(ttf->labelNode().blendFunc() == stage::BlendFunc::additive(), add == 1);
        auto freetype = std::make_unique<LabelFreeType>(kDejaVuBold.c_str(), 30.f);
        freetype->setAnchorPoint({0.f, 0.f});
        freetype->setSize(stage::Size(130, 50));
        freetype->setRGB(Color{0.f, 0.8f, 1.f});
        freetype->setText("Add");
        freetype->setBlendMode(mode);
        // The raw value 7 comes after a valid mode: in the Add pass, falling back to a default
        // blend function would show as a mismatch.
        freetype->setBlendMode(BlendMode::fromRaw(7));
        EXPECT_EQ(freetype->labelNode().blendFunc() == stage::BlendFunc::additive(), add == 1)
            << "an invalid mode changes nothing";
        place(std::move(bitmap), x, 40);
        place(std::move(ttf), x, 150);
        place(std::move(freetype), x, 260);
    }
    EXPECT_TRUE(moxtest::matchesGolden(
        render(), moxtest::goldenPath("render", "label_additive.png"), kTextTolerance));
}

// A TrueType label with auto-scale under a container growing from 0.5 to 3 over one second:
// at frames 0, 30 and 60 its texture is rendered at the wanted size (sharp, not stretched).
TEST_F(LabelGlTest, AutoScaleUnderAnimatedScale) {
    auto label = std::make_unique<LabelTTF>(kDejaVu.c_str(), 12.f);
    label->setAnchorPoint({0.5f, 0.5f});
    label->setSize(stage::Size(80, 20));
    label->setText("Scale me");
    // The user data plays the animation node that goes to the hooks. The fixture's hooks ignore
    // that argument, so the fixture's own address will do.
    label->engineNode.setUserData(this);
    label->engineNode.setScale(0.5f);
    LabelTTF& ref = place(std::move(label), 160, 240);
    ref.engineNode.runAction(stage::ScaleTo::create(1.f, 3.f));
    std::vector<platform::RgbaImage> frames;
    tick();  // the first visit brings the transforms up to date
    for (int frame = 0; frame <= 60; ++frame) {
        tick();
        if (frame % 30 == 0) {
            frames.push_back(render());
        }
    }
    // The maximum goes with the retina scale, which is 1 here; the table in the next test has 64
    // px at retina scale 2.
    EXPECT_EQ(int(ref.getFontSize()), 32) << "3 × 12 = 36 px is beyond the 32 px maximum";
    platform::RgbaImage strip;
    strip.width = kWidth;
    strip.height = 3 * 120;
    strip.pixels.resize(size_t(strip.width) * size_t(strip.height) * 4);
    // Rows 180 to 299 of each frame are kept. The label is centred at y = 240, and at scale 3 its
    // 80 × 20 box covers 240 × 60 pixels, rows 210 to 269, so it fits. One copy of kWidth * 4
    // bytes moves a whole row, as rows have no padding.
    for (int i = 0; i < 3; ++i) {
        for (int y = 0; y < 120; ++y) {
            std::copy_n(frames[size_t(i)].at(0, 180 + y), kWidth * 4, strip.at(0, i * 120 + y));
        }
    }
    EXPECT_TRUE(moxtest::matchesGolden(
        strip, moxtest::goldenPath("render", "label_animated_scale.png"), kTextTolerance));
}

// ---- Auto-scale arithmetic --------------------------------------------------------------

struct ScaleCase {
    const char* what;
    float base;
    float retina;
    float worldScale;
    int pixels;
    // Brings the enlarged text back to its base size; without a limit it is base size over
    // rendered size, 12 / 48 = 0.25.
    float selfScale;
    bool tiny;
};

// The wanted size is base × retina × world scale: 12 × 2 × 2 = 48 px. At retina scale 2 it is held
// between 16 and 64 px, so 12 × 2 × 4 = 96 becomes 64. Limited rows take their scale from half a
// pixel less than the font size: 1 / (63.5 / 24 × 2) is 0.189, where 12 / 64 would be 0.1875, and
// the tolerance of 1e-4 tells these apart.
TEST_F(LabelGlTest, AutoScaleFollowsWorldAndRetinaScale) {
    const ScaleCase cases[] = {
        {"12 px at 2 × 2", 12.f, 2.f, 2.f, 48, 0.25f, false},
        {"96 px wanted, limited to 64", 12.f, 2.f, 4.f, 64, 1.f / (63.5f / 24.f * 2.f), false},
        {"scaled to 0.01: the minimum 16 px", 12.f, 2.f, 0.01f, 16, 1.f / (15.5f / 24.f * 2.f),
         false},
        {"base 2 at scale 6", 2.f, 2.f, 6.f, 24, 1.f / 12.f, true},
        {"zero world scale", 12.f, 1.f, 0.f, 8, 1.f / (7.5f / 12.f), false},
        {"zero retina scale reads as 1", 12.f, 0.f, 1.f, 12, 1.f, false},
        {"zero base size reads as 1", 0.f, 1.f, 10.f, 10, 0.1f, false},
    };
    for (const ScaleCase& c : cases) {
        setRetinaScale(c.retina);
        auto label = std::make_unique<LabelTTF>(kDejaVu.c_str(), c.base);
        label->setText("x");
        // The label has no parent here, so its own scale is the world scale, and calcAutoScale is
        // called directly instead of waiting for the scheduler.
        label->engineNode.setScale(c.worldScale);
        LabelTTFNode& node = label->labelNode();
        EXPECT_EQ(node.calcAutoScale(false), c.pixels) << c.what;
        EXPECT_EQ(int(node.getFontSize()), c.pixels) << c.what;
        EXPECT_NEAR(node.scaleX(), c.selfScale, 1e-4f) << c.what;
        EXPECT_EQ(node.isTiny(), c.tiny) << c.what;
    }
}

TEST_F(LabelGlTest, TinyLabelIsReEvaluatedEveryVisibleFrame) {
    setRetinaScale(2.f);
    auto label = std::make_unique<LabelTTF>(kDejaVu.c_str(), 2.f);
    label->setText("tiny");
    label->engineNode.setScale(6.f);
    LabelTTF& ref = place(std::move(label), 100, 100);
    g_hooks.steady = false;
    tick(2);
    EXPECT_TRUE(ref.labelNode().isTiny());
    for (int i = 0; i < 5; ++i) {
        tick();
        // Checked after each tick rather than once at the end, so that a single frame without
        // evaluation is noticed.
        EXPECT_EQ(ref.labelNode().frameCounter(), 0) << "re-evaluated, counter reset";
    }
}

TEST_F(LabelGlTest, HiddenLabelKeepsItsNewTextUntilShown) {
    auto label = std::make_unique<LabelTTF>(kDejaVu.c_str(), 12.f);
    label->setText("first");
    LabelTTF& ref = place(std::move(label), 100, 100);
    tick(2);
    const unsigned renders = ref.labelNode().renderCount();
    ref.engineNode.setVisible(false);
    ref.setText("second");
    EXPECT_STREQ(ref.getText(), "second");
    tick(20);
    EXPECT_EQ(ref.labelNode().renderCount(), renders) << "hidden: no rendering";
    // Visible again, but with alpha 0.005, about 1 of 255: the label must count as transparent and
    // keep waiting.
    ref.engineNode.setAlpha(0.005f);
    ref.engineNode.setVisible(true);
    tick(3);
    EXPECT_EQ(ref.labelNode().renderCount(), renders) << "transparent: no rendering";
    ref.engineNode.setAlpha(1.f);
    tick(2);
    // The waiting text is rendered exactly once, however many frames and changes went by in
    // between.
    EXPECT_EQ(ref.labelNode().renderCount(), renders + 1);
}

TEST_F(LabelGlTest, AutoScaleOffRestoresBaseSizeAndBox) {
    setRetinaScale(2.f);
    auto label = std::make_unique<LabelTTF>(kDejaVu.c_str(), 12.f);
    label->setSize(stage::Size(50, 20));
    label->setText("abc");
    label->engineNode.setScale(2.f);
    label->labelNode().calcAutoScale(true);
    // The box grows with the font: retina scale 2 × world scale 2 = 4, so 50 × 20 becomes 200 ×
    // 80.
    EXPECT_EQ(label->labelNode().dimensions(), stage::Size(200, 80));
    label->setIsAutoScale(false);
    // Scale, font size and box go back together, although the world and retina scales are still 2.
    EXPECT_EQ(label->labelNode().scaleX(), 1.f);
    EXPECT_EQ(label->getFontSize(), 12.f);
    EXPECT_EQ(label->labelNode().dimensions(), stage::Size(50, 20));
    EXPECT_EQ(label->getSize(), stage::Size(50, 20));
}

TEST_F(LabelGlTest, AutoScaleSettingsAreClamped) {
    LabelTTFNode::setAutoScaleUndateInterval(1000, 999);
    EXPECT_EQ(LabelTTFNode::getAutoScaleInterval(), 255u) << "an 8-bit counter reaches 255";
    EXPECT_EQ(LabelTTFNode::getAutoScaleAdditional(), 255u);
    LabelTTFNode::setConfig(0, 0, 4);
    EXPECT_EQ(LabelTTFNode::getMinFontSize(), 1u);
    EXPECT_EQ(LabelTTFNode::getMaxFontSize(), 1u);
    EXPECT_EQ(LabelTTFNode::getFlatScaleFrame(), 4u);
    LabelTTFNode::resetSettings();
    LabelTTFNode::setAutoScaleUndateInterval(8, 3);
    LabelTTFNode a, b;
    // Nodes made one after the other start their counters 3 apart, so they do not all come due in
    // the same frame. The cast keeps the difference right when the 8-bit counter wraps: 2 - 255 is
    // 3 modulo 256.
    EXPECT_EQ(uint8_t(b.frameCounter() - a.frameCounter()), 3) << "staggered by 3";
}

TEST_F(LabelGlTest, SizeReportReachesTheRuntimeWithIntegers) {
    setRetinaScale(2.f);
    auto label = std::make_unique<LabelTTF>(kDejaVu.c_str(), 12.f);
    label->setIsAutoScale(false);
    label->setSize(stage::Size(200, 100));
    label->setText("no node");
    EXPECT_TRUE(g_hooks.params.empty()) << "a label without animation node reports nothing";
    label->engineNode.setUserData(this);
    label->setText("Hello");
    ASSERT_EQ(g_hooks.params.size(), 1u);
    const stage::Size measured = label->labelNode().measuredSize();
    // The measured size is in pixels at retina scale 2, so it is halved and then rounded up: 101
    // would be reported as 51. The hook joins action and parameters without a separator, and the
    // text here has to match that.
    const std::string expected =
        std::string("action_label_preferrerd_size_changed,\"width\":") +
        std::to_string(int(std::ceil(measured.width / 2.f))) +
        ",\"height\":" + std::to_string(int(std::ceil(measured.height / 2.f)));
    EXPECT_EQ(g_hooks.params[0], expected);
    label->setFontFillColor(Color{1, 0, 0});
    EXPECT_EQ(g_hooks.params.size(), 1u) << "same size: no second report";
}

// ---- Colours, effects, anchors -------------------------------------------------------------

TEST_F(LabelGlTest, SetRgbIsTheTextColourOnEveryKind) {
    LabelTTF ttf(kDejaVu.c_str(), 12.f);
    ttf.setRGB(Color{1, 0, 0});
    EXPECT_EQ(ttf.labelNode().fillColor(), (stage::Color3B{255, 0, 0}));
    EXPECT_EQ(ttf.getRGB(), (Color{1, 0, 0}));
    LabelBMFont bitmap(kFnt.c_str(), 24.f);
    bitmap.setRGB(Color{1, 0, 0});
    EXPECT_EQ(bitmap.container().color(), stage::Color3F(1, 0, 0)) << "tints the container";
    EXPECT_EQ(bitmap.getRGB(), (Color{1, 0, 0}));
    LabelFreeType freetype(kDejaVu.c_str(), 12.f);
    freetype.setRGB(Color{0.5f, 1, 0});
    // 0.5 × 255 = 127.5 is cut to 127, not rounded to 128. Alpha is 255, as setRGB takes no alpha.
    EXPECT_EQ(freetype.labelNode().textColor(), (stage::Color4B{127, 255, 0, 255}));
}

TEST_F(LabelGlTest, BitmapFontIgnoresShadowAndStroke) {
    LabelBMFont bitmap(kFnt.c_str(), 24.f);
    bitmap.enableShadow(stage::Size(2, 2), 3.f, Color{255, 0, 0}, 1.f, true);
    bitmap.enableStroke(Color{0, 255, 0}, 2.f, true);
    // The calls above are accepted but keep nothing: the flags stay off, and the getters return
    // zero colours and a zero offset, not the values passed.
    EXPECT_FALSE(bitmap.isShadowEnabled());
    EXPECT_FALSE(bitmap.isStrokeEnabled());
    EXPECT_EQ(bitmap.getShadowColor(), (Color{0, 0, 0}));
    EXPECT_EQ(bitmap.getStrokeColor(), (Color{0, 0, 0}));
    EXPECT_EQ(bitmap.getShadowOffset(), stage::Size());
    EXPECT_FALSE(bitmap.isEllipsize());
    EXPECT_NEAR(bitmap.getFontSize(), 24.f, 1e-4f);
    EXPECT_STREQ(bitmap.getFont(), kFnt.c_str());
}

TEST_F(LabelGlTest, FreeTypeAnchorIsFlipped) {
    LabelFreeType freetype(kDejaVu.c_str(), 16.f);
    EXPECT_EQ(freetype.labelNode().scaleY(), -1.f);
    freetype.setSize(stage::Size(100, 40));
    // The label node is mirrored in y, so it hangs from y = 40, the height of the box, and a local
    // y lands at 40 - y.
    EXPECT_EQ(freetype.labelNode().position(), stage::Point(0, 40));
    freetype.setAnchorPoint({0.5f, 0.5f});
    EXPECT_EQ(freetype.labelNode().anchorPoint(), stage::Point(0.5f, -0.5f));
    EXPECT_EQ(freetype.labelNode().position(), stage::Point(50, 60))
        << "placed from the container's anchor point (50, 20)";
    // Its box then covers the container's box: local corners land on (0, 0) and (100, 40).
    const stage::AffineTransform t = freetype.labelNode().nodeToParentTransform();
    EXPECT_EQ(t.apply(stage::Point(0, 40)), stage::Point(0, 0));
    EXPECT_EQ(t.apply(stage::Point(100, 0)), stage::Point(100, 40));
    EXPECT_EQ(freetype.getSize(), stage::Size(100, 40));
    EXPECT_EQ(freetype.getFontSize(), 16.f);
    freetype.setFontSize(20.7f);
    EXPECT_EQ(freetype.getFontSize(), 20.f) << "a font file's size is truncated";
    LabelFreeType system("DejaVu Serif", 15.5f);
    EXPECT_STREQ(system.getFont(), "DejaVu Serif");
    EXPECT_EQ(system.getFontSize(), 15.5f);
    system.enableStroke(Color{1, 2, 3}, 0.f, true);
    EXPECT_FALSE(system.isStrokeEnabled()) << "size 0 disables";
}

// ---- Shared bitmap-font configurations -------------------------------------------------------

// A copy of the fixture under another name, pages "font_0.png" and "font_1.png" as BMFont
// tools name them.
std::string copiedFont(const std::string& dir) {
    // Configurations are counted by path, so this copy needs a path that no other label uses.
    // overwrite_existing lets the test run again in the same output directory.
    fs::create_directories(dir);
    fs::copy_file(kDataDir + "dejavu_sans_24_0.png", dir + "/font_0.png",
                  fs::copy_options::overwrite_existing);
    fs::copy_file(kDataDir + "dejavu_sans_24_1.png", dir + "/font_1.png",
                  fs::copy_options::overwrite_existing);
    std::string text;
    stage::FileUtils::instance().readFile(kFnt, text);
    // The searched text has 15 characters, so dejavu_sans_24_0.png becomes font_0.png. The loop
    // ends because the replacement does not contain it.
    for (size_t at; (at = text.find("dejavu_sans_24_")) != std::string::npos;) {
        text.replace(at, 15, "font_");
    }
    std::ofstream(dir + "/font.fnt") << text;
    return dir + "/font.fnt";
}

TEST_F(LabelGlTest, BitmapFontConfigurationIsParsedOnceAndFreedAfterItsLastLabel) {
    const std::string path = copiedFont(moxtest::testOutputDir() + "/shared_font");
    // The counter belongs to the class, not to a label, so only its growth is checked.
    const unsigned parses = LabelBMFontNode::configParseCount();
    auto first = std::make_unique<LabelBMFont>(path.c_str(), 24.f);
    auto second = std::make_unique<LabelBMFont>(path.c_str(), 12.f);
    EXPECT_EQ(LabelBMFontNode::configParseCount(), parses + 1);
    EXPECT_EQ(LabelBMFontNode::configUseCount(path), 2);
    first.reset();
    EXPECT_EQ(LabelBMFontNode::configUseCount(path), 1);
    second->labelNode().createFont(kFnt.c_str(), 24.f);
    EXPECT_EQ(LabelBMFontNode::configUseCount(path), 0) << "a font change gives the old one back";
    // Exactly 1 holds only if no label of an earlier test still uses kFnt; each fixture frees its
    // placed labels when it is destroyed.
    EXPECT_EQ(LabelBMFontNode::configUseCount(kFnt), 1);
    second.reset();
    EXPECT_EQ(LabelBMFontNode::configUseCount(kFnt), 0);
}

// ---- Bad input ------------------------------------------------------------------------------

TEST_F(LabelGlTest, BadInputLogsAndStaysBounded) {
    const std::string dir = moxtest::testOutputDir() + "/bad_fonts";
    fs::create_directories(dir);
    auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(dir + "/" + name) << text;
        return dir + "/" + name;
    };
    // Glyph 65 (A) names no page and 66 (B) lies on page 1; the cases put different headers before
    // these lines.
    const std::string glyphs =
        "char id=65 x=0 y=0 width=10 height=10 xadvance=11\n"
        "char id=66 x=10 y=0 width=10 height=10 xadvance=11 page=1\n";
    fs::copy_file(kDataDir + "dejavu_sans_24_0.png", dir + "/here_0.png",
                  fs::copy_options::overwrite_existing);
    struct Case {
        const char* what;
        std::function<void()> run;
    } cases[] = {
        {"missing page image",
         [&] {
             const std::string path = write("missing_page.fnt",
                                            "common lineHeight=12 base=10\npage id=0 "
                                            "file=\"here_0.png\"\npage id=1 file=\"gone_1.png\"\n" +
                                                glyphs);
             LabelBMFont label(path.c_str(), 12.f);
             label.setText("AB");
             EXPECT_EQ(label.labelNode().quadCount(), 1u) << "only the glyph of the loaded page";
             render();
         }},
        {"line height 0",
         [&] {
             const std::string path = write("zero_height.fnt", "common lineHeight=0\n" + glyphs);
             LabelBMFont label(path.c_str(), 12.f);
             label.setFontSize(30.f);
             EXPECT_EQ(label.labelNode().fontScale(), 1.f) << "not divided by 0";
             label.setText("A{n}A");
             render();
         }},
        {"four billion chars",
         [&] {
             // The counts claim four billion entries while the file has a handful, one of them
             // with an id beyond the last Unicode code point. Loading must not depend on the
             // claimed counts and must still give a configuration.
             const std::string path = write("huge_count.fnt",
                                            "common lineHeight=12\nchars count=4000000000\n"
                                            "kernings count=4000000000\n" +
                                                glyphs +
                                                "char id=99999999 x=0 y=0 width=1 height=1 "
                                                "xadvance=1\nchar id=67 x=0\n");
             LabelBMFont label(path.c_str(), 12.f);
             label.setText("ABC");
             EXPECT_NE(label.labelNode().config(), nullptr);
         }},
        {"missing .fnt",
         [&] {
             LabelBMFont label((dir + "/nothing.fnt").c_str(), 12.f);
             label.setText("A");
             EXPECT_EQ(label.labelNode().config(), nullptr);
             EXPECT_STREQ(label.getText(), "") << "texts wait for a font";
         }},
        {"missing .ttf",
         [&] {
             LabelTTF label("fonts/missing.ttf", 12.f);
             label.setIsAutoScale(false);
             label.setText("A");
             EXPECT_EQ(label.labelNode().texture(), nullptr);
             render();
         }},
        {"unknown family",
         [&] {
             LabelFreeType label("Unknown Family 42", 12.f);
             label.setText("A");
             EXPECT_GT(label.labelNode().quadCount(), 0u) << "drawn with the substitute";
         }},
        {"a 100000 x 100000 box",
         [&] {
             LabelTTF label(kDejaVu.c_str(), 12.f);
             label.setIsAutoScale(false);
             label.setText("A");
             label.setSize(stage::Size(100000, 100000));
             // ASSERT_NE leaves only this lambda, before a null texture would be read; the log
             // check in the loop still runs.
             ASSERT_NE(label.labelNode().texture(), nullptr);
             EXPECT_LE(label.labelNode().texture()->pixelWidth(), 2048);
             EXPECT_LE(label.labelNode().texture()->pixelHeight(), 2048);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The capture spans the whole case, including the label's construction and destruction.
        // Surviving bad input is not enough: a case that logs nothing fails too.
        platform::logCaptureStart();
        c.run();
        EXPECT_FALSE(platform::logCaptureStop().empty()) << c.what << ": a log line";
    }
}

}  // namespace
}  // namespace GL2
