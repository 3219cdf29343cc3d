#pragma once
// GL programs by name. The engine's standard programs are loaded by loadDefaultPrograms():
//   "ShaderPositionTextureColor"  textured quads: colour = vertex colour × texture (unit 0);
//   "ShaderPositionColor"         untextured: colour = vertex colour.
// Both take "a_position", "a_color" (and "a_texCoord") and "u_mvpMatrix" (gl_program.h).
// The cache holds one reference on each program it contains. GL thread only.

#include <map>
#include <string>

namespace stage {

class GlProgram;

class ProgramCache {
  public:
    static constexpr const char* kPositionTextureColor = "ShaderPositionTextureColor";
    static constexpr const char* kPositionColor = "ShaderPositionColor";

    static ProgramCache& shared();

    // Builds the standard programs (again, replacing any under their names). false (logged)
    // when one does not build.
    bool loadDefaultPrograms();
    // Rebuilds every program in the cache from its sources (after a context loss).
    void reloadDefaultPrograms();

    // The program under name, null when none. The standard programs are built on first use
    // when loadDefaultPrograms() was not called yet.
    GlProgram* programForKey(const std::string& name);
    // Adds or replaces (retaining the new program, releasing the old one); null removes.
    void addProgram(GlProgram* program, const std::string& name);
    // Releases every program held.
    void removeAll();

    // The two standard programs without a look-up by name (built on first use); null when they
    // do not build.
    GlProgram* positionTextureColor();
    GlProgram* positionColor();

    // True for the two standard programs (the renderer batches quads drawn with them).
    bool isStandardProgram(const GlProgram* program) const;

  private:
    ProgramCache() = default;
    std::map<std::string, GlProgram*> programs_;
    GlProgram* positionTextureColor_ = nullptr;
    GlProgram* positionColor_ = nullptr;
};

}  // namespace stage
