/*
 * Keeps a current track and, during a crossfade, an outgoing one, each with its own OpenAL source
 * and set of buffers. Audio goes from a track's decoder through decodeInto() into the shared
 * scratch_, and fill() copies it into free buffers and queues them. pump() has to run regularly:
 * it takes played buffers back, refills them, moves the fade on and replaces a finished track.
 * Gapless follow-on happens lower down, where decodeInto() swaps the track's request while the
 * source and its queue carry on.
 */
#include "engine/detail/music_player.h"

#include <AL/al.h>
#include <AL/alext.h>

#include <algorithm>

#include "platform/log.h"

namespace stage::detail {

namespace {
constexpr const char* kTag = "stage";
}

struct MusicPlayer::Track {
    MusicRequest request;
    ALuint source = 0;
    ALuint buffers[kBufferCount] = {};
    // Buffers not on the source's queue: fill() takes from here and pump() gives back, so a queued
    // buffer is not rewritten.
    std::vector<ALuint> freeBuffers;
    // Frames of each queued buffer, oldest first.
    std::deque<long> queued;
    // Frames of the buffers already played and taken off the queue.
    int64_t playedFrames = 0;
    int channels = 0;
    long rate = 0;
    // Nothing more will be read; buffers still queued play out before pump() drops the track.
    bool decoderDone = false;
    bool fadingIn = false;
    // Frames read since the last jump back (a loop that reads nothing would spin).
    int64_t sinceJump = 0;

