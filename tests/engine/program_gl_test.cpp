// GL programs, the program cache and the GL state cache with a real GL context.
#include <GLES2/gl2.h>

#include <string>

#include "engine/gl_program.h"
#include "engine/gl_state.h"
#include "engine/program_cache.h"
#include "engine/ref.h"
#include "platform/log.h"
#include "render_fixture.h"

namespace {

using enginetest::RenderTest;
using stage::GlProgram;
using stage::ProgramCache;

// Uses all four attributes and both matrices. A linker may drop inputs that do not affect the
// output, and their locations would then read -1.
constexpr const char* kFourAttributesVertex = R"(
attribute vec4 a_position;
attribute vec4 a_color;
attribute vec2 a_texCoord;
attribute vec2 a_maskTexCoord;
uniform mat4 u_mvpMatrix;
uniform mat4 u_mvMatrix;
varying vec4 v_color;
varying vec2 v_texCoord;
varying vec2 v_maskTexCoord;
varying vec4 v_eye;
void main() {
    gl_Position = u_mvpMatrix * a_position;
    v_eye = u_mvMatrix * a_position;
    v_color = a_color;
    v_texCoord = a_texCoord;
    v_maskTexCoord = a_maskTexCoord;
}
)";

// Reads each varying and uniform for the same reason; the small factor on v_eye keeps the
// model-view matrix in use.
constexpr const char* kFourAttributesFragment = R"(
precision mediump float;
varying vec4 v_color;
varying vec2 v_texCoord;
varying vec2 v_maskTexCoord;
varying vec4 v_eye;
uniform sampler2D CC_Texture0;
uniform vec3 u_tint;
void main() {
    gl_FragColor = v_color * texture2D(CC_Texture0, v_texCoord + v_maskTexCoord)
                 + vec4(u_tint, 0.0) + vec4(v_eye.xy * 0.001, 0.0, 0.0);
}
)";

class ProgramTest : public RenderTest {};

TEST_F(ProgramTest, StandardAttributesAreBoundAtZeroToThree) {
    GlProgram* program = GlProgram::create(kFourAttributesVertex, kFourAttributesFragment);
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(program->isLinked());
    // A linker picks locations freely unless they are bound before linking. Fixed numbers let
    // vertex arrays be set up by index without asking each program.
    EXPECT_EQ(glGetAttribLocation(program->name(), "a_position"), 0);
    EXPECT_EQ(glGetAttribLocation(program->name(), "a_color"), 1);
    EXPECT_EQ(glGetAttribLocation(program->name(), "a_texCoord"), 2);
    EXPECT_EQ(glGetAttribLocation(program->name(), "a_maskTexCoord"), 3);
    EXPECT_NE(program->uniformLocation("u_tint"), -1);
    EXPECT_EQ(program->uniformLocation("u_absent"), -1);
    // The built-in sampler starts on unit 0.
    GLint unit = -1;
    // Sampler uniforms are read back as integers. The starting value of -1 makes the check fail if
    // GL writes nothing.
    glGetUniformiv(program->name(), program->uniformLocation("CC_Texture0"), &unit);
    EXPECT_EQ(unit, 0);
}

TEST_F(ProgramTest, BuiltinMatricesFollowTheNodeTransform) {
    GlProgram* program = GlProgram::create(kFourAttributesVertex, kFourAttributesFragment);
    ASSERT_NE(program, nullptr);
    program->setBuiltinUniforms(stage::AffineTransform::identity().translate(200, 300));
    // Matrices are stored by columns, so elements 12 and 13 hold the x and y translation.
    float mv[16] = {};
    glGetUniformfv(program->name(), program->uniformLocation("u_mvMatrix"), mv);
    // Eye space is centred on the screen: world (200, 300) is (40, 60) from the centre.
    EXPECT_FLOAT_EQ(mv[12], 40.f);
    EXPECT_FLOAT_EQ(mv[13], 60.f);
    float mvp[16] = {};
    glGetUniformfv(program->name(), program->uniformLocation("u_mvpMatrix"), mvp);
    // Clip space divides eye space by half the design size: 40 / 160 and 60 / 240 both give 0.25.
    EXPECT_FLOAT_EQ(mvp[12], 40.f / 160.f);
    EXPECT_FLOAT_EQ(mvp[13], 60.f / 240.f);
}

TEST_F(ProgramTest, CompileAndLinkErrorsAreReportedNotThrown) {
    platform::logCaptureStart();
    // The first program fails at compiling. The second has stages that each compile, but the
    // fragment stage reads v_missing, which the vertex stage never declares, so it fails at
    // linking.
    EXPECT_EQ(GlProgram::create("void main() { this is not glsl }", kFourAttributesFragment),
              nullptr);
    // Links only when the vertex stage writes what the fragment stage reads.
    EXPECT_EQ(GlProgram::create("varying vec3 v_other; void main() { gl_Position = vec4(0.0); "
                                "v_other = vec3(0.0); }",
                                "precision mediump float; varying vec4 v_missing; "
                                "void main() { gl_FragColor = v_missing; }"),
              nullptr);
    const auto lines = platform::logCaptureStop();
    // Expects at least one log line for each failure, and stops here if they are absent, since
    // lines[0] is read next.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines[0].text.find("does not compile"), std::string::npos) << lines[0].text;
}

