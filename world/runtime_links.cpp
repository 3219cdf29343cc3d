#include "world/detail/runtime_links.h"

#include "animation/file_cache.h"
#include "audio/audio_manager.h"

namespace world::detail {

void setManagerDefaults() {}

// The effects that animations asked for during the frame start together at its end; the
// manager's frame update makes this call once it is part of the runtime.
void updateManagerFrame(float) {
    Audio::AudioManager::playEffectRequest();
}

void destroyManager() {}

bool isTouchEventEnabled() {
    return false;
}

void beginHitOrderPass() {}

bool readProjectFile(const std::string& path, std::string& text) {
    unsigned int size = 0;
    const char* bytes =
        AnimationBuilder::FileCache::sharedFileCache()->readFile(path.c_str(), &size);
    if (bytes == nullptr) {
        return false;
    }
    text.assign(bytes, size);
    return true;
}

void buildLayer(const std::string&, const std::string&, MoxController&, stage::Node&,
                const std::string&) {}

}  // namespace world::detail
