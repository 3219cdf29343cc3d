#pragma once
// The engine's sound engine: background music streamed from Ogg Vorbis files, with fades,
// loop points, a playlist and two pauses, and sound effects decoded whole and mixed on up to
// 32 voices. OpenAL mixes; vorbisfile decodes. Ogg Vorbis is the only format played.
//
// Output, chosen when the engine first opens (shared() or any call after shutDown()):
//   - host clock in manual mode (moxhost, tests): a loopback device renders, on the thread
//     that advances the clock, exactly the samples of each clock step (platform::HostClock's
//     step listener), so frame N's audio is the same on every run. The samples go to the
//     loopback sink (setLoopbackSink()), or nowhere without one;
//   - real clock: the system's sound device; music is fed by a feeder thread;
//   - real clock and no device: the loopback device rendered to nowhere by the feeder thread
//     at the pace of the clock, so music still ends and playlists still advance.
// The loopback format is stereo 32-bit float at kLoopbackRate frames per second. A stereo
// track at that rate and full volume comes out bit for bit as it was decoded.
//
// Files: paths are resolved by stage::FileUtils (resource places, then packaged assets);
// absolute paths are used as they are. Files that are missing, not Ogg Vorbis, damaged or of
// more than two channels are logged and not played; a damaged file plays up to the damage.
//
// Volumes are kept as given and applied clamped to 0..1. Effect ids start at 1 and are never
// reused; 0 means "no effect". A 33rd voice takes the place of the oldest non-looping one.
//
// Threads: every member is called on the GL thread. The engine's own feeder thread shares
// its state under one internal mutex.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace stage {

// Receives the rendered loopback samples: frames × 2 interleaved floats (left, right),
// called on the thread that advances the clock.
class SoundSink {
  public:
    virtual ~SoundSink() = default;
    virtual void write(const float* samples, size_t frames) = 0;
};

class SoundEngine {
  public:
    static constexpr int kLoopbackRate = 44100;
    static constexpr int kMaxVoices = 32;
    // Length of the music crossfade, seconds.
    static constexpr double kFadeSeconds = 0.5;

    enum class Output { Device, Loopback, Nowhere };

    // Opens the output on the first call.
    static SoundEngine& shared();
    // Stops every sound, drops every cache, playlist, pause and volume and closes the output;
    // the next shared() opens again (tests switch outputs this way). The loopback sink stays.
    static void shutDown();
    // Where loopback samples go (nullptr: nowhere). May be set before the engine opens.
    static void setLoopbackSink(std::shared_ptr<SoundSink> sink);
    // The answer of isOggFile() (true by default; false lets hosts and tests take the ".m4a"
    // paths, which are not decoded).
    static void setPlaysOgg(bool plays);

    SoundEngine(const SoundEngine&) = delete;
    SoundEngine& operator=(const SoundEngine&) = delete;

    Output output() const;
    bool isOggFile() const;

    // ---- Music -------------------------------------------------------------------------------

    // Starts the track from its beginning; loop repeats it forever. fade: a linear crossfade
    // of kFadeSeconds from the track playing (if any) to this one; otherwise the previous track
    // stops at once. false (logged) when the file cannot be played; the previous track is then
    // left as it was.
    bool playBackgroundMusic(const std::string& path, bool loop, bool fade);
    // Starts the track and, from then on, jumps from endLoop back to startLoop (seconds, turned
    // into frames of the file, sample-exact) forever. endLoop ≤ startLoop, or past the end of
    // the file, means the file's end; a startLoop past the end means 0.
    bool playBackgroundMusic(const std::string& path, float startLoop, float endLoop);
    // True from a start until the track was stopped, or ended with nothing to follow it. A
    // paused track counts as playing.
    bool isBackgroundMusicPlaying() const;
    // Stops the music. The decoder of the stopped track is kept, so playing the same path
    // again opens nothing.
    void stopBackgroundMusic();
    // Opens the track ahead of its play (one preloaded track is kept).
    void preloadBackgroundMusic(const std::string& path);
    // Appends a track to the playlist. When a track that does not loop ends, the first entry
    // comes off the list and follows on without a gap (same channel count and rate; otherwise
    // after the queue drains); the last entry taken off loops. false when it cannot be opened.
    bool addToMusicPlaylist(const std::string& path);
    void resetMusicPlaylist();
    size_t musicPlaylistSize() const;

    // The application's pause (background) and the web view's own pause: the music sounds
    // only while neither holds. The web-view pair also tells the engine's Java side
    // ("pauseBackgroundMusicFromWebView" / "resumeBackgroundMusicFromWebView").
    void pauseBackgroundMusic();
    void resumeBackgroundMusic();
    void pauseBackgroundMusicFromWebView();
    void resumeBackgroundMusicFromWebView();

    void setBackgroundMusicVolume(float volume);
    float backgroundMusicVolume() const;

    // ---- Effects -----------------------------------------------------------------------------

    // Plays an effect at volume (0..1 after clamping) × the effects volume. Returns its id,
    // 0 when the file cannot be played (or every voice loops).
    uint32_t playEffect(const std::string& path, bool loop, float volume);
    // Unknown or finished ids are ignored.
    void stopEffect(uint32_t id);
    void stopAllEffects();
    void pauseAllEffects();
    // Resumes the effects pauseAllEffects() paused.
    void resumeAllEffects();
    // Decodes and caches the effect; unload drops it (its voices stop).
    void preloadEffect(const std::string& path);
    void unloadEffect(const std::string& path);
    bool isEffectCached(const std::string& path) const;
    // Voices sounding or paused now.
    int activeEffectCount() const;

    void setEffectsVolume(float volume);
    float effectsVolume() const;

    // ---- Time --------------------------------------------------------------------------------

    // Loopback output: renders `seconds` more of the host's time into the sink (the clock's
    // step listener calls this). Ignored with the other outputs and for seconds ≤ 0.
    void renderStep(double seconds);
    // Frames rendered by the loopback output since it opened.
    int64_t renderedFrames() const;

    struct Impl;

  private:
    explicit SoundEngine(std::unique_ptr<Impl> impl);
    ~SoundEngine();
    std::unique_ptr<Impl> impl_;
};

// A sink that writes a WAV file (32-bit float, stereo, kLoopbackRate). The header is
// completed on every write, so the file is valid at any time.
class WavFileSink final : public SoundSink {
  public:
    // nullptr (logged) when the file cannot be created.
    static std::shared_ptr<WavFileSink> create(const std::string& path);
    ~WavFileSink() override;
    void write(const float* samples, size_t frames) override;

  private:
    WavFileSink() = default;
    void* file_ = nullptr;
    uint64_t dataBytes_ = 0;
};

}  // namespace stage
