/*
 * Compiles, links and drives GL shader programs, and can build them again after their GL names are
 * lost. Sources and attribute bindings are recorded as initWithSources() and bindAttribute() run,
 * so reload() can repeat the same sequence: build, bind, link, look up uniforms. The order
 * matters, since attribute bindings take effect only at link. Uniform setters go through use(),
 * which relies on the current-program cache in gl_state. A non-owning list of raw pointers,
 * maintained by constructor and destructor, lets reloadAll() reach each existing program.
 */
#include "engine/gl_program.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cstring>

#include "engine/gl_state.h"
#include "engine/renderer.h"
#include "platform/log.h"

namespace stage {

namespace {

constexpr const char* kTag = "stage";

std::vector<GlProgram*>& livePrograms() {
    static std::vector<GlProgram*> programs;
    return programs;
}

std::string infoLog(unsigned object, bool isProgram) {
    GLint length = 0;
    if (isProgram) {
        glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    } else {
        glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    }
    // GL counts the terminating NUL in this length, so 1 means an empty log. For a two-character
    // log the length is 3: the buffer gets 3 bytes, and the resize by strlen below drops the NUL
    // again.
    if (length <= 1) {
        return {};
    }
    std::string text(size_t(length), '\0');
    if (isProgram) {
        glGetProgramInfoLog(object, length, nullptr, text.data());
    } else {
        glGetShaderInfoLog(object, length, nullptr, text.data());
    }
    text.resize(std::strlen(text.c_str()));
    return text;
}

unsigned compile(GLenum type, const std::string& source) {
    const unsigned shader = glCreateShader(type);
    if (shader == 0) {
        MOX_LOGE(kTag, "stage::GlProgram::initWithSources(): glCreateShader failed");
        return 0;
    }
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        MOX_LOGE(kTag, "stage::GlProgram::initWithSources(): %s stage does not compile: %s",
                 type == GL_VERTEX_SHADER ? "vertex" : "fragment", infoLog(shader, false).c_str());
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// Compares bits, not values: 0.0 and -0.0 count as different, which costs a repeated upload but
// never skips a needed one.
bool sameMatrix(const Matrix4& x, const Matrix4& y) {
    return std::memcmp(x.m, y.m, sizeof(x.m)) == 0;
}

}  // namespace

GlProgram::GlProgram() {
    livePrograms().push_back(this);
}

GlProgram::~GlProgram() {
    destroyGlObjects();
    auto& live = livePrograms();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

GlProgram* GlProgram::createEmpty() {
    return new GlProgram();
}

GlProgram* GlProgram::create(const char* vertexSource, const char* fragmentSource) {
    // The new program starts with one reference, which the failure paths drop with release() and
    // the success path hands over with autorelease().
    auto* program = new GlProgram();
    if (!program->initWithSources(vertexSource, fragmentSource)) {
        program->release();
        return nullptr;
    }
    program->bindAttribute(kAttributePosition, gl::kAttribPosition);
    program->bindAttribute(kAttributeColor, gl::kAttribColor);
    program->bindAttribute(kAttributeTexCoord, gl::kAttribTexCoord);
    program->bindAttribute(kAttributeMaskTexCoord, gl::kAttribMaskTexCoord);
    if (!program->link()) {
        program->release();
        return nullptr;
    }
    program->updateUniforms();
    program->autorelease();
    return program;
}

void GlProgram::destroyGlObjects() {
    if (vertexShader_ != 0) {
        glDeleteShader(vertexShader_);
    }
    if (fragmentShader_ != 0) {
        glDeleteShader(fragmentShader_);
    }
    if (program_ != 0) {
        // Deleted through the cache so that gl_state does not go on taking this name for the
        // current program; GL may hand the number out again.
        gl::deleteProgram(program_);
    }
    vertexShader_ = fragmentShader_ = program_ = 0;
    linked_ = false;
    matricesKnown_ = false;
}

bool GlProgram::initWithSources(const char* vertexSource, const char* fragmentSource) {
    // A program can be initialised again: the old GL objects go first, and bindings made for the
    // previous sources are dropped, so bindAttribute() has to be called anew before link().
    destroyGlObjects();
    vertexSource_ = vertexSource ? vertexSource : "";
    fragmentSource_ = fragmentSource ? fragmentSource : "";
    attributes_.clear();
    builtinsUpdated_ = false;
    return build();
}

bool GlProgram::build() {
    vertexShader_ = compile(GL_VERTEX_SHADER, vertexSource_);
    fragmentShader_ = compile(GL_FRAGMENT_SHADER, fragmentSource_);
    if (vertexShader_ == 0 || fragmentShader_ == 0) {
        destroyGlObjects();
        return false;
    }
    program_ = glCreateProgram();
    glAttachShader(program_, vertexShader_);
    glAttachShader(program_, fragmentShader_);
    return true;
}

void GlProgram::bindAttribute(const char* name, unsigned index) {
    if (program_ == 0 || name == nullptr) {
        return;
    }
    glBindAttribLocation(program_, index, name);
    auto it = std::find_if(attributes_.begin(), attributes_.end(),
                           [&](const auto& a) { return a.first == name; });
    if (it != attributes_.end()) {
        it->second = index;
    } else {
        attributes_.emplace_back(name, index);
    }
}

bool GlProgram::link() {
    if (program_ == 0) {
        MOX_LOGE(kTag, "stage::GlProgram::link(): no compiled stages");
        return false;
    }
    glLinkProgram(program_);
    GLint ok = GL_FALSE;
    glGetProgramiv(program_, GL_LINK_STATUS, &ok);
    // The stages are dropped whether or not linking worked: a linked program no longer needs them,
    // and after a failure the program goes too, so a retry has to start from initWithSources() or
    // reload().
    glDetachShader(program_, vertexShader_);
    glDetachShader(program_, fragmentShader_);
    glDeleteShader(vertexShader_);
    glDeleteShader(fragmentShader_);
    vertexShader_ = fragmentShader_ = 0;
    if (ok != GL_TRUE) {
        MOX_LOGE(kTag, "stage::GlProgram::link(): the program does not link: %s",
                 infoLog(program_, true).c_str());
        gl::deleteProgram(program_);
        program_ = 0;
        return false;
    }
    linked_ = true;
    return true;
}

void GlProgram::updateUniforms() {
    // Set even before linking, so that a later reload() knows to look the uniforms up once its own
    // link succeeds.
    builtinsUpdated_ = true;
    if (!linked_) {
        return;
    }
    mvpLocation_ = glGetUniformLocation(program_, kUniformMvpMatrix);
    mvLocation_ = glGetUniformLocation(program_, kUniformMvMatrix);
    sampler0Location_ = glGetUniformLocation(program_, kUniformSampler0);
    matricesKnown_ = false;
    if (sampler0Location_ != -1) {
        setUniform1i(sampler0Location_, 0);
    }
}

bool GlProgram::reload() {
    // The old GL name belongs to a context that may be gone: forget it without deleting.
    program_ = vertexShader_ = fragmentShader_ = 0;
    linked_ = false;
    matricesKnown_ = false;
    if (vertexSource_.empty() || !build()) {
        return false;
    }
    // build() made a new program object with no bindings; without repeating them GL could choose
    // other indices than the vertex arrays use.
    for (const auto& [attribute, index] : attributes_) {
        glBindAttribLocation(program_, index, attribute.c_str());
    }
    if (!link()) {
        return false;
    }
    if (builtinsUpdated_) {
        updateUniforms();
    }
    return true;
}

void GlProgram::reloadAll() {
    // reload() neither creates nor destroys GlProgram objects, so the list does not change under
    // this loop. After a context loss the gl_state cache has to be invalidated first: a new
    // program may get the number the cache still holds, and use() would then skip glUseProgram.
    for (GlProgram* program : livePrograms()) {
        if (!program->reload()) {
            MOX_LOGE(kTag, "stage::GlProgram::reloadAll(): a program did not rebuild");
        }
    }
}

void GlProgram::use() {
    gl::useProgram(program_);
}

int GlProgram::uniformLocation(const char* name) const {
    if (!linked_ || name == nullptr) {
        return -1;
    }
    return glGetUniformLocation(program_, name);
}

void GlProgram::setUniform1i(int location, int value) {
    if (location == -1) {
        return;
    }
    // glUniform calls act on the current program, so each setter selects this one first. Returning
    // on -1 before that avoids a needless program switch.
    use();
    glUniform1i(location, value);
}

void GlProgram::setUniform1f(int location, float value) {
    if (location == -1) {
        return;
    }
    use();
    glUniform1f(location, value);
}

void GlProgram::setUniform2f(int location, float x, float y) {
    if (location == -1) {
        return;
    }
    use();
    glUniform2f(location, x, y);
}

void GlProgram::setUniform3f(int location, float x, float y, float z) {
    if (location == -1) {
        return;
    }
    use();
    glUniform3f(location, x, y, z);
}

void GlProgram::setUniform4f(int location, float x, float y, float z, float w) {
    if (location == -1) {
        return;
    }
    use();
    glUniform4f(location, x, y, z, w);
}

void GlProgram::setUniformMatrix4(int location, const Matrix4& matrix) {
    if (location == -1) {
        return;
    }
    use();
    glUniformMatrix4fv(location, 1, GL_FALSE, matrix.m);
}

void GlProgram::setBuiltinUniforms(const AffineTransform& nodeToWorld) {
    setBuiltinUniforms(Renderer::shared().modelMatrix(nodeToWorld));
}

void GlProgram::setBuiltinUniforms(const Matrix4& model) {
    const Renderer& renderer = Renderer::shared();
    const Matrix4 mv = renderer.viewMatrix() * model;
    const Matrix4 mvp = renderer.projectionMatrix() * mv;
    // Uniform values belong to the program object and survive switches to other programs, so this
    // comparison stays valid between draws. The early return does not call use(), so a draw cannot
    // rely on this method to make the program current.
    if (matricesKnown_ && sameMatrix(mv, lastMv_) && sameMatrix(mvp, lastMvp_)) {
        return;
    }
    setUniformMatrix4(mvpLocation_, mvp);
    setUniformMatrix4(mvLocation_, mv);
    lastMv_ = mv;
    lastMvp_ = mvp;
    matricesKnown_ = true;
}

}  // namespace stage
