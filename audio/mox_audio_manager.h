#pragma once
// Audio::MoxAudioManager: the music front end of the page's music commands, the start-up
// cut-scene and the application lifecycle. A music name is looked for first among the
// application's resources ("storage": "bgm_ogg/" + name + ".ogg") and then as the copy the
// proxy has cached for the content path "/Content/lang/bgm/bgm_ogg/" + name + ".ogg"
// ("cproxy"; a downloaded file, or a packaged one of the embedded cache). (".m4a" and
// "bgm_m4a/" when the sound engine does not play Ogg Vorbis.) A track that is playing is not
// started again when it is asked for once more.
//
// Static operations over process-wide state. GL thread only; the proxy lookups are made from
// it.

#include <string>

namespace Audio {

class MoxAudioManager {
  public:
    MoxAudioManager() = delete;

    // "" when name is null or has a ".." component; else prefix + name + extension.
    static std::string constructAudioPath(const char* prefix, const char* extension,
                                          const char* name);
    // The storage path (whether it exists is not asked).
    static std::string getMusicPath(const char* name);
    // The cproxy path; "" when the proxy holds no copy.
    static std::string getCachedMusicPath(const char* name);

    // Start the storage or cproxy copy when it exists; true when the engine started it.
    static bool storagePlayMusic(const char* name, bool loop, bool fade);
    static bool storagePlayMusic(const char* name, float startLoop, float endLoop);
    static bool cproxyPlayMusic(const char* name, bool loop, bool fade);
    static bool cproxyPlayMusic(const char* name, float startLoop, float endLoop);

    // true without change when name is the track playing; else the storage copy, then the
    // cproxy copy. The name is remembered only when a copy starts: a failed call leaves the
    // track that plays, and the name it plays under, as they were.
    static bool playMusic(const char* name, bool loop, bool fade);
    // As above with loop points in seconds (the sound engine's intro loop).
    static bool playMusic(const char* name, float startLoop, float endLoop);

    // Append the storage or cproxy copy, when it exists, to the engine's playlist.
    static bool addPlayMusiclistFromStorage(const char* name);
    static bool addPlayMusiclistFromCproxy(const char* name);
    // Storage first, then cproxy; false (playlist unchanged) when neither exists.
    static bool addPlayMusiclist(const char* name);
    static void resetPlayMusiclist();

    // Forgets the name; the engine stops the music and keeps its data.
    static void stopMusic();

    static void setBackgroundMusicVolume(float volume);
    static float getBackgroundMusicVolume();
    static float getEffectsVolume();

    // The application's background state.
    static void suspend() { _isSuspend = true; }
    static void resume() { _isSuspend = false; }
    static bool isSuspend() { return _isSuspend; }

    // Installs the effect prefixes "se_ogg/", the proxy cache's folder and the embedded
    // cache's folder for "/Content/lang/se/se_ogg/", unless effect prefixes exist already.
    static void setEffectStoragePath();

    static const std::string& musicFilePath() { return _musicFilePath; }

  private:
    friend void resetAudioState();
    template <typename A, typename B>
    static bool _play(const char* name, A a, B b);
    static bool _start(const std::string& path, bool loop, bool fade);
    static bool _start(const std::string& path, float startLoop, float endLoop);

    static std::string _musicFilePath;
    static bool _isSuspend;
};

}  // namespace Audio
