#pragma once
// Audio::AudioManager: sound effects and the lower layer of music. Turns the short names the
// page and the animation data use ("bgm_009", "se_click") into file paths, plays, stops,
// preloads and unloads effects on the engine's sound engine, counts preloads, remembers the
// ids of looping effects so they can be stopped by name, and queues the effects animations
// ask for during a frame so that each plays once, together, when the frame ends.
//
// Paths:
//   music:  "bgm_ogg/" + name + ".ogg" (or "bgm_m4a/" + name + ".m4a" when the sound engine
//           does not play Ogg Vorbis), which must exist; with music prefixes, the first
//           prefix + name + ext that exists (the default folder is not tried then);
//   effect: "se_ogg/" + name + ".ogg", not checked; with effect prefixes, the first
//           prefix + name + ".ogg" that exists.
// A name with a ".." component resolves to no path.
//
// Effects: an effect whose name contains "unique_" is cut off by the next effect of any kind.
// From the first effect on, the engine's effects volume is 1.0 after a "unique_" effect and
// 0.5 after any other, unless it is exactly 0 (muted), which stays.
//
// Static operations over process-wide state that lives as long as the process. GL thread
// only (commands and the frame share it); no locking. The paths returned as const char* live
// in one shared buffer: use each before the next path call.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace Audio {

// Sound ids of "unique_" effects not yet cut off.
extern std::vector<uint32_t> g_PsoundVec;
// Looping effects by name: the id of the one started first under that name.
extern std::unordered_map<std::string, uint32_t> g_loopPlayedEffectMap;
// Preload counts by effect name.
extern std::unordered_map<std::string, uint32_t> g_PreloadEffectMap;

class AudioManager {
  public:
    AudioManager() = delete;

    struct EffectRequestData {
        bool loop = false;
        float volume = 1.f;
    };
    // Pending requests per frame beyond which new ones are dropped.
    static constexpr size_t kMaxEffectRequests = 10;

    // prefix + name + extension in the shared buffer; null when name is null or has a ".."
    // component.
    static const char* constructAudioPath(const char* prefix, const char* extension,
                                          const char* name);
    // The first existing music path, or null.
    static const char* getMusicPath(const char* name);
    // The effect path (see above), or null.
    static const char* getEffectPath(const char* name);

    // The sound engine's music and effects volumes (kept as given, applied clamped to 0..1).
    static void setBackgroundMusicVolume(float volume);
    static void setEffectsVolume(float volume);

    // Stores name; false when no music path exists, else the engine plays it.
    static bool playMusic(const char* name, bool loop, bool fade);
    // Appends the music path, if it exists, to the engine's playlist.
    static void addPlayMusiclist(const char* name);
    static void resetPlayMusiclist();
    // Engine preload of the music path, if it exists.
    static void preloadMusic(const char* name);
    // Clears the name; the engine stops the music and keeps its data.
    static void stopMusic();
    static void suspend() { _isSuspend = true; }
    static void resume() { _isSuspend = false; }
    static bool isSuspend() { return _isSuspend; }

    static bool hasEffectStoragePath() { return !_effectStoragePath.empty(); }
    static bool hasBgmStoragePath() { return !_bgmStoragePath.empty(); }
    static bool isBgmFileExist(const char* name) { return getMusicPath(name) != nullptr; }
    // Appends a prefix (e.g. "se_ogg/" or a cache folder ending with "/"); "" is ignored.
    static void addEffectStoragePath(const std::string& prefix);
    static void addBgmStoragePath(const std::string& prefix);

    // request false: plays now. request true (animation sound events): queued for the end of
    // the frame; the first request of a name in a frame wins, and requests beyond
    // kMaxEffectRequests are dropped.
    static void playEffect(const char* name, bool loop, float volume, bool request);
    // Plays every queued request (in the queue's hash order) and empties the queue. The
    // animation manager calls it once at the end of every frame.
    static void playEffectRequest();
    // A name drops its pending request and stops its looping effect (a one-shot effect
    // cannot be stopped by name); null stops every effect and forgets the looping ones
    // (pending requests stay queued).
    static void stopEffect(const char* name);
    // Counted preload and unload: the engine loads the effect on the first preload and
    // unloads it when the count returns to 0. Unloading a name never preloaded does nothing.
    static void preloadEffect(const char* name);
    static void unloadEffect(const char* name);

    static const std::unordered_map<std::string, EffectRequestData>& pendingEffectRequests() {
        return _effectRequest;
    }
    static const std::string& musicFilePath() { return _musicFilePath; }

  private:
    friend void resetAudioState();
    static void _playEffectNow(const char* name, bool loop, float volume);

    static std::vector<std::string> _bgmStoragePath;
    static std::vector<std::string> _effectStoragePath;
    static std::string _musicFilePath;
    static bool _isSuspend;
    static std::unordered_map<std::string, EffectRequestData> _effectRequest;
};

// Returns every piece of audio state to its start (tests of one process share it).
void resetAudioState();

}  // namespace Audio
