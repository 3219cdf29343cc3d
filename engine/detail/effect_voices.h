#pragma once
// Sound effects: decoded sounds cached by path as OpenAL buffers, and the voices that play
// them (at most a fixed number; the oldest voice that does not loop gives way to a new one).
// Not thread-safe: the sound engine calls it under its mutex.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/detail/ogg_decoder.h"

namespace stage::detail {

class EffectVoices {
  public:
    explicit EffectVoices(int maxVoices) : maxVoices_(maxVoices) {}
    ~EffectVoices();
    EffectVoices(const EffectVoices&) = delete;
    EffectVoices& operator=(const EffectVoices&) = delete;

    bool isCached(const std::string& path) const { return sounds_.count(path) != 0; }
    // Decodes the whole stream into a buffer kept under path; false (logged) when nothing
    // decodes.
    bool cache(const std::string& path, OggDecoder& decoder);
    // Stops the voices of path and drops its buffer.
    void uncache(const std::string& path);

    // Plays the cached sound of path; its id, or 0 when it is not cached or every voice loops.
    uint32_t play(const std::string& path, bool loop, float volume);
    void stop(uint32_t id);
    void stopAll();
    void pauseAll();
    void resumeAll();
    // Volumes 0..1 (clamped by the caller).
    void setMasterVolume(float volume);
    int activeCount();

  private:
    struct Sound {
        unsigned buffer = 0;
    };
    struct Voice {
        uint32_t id = 0;
        unsigned source = 0;
        std::string path;
        bool loop = false;
        bool paused = false;
        float volume = 1.f;
    };
    void reapFinished();
    void release(Voice& voice);

    int maxVoices_;
    float master_ = 1.f;
    uint32_t nextId_ = 1;
    std::unordered_map<std::string, Sound> sounds_;
    // Oldest first.
    std::vector<Voice> voices_;
};

}  // namespace stage::detail
