// The "text" kind through project JSON: which label each font setting makes, what the kind
// reads (alignments, shadow and stroke colours scaled from 0..1, colour, text), the text
// channels moving the shadow, and the size report reaching the layer's controller as the
// custom action "action_label_preferrerd_size_changed".
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "animation/action_parameter.h"
#include "animation/controller.h"
#include "animation/manager.h"
#include "animation/node.h"
#include "animation/node_root.h"
#include "engine/director.h"
#include "engine/file_utils.h"
#include "engine/ref.h"
#include "engine/texture_cache.h"
#include "platform/gl_context.h"
#include "render/labels.h"
#include "render/node.h"

namespace AnimationBuilder {
namespace {

// Created on the first call and shared by all tests in this file. A failed creation is remembered
// as null too, so each test is then skipped without another attempt.
platform::HeadlessGlContext* glContext() {
    static std::unique_ptr<platform::HeadlessGlContext> context =
        platform::HeadlessGlContext::create(32, 32);
    return context.get();
}

// Each node covers one way of choosing a font: "bitmap" has only a url, "truetype" has a url that
// its property must override, and "fallback" has neither. The "redSecond" track is constant at
// 0.5, so any frame gives the same red, while "offsetX" runs from 0 to 100 over ten frames.
constexpr const char* kProject = R"({
  "ver": 1.0,
  "tree": [
    {"name": "bitmap", "type": "text",
     "attrs": {"url": "/dejavu_sans_24.fnt", "fontsize": 12, "frame": [0, 0, 100, 40],
               "texthalign": "center", "textvalign": "bottom", "text": "a{n}b",
               "color": [0, 1, 0], "visible": true, "alpha": 1}},
    {"name": "truetype", "type": "text",
     "attrs": {"url": "ignored.fnt", "frame": [0, 0, 120, 30], "text": "{x}a{n}b",
               "property": {"ttf": "DejaVuSans.ttf", "fontsize": 14, "autoScale": false},
               "shadow": {"offset": [2, -3], "blur": 1.5, "color": [1, 0, 0]},
               "stroke": {"color": [0, 0, 0.5], "size": 2},
               "anime": {"offsetX": [{"point": [0, 0, 10, 100]}],
                         "redSecond": [{"point": [0, 0.5, 10, 0.5]}]},
               "visible": true, "alpha": 1}},
    {"name": "fallback", "type": "text", "attrs": {"frame": [0, 0, 50, 20], "visible": true}}
  ]})";

// Records custom actions with their extra parameter text.
class SizeController : public AnimationBuilderController {
  public:
    void action_custom(ActionParameterBase& parameter) override {
        // No separator is added before the extra parameter text because it brings its own leading
        // comma, as in `name@node,"width":…`.
        reports.push_back(std::string(parameter.GetActionName()) + "@" + parameter.GetNodeName() +
                          parameter.getAdditionalParam());
        AnimationBuilderController::action_custom(parameter);
    }
    std::vector<std::string> reports;
};

class TextKindTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (glContext() == nullptr) {
            GTEST_SKIP() << "no GLES2 context";
        }
        glContext()->makeCurrent();
        stage::FileUtils& files = stage::FileUtils::instance();
        // The file utilities are a process-wide singleton, so the root and search paths are saved
        // here and put back in TearDown().
        savedRoot_ = files.resourceRoot();
        savedPaths_ = files.searchPaths();
        // Both font locations have to be in place before setJsonData() below, which builds the
        // labels that look for their fonts there.
        files.setResourceRoot(std::string(MOX_SOURCE_DIR) + "/tests/engine/data");
        files.addSearchPath("/usr/share/fonts/truetype/dejavu");
        // The default font is shared through the manager, so it is set before the layer is built;
        // the "fallback" node's expected font depends on it.
        AnimationBuilderManager::setDefaultFont("", false);
        parent_ = std::make_unique<GL2::Node>();
        root_ = new AnimationBuilderNodeRoot(&controller_, parent_.get(), "text.json");
        ASSERT_TRUE(root_->setJsonData(kProject));
    }
    void TearDown() override {
        // The root is still null when SetUp() skipped the test, since TearDown() runs in that case
        // as well.
        if (root_ != nullptr) {
            root_->deleteNode();
        }
        // The parent goes only after the root that was built under it.
        parent_.reset();
        stage::FileUtils::instance().setResourceRoot(savedRoot_);
        stage::FileUtils::instance().setSearchPaths(savedPaths_);
        // Objects waiting in the autorelease pool are released first, then the shared texture
        // cache is emptied for the next test.
        stage::AutoreleasePool::drain();
        stage::TextureCache::shared().removeAllTextures();
    }
    template <typename L>
    L* label(const char* name) {
        // Null means either that no node has this name or that its render node is another kind of
        // label. A test's null check therefore also checks which label class was chosen.
        AnimationBuilderNode* node = root_->find(name);
        return node != nullptr ? dynamic_cast<L*>(node->getRenderNode()) : nullptr;
    }

    SizeController controller_;
    std::unique_ptr<GL2::Node> parent_;
    // Not freed by a destructor: TearDown() ends it through deleteNode().
    AnimationBuilderNodeRoot* root_ = nullptr;
    std::string savedRoot_;
    std::vector<std::string> savedPaths_;
};