TEST_F(ProgramTest, CacheHoldsStandardProgramsByName) {
    ProgramCache& cache = ProgramCache::shared();
    GlProgram* textured = cache.programForKey("ShaderPositionTextureColor");
    GlProgram* coloured = cache.programForKey("ShaderPositionColor");
    ASSERT_NE(textured, nullptr);
    ASSERT_NE(coloured, nullptr);
    EXPECT_TRUE(cache.isStandardProgram(textured));
    EXPECT_EQ(cache.programForKey("NoSuchProgram"), nullptr);
    GlProgram* custom = GlProgram::create(kFourAttributesVertex, kFourAttributesFragment);
    cache.addProgram(custom, "Custom");
    EXPECT_EQ(cache.programForKey("Custom"), custom);
    EXPECT_FALSE(cache.isStandardProgram(custom));
    // Adding null under a name removes the entry. It also keeps the custom program out of the
    // shared cache for later tests.
    cache.addProgram(nullptr, "Custom");
    EXPECT_EQ(cache.programForKey("Custom"), nullptr);
}

TEST_F(ProgramTest, StateCacheSkipsRedundantCallsUntilInvalidated) {
    GlProgram* program = ProgramCache::shared().programForKey("ShaderPositionColor");
    ASSERT_NE(program, nullptr);
    // Earlier tests may have left the same state in the cache. Forgetting it first makes the count
    // below start from calls that have set GL to known values.
    stage::gl::invalidate();
    stage::gl::useProgram(program->name());
    stage::gl::blendFunc(GL_ONE, GL_ONE);
    stage::gl::enableVertexAttribs(stage::gl::kVertexAttribFlagPosColorTex);
    const unsigned afterFirst = stage::gl::passedCallCount();
    stage::gl::useProgram(program->name());
    stage::gl::blendFunc(GL_ONE, GL_ONE);
    stage::gl::enableVertexAttribs(stage::gl::kVertexAttribFlagPosColorTex);
    // The three repeated calls ask for the state already set, so the count of calls passed on to
    // GL must not move.
    EXPECT_EQ(stage::gl::passedCallCount(), afterFirst);
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(GLuint(current), program->name());
    GLint enabled = 0;
    // Index 3 is a_maskTexCoord, which the position, colour and texture flags leave out; index 2
    // is a_texCoord, which they include.
    glGetVertexAttribiv(3, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    EXPECT_EQ(enabled, GL_FALSE);
    glGetVertexAttribiv(2, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    EXPECT_EQ(enabled, GL_TRUE);
    // Behind the cache's back: only invalidate() makes the next call reach GL again.
    glUseProgram(0);
    // GL now has no program while the cache still remembers one, so without this call the next
    // useProgram would be skipped as redundant.
    stage::gl::invalidate();
    stage::gl::useProgram(program->name());
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(GLuint(current), program->name());
}

TEST_F(ProgramTest, CachedTextureBindsStillSelectTheirUnit) {
    GLuint names[2] = {0, 0};
    glGenTextures(2, names);
    stage::gl::invalidate();
    stage::gl::bindTexture2D(0, names[0]);
    stage::gl::bindTexture2D(1, names[1]);
    // Already bound on unit 0: no bind reaches GL, but unit 0 must be active again, or the
    // texture parameters set next would land on unit 1's texture.
    stage::gl::bindTexture2D(0, names[0]);
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(active, GL_TEXTURE0);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(GLuint(bound), names[0]);
    // Deleting forgets the binding: a new texture that reuses the name is bound for real.
    stage::gl::deleteTexture(names[1]);
    stage::gl::deleteTexture(names[0]);
    GLuint reused = 0;
    // GL may hand out a name that was just freed. Deleting a bound texture resets the binding to
    // 0, so a cache that still remembered the name would skip the bind and leave nothing bound.
    glGenTextures(1, &reused);
    stage::gl::bindTexture2D(0, reused);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(GLuint(bound), reused);
    stage::gl::deleteTexture(reused);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(ProgramTest, BlendingKeepsAnOpaqueDestinationOpaque) {
    // The two factors apply to colour; alpha gets its own pair. A source alpha of 0.25 over an
    // opaque pixel gives 0.25 + 1 × 0.75 = 1.
    stage::gl::blendFunc(GL_ONE, GL_ONE);
    GLint alphaSource = 0, alphaDestination = 0;
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &alphaSource);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &alphaDestination);
    EXPECT_EQ(alphaSource, GL_ONE);
    EXPECT_EQ(alphaDestination, GL_ONE_MINUS_SRC_ALPHA);
    // One and zero simply replace the destination, so blending can be switched off altogether. The
    // reset below has to switch it on again.
    stage::gl::blendFunc(GL_ONE, GL_ZERO);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    stage::gl::blendResetToDefault();
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
}

}  // namespace
