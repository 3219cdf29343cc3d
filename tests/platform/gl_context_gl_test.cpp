// The headless GL context: drawing, read-back orientation and context loss, checked through
// pixels read back from the colour target and compared with reference PNGs.

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/gl_context.h"
#include "platform/image.h"
#include "tests/support/golden.h"

namespace {

// Side of the square target in pixels. The quads and the 64-pixel difference checked below depend
// on it.
constexpr int kSize = 64;

// A compile failure is recorded with the source text but does not stop the test; the shader is
// returned anyway and the link check in drawQuad ends the drawing.
GLuint compileShader(GLenum type, const char* source) {
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    EXPECT_TRUE(ok) << source;
    return shader;
}

// A quad in clip coordinates with a 4x4 texture that has opaque, half-transparent and fully
// transparent texels, drawn over an exact clear colour with premultiplied-style blending of the
// colour and separate blending of the alpha channel (so the target stays opaque).
struct QuadScene {
    // Clip coordinates run from -1 to 1 over 64 pixels, so -0.5 to 0.5 covers pixels 16 to 48: 32
    // pixels for 4 texels, or 8 pixels per texel side. Edges that fall between pixels would make
    // the exact comparison unreliable.
    float left = -0.5f, bottom = -0.5f, right = 0.5f, top = 0.5f;
    uint8_t changedTexel = 0;  // nonzero: one texel differs, for the "different image" case
};

// Draws into whatever framebuffer is bound, so the caller must have a current context and have
// bound the target. All GL objects are created and deleted within the call, which lets it work
// unchanged after the context was recreated.
void drawQuad(const QuadScene& scene) {
    static const char* vertexSource =
        "attribute vec2 a_position;\n"
        "attribute vec2 a_uv;\n"
        "varying vec2 v_uv;\n"
        "void main() { v_uv = a_uv; gl_Position = vec4(a_position, 0.0, 1.0); }\n";
    static const char* fragmentSource =
        "precision mediump float;\n"
        "varying vec2 v_uv;\n"
        "uniform sampler2D u_texture;\n"
        "void main() { gl_FragColor = texture2D(u_texture, v_uv); }\n";
    GLuint program = glCreateProgram();
    GLuint vs = compileShader(GL_VERTEX_SHADER, vertexSource);
    GLuint fs = compileShader(GL_FRAGMENT_SHADER, fragmentSource);
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    // Attribute locations take effect at the next link, so both are bound before glLinkProgram.
    // The vertex pointers below use 0 and 1 directly.
    glBindAttribLocation(program, 0, "a_position");
    glBindAttribLocation(program, 1, "a_uv");
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    // A fatal assertion returns from this function only; the caller carries on and reads back a
    // target without the quad.
    ASSERT_TRUE(linked);

    // Texel rows are uploaded bottom row first; v = 0 is the bottom of the quad.
    uint8_t texels[4 * 4 * 4];
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            uint8_t* t = &texels[(y * 4 + x) * 4];
            // Odd and even texels form a checkerboard, so a flipped or shifted texture changes the
            // picture.
            const bool odd = ((x + y) & 1) != 0;
            t[0] = odd ? 255 : 20;
            // Green rises with the column: 0, 60, 120, 180. This tells left from right.
            t[1] = uint8_t(60 * x);
            t[2] = odd ? 40 : 230;
            // Row 3, the top of the quad, is fully transparent and shows the clear colour. In the
            // other rows odd texels are opaque and even ones have alpha 128.
            t[3] = y == 3 ? 0 : (odd ? 255 : 128);
        }
    }
    if (scene.changedTexel != 0) {
        // Byte 21 is the green channel of texel 5, at x = 1, y = 1. That texel has alpha 128, so
        // the change from 60 stays visible after blending.
        texels[5 * 4 + 1] = scene.changedTexel;
    }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    // The default minifying filter needs mipmaps, and without them the texture would be incomplete
    // and sample as black. Nearest filtering also keeps texel colours unmixed.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);

    const float vertices[] = {
        scene.left,  scene.bottom, 0.f, 0.f,  // bottom left
        scene.right, scene.bottom, 1.f, 0.f,  // bottom right
        scene.left,  scene.top,    0.f, 1.f,  // top left
        scene.right, scene.top,    1.f, 1.f,  // top right
    };
    // With no buffer bound, the attribute pointers are addresses in client memory. The vertices
    // array must therefore stay alive until glDrawArrays has read it.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // Each vertex is four floats, position then texture coordinate, so both attributes share the
    // stride and the second starts two floats in.
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), vertices);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), vertices + 2);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);

    glClearColor(0.f, 32.f / 255.f, 64.f / 255.f, 1.f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    // Alpha uses GL_ONE as its source factor: over a target alpha of 1, a source alpha a gives a +
    // 1 * (1 - a) = 1. With GL_SRC_ALPHA there, half-transparent texels would leave the target
    // partly transparent.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "u_texture"), 0);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    // GL state belongs to the context, which the whole suite shares, so blending, the attribute
    // arrays and the program are switched off again for the next test.
    glDisable(GL_BLEND);

    glDisableVertexAttribArray(0);
    glDisableVertexAttribArray(1);
    glUseProgram(0);
    glDeleteTextures(1, &texture);
    glDeleteProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    // GL keeps an error flag until it is read, so this one check covers the calls above, and also
    // an error that earlier code left unread.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

class HeadlessGlContextTest : public ::testing::Test {
  protected:
    // One context serves all tests of the suite, so bindings and clear colours carry over from
    // test to test.
    static void SetUpTestSuite() { context_ = platform::HeadlessGlContext::create(kSize, kSize); }
    static void TearDownTestSuite() { context_.reset(); }
    void SetUp() override {
        ASSERT_NE(context_, nullptr);
        // A fatal failure in SetUp keeps the test body from running, so the tests can use context_
        // without checking it.
        ASSERT_TRUE(context_->makeCurrent());
    }

    // Binds the target first, because an earlier test may have left another framebuffer bound, and
    // finishes the drawing before the pixels are read.
    platform::RgbaImage render(const QuadScene& scene) {
        context_->bindTarget();
        drawQuad(scene);
        context_->finish();
        return context_->readPixels();
    }

    static std::unique_ptr<platform::HeadlessGlContext> context_;
};

std::unique_ptr<platform::HeadlessGlContext> HeadlessGlContextTest::context_;

// One scene with its reference file and the tolerances handed to matchesGolden. Both are zero in
// the present rows, which demands an exact match.
struct GoldenCase {
    const char* name;
    QuadScene scene;
    const char* golden;
    int maxDelta;
    double meanDelta;
};

// Nearest filtering and axis-aligned edges on pixel boundaries: llvmpipe renders these exactly.
const GoldenCase kGoldenCases[] = {
    {"centred quad", {}, "textured_quad.png", 0, 0.0},
    {"quad in the top-left corner", {-1.f, 0.f, 0.f, 1.f, 0}, "textured_quad_top_left.png", 0, 0.0},
};

TEST_F(HeadlessGlContextTest, TexturedBlendedQuadMatchesGolden) {
    for (const GoldenCase& c : kGoldenCases) {
        SCOPED_TRACE(c.name);
        const platform::RgbaImage image = render(c.scene);
        EXPECT_TRUE(moxtest::matchesGolden(image, moxtest::goldenPath("platform", c.golden),
                                           {c.maxDelta, 0, c.meanDelta}));
    }
}

TEST_F(HeadlessGlContextTest, DifferentImageIsReportedWithActualAndDiffFiles) {
    if (const char* update = std::getenv("MOX_UPDATE_GOLDENS"); update && *update == '1') {
        GTEST_SKIP() << "would overwrite the reference with the deliberately wrong image";
    }
    QuadScene changed;
    changed.changedTexel = 7;  // one texel's green channel, i.e. an 8x8 pixel block
    const platform::RgbaImage image = render(changed);
    const std::string outputDir = moxtest::testOutputDir() + "/deliberately-different";
    // Files left by an earlier run would satisfy the checks below, so the directory is emptied
    // first.
    std::filesystem::remove_all(outputDir);
    const ::testing::AssertionResult result = moxtest::matchesGoldenIn(
        outputDir, image, moxtest::goldenPath("platform", "textured_quad.png"), {});
    ASSERT_FALSE(result);
    // One texel covers 8 x 8 = 64 pixels of the default quad, so any other count means the
    // comparison or the scene has changed.
    EXPECT_NE(std::string(result.message()).find("64 pixels differ"), std::string::npos)
        << result.message();
    platform::RgbaImage written;
    EXPECT_TRUE(platform::readPngFile(outputDir + "/textured_quad.actual.png", written));
    // The written file has to hold the rendered image itself, pixel for pixel, not the reference.
    EXPECT_EQ(written.pixels, image.pixels);
    EXPECT_TRUE(platform::readPngFile(outputDir + "/textured_quad.diff.png", written));
    EXPECT_EQ(written.width, kSize);
}

TEST_F(HeadlessGlContextTest, ReadBackRowsAreTopDown) {
    context_->bindTarget();
    glClearColor(0.f, 0.f, 1.f, 1.f);
    glClear(GL_COLOR_BUFFER_BIT);
    // GL's window origin is the bottom-left: this scissor box is the top-left pixel.
    glEnable(GL_SCISSOR_TEST);
    // The highest row in GL coordinates is 63. The box is one pixel in size, so only that corner
    // turns red.
    glScissor(0, kSize - 1, 1, 1);
    glClearColor(1.f, 0.f, 0.f, 1.f);
    glClear(GL_COLOR_BUFFER_BIT);
    // The scissor test also limits glClear, so leaving it on would confine the clears of later
    // tests to one pixel.
    glDisable(GL_SCISSOR_TEST);
    const platform::RgbaImage image = context_->readPixels();
    ASSERT_EQ(image.width, kSize);
    ASSERT_EQ(image.height, kSize);
    const uint8_t* topLeft = image.at(0, 0);
    const uint8_t* bottomLeft = image.at(0, kSize - 1);
    // The corner must be red here and blue at the bottom; a read-back that kept GL's row order
    // would swap the two.
    EXPECT_EQ((std::vector<int>{topLeft[0], topLeft[1], topLeft[2], topLeft[3]}),
              (std::vector<int>{255, 0, 0, 255}));
    EXPECT_EQ((std::vector<int>{bottomLeft[0], bottomLeft[1], bottomLeft[2], bottomLeft[3]}),
              (std::vector<int>{0, 0, 255, 255}));
}

TEST_F(HeadlessGlContextTest, ReadBackTakesTheTargetWhileAnotherFramebufferIsBound) {
    context_->bindTarget();
    glClearColor(0.f, 1.f, 0.f, 1.f);
    glClear(GL_COLOR_BUFFER_BIT);
    // An offscreen framebuffer as render-to-texture code leaves it bound, cleared to red.
    GLuint texture = 0;
    GLuint framebuffer = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // A null pointer allocates the storage without filling it. The 4x4 size differs from the
    // target, so reading the wrong framebuffer also shows in the image width.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    glClearColor(1.f, 0.f, 0.f, 1.f);
    glClear(GL_COLOR_BUFFER_BIT);

    const platform::RgbaImage image = context_->readPixels();
    ASSERT_EQ(image.width, kSize);
    // The target is green and the offscreen framebuffer red, so these two channels tell which one
    // was read.
    EXPECT_EQ(image.at(0, 0)[0], 0);
    EXPECT_EQ(image.at(0, 0)[1], 255);
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(GLuint(bound), framebuffer);  // the caller's binding is left alone

    // Returns to the target before the offscreen framebuffer is deleted, so later tests do not
    // depend on what deletion does to the binding.
    context_->bindTarget();
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &texture);
}

