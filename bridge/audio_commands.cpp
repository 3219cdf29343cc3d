// Script commands of music and sound effects. Recognised now; the music and effect commands
// drive the audio manager once it is part of the runtime.

#include "bridge/detail/builtin_commands.h"
#include "world/audio_links.h"

namespace bridge::detail {

void setBackgroundMusicVolume(const Json::Value&, std::string&) {}
void getBackgroundMusicVolume(const Json::Value&, std::string&) {}
void setEffectsVolume(const Json::Value&, std::string&) {}
void getEffectsVolume(const Json::Value&, std::string&) {}
void playMusic(const Json::Value&, std::string&) {}
void playIntroLoop(const Json::Value&, std::string&) {}
void continuousPlayMusic(const Json::Value&, std::string&) {}
void stopMusic(const Json::Value&, std::string&) {}
void preloadMusic(const Json::Value&, std::string&) {}
void playEffect(const Json::Value&, std::string&) {}
void stopEffect(const Json::Value&, std::string&) {}
void preloadEffect(const Json::Value&, std::string&) {}
void unloadEffect(const Json::Value&, std::string&) {}

void pauseFromWebView(const Json::Value&, std::string&) {
    world::pauseBackgroundMusicFromWebView();
    world::pauseAllEffects();
}

void resumeFromWebView(const Json::Value&, std::string&) {
    world::resumeBackgroundMusicFromWebView();
    world::resumeAllEffects();
}

}  // namespace bridge::detail