    ~Track() {
        if (source != 0) {
            // OpenAL refuses to delete a buffer attached to a source, so the source stops and lets
            // go of its queue first.
            alSourceStop(source);
            alSourcei(source, AL_BUFFER, 0);
            alDeleteSources(1, &source);
        }
        if (buffers[0] != 0) {
            alDeleteBuffers(kBufferCount, buffers);
        }
    }
};

MusicPlayer::MusicPlayer(double fadeSeconds) : fadeSeconds_(fadeSeconds) {}

MusicPlayer::~MusicPlayer() = default;

const std::string& MusicPlayer::currentPath() const {
    static const std::string none;
    return current_ != nullptr ? current_->request.path : none;
}

std::unique_ptr<MusicPlayer::Track> MusicPlayer::makeTrack(MusicRequest request) {
    auto track = std::make_unique<Track>();
    // Read before the request is moved into the track, which leaves request.decoder null.
    track->channels = request.decoder->channels();
    track->rate = request.decoder->rate();
    track->request = std::move(request);
    alGetError();
    alGenSources(1, &track->source);
    alGenBuffers(kBufferCount, track->buffers);
    if (alGetError() != AL_NO_ERROR) {
        MOX_LOGE(kTag, "stage::MusicPlayer::makeTrack(): cannot make an OpenAL source for %s",
                 track->request.path.c_str());
        // Destroying the track releases whatever was generated, and the request's decoder with it.
        return nullptr;
    }
    track->freeBuffers.assign(track->buffers, track->buffers + kBufferCount);
    alSourcei(track->source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(track->source, AL_POSITION, 0.f, 0.f, 0.f);
    alSourcef(track->source, AL_ROLLOFF_FACTOR, 0.f);
    if (track->channels == 2) {
        // Left and right go straight to the output's left and right.
        alSourcei(track->source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
    }
    return track;
}

bool MusicPlayer::start(MusicRequest request, bool fade) {
    // Made before anything else changes, so on failure the music already playing goes on.
    std::unique_ptr<Track> track = makeTrack(std::move(request));
    if (track == nullptr) {
        return false;
    }
    if (fade && current_ != nullptr) {
        // Replaces a track still fading out from an earlier start, so no more than two sound at
        // once.
        fadingOut_ = std::move(current_);
        fadingOut_->fadingIn = false;
    } else {
        fadingOut_.reset();
    }
    current_ = std::move(track);
    current_->fadingIn = fade;
    // The gain is set before play() because a new source has gain 1 and would start at full level.
    applyGain(*current_, fade ? 0.f : 1.f);
    fill(*current_);
    play(*current_);
    return true;
}

std::unique_ptr<OggDecoder> MusicPlayer::stop(std::string& path) {
    fadingOut_.reset();
    path.clear();
    if (current_ == nullptr) {
        return nullptr;
    }
    // Taken out before the track is destroyed, so the caller can reuse it. A decoder that cannot
    // rewind is dropped: the result is nullptr although path is set.
    std::unique_ptr<OggDecoder> decoder = std::move(current_->request.decoder);
    path = current_->request.path;
    current_.reset();
    if (decoder != nullptr && !decoder->seek(0)) {
        decoder.reset();
    }
    return decoder;
}

void MusicPlayer::setVolume(float volume) {
    volume_ = volume;
    pump();
}

void MusicPlayer::setPaused(bool paused) {
    // An unchanged state must not reach play(): alSourcePlay() on a playing source starts its
    // queue again from the front.
    if (paused == paused_) {
        return;
    }
    paused_ = paused;
    for (Track* track : {current_.get(), fadingOut_.get()}) {
        if (track == nullptr) {
            continue;
        }
        if (paused) {
            alSourcePause(track->source);
        } else {
            play(*track);
        }
    }
}

void MusicPlayer::play(Track& track) {
    // A track started during a pause is filled but stays silent until setPaused(false) comes here.
    if (!paused_ && !track.queued.empty()) {
        alSourcePlay(track.source);
    }
}

void MusicPlayer::applyGain(Track& track, float fade) {
    alSourcef(track.source, AL_GAIN, volume_ * fade);
}

double MusicPlayer::playedSeconds(const Track& track) const {
    ALint offset = 0;
    alGetSourcei(track.source, AL_SAMPLE_OFFSET, &offset);
    // The offset counts from the oldest buffer still queued, so the sum holds steady as pump()
    // unqueues. With 8192 frames taken off and an offset of 1024 at 44100 Hz, 9216 frames give
    // about 0.21 s.
    return double(track.playedFrames + offset) / double(track.rate);
}

bool MusicPlayer::takeNextFromPlaylist(Track& track) {
    if (playlist_.empty()) {
        return false;
    }
    MusicRequest& next = playlist_.front();
    if (next.decoder->channels() != track.channels || next.decoder->rate() != track.rate) {
        // Another layout cannot share this queue: it starts once this track has drained.
        return false;
    }
    track.request = std::move(next);
    playlist_.pop_front();
    // The last entry taken from the playlist loops: with A and B waiting, A plays once and B
    // repeats.
    track.request.loop = playlist_.empty();
    track.sinceJump = 0;
    return true;
}

long MusicPlayer::decodeInto(Track& track, float* out, long frames) {
    long got = 0;
    while (got < frames) {
        MusicRequest& request = track.request;
        long limit = frames - got;
        const int64_t end = request.pointLoop ? request.loopEnd : -1;
        if (end >= 0) {
            // Reads stop exactly at loopEnd. With loopStart 1000, loopEnd 5000 and position 4000,
            // a request for 4096 frames reads 1000, jumps back and reads 3096 more, so the seam
            // falls inside one buffer.
            const int64_t left = end - request.decoder->position();
            if (left <= 0) {
                if (track.sinceJump == 0 || !request.decoder->seek(request.loopStart)) {
                    track.decoderDone = true;
                    break;
                }
                track.sinceJump = 0;
                continue;
            }
            limit = static_cast<long>(std::min<int64_t>(limit, left));
        }
        const long n = request.decoder->read(out + got * track.channels, limit);
        if (n > 0) {
            got += n;
            track.sinceJump += n;
            continue;
        }
        // The end of the file.
        const bool repeat = request.loop || request.pointLoop;
        if (repeat && track.sinceJump > 0 &&
            request.decoder->seek(request.pointLoop ? request.loopStart : 0)) {
            track.sinceJump = 0;
            continue;
        }
        if (!repeat && takeNextFromPlaylist(track)) {
            continue;
        }
        track.decoderDone = true;
        break;
    }
    return got;
}

void MusicPlayer::fill(Track& track) {
    // Room for stereo, so mono fits too and both tracks can share scratch_.
    const size_t need = static_cast<size_t>(kBufferFrames) * 2;
    if (scratch_.size() < need) {
        scratch_.resize(need);
    }
    const ALenum format = track.channels == 2 ? AL_FORMAT_STEREO_FLOAT32 : AL_FORMAT_MONO_FLOAT32;
    while (!track.freeBuffers.empty() && !track.decoderDone) {
        const long frames = decodeInto(track, scratch_.data(), kBufferFrames);
        if (frames <= 0) {
            break;
        }
        const ALuint buffer = track.freeBuffers.back();
        track.freeBuffers.pop_back();
        // alBufferData() copies the samples, which frees scratch_ for the next round.
        alBufferData(buffer, format, scratch_.data(),
                     static_cast<ALsizei>(frames * track.channels * sizeof(float)),
                     static_cast<ALsizei>(track.rate));
        alSourceQueueBuffers(track.source, 1, &buffer);
        track.queued.push_back(frames);
    }
}

void MusicPlayer::pump() {
    for (Track* track : {current_.get(), fadingOut_.get()}) {
        if (track == nullptr) {
            continue;
        }
        ALint processed = 0;
        alGetSourcei(track->source, AL_BUFFERS_PROCESSED, &processed);
        // Unqueuing comes before fill(), which can only write to free buffers.
        while (processed-- > 0 && !track->queued.empty()) {
            ALuint buffer = 0;
            alSourceUnqueueBuffers(track->source, 1, &buffer);
            track->playedFrames += track->queued.front();
            track->queued.pop_front();
            track->freeBuffers.push_back(buffer);
        }
        fill(*track);
        ALint state = AL_STOPPED;
        alGetSourcei(track->source, AL_SOURCE_STATE, &state);
        if (state == AL_STOPPED && !track->queued.empty() && !paused_) {
            // The feed fell behind and the source ran dry: carry on.
            alSourcePlay(track->source);
        }
    }

    // The crossfade follows the incoming track's own played time.
    if (current_ != nullptr && current_->fadingIn) {
        // A linear fade: with fadeSeconds_ 2 and 0.5 s played, the incoming track has 0.25 of the
        // volume and the outgoing one 0.75.
        const float p = static_cast<float>(std::min(1.0, playedSeconds(*current_) / fadeSeconds_));
        applyGain(*current_, p);
        if (fadingOut_ != nullptr) {
            applyGain(*fadingOut_, 1.f - p);
        }
        if (p >= 1.f) {
            current_->fadingIn = false;
            fadingOut_.reset();
        }
    } else if (current_ != nullptr) {
        applyGain(*current_, 1.f);
    }
    // The outgoing track can run out before the fade ends; its source is released early.
    if (fadingOut_ != nullptr && fadingOut_->decoderDone && fadingOut_->queued.empty()) {
        fadingOut_.reset();
    }

    if (current_ != nullptr && current_->decoderDone && current_->queued.empty()) {
        // Ended: what the playlist holds starts next (another layout than the one that ended).
        current_.reset();
        if (!playlist_.empty()) {
            MusicRequest next = std::move(playlist_.front());
            playlist_.pop_front();
            next.loop = playlist_.empty();
            start(std::move(next), false);
        }
    }
}

}  // namespace stage::detail
