/*
 * Points the sound engine at a WAV file sink for a run, then shuts the engine down before dropping
 * the sink.
 */
#include "host/moxhost/sound_capture.h"

#include <memory>

#include "engine/sound_engine.h"

namespace moxhost {

bool startSoundCapture(const std::string& path) {
    std::shared_ptr<stage::WavFileSink> sink = stage::WavFileSink::create(path);
    if (sink == nullptr) {
        return false;
    }
    // The sink goes in before the first use of the engine here.
    stage::SoundEngine::setLoopbackSink(sink);
    stage::SoundEngine::shared();
    return true;
}

void stopSoundCapture() {
    stage::SoundEngine::shutDown();
    stage::SoundEngine::setLoopbackSink(nullptr);
}

}  // namespace moxhost
