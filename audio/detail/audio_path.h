#pragma once
// How both audio managers build a file path from a music or effect name.

#include <string>

namespace Audio::detail {

// prefix + name + extension into out; false (out empty) when name is null or has a ".."
// component, so a name from the page cannot climb out of the folders it is looked up in.
bool buildAudioPath(const char* prefix, const char* extension, const char* name, std::string& out);

// Folder and extension of music files: "bgm_ogg/" and ".ogg" when the sound engine plays Ogg
// Vorbis, else "bgm_m4a/" and ".m4a".
const char* musicFolder();
const char* musicExtension();

}  // namespace Audio::detail
