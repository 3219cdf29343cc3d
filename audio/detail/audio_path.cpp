/*
 * Joins prefix, name and extension into one path, refusing a null name or one that climbs folders,
 * and picks the music folder and extension by the same engine query, so that the two agree.
 */
#include "audio/detail/audio_path.h"

#include <string_view>

#include "engine/sound_engine.h"

namespace Audio::detail {

namespace {

// Compares whole components between slashes: "a/../b" is caught, "a..b" passes. After the last
// component start becomes size() + 1, which ends the loop.
bool climbsOut(std::string_view name) {
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string_view::npos) {
            end = name.size();
        }
        if (name.substr(start, end - start) == "..") {
            return true;
        }
        start = end + 1;
    }
    return false;
}

}  // namespace

bool buildAudioPath(const char* prefix, const char* extension, const char* name, std::string& out) {
    out.clear();
    if (name == nullptr || climbsOut(name)) {
        return false;
    }
    out.append(prefix != nullptr ? prefix : "")
        .append(name)
        .append(extension != nullptr ? extension : "");
    return true;
}

const char* musicFolder() {
    return stage::SoundEngine::shared().isOggFile() ? "bgm_ogg/" : "bgm_m4a/";
}

const char* musicExtension() {
    return stage::SoundEngine::shared().isOggFile() ? ".ogg" : ".m4a";
}

}  // namespace Audio::detail
