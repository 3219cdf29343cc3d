/*
 * Makes sine-tone Ogg Vorbis files, decodes them again, and collects and measures sample data for
 * tests. Tones are synthesised in small chunks that pass through the Vorbis encoder into Ogg
 * packets and then pages on disk. The decoder, the sink and the WAV reader all yield interleaved
 * floats, which the two level measures index as frame times channel count plus channel. The sink
 * guards its samples with a mutex, so writing and reading may happen on different threads.
 */
#include "tests/support/sound.h"

#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>

namespace moxtest {

namespace {

// Without flush, libogg hands out a page only once enough data has gathered; with flush it gives
// up whatever is pending, however short the page.
void writePages(ogg_stream_state& stream, std::FILE* file, bool flush) {
    ogg_page page;
    while ((flush ? ogg_stream_flush(&stream, &page) : ogg_stream_pageout(&stream, &page)) != 0) {
        std::fwrite(page.header, 1, static_cast<size_t>(page.header_len), file);
        std::fwrite(page.body, 1, static_cast<size_t>(page.body_len), file);
    }
}

uint32_t le32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16(const unsigned char* p) {
    return uint16_t(p[0] | p[1] << 8);
}

}  // namespace

bool writeOggTones(const std::string& path, const std::vector<ToneSegment>& segments, int channels,
                   long rate) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, channels, rate, 0.6f) != 0) {
        std::fclose(file);
        return false;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 1234);
    ogg_packet header, headerComment, headerCode;
    vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &headerComment);
    ogg_stream_packetin(&stream, &headerCode);
    // Vorbis in Ogg requires the first audio packet to begin on a new page, so the headers are
    // flushed out before any sound is encoded.
    writePages(stream, file, true);

    const double kPi = 3.14159265358979323846;
    // Runs on across segments: the sine's phase is measured from the start of the file, so two
    // neighbouring segments with the same frequency and amplitude join without a jump.
    int64_t frame = 0;
    auto encode = [&](long frames, const ToneSegment* seg) {
        if (frames > 0) {
            float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(frames));
            for (long i = 0; i < frames; ++i, ++frame) {
                const double t = double(frame) / double(rate);
                for (int c = 0; c < channels; ++c) {
                    const double hz = c == 0 ? seg->leftHz : seg->rightHz;
                    buffer[c][i] =
                        hz > 0 ? float(seg->amplitude * std::sin(2 * kPi * hz * t)) : 0.f;
                }
            }
        }
        // A count of 0 tells libvorbis that the input has ended; the loops below then drain the
        // remaining blocks and packets, the last one marked as end of stream.
        vorbis_analysis_wrote(&dsp, static_cast<int>(frames));
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet) == 1) {
                ogg_stream_packetin(&stream, &packet);
                writePages(stream, file, false);
            }
        }
    };
    for (const ToneSegment& seg : segments) {
        long left = std::lround(seg.seconds * double(rate));
        while (left > 0) {
            const long n = std::min<long>(left, 1024);
            encode(n, &seg);
            left -= n;
        }
    }
    encode(0, nullptr);
    writePages(stream, file, true);

    // The block refers to the dsp state and that to info, so they are cleared in this order, with
    // info last.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return std::fclose(file) == 0;
}

std::vector<float> decodeOgg(const std::string& path, int* channels, long* rate) {
    std::vector<float> out;
    OggVorbis_File vf;
    if (ov_fopen(path.c_str(), &vf) != 0) {
        return out;
    }
    const vorbis_info* info = ov_info(&vf, -1);
    if (channels != nullptr) {
        *channels = info->channels;
    }
    if (rate != nullptr) {
        *rate = info->rate;
    }
    for (;;) {
        float** pcm = nullptr;
        int section = 0;
        const long n = ov_read_float(&vf, &pcm, 4096, &section);
        // n counts frames per channel, not floats; 0 is the end of the file and a negative value
        // an error, and both end the loop.
        if (n <= 0) {
            break;
        }
        for (long i = 0; i < n; ++i) {
            for (int c = 0; c < info->channels; ++c) {
                out.push_back(pcm[c][i]);
            }
        }
    }
    ov_clear(&vf);
    return out;
}

void MemorySink::write(const float* samples, size_t frames) {
    std::lock_guard<std::mutex> lock(mutex_);
    samples_.insert(samples_.end(), samples, samples + frames * 2);
}

std::vector<float> MemorySink::samples() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return samples_;
}

size_t MemorySink::frames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return samples_.size() / 2;
}

bool readWav(const std::string& path, WavData& out) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    if (bytes.size() < 12 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0) {
        return false;
    }
    int format = 0, bits = 0;
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const uint32_t size = le32(p + at + 4);
        const unsigned char* body = p + at + 8;
        // Limits the chunk to the bytes really present, so a size field too large for the file
        // cannot lead the sample loops past the end.
        const size_t avail = std::min<size_t>(size, bytes.size() - at - 8);
        if (std::memcmp(p + at, "fmt ", 4) == 0 && avail >= 16) {
            format = le16(body);
            out.channels = le16(body + 2);
            out.rate = static_cast<long>(le32(body + 4));
            bits = le16(body + 14);
            // In the extensible format the real format code is the first two bytes of the
            // sub-format field, at offset 24.
            if (format == 0xFFFE && avail >= 26) {
                format = le16(body + 24);
            }
        } else if (std::memcmp(p + at, "data", 4) == 0) {
            out.samples.clear();
            // format and bits are still 0 when no usable fmt chunk came before the data, and the
            // read then fails.
            if (format == 1 && bits == 16) {
                for (size_t i = 0; i + 1 < avail; i += 2) {
                    out.samples.push_back(float(int16_t(le16(body + i))) / 32768.f);
                }
            } else if (format == 3 && bits == 32) {
                for (size_t i = 0; i + 3 < avail; i += 4) {
                    float v;
                    std::memcpy(&v, body + i, 4);
                    out.samples.push_back(v);
                }
            } else {
                return false;
            }
            return out.channels > 0;
        }
        at += 8 + size + (size & 1);
    }
    return false;
}

double toneLevel(const std::vector<float>& samples, int channels, int channel, size_t begin,
                 size_t count, double hz, long rate) {
    const double kPi = 3.14159265358979323846;
    const double w = 2 * kPi * hz / double(rate);
    const double coeff = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    size_t n = 0;
    for (size_t i = begin; i < begin + count; ++i) {
        const size_t at = i * size_t(channels) + size_t(channel);
        if (at >= samples.size()) {
            break;
        }
        const double s = samples[at] + coeff * s1 - s2;
        s2 = s1;
        s1 = s;
        ++n;
    }
    if (n == 0) {
        return 0;
    }
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    // For a window of whole cycles, a sine of amplitude 0.5 leaves a power of (0.5 * n / 2)
    // squared, so this gives 0.5. Rounding can push power slightly below zero, which the max keeps
    // out of the square root.
    return 2 * std::sqrt(std::max(power, 0.0)) / double(n);
}

double rmsLevel(const std::vector<float>& samples, int channels, int channel, size_t begin,
                size_t count) {
    double sum = 0;
    // Counts the frames really read, so a window cut short by the end of the data is averaged over
    // those frames and not over count.
    size_t n = 0;
    for (size_t i = begin; i < begin + count; ++i) {
        const size_t at = i * size_t(channels) + size_t(channel);
        if (at >= samples.size()) {
            break;
        }
        sum += double(samples[at]) * samples[at];
        ++n;
    }
    return n == 0 ? 0 : std::sqrt(sum / double(n));
}

}  // namespace moxtest
