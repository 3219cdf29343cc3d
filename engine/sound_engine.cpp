/*
 * Turns calls on one process-wide engine object into work for a streaming music player and a set
 * of effect voices, both held in Impl behind one mutex. The first call of shared() opens an
 * output, which decides what drives the sound: with a loopback output the host clock's step
 * listener calls renderStep(), otherwise a feeder thread runs feed(). Both keep the music fed
 * through pump(), and samples mixed here go through renderFrames(). Music, playlist and effects
 * all get their files from openDecoder(), which may hand over a decoder kept from an earlier stop
 * or preload.
 */
#include "engine/sound_engine.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/detail/effect_voices.h"
#include "engine/detail/music_player.h"
#include "engine/detail/ogg_decoder.h"
#include "engine/detail/sound_device.h"
#include "engine/file_utils.h"
#include "platform/asset_manager.h"
#include "platform/clock.h"
#include "platform/host_calls.h"
#include "platform/log.h"

namespace stage {

namespace {

constexpr const char* kTag = "stage";
// The engine's Java side, told of the web view's pause and resume.
constexpr const char* kJavaSound = "jp/kelo/stage/StageSound";
// Frames mixed between two feeds of the music queue during a loopback render: well below one
// queued buffer, so the queue never runs dry inside a render.
constexpr int kRenderChunk = 256;

// The negated test sends NaN into the first branch: NaN and 3 give 1, -0.5 gives 0, 0.25 passes
// unchanged.
float clampVolume(float volume) {
    if (!(volume < 1.f)) {
        return 1.f;
    }
    return volume > 0.f ? volume : 0.f;
}

bool endsWith(const std::string& text, const char* suffix) {
    // The size is compared first because text.size() - n would wrap around for a text shorter than
    // the suffix.
    const size_t n = std::char_traits<char>::length(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// Guards g_sink alone. g_engine has no lock and relies on shared() and shutDown() being called on
// one thread.
std::mutex g_staticMutex;
std::shared_ptr<SoundSink> g_sink;
// Belongs to the process, not to the engine object, so a value set by a host outlasts shutDown().
std::atomic<bool> g_playsOgg{true};
SoundEngine* g_engine = nullptr;

// Returns a copy of the pointer, which keeps the sink alive through a render even if
// setLoopbackSink() replaces it meanwhile.
std::shared_ptr<SoundSink> currentSink() {
    std::lock_guard<std::mutex> lock(g_staticMutex);
    return g_sink;
}

}  // namespace

struct SoundEngine::Impl {
    mutable std::mutex mutex;
    // Declared ahead of music and effects because members are destroyed in reverse order, so the
    // device outlives what plays on it. Null when no output could be opened.
    std::unique_ptr<detail::SoundDevice> device;
    // Set in open() before the feeder starts and not changed afterwards, which is why output() and
    // renderStep() read it without the mutex.
    Output output = Output::Nowhere;
    detail::MusicPlayer music{kFadeSeconds};
    detail::EffectVoices effects{kMaxVoices};

    // The stopped or preloaded track, ready to play again without opening its file.
    std::string keptPath;
    // A single slot: a stopped track and a preloaded one displace each other. Meaningful only
    // together with keptPath.
    std::unique_ptr<detail::OggDecoder> kept;

    // Both volumes are held as the caller gave them, for the getters; the player and the voices
    // receive the clamped values.
    float musicVolume = 1.f;
    float effectsVolume = 1.f;
    bool appPaused = false;
    bool webViewPaused = false;

    // Loopback time: seconds asked for and frames rendered.
    double renderSeconds = 0.0;
    // Position on the render timeline. With Output::Nowhere it also moves over frames that feed()
    // skipped; with Output::Device it stays 0.
    int64_t rendered = 0;
    std::vector<float> renderBuffer;

    std::thread feeder;
    std::condition_variable wake;
    bool stopping = false;
    // Clock reading taken just before the feeder starts; feed() measures the frames due from it.
    double feederStart = 0.0;

    // The feeder is ended first, so that the music and the effects are torn down while no other
    // thread uses them.
    ~Impl() {
        {
            // The feeder holds the mutex from its check of stopping until it waits, so setting the
            // flag under the mutex keeps the notification from falling in between and being
            // missed.
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        // Joined with the mutex released, since the feeder must take it again to come out of its
        // wait.
        if (feeder.joinable()) {
            feeder.join();
        }
        std::string ignored;
        music.stop(ignored);
        music.clearPlaylist();
        effects.stopAll();
    }

    // Runs without the mutex, which works only because the thread starts as the very last step,
    // when every field that feed() reads has been set.
    void open() {
        if (platform::HostClock::isManual()) {
            device = detail::SoundDevice::openLoopback(kLoopbackRate);
            output = Output::Loopback;
        } else {
            device = detail::SoundDevice::openSystem();
            output = Output::Device;
            if (device == nullptr) {
                MOX_LOGI(kTag, "stage::SoundEngine::open(): no sound device; sound goes nowhere");
                device = detail::SoundDevice::openLoopback(kLoopbackRate);
                output = Output::Nowhere;
            }
        }
        if (device == nullptr) {
            // Without any OpenAL output the engine keeps its bookkeeping and plays nothing.
            MOX_LOGE(kTag, "stage::SoundEngine::open(): no OpenAL output; nothing will sound");
            output = Output::Nowhere;
            return;
        }
        // Two floats per frame make 512 for a chunk of 256; renderFrames() relies on this size.
        renderBuffer.resize(static_cast<size_t>(kRenderChunk) * 2);
        // The loopback output needs no thread, as renderStep() feeds the music on every clock
        // step.
        if (output != Output::Loopback) {
            feederStart = platform::HostClock::now();
            feeder = std::thread([this] { feed(); });
        }
    }

    // Mixes frames of the loopback device into the sink, feeding the music between chunks.
    void renderFrames(int64_t frames, const std::shared_ptr<SoundSink>& sink) {
        // 735 frames, a sixtieth of a second, go out as 256, 256 and 223. A count of zero or less
        // renders nothing and only feeds the music. The caller holds the mutex and has made sure
        // that device is not null.
        while (frames > 0) {
            const int n = static_cast<int>(std::min<int64_t>(frames, kRenderChunk));
            music.pump();
            device->render(renderBuffer.data(), n);
            if (sink != nullptr) {
                sink->write(renderBuffer.data(), static_cast<size_t>(n));
            }
            rendered += n;
            frames -= n;
        }
        music.pump();
    }

    // Body of the feeder thread. The mutex is held for a whole pass and let go only inside
    // wait_for(), so calls from the GL thread get their turn between passes.
    void feed() {
        std::unique_lock<std::mutex> lock(mutex);
        while (!stopping) {
            if (output == Output::Nowhere && device != nullptr) {
                // The frames due come from the clock, not from counting passes, so a late or early
                // wake-up evens out by itself: 10 ms more on the clock makes 441 more frames due.
                const double elapsed = platform::HostClock::now() - feederStart;
                const int64_t target = static_cast<int64_t>(elapsed * kLoopbackRate);
                // After a long stall the lost time is skipped rather than rendered at once.
                const int64_t behind = std::min<int64_t>(target - rendered, kLoopbackRate);
                if (behind > 0) {
                    renderFrames(behind, nullptr);
                }
                // With rendered at 0 and 5 s gone, target is 220500: this pass mixes 44100 frames,
                // then rendered is lifted to 176400, which leaves one second of the backlog to the
                // next pass.
                rendered = std::max(rendered, target - kLoopbackRate);
            } else {
                music.pump();
            }
            wake.wait_for(lock, std::chrono::milliseconds(10));
        }
    }

    // Returns null when there is nothing to play from. An empty path does so without a log entry.
    std::unique_ptr<detail::OggDecoder> openDecoder(const std::string& path) {
        if (path.empty()) {
            return nullptr;
        }
        // Decided by the name alone, before the kept decoder or the file system is consulted.
        if (endsWith(path, ".m4a")) {
            MOX_LOGW(kTag, "stage::SoundEngine::openDecoder(): %s: .m4a is not decoded here",
                     path.c_str());
            return nullptr;
        }
        // Hands the kept decoder over and leaves the slot empty, so a second request for the same
        // path opens the file anew. The playlist and the effects can take it as well as the music.
        // The explicit move is needed because kept is a member, which a return does not move by
        // itself.
        if (path == keptPath && kept != nullptr) {
            keptPath.clear();
            return std::move(kept);
        }
        std::unique_ptr<platform::Asset> input = FileUtils::instance().openFile(path);
        if (input == nullptr) {
            MOX_LOGW(kTag, "stage::SoundEngine::openDecoder(): no file %s", path.c_str());
            return nullptr;
        }
        return detail::OggDecoder::open(std::move(input), path);
    }

    // Opens the file before touching the player, so a failure leaves the current track as it was.
    bool startMusic(detail::MusicRequest request, bool fade) {
        request.decoder = openDecoder(request.path);
        if (request.decoder == nullptr) {
            return false;
        }
        return music.start(std::move(request), fade);
    }

    // Worked out from both flags each time: when the application and the web view have both
    // paused, resuming one of them leaves the music paused.
    void applyPause() { music.setPaused(appPaused || webViewPaused); }
};

SoundEngine::SoundEngine(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

SoundEngine::~SoundEngine() = default;

SoundEngine& SoundEngine::shared() {
    if (g_engine == nullptr) {
        auto impl = std::make_unique<Impl>();
        impl->open();
        g_engine = new SoundEngine(std::move(impl));
        // The listener comes back through shared(), so it is installed only once g_engine is set.
        if (g_engine->impl_->output == Output::Loopback) {
            platform::HostClock::setStepListener(
                [](double seconds) { SoundEngine::shared().renderStep(seconds); });
        }
    }
    return *g_engine;
}

void SoundEngine::shutDown() {
    if (g_engine == nullptr) {
        return;
    }
    // The listener is removed before the engine: a clock step arriving after the delete would go
    // through shared() and open a new one.
    if (g_engine->impl_->output == Output::Loopback) {
        platform::HostClock::setStepListener({});
    }
    delete g_engine;
    g_engine = nullptr;
}

void SoundEngine::setLoopbackSink(std::shared_ptr<SoundSink> sink) {
    std::lock_guard<std::mutex> lock(g_staticMutex);
    g_sink = std::move(sink);
}

void SoundEngine::setPlaysOgg(bool plays) {
    g_playsOgg.store(plays);
}

SoundEngine::Output SoundEngine::output() const {
    return impl_->output;
}

bool SoundEngine::isOggFile() const {
    return g_playsOgg.load();
}

bool SoundEngine::playBackgroundMusic(const std::string& path, bool loop, bool fade) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    detail::MusicRequest request;
    request.path = path;
    request.loop = loop;
    return impl_->startMusic(std::move(request), fade);
}

bool SoundEngine::playBackgroundMusic(const std::string& path, float startLoop, float endLoop) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    detail::MusicRequest request;
    request.path = path;
    // Opened here instead of through startMusic() because the loop points need the file's rate and
    // length.
    request.decoder = impl_->openDecoder(path);
    if (request.decoder == nullptr) {
        return false;
    }
    const double rate = double(request.decoder->rate());
    const int64_t total = request.decoder->totalFrames();
    // Rounds to the nearest frame: 1.5 s at 44100 gives 66150. NaN, infinity, zero and negative
    // values give 0.
    auto toFrames = [rate](float seconds) {
        return std::isfinite(seconds) && seconds > 0.f ? std::llround(double(seconds) * rate)
                                                       : int64_t{0};
    };
    request.pointLoop = true;
    request.loopStart = toFrames(startLoop);
    request.loopEnd = toFrames(endLoop);
    // A negative total switches the length checks off. The start is settled first because the end
    // is compared with it. In a file of 441000 frames at 44100, a start of 12 s (529200) becomes 0
    // and an end of 11 s (485100) becomes -1, which stands for the file's end.
    if (total >= 0 && request.loopStart >= total) {
        request.loopStart = 0;
    }
    if (request.loopEnd <= request.loopStart || (total >= 0 && request.loopEnd > total)) {
        request.loopEnd = -1;
    }
    return impl_->music.start(std::move(request), false);
}

bool SoundEngine::isBackgroundMusicPlaying() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->music.isPlaying();
}

void SoundEngine::stopBackgroundMusic() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    std::string path;
    std::unique_ptr<detail::OggDecoder> decoder = impl_->music.stop(path);
    // When the player hands back no decoder, the slot keeps what it held, such as a preloaded
    // track.
    if (decoder != nullptr) {
        impl_->kept = std::move(decoder);
        impl_->keptPath = path;
    }
}

void SoundEngine::preloadBackgroundMusic(const std::string& path) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (path == impl_->keptPath && impl_->kept != nullptr) {
        return;
    }
    std::unique_ptr<detail::OggDecoder> decoder = impl_->openDecoder(path);
    // If the new track cannot be opened, the one kept earlier stays available.
    if (decoder != nullptr) {
        impl_->kept = std::move(decoder);
        impl_->keptPath = path;
    }
}

