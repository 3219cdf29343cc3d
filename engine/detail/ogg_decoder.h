#pragma once
// Ogg Vorbis decoding through vorbisfile, reading the bytes through a platform::Asset (a file
// of the file system or a packaged asset). Samples come out as interleaved floats (-1..1),
// one or two channels. One decoder is used by one thread at a time.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class Asset;
}

namespace stage::detail {

class OggDecoder {
  public:
    // Opens the stream; nullptr (logged, naming `name`) when it is not Ogg Vorbis, is empty or
    // has more than two channels.
    static std::unique_ptr<OggDecoder> open(std::unique_ptr<platform::Asset> input,
                                            const std::string& name);
    ~OggDecoder();
    OggDecoder(const OggDecoder&) = delete;
    OggDecoder& operator=(const OggDecoder&) = delete;

    int channels() const { return channels_; }
    long rate() const { return rate_; }
    // Length in frames (samples per channel); -1 when the stream cannot tell.
    int64_t totalFrames() const { return totalFrames_; }
    const std::string& name() const { return name_; }

    // Decodes up to `frames` frames into out (frames × channels floats). Returns the frames
    // written; 0 at the end of the stream or after a decoding error (logged once), so what
    // decodes before a damaged part plays.
    long read(float* out, long frames);
    // Moves to a frame (0..totalFrames); false (logged) when the stream cannot seek there.
    bool seek(int64_t frame);
    // Current frame.
    int64_t position() const { return position_; }

    // Decodes the whole stream from the current position.
    std::vector<float> readAll();

  private:
    OggDecoder() = default;

    struct Vorbis;
    std::unique_ptr<Vorbis> vorbis_;
    std::unique_ptr<platform::Asset> input_;
    std::string name_;
    int channels_ = 0;
    long rate_ = 0;
    int64_t totalFrames_ = -1;
    int64_t position_ = 0;
    bool failed_ = false;
};

}  // namespace stage::detail
