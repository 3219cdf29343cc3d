#pragma once
// A GL program built from vertex and fragment source text.
//
// Building: initWithSources() compiles both stages and attaches them; bindAttribute() binds
// attribute names to indices (before link); link() links and keeps the sources and bindings so
// that reload() can build the same program again after a context loss; updateUniforms() looks
// up the built-in uniforms and sets the built-in sampler to unit 0. create() does all of it
// with the engine's four standard attributes.
//
// Built-in names (a program declares those it uses):
//   attributes  "a_position" (index 0, vec4), "a_color" (1, vec4), "a_texCoord" (2, vec2),
//               "a_maskTexCoord" (3, vec2);
//   uniforms    "u_mvpMatrix" (mat4: projection × view × model), "u_mvMatrix" (mat4: view ×
//               model, eye space: points relative to the screen centre, y up),
//               "CC_Texture0" (sampler2D on texture unit 0).
// setBuiltinUniforms() sets the two matrices for the node being drawn.
//
// Every live program is known to the engine, and Renderer::recoverFromContextLoss() rebuilds
// all of them from their kept sources, so locations looked up before a loss remain valid for
// the same source text (uniform values set by hand must be set again).
//
// Reference counted; GL thread only.

#include <string>
#include <utility>
#include <vector>

#include "engine/geometry.h"
#include "engine/matrix4.h"
#include "engine/ref.h"

namespace stage {

class GlProgram : public Ref {
  public:
    static constexpr const char* kAttributePosition = "a_position";
    static constexpr const char* kAttributeColor = "a_color";
    static constexpr const char* kAttributeTexCoord = "a_texCoord";
    static constexpr const char* kAttributeMaskTexCoord = "a_maskTexCoord";
    static constexpr const char* kUniformMvpMatrix = "u_mvpMatrix";
    static constexpr const char* kUniformMvMatrix = "u_mvMatrix";
    static constexpr const char* kUniformSampler0 = "CC_Texture0";

    // A linked program with the four standard attributes bound at 0–3 and its uniforms
    // updated; autoreleased. nullptr (logged with the compiler's or linker's message) when a
    // stage does not compile or the program does not link.
    static GlProgram* create(const char* vertexSource, const char* fragmentSource);
    // An unbuilt program (count 1, not autoreleased): call initWithSources() next.
    static GlProgram* createEmpty();

    // Compiles both stages into a new GL program. false (and logged) on a compile error.
    bool initWithSources(const char* vertexSource, const char* fragmentSource);
    // Binds an attribute name to an index (0–15); takes effect at link().
    void bindAttribute(const char* name, unsigned index);
    // Links; false (logged) on failure. The compiled stages are released after linking.
    bool link();
    // Looks up the built-in uniform locations and sets "CC_Texture0" to unit 0.
    void updateUniforms();
    // Rebuilds the program from the kept sources and bindings (a new GL name); false when it
    // does not build. The value caches of the built-in uniforms are forgotten.
    bool reload();

    // Makes this program current (through the GL state cache).
    void use();
    // The GL location of a uniform, −1 when the program has none of that name.
    int uniformLocation(const char* name) const;
    // Setters for the uniform at `location` on this program (made current first). −1 is ignored.
    void setUniform1i(int location, int value);
    void setUniform1f(int location, float value);
    void setUniform2f(int location, float x, float y);
    void setUniform3f(int location, float x, float y, float z);
    void setUniform4f(int location, float x, float y, float z, float w);
    void setUniformMatrix4(int location, const Matrix4& matrix);
    // Sets "u_mvpMatrix" and "u_mvMatrix" for a node drawn with the given node → world
    // transform (Node::drawnTransform()), under the renderer's model stack, view and
    // projection; skipped when the values did not change since the last set.
    void setBuiltinUniforms(const AffineTransform& nodeToWorld);
    // The same with an explicit model matrix (model stack already applied).
    void setBuiltinUniforms(const Matrix4& model);

    unsigned name() const { return program_; }
    bool isLinked() const { return linked_; }

    // Rebuilds every live program (the renderer's context-loss recovery).
    static void reloadAll();

  private:
    GlProgram();
    ~GlProgram() override;
    bool build();
    void destroyGlObjects();

    unsigned program_ = 0;
    unsigned vertexShader_ = 0;
    unsigned fragmentShader_ = 0;
    bool linked_ = false;
    bool builtinsUpdated_ = false;
    std::string vertexSource_;
    std::string fragmentSource_;
    std::vector<std::pair<std::string, unsigned>> attributes_;
    int mvpLocation_ = -1;
    int mvLocation_ = -1;
    int sampler0Location_ = -1;
    Matrix4 lastMvp_;
    Matrix4 lastMv_;
    bool matricesKnown_ = false;
};

}  // namespace stage