bool SoundEngine::addToMusicPlaylist(const std::string& path) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    detail::MusicRequest request;
    request.path = path;
    // Opened now and not when its turn comes, so a bad file is reported to the caller, and a
    // waiting entry already holds its decoder.
    request.decoder = impl_->openDecoder(path);
    if (request.decoder == nullptr) {
        return false;
    }
    impl_->music.append(std::move(request));
    return true;
}

void SoundEngine::resetMusicPlaylist() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->music.clearPlaylist();
}

size_t SoundEngine::musicPlaylistSize() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->music.playlistSize();
}

void SoundEngine::pauseBackgroundMusic() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->appPaused = true;
    impl_->applyPause();
}

void SoundEngine::resumeBackgroundMusic() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->appPaused = false;
    impl_->applyPause();
}

void SoundEngine::pauseBackgroundMusicFromWebView() {
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->webViewPaused = true;
        impl_->applyPause();
    }
    // Called with the mutex released, so the feeder is not held up while Java runs, and a call
    // from there back into the engine does not deadlock.
    platform::HostCalls::callStaticVoid(kJavaSound, "pauseBackgroundMusicFromWebView", "()V");
}

void SoundEngine::resumeBackgroundMusicFromWebView() {
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->webViewPaused = false;
        impl_->applyPause();
    }
    platform::HostCalls::callStaticVoid(kJavaSound, "resumeBackgroundMusicFromWebView", "()V");
}

