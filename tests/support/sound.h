#pragma once
// Sound fixtures and measurements shared by the tests: Ogg Vorbis files of tones made with
// libvorbisenc, a reference decode, a sink that keeps the loopback samples, a WAV reader,
// and tone (Goertzel) and level (RMS) measures over windows of interleaved samples.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "engine/sound_engine.h"

namespace moxtest {

// One stretch of a fixture: a sine per channel (0 Hz: silence) at amplitude 0..1.
struct ToneSegment {
    double seconds = 1.0;
    double leftHz = 440.0;
    double rightHz = 440.0;
    double amplitude = 0.5;
};

// Encodes the segments one after the other; false when the file cannot be written.
bool writeOggTones(const std::string& path, const std::vector<ToneSegment>& segments,
                   int channels = 2, long rate = 44100);
// The fixture as vorbisfile decodes it (interleaved floats); empty on failure.
std::vector<float> decodeOgg(const std::string& path, int* channels = nullptr,
                             long* rate = nullptr);

// Keeps every loopback sample (stereo interleaved).
class MemorySink final : public stage::SoundSink {
  public:
    void write(const float* samples, size_t frames) override;
    std::vector<float> samples() const;
    size_t frames() const;

  private:
    mutable std::mutex mutex_;
    std::vector<float> samples_;
};

struct WavData {
    int channels = 0;
    long rate = 0;
    std::vector<float> samples;  // interleaved, -1..1
};
// Reads a WAV of 16-bit PCM or 32-bit float samples (plain or extensible format).
bool readWav(const std::string& path, WavData& out);

// Amplitude (0..1 for a full-scale sine) of one frequency in channel `channel` of frames
// [begin, begin + count) of interleaved samples with `channels` channels.
double toneLevel(const std::vector<float>& samples, int channels, int channel, size_t begin,
                 size_t count, double hz, long rate = 44100);
// Root mean square of channel `channel` over the same window.
double rmsLevel(const std::vector<float>& samples, int channels, int channel, size_t begin,
                size_t count);

// Frames in `seconds` at the loopback rate.
inline size_t framesOf(double seconds) {
    return static_cast<size_t>(seconds * stage::SoundEngine::kLoopbackRate + 0.5);
}

}  // namespace moxtest
