/*
 * Keeps shader programs in a map by name and builds two of them from the sources embedded here
 * when they are first needed. A look-up that misses a standard name falls back to
 * loadDefaultPrograms(), which stores its results through addProgram(), where references change
 * hands. Two member pointers bypass the map for the standard programs; they hold no reference of
 * their own, so they are cleared when the map drops the program they point to.
 */
#include "engine/program_cache.h"

#include "engine/gl_program.h"
#include "engine/ref.h"
#include "platform/log.h"

namespace stage {

namespace {

constexpr const char* kTag = "stage";

constexpr const char* kPositionTextureColorVertex = R"(
attribute vec4 a_position;
attribute vec4 a_color;
attribute vec2 a_texCoord;
uniform mat4 u_mvpMatrix;
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;
void main() {
    gl_Position = u_mvpMatrix * a_position;
    v_fragmentColor = a_color;
    v_texCoord = a_texCoord;
}
)";

// The varyings must agree in name and type with the vertex shader or the program does not link.
// The product is per component: vertex colour (0.5, 0.5, 0.5, 0.5) on texel (0.8, 0.4, 0, 1) gives
// (0.4, 0.2, 0, 0.5).
constexpr const char* kPositionTextureColorFragment = R"(
precision mediump float;
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;
uniform sampler2D CC_Texture0;
void main() {
    gl_FragColor = v_fragmentColor * texture2D(CC_Texture0, v_texCoord);
}
)";

constexpr const char* kPositionColorVertex = R"(
attribute vec4 a_position;
attribute vec4 a_color;
uniform mat4 u_mvpMatrix;
varying lowp vec4 v_fragmentColor;
void main() {
    gl_Position = u_mvpMatrix * a_position;
    v_fragmentColor = a_color;
}
)";

constexpr const char* kPositionColorFragment = R"(
precision mediump float;
varying lowp vec4 v_fragmentColor;
void main() {
    gl_FragColor = v_fragmentColor;
}
)";

}  // namespace

ProgramCache& ProgramCache::shared() {
    static ProgramCache cache;
    return cache;
}

bool ProgramCache::loadDefaultPrograms() {
    GlProgram* textured =
        GlProgram::create(kPositionTextureColorVertex, kPositionTextureColorFragment);
    GlProgram* coloured = GlProgram::create(kPositionColorVertex, kPositionColorFragment);
    // Checked before anything is stored, so a failed build leaves the map and both shortcuts as
    // they were.
    if (textured == nullptr || coloured == nullptr) {
        MOX_LOGE(kTag, "stage::ProgramCache::loadDefaultPrograms(): a standard program failed");
        return false;
    }
    addProgram(textured, kPositionTextureColor);
    addProgram(coloured, kPositionColor);
    positionTextureColor_ = textured;
    positionColor_ = coloured;
    return true;
}

void ProgramCache::reloadDefaultPrograms() {
    for (auto& [name, program] : programs_) {
        // Rebuilds inside the existing object, so the map entries and shortcuts keep their
        // addresses. A failure is logged and the remaining programs still get their turn.
        if (!program->reload()) {
            MOX_LOGE(kTag, "stage::ProgramCache::reloadDefaultPrograms(): \"%s\" did not rebuild",
                     name.c_str());
        }
    }
}

GlProgram* ProgramCache::programForKey(const std::string& name) {
    auto it = programs_.find(name);
    if (it != programs_.end()) {
        return it->second;
    }
    // A miss on one standard name builds both, which also replaces the other one if it was
    // present. Other names return null without building anything.
    if ((name == kPositionTextureColor || name == kPositionColor) && loadDefaultPrograms()) {
        return programs_[name];
    }
    return nullptr;
}

GlProgram* ProgramCache::positionTextureColor() {
    if (positionTextureColor_ == nullptr) {
        // When addProgram() has put a different program under this name the shortcut is null, and
        // the look-up returns that replacement without storing it in the shortcut.
        return programForKey(kPositionTextureColor);
    }
    return positionTextureColor_;
}

GlProgram* ProgramCache::positionColor() {
    if (positionColor_ == nullptr) {
        return programForKey(kPositionColor);
    }
    return positionColor_;
}

void ProgramCache::addProgram(GlProgram* program, const std::string& name) {
    auto it = programs_.find(name);
    GlProgram* old = it != programs_.end() ? it->second : nullptr;
    // Storing the same program again changes no count and keeps its shortcut.
    if (old == program) {
        return;
    }
    if (program != nullptr) {
        program->retain();
        programs_[name] = program;
    } else if (it != programs_.end()) {
        programs_.erase(it);
    }
    // Shortcuts go before the release below, which may delete the program. With no old program, a
    // match here only sets a null pointer to null again.
    if (old == positionTextureColor_ || old == positionColor_) {
        if (old == positionTextureColor_) {
            positionTextureColor_ = nullptr;
        } else {
            positionColor_ = nullptr;
        }
    }
    if (old != nullptr) {
        old->release();
    }
}

void ProgramCache::removeAll() {
    for (auto& [name, program] : programs_) {
        program->release();
    }
    programs_.clear();
    positionTextureColor_ = positionColor_ = nullptr;
}

bool ProgramCache::isStandardProgram(const GlProgram* program) const {
    // The null test matters because both shortcuts are null until the programs are built, and null
    // would otherwise count as standard.
    return program != nullptr && (program == positionTextureColor_ || program == positionColor_);
}

}  // namespace stage
