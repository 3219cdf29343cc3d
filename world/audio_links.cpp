#include "world/audio_links.h"

namespace world {

void pauseBackgroundMusic() {}
void resumeBackgroundMusic() {}
void pauseAllEffects() {}
void resumeAllEffects() {}
void pauseBackgroundMusicFromWebView() {}
void resumeBackgroundMusicFromWebView() {}
void suspendAudioFrontEnd() {}
void resumeAudioFrontEnd() {}

}  // namespace world
