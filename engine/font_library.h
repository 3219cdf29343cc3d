#pragma once
// Where the engine's labels find their fonts.
//
// A font name that the file utilities find as a file (absolute, or relative under the search
// paths and the resource root) is that font file. Any other name is a family: fontconfig
// picks the best installed match ("Arial" on a system with only DejaVu fonts gives DejaVu
// Sans; a family that is not installed gets fontconfig's substitute, with a log line). A name
// with a folder or a font file's extension (".ttf", ".otf", ".ttc") that is not found is a
// missing file, not a family: it gives no font (logged). Faces
// are loaded by FreeType once per file and kept for the process (a game uses a few fonts).
//
// GL thread only (the labels that use it draw there).

#include <cstddef>
#include <map>
#include <string>

namespace stage {

class FontLibrary {
  public:
    static FontLibrary& shared();

    // The font file for name (full path), or "" when name is empty or neither a file nor a
    // family fontconfig can match (logged).
    std::string resolve(const std::string& name);
    // True when name is a font file the file utilities find.
    static bool isFontFile(const std::string& name);
    // Number of faces loaded so far (diagnostic).
    size_t loadedFaceCount() const;

  private:
    FontLibrary() = default;
    std::map<std::string, std::string> families_;  // family name → resolved file
};

}  // namespace stage