TEST_F(TextKindTest, FontSettingsChooseTheLabel) {
    auto* bitmap = label<GL2::LabelBMFont>("bitmap");
    ASSERT_NE(bitmap, nullptr);
    EXPECT_STREQ(bitmap->getFont(), "dejavu_sans_24.fnt") << "one leading / dropped";
    // The marker {n} becomes a line break. In the "truetype" node the same marker stays as
    // written, because an earlier { is followed by x.
    EXPECT_STREQ(bitmap->getText(), "a\nb");
    EXPECT_EQ(bitmap->getHorizontalTextAlignment(), GL2::HorizotalTextAlignment::Center);
    EXPECT_EQ(bitmap->getVerticalTextAlignment(), GL2::VerticalTextAlignment::Bottom);
    EXPECT_EQ(bitmap->getRGB(), (GL2::Color{0, 1, 0}));
    EXPECT_NEAR(bitmap->getFontSize(), 12.f, 1e-4f);

    auto* truetype = label<GL2::LabelTTF>("truetype");
    ASSERT_NE(truetype, nullptr) << "the property's ttf wins over the url";
    EXPECT_STREQ(truetype->getFont(), "DejaVuSans.ttf");
    EXPECT_EQ(truetype->getFontSize(), 14.f);
    EXPECT_FALSE(truetype->labelNode().isAutoScale());
    EXPECT_STREQ(truetype->getText(), "{x}a{n}b") << "the first { is not followed by n";
    // Stroke colours are scaled to 0..255 and truncated, so 0.5 × 255 = 127.5 gives 127. The text
    // colour checked above keeps its 0..1 values.
    EXPECT_EQ(truetype->getStrokeColor(), (GL2::Color{0, 0, 127}));
    EXPECT_EQ(truetype->getStrokeSize(), 2.f);
    EXPECT_FLOAT_EQ(truetype->getShadowOpacity(), 0.33333334f);
    EXPECT_EQ(truetype->getShadowBlur(), 1.5f);

    auto* fallback = label<GL2::LabelTTF>("fallback");
    ASSERT_NE(fallback, nullptr);
    EXPECT_STREQ(fallback->getFont(), "Arial") << "no url and no default font";
    // Auto scaling is on unless the node's property turns it off, as "truetype" does.
    EXPECT_TRUE(fallback->labelNode().isAutoScale());
}

TEST_F(TextKindTest, ShadowChannelsEditTheShadow) {
    auto* truetype = label<GL2::LabelTTF>("truetype");
    ASSERT_NE(truetype, nullptr);
    EXPECT_EQ(truetype->getShadowColor(), (GL2::Color{255, 0, 0})) << "[1, 0, 0] is red";
    // Applies frame 5 without starting a play. Halfway along its track, offsetX is 50 and replaces
    // the 2 given in the attributes, while the height keeps the attribute's -3. Only red has a
    // colour track, so green and blue stay 0.
    root_->setFrame(5.f, nullptr, false);
    EXPECT_FLOAT_EQ(truetype->getShadowOffset().width, 50.f);
    EXPECT_FLOAT_EQ(truetype->getShadowOffset().height, -3.f) << "offsetY has no track";
    EXPECT_EQ(truetype->getShadowColor(), (GL2::Color{127, 0, 0})) << "0.5 × 255, truncated";
}

TEST_F(TextKindTest, SizeReportReachesTheController) {
    auto* truetype = label<GL2::LabelTTF>("truetype");
    ASSERT_NE(truetype, nullptr);
    // Drops whatever was reported while the layer was being built, so that the count below covers
    // the single text change.
    controller_.reports.clear();
    truetype->setText("A longer text");
    ASSERT_EQ(controller_.reports.size(), 1u);
    // Read after the text change, so it is the size the report should carry. The report holds
    // whole numbers, hence the casts to int, which cut off any fraction.
    const stage::Size size = truetype->labelNode().preferredSize();
    EXPECT_EQ(controller_.reports[0], "action_label_preferrerd_size_changed@truetype,\"width\":" +
                                          std::to_string(int(size.width)) +
                                          ",\"height\":" + std::to_string(int(size.height)));
}

}  // namespace
}  // namespace AnimationBuilder
