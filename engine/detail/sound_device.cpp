/*
 * Opens an OpenAL device and makes one context current on it, either for the system's output or
 * for loopback, where sound is mixed only as render() asks for it. Both ways store the device in
 * the object first and then call makeContext(), so the destructor cleans up after a failure.
 * Handles are kept as void pointers, which keeps OpenAL types out of the header.
 */
#include "engine/detail/sound_device.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include "platform/log.h"

namespace stage::detail {

namespace {
constexpr const char* kTag = "stage";
}

std::unique_ptr<SoundDevice> SoundDevice::openSystem() {
    ALCdevice* device = alcOpenDevice(nullptr);
    if (device == nullptr) {
        return nullptr;
    }
    std::unique_ptr<SoundDevice> out(new SoundDevice());
    out->device_ = device;
    // On failure out is destroyed on return, which closes the device.
    if (!out->makeContext(nullptr)) {
        return nullptr;
    }
    return out;
}

std::unique_ptr<SoundDevice> SoundDevice::openLoopback(int rate) {
    if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) {
        MOX_LOGE(kTag, "stage::SoundDevice::openLoopback(): OpenAL has no loopback rendering");
        return nullptr;
    }
    // Loopback functions belong to an extension, so they are looked up at run time.
    auto openLoopbackDevice = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
        alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    auto renderSamples = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(
        alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    if (openLoopbackDevice == nullptr || renderSamples == nullptr) {
        MOX_LOGE(kTag, "stage::SoundDevice::openLoopback(): loopback entry points missing");
        return nullptr;
    }
    ALCdevice* device = openLoopbackDevice(nullptr);
    if (device == nullptr) {
        MOX_LOGE(kTag, "stage::SoundDevice::openLoopback(): cannot open a loopback device");
        return nullptr;
    }
    std::unique_ptr<SoundDevice> out(new SoundDevice());
    out->device_ = device;
    out->loopback_ = true;
    out->renderSamples_ = reinterpret_cast<void*>(renderSamples);
    // Plain stereo without a limiter: the mix of one full-scale stereo track is the track.
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT,
                                 ALC_STEREO_SOFT,
                                 ALC_FORMAT_TYPE_SOFT,
                                 ALC_FLOAT_SOFT,
                                 ALC_FREQUENCY,
                                 rate,
                                 ALC_HRTF_SOFT,
                                 ALC_FALSE,
                                 ALC_OUTPUT_LIMITER_SOFT,
                                 ALC_FALSE,
                                 0};
    if (!out->makeContext(attributes)) {
        return nullptr;
    }
    return out;
}

bool SoundDevice::makeContext(const int* attributes) {
    ALCcontext* context = alcCreateContext(static_cast<ALCdevice*>(device_), attributes);
    if (context == nullptr || alcMakeContextCurrent(context) != ALC_TRUE) {
        MOX_LOGE(kTag, "stage::SoundDevice::makeContext(): cannot create the OpenAL context");
        if (context != nullptr) {
            // context_ is not set yet, so the destructor would not free this one.
            alcDestroyContext(context);
        }
        return false;
    }
    context_ = context;
    // Effects sit at the listener: no distance attenuation.
    alDistanceModel(AL_NONE);
    return true;
}

SoundDevice::~SoundDevice() {
    if (context_ != nullptr) {
        // Teardown runs in this order because a current context must be released before it is
        // destroyed, and a device cannot close while it still has a context.
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(static_cast<ALCcontext*>(context_));
    }
    if (device_ != nullptr) {
        alcCloseDevice(static_cast<ALCdevice*>(device_));
    }
}

void SoundDevice::render(float* out, int frames) {
    // On an early return out is left as it was. At a rate of 48000, 480 frames advance the mix by
    // 10 ms and fill 960 floats.
    if (!loopback_ || frames <= 0) {
        return;
    }
    reinterpret_cast<LPALCRENDERSAMPLESSOFT>(renderSamples_)(static_cast<ALCdevice*>(device_), out,
                                                             frames);
}

}  // namespace stage::detail