void SoundEngine::setBackgroundMusicVolume(float volume) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // After a call with 1.5 the getter returns 1.5 while the music plays at 1.
    impl_->musicVolume = volume;
    impl_->music.setVolume(clampVolume(volume));
}

float SoundEngine::backgroundMusicVolume() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->musicVolume;
}

uint32_t SoundEngine::playEffect(const std::string& path, bool loop, float volume) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // The first play of a path decodes the file on the calling thread with the mutex held, which
    // also keeps the feeder waiting; preloadEffect() moves that cost to an earlier moment.
    if (!impl_->effects.isCached(path)) {
        std::unique_ptr<detail::OggDecoder> decoder = impl_->openDecoder(path);
        if (decoder == nullptr || !impl_->effects.cache(path, *decoder)) {
            return 0;
        }
    }
    return impl_->effects.play(path, loop, clampVolume(volume));
}

void SoundEngine::stopEffect(uint32_t id) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->effects.stop(id);
}

void SoundEngine::stopAllEffects() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->effects.stopAll();
}

void SoundEngine::pauseAllEffects() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->effects.pauseAll();
}

void SoundEngine::resumeAllEffects() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->effects.resumeAll();
}

void SoundEngine::preloadEffect(const std::string& path) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (impl_->effects.isCached(path)) {
        return;
    }
    std::unique_ptr<detail::OggDecoder> decoder = impl_->openDecoder(path);
    if (decoder != nullptr) {
        impl_->effects.cache(path, *decoder);
    }
}

