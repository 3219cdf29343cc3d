// Script commands of music and sound effects: effects, volumes and music preloading go to the
// audio manager, music playback to the music front end.

#include <cstdio>

#include "animation/json_reader.h"
#include "audio/audio_manager.h"
#include "audio/mox_audio_manager.h"
#include "bridge/detail/builtin_commands.h"
#include "bridge/platform_bridge.h"
#include "world/audio_links.h"

namespace bridge::detail {

namespace {

using Audio::AudioManager;
using Audio::MoxAudioManager;

// 1 or more, and values that do not compare (NaN), are 1; 0 or less is 0.
float clampVolume(float volume) {
    // The negated test is what sends NaN to 1. Written as volume >= 1.f, it would let NaN fall
    // through to the next return and come out as 0.
    if (!(volume < 1.f)) {
        return 1.f;
    }
    return volume > 0.f ? volume : 0.f;
}

void replyVolume(const Json::Value& params, float volume) {
    // The buffer fits exactly: {"volume":0.50} is 15 characters plus the terminator. The clamp
    // keeps one digit before the point; a value such as 10.00 would lose the closing brace.
    char text[16];
    std::snprintf(text, sizeof text, "{\"volume\":%.2f}", static_cast<double>(clampVolume(volume)));
    PlatformBridge::callCallback(callbackId(params), text);
}

void replyFileExist(const Json::Value& params, bool exists) {
    PlatformBridge::callCallback(callbackId(params),
                                 exists ? "{\"isFileExist\": true}" : "{\"isFileExist\": false}");
}

// The string member "file", or null when it is missing or not a string.
const char* fileParam(const Json::Value& params) {
    return AnimationBuilder::getString(params, "file", nullptr);
}

// Calls each for the string elements in array order and passes over the others, so one bad entry
// does not stop the rest. The pointer handed over belongs to params and must not be kept beyond
// it.
template <typename Each>
void forEachString(const Json::Value& params, const char* member, Each each) {
    const Json::Value& files = AnimationBuilder::getArray(params, member);
    if (!files.isArray()) {
        return;
    }
    for (const Json::Value& file : files) {
        if (file.isString()) {
            each(file.asCString());
        }
    }
}

}  // namespace

void setBackgroundMusicVolume(const Json::Value& params, std::string&) {
    // A missing or non-numeric "volume" reads as 0, so such a step sets the volume to 0 and does
    // not leave it unchanged.
    AudioManager::setBackgroundMusicVolume(static_cast<float>(directDouble(params["volume"])));
}

void getBackgroundMusicVolume(const Json::Value& params, std::string&) {
    replyVolume(params, MoxAudioManager::getBackgroundMusicVolume());
}

void setEffectsVolume(const Json::Value& params, std::string&) {
    AudioManager::setEffectsVolume(static_cast<float>(directDouble(params["volume"])));
}

void getEffectsVolume(const Json::Value& params, std::string&) {
    replyVolume(params, MoxAudioManager::getEffectsVolume());
}

void playMusic(const Json::Value& params, std::string&) {
    const char* file = fileParam(params);
    // Without a "file" string the command returns before the reply, so the script's callback is
    // not called at all.
    if (file == nullptr) {
        return;
    }
    const bool fade = AnimationBuilder::getBool(params, "fade", false);
    const bool oneshot = AnimationBuilder::getBool(params, "oneshot", false);
    // "oneshot" is passed on negated: a step that leaves it out passes true as the second
    // argument. The result of playMusic becomes the isFileExist reply.
    replyFileExist(params, MoxAudioManager::playMusic(file, !oneshot, fade));
}

void playIntroLoop(const Json::Value& params, std::string&) {
    const char* file = fileParam(params);
    if (file == nullptr) {
        return;
    }
    const float startLoop = AnimationBuilder::getFloat(params, "startLoop", 1.f);
    const float endLoop = AnimationBuilder::getFloat(params, "endLoop", 1.f);
    // The two float arguments select a different overload from the one playMusic uses, which takes
    // two flags; changing their type could silently pick the other.
    replyFileExist(params, MoxAudioManager::playMusic(file, startLoop, endLoop));
}

// The first file goes into the play list and the last one is then started. For ["a","b"], index 0
// adds a, index 1 is the last and starts b, and the reply is true. Unlike playMusic, this command
// replies on every path: a missing or empty "files" gives a count of 0 and the reply false.
void continuousPlayMusic(const Json::Value& params, std::string&) {
    bool started = false;
    const Json::Value& files = AnimationBuilder::getArray(params, "files");
    const Json::ArrayIndex count = files.isArray() ? files.size() : 0;
    for (Json::ArrayIndex i = 0; i < count; ++i) {
        const Json::Value& file = files[i];
        if (!file.isString()) {
            continue;
        }
        // A refused first file ends the loop at once, with started still false, so nothing is
        // played.
        if (i == 0 && !MoxAudioManager::addPlayMusiclist(file.asCString())) {
            break;
        }
        if (i != 0 && i + 1 == count) {
            if (!MoxAudioManager::playMusic(file.asCString(), false, false)) {
                // The first file was already added at index 0, so a failed start has to reset the
                // list before giving up.
                MoxAudioManager::resetPlayMusiclist();
                break;
            }
            started = true;
        }
    }
    replyFileExist(params, started);
}

void stopMusic(const Json::Value&, std::string&) {
    MoxAudioManager::stopMusic();
}

void preloadMusic(const Json::Value& params, std::string&) {
    if (const char* file = fileParam(params)) {
        AudioManager::preloadMusic(file);
    }
}

void playEffect(const Json::Value& params, std::string&) {
    const char* file = fileParam(params);
    if (file == nullptr) {
        return;
    }
    AudioManager::playEffect(file, AnimationBuilder::getBool(params, "loop", false),
                             AnimationBuilder::getFloat(params, "volume", 1.f), false);
}

void stopEffect(const Json::Value& params, std::string&) {
    // The name is passed on without a null test, so a step with no "file" still reaches the audio
    // manager, as a null pointer.
    AudioManager::stopEffect(fileParam(params));
}

void preloadEffect(const Json::Value& params, std::string&) {
    forEachString(params, "files", [](const char* file) { AudioManager::preloadEffect(file); });
}

void unloadEffect(const Json::Value& params, std::string&) {
    forEachString(params, "files", [](const char* file) { AudioManager::unloadEffect(file); });
}

// Music and effects are paused together; resumeFromWebView covers the same two, so a change to one
// function needs its match in the other.
void pauseFromWebView(const Json::Value&, std::string&) {
    world::pauseBackgroundMusicFromWebView();
    world::pauseAllEffects();
}

void resumeFromWebView(const Json::Value&, std::string&) {
    world::resumeBackgroundMusicFromWebView();
    world::resumeAllEffects();
}

}  // namespace bridge::detail
