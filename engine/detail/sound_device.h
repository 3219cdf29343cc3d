#pragma once
// The OpenAL output: the system's device, or a loopback device that renders on request
// (stereo float). Opening one makes its context current for the process; one is open at a
// time. Callers serialise every call (the sound engine's mutex).

#include <memory>

namespace stage::detail {

class SoundDevice {
  public:
    // nullptr when no system device opens.
    static std::unique_ptr<SoundDevice> openSystem();
    // nullptr (logged) when the OpenAL library offers no loopback rendering.
    static std::unique_ptr<SoundDevice> openLoopback(int rate);
    ~SoundDevice();
    SoundDevice(const SoundDevice&) = delete;
    SoundDevice& operator=(const SoundDevice&) = delete;

    bool isLoopback() const { return loopback_; }
    // Loopback only: mixes `frames` frames into out (frames × 2 floats).
    void render(float* out, int frames);

  private:
    SoundDevice() = default;
    bool makeContext(const int* attributes);

    void* device_ = nullptr;
    void* context_ = nullptr;
    void* renderSamples_ = nullptr;
    bool loopback_ = false;
};

}  // namespace stage::detail
