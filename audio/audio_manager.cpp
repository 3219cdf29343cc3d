/*
 * Resolves sound names to file paths and hands them to the sound engine, keeping the bookkeeping
 * needed to stop, queue and unload effects by name. Path lookups share one buffer, so a returned
 * path must be used or copied before the next lookup. Effects either start at once or wait in a
 * request map that playEffectRequest() flushes. The state is static or global and no function here
 * takes a lock.
 */
#include "audio/audio_manager.h"

#include <cstring>

#include "audio/detail/audio_path.h"
#include "audio/mox_audio_manager.h"
#include "engine/file_utils.h"
#include "engine/sound_engine.h"

namespace Audio {

// Ids of started effects whose name contains "unique_"; the next effect that starts stops them.
std::vector<uint32_t> g_PsoundVec;
// Engine id of a looping effect by name, so that stopEffect() can find it.
std::unordered_map<std::string, uint32_t> g_loopPlayedEffectMap;
// Number of outstanding preloads per effect name; an entry is erased when its count reaches 0.
std::unordered_map<std::string, uint32_t> g_PreloadEffectMap;

std::vector<std::string> AudioManager::_bgmStoragePath;
std::vector<std::string> AudioManager::_effectStoragePath;
std::string AudioManager::_musicFilePath;
bool AudioManager::_isSuspend = false;
// Keyed by name, so an effect requested several times before a flush plays once.
std::unordered_map<std::string, AudioManager::EffectRequestData> AudioManager::_effectRequest;

namespace {

// The one buffer behind every const char* path.
std::string g_pathBuffer;

stage::SoundEngine& engine() {
    return stage::SoundEngine::shared();
}

// Accepts null so that a failed constructAudioPath() result can be passed straight in.
bool exists(const char* path) {
    return path != nullptr && stage::FileUtils::instance().isFileExist(path);
}

// The first prefix + name + extension that exists, or null.
const char* firstExisting(const std::vector<std::string>& prefixes, const char* extension,
                          const char* name) {
    // The order in which prefixes were added is their priority. Each candidate overwrites the
    // shared buffer, and the search returns while the buffer still holds the match.
    for (const std::string& prefix : prefixes) {
        const char* path = AudioManager::constructAudioPath(prefix.c_str(), extension, name);
        if (exists(path)) {
            return path;
        }
    }
    return nullptr;
}

}  // namespace

const char* AudioManager::constructAudioPath(const char* prefix, const char* extension,
                                             const char* name) {
    if (!detail::buildAudioPath(prefix, extension, name, g_pathBuffer)) {
        return nullptr;
    }
    return g_pathBuffer.c_str();
}

const char* AudioManager::getMusicPath(const char* name) {
    const char* extension = detail::musicExtension();
    // The built-in folder serves only while no storage path has been added; after that, the added
    // prefixes alone are searched.
    if (_bgmStoragePath.empty()) {
        const char* path = constructAudioPath(detail::musicFolder(), extension, name);
        return exists(path) ? path : nullptr;
    }
    return firstExisting(_bgmStoragePath, extension, name);
}

const char* AudioManager::getEffectPath(const char* name) {
    if (_effectStoragePath.empty()) {
        // Returned without an existence check, so null in this case means the path could not be
        // built, not that the file is absent.
        return constructAudioPath("se_ogg/", ".ogg", name);
    }
    return firstExisting(_effectStoragePath, ".ogg", name);
}

void AudioManager::setBackgroundMusicVolume(float volume) {
    engine().setBackgroundMusicVolume(volume);
}

void AudioManager::setEffectsVolume(float volume) {
    engine().setEffectsVolume(volume);
}

bool AudioManager::playMusic(const char* name, bool loop, bool fade) {
    // Recorded before the lookup, so the name is kept even when no file is found and false is
    // returned. stopMusic() clears it.
    _musicFilePath = name != nullptr ? name : "";
    const char* path = getMusicPath(name);
    if (path == nullptr) {
        return false;
    }
    return engine().playBackgroundMusic(path, loop, fade);
}

void AudioManager::addPlayMusiclist(const char* name) {
    if (const char* path = getMusicPath(name)) {
        engine().addToMusicPlaylist(path);
    }
}

void AudioManager::resetPlayMusiclist() {
    engine().resetMusicPlaylist();
}

void AudioManager::preloadMusic(const char* name) {
    if (const char* path = getMusicPath(name)) {
        engine().preloadBackgroundMusic(path);
    }
}

void AudioManager::stopMusic() {
    _musicFilePath.clear();
    engine().stopBackgroundMusic();
}

void AudioManager::addEffectStoragePath(const std::string& prefix) {
    // An empty prefix would make the list non-empty and so switch off the default folder.
    if (!prefix.empty()) {
        _effectStoragePath.push_back(prefix);
    }
}

void AudioManager::addBgmStoragePath(const std::string& prefix) {
    // As for effects, one stored prefix is enough to disable the default music folder.
    if (!prefix.empty()) {
        _bgmStoragePath.push_back(prefix);
    }
}

void AudioManager::playEffect(const char* name, bool loop, float volume, bool request) {
    if (name == nullptr) {
        return;
    }
    if (!request) {
        _playEffectNow(name, loop, volume);
        return;
    }
    // A full queue drops the request silently, even for a name already waiting.
    if (_effectRequest.size() >= kMaxEffectRequests) {
        return;
    }
    // The first request for a name wins: "hit" at volume 1 followed by "hit" at 0.5 plays once, at
    // 1.
    _effectRequest.try_emplace(name, EffectRequestData{loop, volume});
}

void AudioManager::_playEffectNow(const char* name, bool loop, float volume) {
    const char* found = getEffectPath(name);
    if (found == nullptr) {
        return;
    }
    // Copied out of the shared path buffer, so a later lookup cannot change the path before it is
    // played.
    const std::string path = found;
    const float current = engine().effectsVolume();
    // Runs only once a path is known, so a name that resolves to nothing leaves the current unique
    // effect playing. An ordinary effect ends a unique one too.
    for (uint32_t id : g_PsoundVec) {
        engine().stopEffect(id);
    }
    g_PsoundVec.clear();
    const bool unique = std::strstr(name, "unique_") != nullptr;
    // Zero means the effects are muted and is left alone; raising the volume here would make them
    // audible again.
    if (current > 0.f) {
        engine().setEffectsVolume(unique ? 1.f : 0.5f);
    }
    const uint32_t id = engine().playEffect(path, loop, volume);
    if (unique) {
        g_PsoundVec.push_back(id);
    }
    // One-shot effects are not remembered by name, so stopEffect() with their name does not end
    // them once started.
    if (loop) {
        g_loopPlayedEffectMap.try_emplace(name, id);
    }
}

void AudioManager::playEffectRequest() {
    if (_effectRequest.empty()) {
        return;
    }
    // Taken out first: a play never sees the queue it is flushed from.
    std::unordered_map<std::string, EffectRequestData> pending;
    pending.swap(_effectRequest);
    // The map's order decides the sequence, not the order of the requests. Each play first stops
    // the unique effects started before it, including those of this same flush.
    for (const auto& [name, data] : pending) {
        _playEffectNow(name.c_str(), data.loop, data.volume);
    }
}

void AudioManager::stopEffect(const char* name) {
    // A request still waiting is dropped too; otherwise the effect would start at the next flush
    // after being stopped.
    if (name != nullptr && !_effectRequest.empty()) {
        _effectRequest.erase(name);
    }
    if (name == nullptr) {
        engine().stopAllEffects();
        // Stopping all effects ends the loops as well, so their stored ids are of no further use.
        g_loopPlayedEffectMap.clear();
        return;
    }
    auto it = g_loopPlayedEffectMap.find(name);
    if (it != g_loopPlayedEffectMap.end()) {
        engine().stopEffect(it->second);
        g_loopPlayedEffectMap.erase(it);
    }
}

void AudioManager::preloadEffect(const char* name) {
    if (name == nullptr) {
        return;
    }
    auto it = g_PreloadEffectMap.find(name);
    if (it != g_PreloadEffectMap.end()) {
        // Further preloads only raise the count. Two preloads and two unloads give 1, 2, 1, 0, and
        // the engine is called at the first and last step.
        ++it->second;
        return;
    }
    g_PreloadEffectMap.emplace(name, 1);
    if (const char* path = getEffectPath(name)) {
        engine().preloadEffect(path);
    }
}

void AudioManager::unloadEffect(const char* name) {
    if (name == nullptr) {
        return;
    }
    auto it = g_PreloadEffectMap.find(name);
    // An unload without a matching preload is ignored, which also keeps the unsigned count from
    // wrapping below 0.
    if (it == g_PreloadEffectMap.end()) {
        return;
    }
    if (--it->second > 0) {
        return;
    }
    g_PreloadEffectMap.erase(it);
    if (const char* path = getEffectPath(name)) {
        engine().unloadEffect(path);
    }
}

// Forgets bookkeeping without calling the engine: sounds already playing go on, and loops started
// earlier can no longer be stopped by name. The matching fields of MoxAudioManager are reset here
// as well.
void resetAudioState() {
    AudioManager::_bgmStoragePath.clear();
    AudioManager::_effectStoragePath.clear();
    AudioManager::_musicFilePath.clear();
    AudioManager::_isSuspend = false;
    AudioManager::_effectRequest.clear();
    g_PsoundVec.clear();
    g_loopPlayedEffectMap.clear();
    g_PreloadEffectMap.clear();
    MoxAudioManager::_musicFilePath.clear();
    MoxAudioManager::_isSuspend = false;
}

}  // namespace Audio
