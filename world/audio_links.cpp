/*
 * Forwards each sound call to its owner: the shared sound engine for music and effects, the audio
 * manager for the front end. No state is kept here, so repeated or unpaired calls reach the owners
 * unchanged.
 */
#include "world/audio_links.h"

#include "audio/mox_audio_manager.h"
#include "engine/sound_engine.h"

namespace world {

namespace {
stage::SoundEngine& engine() {
    return stage::SoundEngine::shared();
}
}  // namespace

void pauseBackgroundMusic() {
    engine().pauseBackgroundMusic();
}
void resumeBackgroundMusic() {
    engine().resumeBackgroundMusic();
}
void pauseAllEffects() {
    engine().pauseAllEffects();
}
void resumeAllEffects() {
    engine().resumeAllEffects();
}
void pauseBackgroundMusicFromWebView() {
    engine().pauseBackgroundMusicFromWebView();
}
void resumeBackgroundMusicFromWebView() {
    engine().resumeBackgroundMusicFromWebView();
}
void suspendAudioFrontEnd() {
    Audio::MoxAudioManager::suspend();
}
void resumeAudioFrontEnd() {
    Audio::MoxAudioManager::resume();
}

}  // namespace world
