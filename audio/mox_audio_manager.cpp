/*
 * Turns a music name into a file path and hands it to the shared sound engine. A play request goes
 * through _play, which tries the storage path and then the proxy's copy; both end in _start, where
 * a path must exist before the engine sees it. A refused name travels as an empty path and fails
 * there. The remembered name is set when a track starts and cleared by stopMusic; the playlist
 * calls leave it alone.
 */
#include "audio/mox_audio_manager.h"

#include "audio/audio_manager.h"
#include "audio/detail/audio_path.h"
#include "engine/file_utils.h"
#include "engine/sound_engine.h"
#include "proxy/asset_loader.h"

namespace Audio {

// Holds the name as it was asked for, not a path: _play compares it with the next name.
std::string MoxAudioManager::_musicFilePath;
bool MoxAudioManager::_isSuspend = false;

namespace {

constexpr const char* kMusicContentDirectory = "/Content/lang/bgm/";
constexpr const char* kEffectContentDirectory = "/Content/lang/se/se_ogg/";

stage::SoundEngine& engine() {
    return stage::SoundEngine::shared();
}

// An empty path stands for a refused name or a missing proxy copy, so it is turned down before the
// file lookup.
bool exists(const std::string& path) {
    return !path.empty() && stage::FileUtils::instance().isFileExist(path);
}

}  // namespace

std::string MoxAudioManager::constructAudioPath(const char* prefix, const char* extension,
                                                const char* name) {
    std::string path;
    detail::buildAudioPath(prefix, extension, name, path);
    return path;
}

std::string MoxAudioManager::getMusicPath(const char* name) {
    return constructAudioPath(detail::musicFolder(), detail::musicExtension(), name);
}

std::string MoxAudioManager::getCachedMusicPath(const char* name) {
    const std::string storage = getMusicPath(name);
    // Without this test a refused name would ask the proxy for the bare content directory.
    if (storage.empty()) {
        return "";
    }
    return ABAssetLoader::getCachedFilePath(kMusicContentDirectory + storage);
}

bool MoxAudioManager::_start(const std::string& path, bool loop, bool fade) {
    return exists(path) && engine().playBackgroundMusic(path, loop, fade);
}

bool MoxAudioManager::_start(const std::string& path, float startLoop, float endLoop) {
    return exists(path) && engine().playBackgroundMusic(path, startLoop, endLoop);
}

bool MoxAudioManager::storagePlayMusic(const char* name, bool loop, bool fade) {
    return _start(getMusicPath(name), loop, fade);
}

bool MoxAudioManager::storagePlayMusic(const char* name, float startLoop, float endLoop) {
    return _start(getMusicPath(name), startLoop, endLoop);
}

bool MoxAudioManager::cproxyPlayMusic(const char* name, bool loop, bool fade) {
    return _start(getCachedMusicPath(name), loop, fade);
}

bool MoxAudioManager::cproxyPlayMusic(const char* name, float startLoop, float endLoop) {
    return _start(getCachedMusicPath(name), startLoop, endLoop);
}

// One body for both kinds of playMusic: the types of a and b, two bools or two floats, choose the
// overloads called below.
template <typename A, typename B>
bool MoxAudioManager::_play(const char* name, A a, B b) {
    if (name == nullptr) {
        return false;
    }
    // The name outlives a track that ends by itself, so the engine is asked too. On this early
    // return the new loop, fade or loop points are not applied.
    if (_musicFilePath == name && engine().isBackgroundMusicPlaying()) {
        return true;
    }
    // The proxy copy is also tried when the storage file exists but the engine does not start it.
    if (storagePlayMusic(name, a, b) || cproxyPlayMusic(name, a, b)) {
        _musicFilePath = name;
        return true;
    }
    return false;
}

bool MoxAudioManager::playMusic(const char* name, bool loop, bool fade) {
    return _play(name, loop, fade);
}

bool MoxAudioManager::playMusic(const char* name, float startLoop, float endLoop) {
    return _play(name, startLoop, endLoop);
}

bool MoxAudioManager::addPlayMusiclistFromStorage(const char* name) {
    const std::string path = getMusicPath(name);
    return exists(path) && engine().addToMusicPlaylist(path);
}

bool MoxAudioManager::addPlayMusiclistFromCproxy(const char* name) {
    const std::string path = getCachedMusicPath(name);
    return exists(path) && engine().addToMusicPlaylist(path);
}

bool MoxAudioManager::addPlayMusiclist(const char* name) {
    return addPlayMusiclistFromStorage(name) || addPlayMusiclistFromCproxy(name);
}

void MoxAudioManager::resetPlayMusiclist() {
    engine().resetMusicPlaylist();
}

void MoxAudioManager::stopMusic() {
    _musicFilePath.clear();
    engine().stopBackgroundMusic();
}

void MoxAudioManager::setBackgroundMusicVolume(float volume) {
    engine().setBackgroundMusicVolume(volume);
}

float MoxAudioManager::getBackgroundMusicVolume() {
    return engine().backgroundMusicVolume();
}

float MoxAudioManager::getEffectsVolume() {
    return engine().effectsVolume();
}

void MoxAudioManager::setEffectStoragePath() {
    // Keeps a second call from adding the same prefixes again.
    if (AudioManager::hasEffectStoragePath()) {
        return;
    }
    // Order is priority: AudioManager takes the first prefix under which the file exists, so an
    // application resource wins over a cached copy. An empty folder from the proxy is ignored.
    AudioManager::addEffectStoragePath("se_ogg/");
    AudioManager::addEffectStoragePath(ABAssetLoader::getCacheDBPath(kEffectContentDirectory));
    AudioManager::addEffectStoragePath(
        ABAssetLoader::getEmbeddedCacheDBPath(kEffectContentDirectory));
}

}  // namespace Audio
