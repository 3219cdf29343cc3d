// Seconds of audio the loopback output mixes per second: streamed music with 0, 8 and 32
// looping effects, against vorbisfile decoding the same music alone (the floor of the music
// path). Each iteration is one second of audio; "audio_s_per_s" is the rate against real time
// (above 1 keeps up), and the ratio lines compare each mix with the bare decode.

#include <benchmark/benchmark.h>
#include <vorbis/vorbisfile.h>

#include <filesystem>
#include <string>

#include "bench/support/ratio_main.h"
#include "engine/file_utils.h"
#include "engine/sound_engine.h"
#include "platform/clock.h"
#include "tests/support/sound.h"

namespace {

// The fixtures are written on the first call and the path is kept for the rest of the run. The
// process id in the directory name keeps two benches running at once from overwriting or deleting
// each other's files.
const std::filesystem::path& fixtureDir() {
    static const std::filesystem::path dir = [] {
        std::filesystem::path d = std::filesystem::temp_directory_path() /
                                  ("mox-audio-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        // Ten seconds of changing stereo tones, and a short mono effect.
        std::vector<moxtest::ToneSegment> music;
        for (int i = 0; i < 10; ++i) {
            // At i = 9 the two frequencies have climbed from 220 and 330 to 715 and 690.
            music.push_back({1.0, 220.0 + 55 * i, 330.0 + 40 * i, 0.4});
        }
        moxtest::writeOggTones((d / "music.ogg").string(), music);
        moxtest::writeOggTones((d / "effect.ogg").string(), {{0.7, 900, 900, 0.3}}, 1);
        return d;
    }();
    return dir;
}

void bareDecode(benchmark::State& state) {
    const std::string path = (fixtureDir() / "music.ogg").string();
    OggVorbis_File vf;
    if (ov_fopen(path.c_str(), &vf) != 0) {
        state.SkipWithError("cannot open the music");
        return;
    }
    double sum = 0;
    for (auto _ : state) {
        // Counted in sample frames, not bytes or blocks.
        long left = 44100;
        while (left > 0) {
            float** pcm = nullptr;
            int section = 0;
            // vorbisfile may return fewer frames than asked for, so only n is subtracted. The cap
            // keeps the last request from overshooting: after ten full blocks of 4096, 3140
            // remain.
            long n =
                ov_read_float(&vf, &pcm, static_cast<int>(std::min<long>(left, 4096)), &section);
            // Zero marks the end of the stream. Rewinding leaves the remaining count as it was, so
            // an iteration that crosses the end still decodes its full second.
            if (n <= 0) {
                ov_pcm_seek(&vf, 0);
                continue;
            }
            sum += pcm[0][0];
            left -= n;
        }
    }
    benchmark::DoNotOptimize(sum);
    ov_clear(&vf);
    state.counters["audio_s_per_s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(bareDecode)->Unit(benchmark::kMillisecond);

void mixMusicAndEffects(benchmark::State& state) {
    const int effects = static_cast<int>(state.range(0));
    platform::HostClock::setManual(true);
    // The library may enter this function several times in one process, so each run starts and
    // ends with a shutdown; the frame and voice checks below count this run alone.
    stage::SoundEngine::shutDown();
    stage::SoundEngine::setLoopbackSink(nullptr);
    stage::FileUtils::instance().setResourceRoot(fixtureDir().string());
    stage::SoundEngine& engine = stage::SoundEngine::shared();
    if (!engine.playBackgroundMusic("music.ogg", true, false)) {
        state.SkipWithError("cannot play the music");
        return;
    }
    // Voices are started before the timed loop, so opening them costs nothing in the result and
    // every iteration mixes the same number.
    for (int i = 0; i < effects; ++i) {
        engine.playEffect("effect.ogg", true, 0.5f);
    }
    for (auto _ : state) {
        engine.renderStep(1.0);
    }
    // A mix that dropped voices or frames would look fast, so the run counts only if it did all
    // its work: 50 iterations must give exactly 50 times the loopback rate. Read before the
    // shutdown below.
    const int64_t rendered = engine.renderedFrames();
    if (rendered != int64_t(state.iterations()) * stage::SoundEngine::kLoopbackRate ||
        engine.activeEffectCount() != effects || !engine.isBackgroundMusicPlaying()) {
        state.SkipWithError("the mix lost time, voices or the music");
    }
    stage::SoundEngine::shutDown();
    state.counters["audio_s_per_s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(mixMusicAndEffects)->Arg(0)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The names must match the registered benchmarks, argument included. The first is divided by
    // the second.
    const int status = mox::bench::runWithRatios(
        argc, argv,
        {{"music mix / bare decode", "mixMusicAndEffects/0", "bareDecode"},
         {"music + 8 effects / bare decode", "mixMusicAndEffects/8", "bareDecode"},
         {"music + 32 effects / bare decode (worst)", "mixMusicAndEffects/32", "bareDecode"},
         {"music + 32 effects / music alone", "mixMusicAndEffects/32", "mixMusicAndEffects/0"}});
    std::error_code ignored;
    // The error code overload does not throw, so a failed clean-up leaves the benchmark's status
    // unchanged.
    std::filesystem::remove_all(fixtureDir(), ignored);
    return status;
}