void SoundEngine::unloadEffect(const std::string& path) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->effects.uncache(path);
}

bool SoundEngine::isEffectCached(const std::string& path) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->effects.isCached(path);
}

int SoundEngine::activeEffectCount() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->effects.activeCount();
}

void SoundEngine::setEffectsVolume(float volume) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->effectsVolume = volume;
    impl_->effects.setMasterVolume(clampVolume(volume));
}

float SoundEngine::effectsVolume() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->effectsVolume;
}

void SoundEngine::renderStep(double seconds) {
    // The negated comparison turns NaN away along with zero and negative steps.
    if (!(seconds > 0.0) || impl_->output != Output::Loopback || impl_->device == nullptr) {
        return;
    }
    // Fetched before the engine's mutex is taken, so the two mutexes are not held together.
    const std::shared_ptr<SoundSink> sink = currentSink();
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->renderSeconds += seconds;
    // The target is rounded from the running total, not from each step, so rounding errors do not
    // add up. Steps of 1/128 s are 344.53 frames each: the first renders 345, the second brings
    // the target to 689 and renders 344.
    const int64_t target = std::llround(impl_->renderSeconds * kLoopbackRate);
    impl_->renderFrames(target - impl_->rendered, sink);
}

int64_t SoundEngine::renderedFrames() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->rendered;
}

}  // namespace stage
