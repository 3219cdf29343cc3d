/*
 * Wraps vorbisfile around a platform::Asset. open() tries the stream as seekable, falls back to
 * forward-only reading and accepts one or two channels. After that read() turns vorbisfile's
 * separate channel arrays into interleaved frames and advances position_, and seek() moves both. A
 * decoding error sets failed_, which makes read() return 0 until a seek succeeds.
 */
#include "engine/detail/ogg_decoder.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdio>

#include "platform/asset_manager.h"
#include "platform/log.h"

namespace stage::detail {

namespace {

constexpr const char* kTag = "stage";

size_t readCallback(void* ptr, size_t size, size_t count, void* source) {
    auto* input = static_cast<platform::Asset*>(source);
    if (size == 0 || count == 0) {
        return 0;
    }
    const int n = input->read(ptr, size * count);
    // Follows fread(): the result counts whole items, and a read error looks like the end of the
    // data.
    return n <= 0 ? 0 : static_cast<size_t>(n) / size;
}

int seekCallback(void* source, ogg_int64_t offset, int whence) {
    // vorbisfile takes -1 as a sign that the source cannot seek.
    return static_cast<platform::Asset*>(source)->seek(offset, whence) < 0 ? -1 : 0;
}

long tellCallback(void* source) {
    return static_cast<long>(static_cast<platform::Asset*>(source)->seek(0, SEEK_CUR));
}

}  // namespace

struct OggDecoder::Vorbis {
    OggVorbis_File file{};
    // Set only once open() has settled on a working stream. The attempts before that clean up for
    // themselves, so ov_clear() does not run twice.
    bool opened = false;
    ~Vorbis() {
        if (opened) {
            ov_clear(&file);
        }
    }
};

std::unique_ptr<OggDecoder> OggDecoder::open(std::unique_ptr<platform::Asset> input,
                                             const std::string& name) {
    if (input == nullptr) {
        MOX_LOGW(kTag, "stage::OggDecoder::open(): cannot open %s", name.c_str());
        return nullptr;
    }
    std::unique_ptr<OggDecoder> decoder(new OggDecoder());
    decoder->name_ = name;
    decoder->input_ = std::move(input);
    decoder->vorbis_ = std::make_unique<Vorbis>();
    // The stream never closes the reader itself: the decoder owns it.
    const ov_callbacks callbacks{readCallback, seekCallback, nullptr, tellCallback};
    int opened =
        ov_open_callbacks(decoder->input_.get(), &decoder->vorbis_->file, nullptr, 0, callbacks);
    if (opened == 0 && ov_pcm_total(&decoder->vorbis_->file, -1) <= 0) {
        // A cut-off file opens as seekable with no length (its last page is missing).
        ov_clear(&decoder->vorbis_->file);
        opened = -1;
    }
    // The first attempt has consumed bytes, so the reader must be back at the start before the
    // second.
    if (opened != 0 && decoder->input_->seek(0, SEEK_SET) == 0) {
        // Read as a plain stream, a cut-off file still plays up to the cut, though it cannot
        // loop or seek.
        const ov_callbacks forward{readCallback, nullptr, nullptr, nullptr};
        opened =
            ov_open_callbacks(decoder->input_.get(), &decoder->vorbis_->file, nullptr, 0, forward);
        if (opened == 0) {
            MOX_LOGW(kTag, "stage::OggDecoder::open(): %s is cut off; it plays without seeking",
                     name.c_str());
        }
    }
    if (opened != 0) {
        MOX_LOGW(kTag, "stage::OggDecoder::open(): %s is not an Ogg Vorbis stream (%d)",
                 name.c_str(), opened);
        return nullptr;
    }
    // Set before the layout check, so rejecting the stream there still clears it.
    decoder->vorbis_->opened = true;
    const vorbis_info* info = ov_info(&decoder->vorbis_->file, -1);
    if (info == nullptr || info->channels < 1 || info->channels > 2 || info->rate <= 0) {
        MOX_LOGW(kTag, "stage::OggDecoder::open(): %s has %d channels; one or two are played",
                 name.c_str(), info == nullptr ? 0 : info->channels);
        return nullptr;
    }
    decoder->channels_ = info->channels;
    decoder->rate_ = info->rate;
    const ogg_int64_t total = ov_pcm_total(&decoder->vorbis_->file, -1);
    // A stream opened without seeking has no known length; vorbisfile's negative error code
    // becomes -1.
    decoder->totalFrames_ = total < 0 ? -1 : static_cast<int64_t>(total);
    return decoder;
}

// input_ is declared after vorbis_ and so is destroyed first. That works because ov_clear() has no
// close callback through which to reach the reader.
OggDecoder::~OggDecoder() = default;

long OggDecoder::read(float* out, long frames) {
    long written = 0;
    // vorbisfile may return fewer frames than asked for, so this repeats until out is full, the
    // stream ends or decoding fails.
    while (written < frames && !failed_) {
        float** pcm = nullptr;
        int section = 0;
        const long got =
            ov_read_float(&vorbis_->file, &pcm, static_cast<int>(frames - written), &section);
        if (got == 0) {
            break;
        }
        if (got < 0) {
            if (got == OV_HOLE) {
                // A gap in the pages (lost data): vorbisfile carries on after it.
                continue;
            }
            MOX_LOGW(kTag,
                     "stage::OggDecoder::read(): %s is damaged (%ld); played up to frame %lld",
                     name_.c_str(), got, static_cast<long long>(position_));
            failed_ = true;
            break;
        }
        // Chained streams may change their layout; what does not match is not played.
        const vorbis_info* info = ov_info(&vorbis_->file, -1);
        if (info == nullptr || info->channels != channels_) {
            MOX_LOGW(kTag, "stage::OggDecoder::read(): %s changes its channel count; stopped",
                     name_.c_str());
            failed_ = true;
            break;
        }
        for (long i = 0; i < got; ++i) {
            for (int c = 0; c < channels_; ++c) {
                // Frame by frame, channels side by side: with 1024 stereo frames written, the
                // right sample of the next frame goes to index 2049.
                out[(written + i) * channels_ + c] = pcm[c][i];
            }
        }
        written += got;
        position_ += got;
    }
    return written;
}

bool OggDecoder::seek(int64_t frame) {
    // On failure position_ and failed_ keep their values.
    if (frame < 0 || ov_pcm_seek(&vorbis_->file, frame) != 0) {
        MOX_LOGW(kTag, "stage::OggDecoder::seek(): %s cannot move to frame %lld", name_.c_str(),
                 static_cast<long long>(frame));
        return false;
    }
    position_ = frame;
    // Lets a looping track play again up to a damaged part after jumping back.
    failed_ = false;
    return true;
}

std::vector<float> OggDecoder::readAll() {
    std::vector<float> samples;
    constexpr long kChunk = 4096;
    std::vector<float> chunk(static_cast<size_t>(kChunk) * channels_);
    for (;;) {
        // Each chunk is full except the last: 10000 stereo frames arrive as 4096, 4096 and 1808,
        // giving 20000 floats. The decoder is left at the end, so a second call needs a seek()
        // first.
        const long got = read(chunk.data(), kChunk);
        if (got <= 0) {
            break;
        }
        samples.insert(samples.end(), chunk.begin(), chunk.begin() + got * channels_);
    }
    return samples;
}

}  // namespace stage::detail