TEST_F(HeadlessGlContextTest, RecreateDropsOldObjectsAndDrawsAgain) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // A generated name counts as a texture only once it has been bound, hence the glBindTexture
    // before this check.
    ASSERT_TRUE(glIsTexture(texture));
    ASSERT_TRUE(context_->recreate());
    // The old name must be unknown to the new context. No makeCurrent comes between, so recreate
    // has to leave the new context current.
    EXPECT_FALSE(glIsTexture(texture));
    const platform::RgbaImage image = render(QuadScene{});
    EXPECT_TRUE(
        moxtest::matchesGolden(image, moxtest::goldenPath("platform", "textured_quad.png")));
}

TEST_F(HeadlessGlContextTest, ContextIsOpenGlEs2Only) {
    // Mesa hands out ES 3.2 for an ES2 request unless the test environment pins it to 2.0; an
    // ES3-only call would then pass here and fail on a device.
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    ASSERT_NE(version, nullptr);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(std::string(version).rfind("OpenGL ES 2.0", 0), 0u)
        << version << " (run through ctest, or with MESA_GLES_VERSION_OVERRIDE=2.0)";
}

TEST(HeadlessGlContext, RejectsEmptySize) {
    EXPECT_EQ(platform::HeadlessGlContext::create(0, 10), nullptr);
    EXPECT_EQ(platform::HeadlessGlContext::create(10, -1), nullptr);
}

}  // namespace
