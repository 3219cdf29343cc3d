#pragma once
// Streams background music onto OpenAL sources: a queue of a few buffers per track refilled by
// pump(), loop points, the playlist's gapless follow-on and the crossfade between two tracks.
// Not thread-safe: the sound engine calls every member under its mutex, from the GL thread
// (commands) and from whichever thread feeds the stream (its feeder thread or the loopback
// render).

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine/detail/ogg_decoder.h"

namespace stage::detail {

// What to play and how to repeat it.
struct MusicRequest {
    std::unique_ptr<OggDecoder> decoder;
    std::string path;
    bool loop = false;
    // Loop points (frames of the file) apply when pointLoop is set; loopEnd -1 is the file's
    // end.
    bool pointLoop = false;
    int64_t loopStart = 0;
    int64_t loopEnd = -1;
};

class MusicPlayer {
  public:
    static constexpr long kBufferFrames = 4096;
    static constexpr int kBufferCount = 4;

    explicit MusicPlayer(double fadeSeconds);
    ~MusicPlayer();
    MusicPlayer(const MusicPlayer&) = delete;
    MusicPlayer& operator=(const MusicPlayer&) = delete;

    // Starts request (its decoder at the position to start from). fade crossfades from the
    // track playing; otherwise that one stops. false when no source can be made.
    bool start(MusicRequest request, bool fade);
    // Stops everything; returns the current track's decoder, moved back to the start, or
    // nullptr.
    std::unique_ptr<OggDecoder> stop(std::string& path);
    bool isPlaying() const { return current_ != nullptr; }
    const std::string& currentPath() const;

    void append(MusicRequest request) { playlist_.push_back(std::move(request)); }
    void clearPlaylist() { playlist_.clear(); }
    size_t playlistSize() const { return playlist_.size(); }

    // Volume 0..1 (already clamped) and the pause (both pauses folded into one).
    void setVolume(float volume);
    void setPaused(bool paused);

    // Refills processed buffers, advances fades, restarts after an underrun, follows on from
    // the playlist and retires finished tracks.
    void pump();

  private:
    struct Track;
    std::unique_ptr<Track> makeTrack(MusicRequest request);
    void fill(Track& track);
    long decodeInto(Track& track, float* out, long frames);
    bool takeNextFromPlaylist(Track& track);
    void applyGain(Track& track, float fade);
    void play(Track& track);
    double playedSeconds(const Track& track) const;

    double fadeSeconds_;
    float volume_ = 1.f;
    bool paused_ = false;
    std::unique_ptr<Track> current_;
    std::unique_ptr<Track> fadingOut_;
    std::deque<MusicRequest> playlist_;
    std::vector<float> scratch_;
};

}  // namespace stage::detail
