// moxhost --audio: the sound of a scripted run, written as a WAV file, is the same on every run
// and holds each sound at the frame the script started it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/proxy/support/run_program.h"
#include "tests/support/sound.h"

namespace moxtest {
namespace {

// Reads the whole file into one string. A file that cannot be opened gives an empty string, so two
// absent files would compare equal; the exit status checks and readWav are what show that sound
// was written.
std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(MoxhostAudio, EveryRunWritesTheSameSoundFrameByFrame) {
    const std::filesystem::path dir = std::filesystem::path(MOX_TEST_OUTPUT_DIR) / "run";
    // Files left by an earlier run go first, so an old a.wav or b.wav cannot satisfy the checks.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "bgm_ogg");
    std::filesystem::create_directories(dir / "se_ogg");
    // Music and effect sound at 440 and 1000, far enough apart for toneLevel to tell one from the
    // other while both play.
    ASSERT_TRUE(writeOggTones((dir / "bgm_ogg/m.ogg").string(), {{3.0, 440, 440, 0.5}}));
    ASSERT_TRUE(writeOggTones((dir / "se_ogg/s.ogg").string(), {{0.25, 1000, 1000, 0.5}}, 1));
    // At 60 frames a second the music starts at frame 30 (0.5 s), the effect at frame 60 (1.0 s),
    // the music stops at frame 90 (1.5 s) and the run ends at frame 120 (2.0 s).
    std::ofstream(dir / "script.txt") << "wait 30\n"
                                         "playMusic{\"file\":\"m\",\"callback\":1}\n"
                                         "wait 30\n"
                                         "playEffect{\"file\":\"s\"}\n"
                                         "wait 30\n"
                                         "stopMusic{}\n"
                                         "wait 30\n";
    // The programs started below inherit this directory, so the relative script and WAV names mean
    // the same files to them and to this test.
    ASSERT_EQ(::chdir(dir.c_str()), 0);
    for (const char* wav : {"a.wav", "b.wav"}) {
        const proxytest::ProgramResult run = proxytest::runProgram(
            MOXHOST_PATH, {"--script", "script.txt", "--size", "32x48", "--audio", wav});
        ASSERT_EQ(run.exitStatus, 0) << run.output;
        // The reply to callback 1 shows that the music file was found; an exit status of 0 alone
        // would not.
        EXPECT_NE(run.output.find("callCallback(1, {\"isFileExist\": true})"), std::string::npos)
            << run.output;
    }
    // Whole files are compared, so the headers must agree as well as the samples.
    EXPECT_EQ(bytesOf("a.wav"), bytesOf("b.wav"));

    WavData wav;
    ASSERT_TRUE(readWav("a.wav", wav));
    EXPECT_EQ(wav.channels, 2);
    EXPECT_EQ(wav.rate, 44100);
    // 120 frames of 1/60 s.
    ASSERT_EQ(wav.samples.size(), 2u * 88200);
    // Takes times in seconds and measures one frequency in channel 0; framesOf turns the seconds
    // into sample frames.
    auto tone = [&](double hz, double from, double seconds) {
        return toneLevel(wav.samples, 2, 0, framesOf(from), framesOf(seconds), hz);
    };
    // Before the first sound the output must be exact zeros, so the comparison has no tolerance.
    EXPECT_EQ(rmsLevel(wav.samples, 2, 0, 0, framesOf(0.5)), 0.0);
    EXPECT_GT(tone(440, 0.5, 0.5), 0.4);
    // The music still plays here, so the effect is measured by its own frequency rather than by
    // the overall level.
    EXPECT_GT(tone(1000, 1.0, 0.25), 0.1);
    // The half second before the effect's frame must hold next to nothing at 1000 Hz, which
    // catches an effect that starts early.
    EXPECT_LT(tone(1000, 0.5, 0.5), 0.005);
    // The effect lasts 0.25 s and has ended by 1.25 s, so once the music stops at 1.5 s exact
    // silence must return.
    EXPECT_EQ(rmsLevel(wav.samples, 2, 0, framesOf(1.5), framesOf(0.5)), 0.0);

    // The parent folder does not exist, so the sound file cannot be created: the program must end
    // with status 2 and say why.
    const proxytest::ProgramResult bad = proxytest::runProgram(
        MOXHOST_PATH, {"--audio", (dir / "no/such/dir/x.wav").string(), "--frames", "1"});
    EXPECT_EQ(bad.exitStatus, 2);
    EXPECT_NE(bad.output.find("cannot write the sound"), std::string::npos) << bad.output;
}

}  // namespace
}  // namespace moxtest
