/*
 * Records stereo float samples to a WAV file whose header matches the data after each write.
 * create() puts down a header for zero bytes; write() appends frames, then rewrites the header
 * with the new total and flushes. The destructor therefore only has to close the file.
 */
#include <cstdio>
#include <cstring>

#include "engine/sound_engine.h"
#include "platform/log.h"

namespace stage {

namespace {

// Stores the low byte first whatever the machine's own order: 0x1234 becomes 34 12.
void put16(unsigned char* at, uint16_t value) {
    at[0] = static_cast<unsigned char>(value);
    at[1] = static_cast<unsigned char>(value >> 8);
}

void put32(unsigned char* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

// RIFF header of an IEEE-float WAV: "fmt " (18 bytes, format 3), "fact", then "data".
constexpr size_t kHeaderBytes = 58;

// The format's sizes are 32 bits wide, so the count is capped low enough that adding the header
// can't wrap it.
void writeHeader(std::FILE* file, uint64_t dataBytes) {
    const uint32_t data = dataBytes > 0xFFFFFFFFull - kHeaderBytes
                              ? static_cast<uint32_t>(0xFFFFFFFFull - kHeaderBytes)
                              : static_cast<uint32_t>(dataBytes);
    unsigned char h[kHeaderBytes] = {};
    const int channels = 2;
    const uint32_t rate = SoundEngine::kLoopbackRate;
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 800 bytes of data give 850.
    put32(h + 4, static_cast<uint32_t>(kHeaderBytes - 8 + data));
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 18);
    put16(h + 20, 3);
    put16(h + 22, channels);
    put32(h + 24, rate);
    put32(h + 28, rate * channels * 4);
    put16(h + 32, channels * 4);
    put16(h + 34, 32);
    put16(h + 36, 0);
    std::memcpy(h + 38, "fact", 4);
    put32(h + 42, 4);
    // Counts frames, not samples: 800 bytes at 8 per frame are 100.
    put32(h + 46, data / (channels * 4));
    std::memcpy(h + 50, "data", 4);
    put32(h + 54, data);
    std::fseek(file, 0, SEEK_SET);
    std::fwrite(h, 1, sizeof h, file);
    // Returns to the end so that the next write() appends and doesn't overwrite samples.
    std::fseek(file, 0, SEEK_END);
}

}  // namespace

std::shared_ptr<WavFileSink> WavFileSink::create(const std::string& path) {
    // An existing file at this path is emptied.
    std::FILE* file = std::fopen(path.c_str(), "wb+");
    if (file == nullptr) {
        MOX_LOGE("stage", "stage::WavFileSink::create(): cannot create %s", path.c_str());
        return nullptr;
    }
    std::shared_ptr<WavFileSink> sink(new WavFileSink());
    sink->file_ = file;
    writeHeader(file, 0);
    std::fflush(file);
    return sink;
}

WavFileSink::~WavFileSink() {
    if (file_ != nullptr) {
        std::fclose(static_cast<std::FILE*>(file_));
    }
}

// samples must hold 2 * frames floats, left and right interleaved.
void WavFileSink::write(const float* samples, size_t frames) {
    auto* file = static_cast<std::FILE*>(file_);
    // Little-endian floats, as the machine holds them (the format's byte order on every
    // platform the runtime builds for).
    std::fwrite(samples, sizeof(float) * 2, frames, file);
    dataBytes_ += frames * sizeof(float) * 2;
    writeHeader(file, dataBytes_);
    std::fflush(file);
}

}  // namespace stage
