/*
 * Plays sound effects through OpenAL: cache() uploads a decoded sound into a buffer, and play()
 * gives each start its own source attached to that buffer. Finished sources are not reported back;
 * they are collected when play() or activeCount() next runs. Sources have to be deleted before
 * their buffer, because OpenAL refuses to delete a buffer that is still attached. A voice's gain
 * is the master volume times its own volume.
 */
#include "engine/detail/effect_voices.h"

#include <AL/al.h>
#include <AL/alext.h>

#include <algorithm>

#include "platform/log.h"

namespace stage::detail {

namespace {
constexpr const char* kTag = "stage";
}

EffectVoices::~EffectVoices() {
    stopAll();
    for (auto& [path, sound] : sounds_) {
        alDeleteBuffers(1, &sound.buffer);
    }
}

bool EffectVoices::cache(const std::string& path, OggDecoder& decoder) {
    const std::vector<float> samples = decoder.readAll();
    if (samples.empty()) {
        MOX_LOGW(kTag, "stage::EffectVoices::cache(): %s holds no sound", path.c_str());
        return false;
    }
    Sound sound;
    // Clears any earlier error, which the check after the upload would otherwise blame on this
    // sound.
    alGetError();
    alGenBuffers(1, &sound.buffer);
    const ALenum format =
        decoder.channels() == 2 ? AL_FORMAT_STEREO_FLOAT32 : AL_FORMAT_MONO_FLOAT32;
    // OpenAL wants the size in bytes, not samples: 88200 floats are 352800 bytes.
    alBufferData(sound.buffer, format, samples.data(),
                 static_cast<ALsizei>(samples.size() * sizeof(float)),
                 static_cast<ALsizei>(decoder.rate()));
    if (alGetError() != AL_NO_ERROR) {
        MOX_LOGE(kTag, "stage::EffectVoices::cache(): OpenAL refused the sound of %s",
                 path.c_str());
        alDeleteBuffers(1, &sound.buffer);
        return false;
    }
    sounds_[path] = sound;
    return true;
}

void EffectVoices::uncache(const std::string& path) {
    auto it = sounds_.find(path);
    if (it == sounds_.end()) {
        return;
    }
    // erase() returns the next voice, so v is advanced by hand only when nothing was removed.
    for (auto v = voices_.begin(); v != voices_.end();) {
        if (v->path == path) {
            release(*v);
            v = voices_.erase(v);
        } else {
            ++v;
        }
    }
    alDeleteBuffers(1, &it->second.buffer);
    sounds_.erase(it);
}

// Frees the source but leaves the voice in voices_; the caller must erase it afterwards, or a
// deleted source would be used again.
void EffectVoices::release(Voice& voice) {
    alSourceStop(voice.source);
    alSourcei(voice.source, AL_BUFFER, 0);
    alDeleteSources(1, &voice.source);
}

void EffectVoices::reapFinished() {
    for (auto v = voices_.begin(); v != voices_.end();) {
        // Starts as stopped, so a source whose query writes nothing is collected as finished.
        ALint state = AL_STOPPED;
        alGetSourcei(v->source, AL_SOURCE_STATE, &state);
        // A looping source does not stop by itself. A voice held by pauseAll() is kept whatever
        // its state, so that resumeAll() can find it.
        if (state == AL_STOPPED && !v->paused) {
            release(*v);
            v = voices_.erase(v);
        } else {
            ++v;
        }
    }
}

uint32_t EffectVoices::play(const std::string& path, bool loop, float volume) {
    auto it = sounds_.find(path);
    if (it == sounds_.end()) {
        return 0;
    }
    // Collecting first lets a finished voice give up its place before one that still sounds is cut
    // off.
    reapFinished();
    if (static_cast<int>(voices_.size()) >= maxVoices_) {
        // New voices are appended, so the first match is the oldest. With a limit of 3 and a loop,
        // A and B sounding, A is the one that goes.
        auto oldest = std::find_if(voices_.begin(), voices_.end(),
                                   [](const Voice& voice) { return !voice.loop; });
        if (oldest == voices_.end()) {
            MOX_LOGW(kTag, "stage::EffectVoices::play(): all %d voices loop; %s not played",
                     maxVoices_, path.c_str());
            return 0;
        }
        release(*oldest);
        voices_.erase(oldest);
    }
    Voice voice;
    alGetError();
    alGenSources(1, &voice.source);
    if (alGetError() != AL_NO_ERROR) {
        MOX_LOGE(kTag, "stage::EffectVoices::play(): no OpenAL source for %s", path.c_str());
        return 0;
    }
    voice.id = nextId_++;
    if (nextId_ == 0) {
        // 2^32 effects later: 0 stays "none".
        nextId_ = 1;
    }
    voice.path = path;
    voice.loop = loop;
    voice.volume = volume;
    // Placed on the listener with no rolloff, so the effect sounds the same wherever the listener
    // is.
    alSourcei(voice.source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(voice.source, AL_POSITION, 0.f, 0.f, 0.f);
    alSourcef(voice.source, AL_ROLLOFF_FACTOR, 0.f);
    alSourcei(voice.source, AL_BUFFER, static_cast<ALint>(it->second.buffer));
    alSourcei(voice.source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
    ALint channels = 1;
    alGetBufferi(it->second.buffer, AL_CHANNELS, &channels);
    if (channels == 2) {
        // Sends the two channels straight to the matching outputs instead of mixing them as
        // virtual speakers.
        alSourcei(voice.source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
    }
    // Set before the start, so that no sound is heard at the default gain of 1.
    alSourcef(voice.source, AL_GAIN, master_ * volume);
    alSourcePlay(voice.source);
    voices_.push_back(voice);
    return voice.id;
}

// An id that has already finished or given way matches nothing, and neither does 0, so a late stop
// does no harm to other voices.
void EffectVoices::stop(uint32_t id) {
    auto v = std::find_if(voices_.begin(), voices_.end(),
                          [id](const Voice& voice) { return voice.id == id; });
    if (v != voices_.end()) {
        release(*v);
        voices_.erase(v);
    }
}

void EffectVoices::stopAll() {
    for (Voice& voice : voices_) {
        release(voice);
    }
    voices_.clear();
}

void EffectVoices::pauseAll() {
    for (Voice& voice : voices_) {
        ALint state = AL_STOPPED;
        alGetSourcei(voice.source, AL_SOURCE_STATE, &state);
        // Marks only voices that are playing: finished ones stay collectable, and a second call
        // leaves the earlier marks alone.
        if (state == AL_PLAYING) {
            alSourcePause(voice.source);
            voice.paused = true;
        }
    }
}

void EffectVoices::resumeAll() {
    for (Voice& voice : voices_) {
        if (voice.paused) {
            voice.paused = false;
            // Playing a paused source continues from where it was held.
            alSourcePlay(voice.source);
        }
    }
}

void EffectVoices::setMasterVolume(float volume) {
    master_ = volume;
    for (Voice& voice : voices_) {
        // Computed from the voice's own volume, so changes do not pile up: at volume 0.5, a master
        // of 0.4 gives 0.2, and a master back at 1 gives 0.5 again.
        alSourcef(voice.source, AL_GAIN, master_ * voice.volume);
    }
}

int EffectVoices::activeCount() {
    reapFinished();
    return static_cast<int>(voices_.size());
}

}  // namespace stage::detail
