// The sound engine through its loopback output: what comes out is measured by tone and level,
// and compared with vorbisfile's own decode where it must be exact.

#include <fstream>

#include "platform/asset_manager.h"
#include "tests/support/sound_fixture.h"

namespace moxtest {
namespace {

using SoundEngineTest = SoundFixture;

// With nothing playing the engine still renders: one second of manual time gives 44100 frames, and
// the sink's count must equal the engine's own. The silence is compared with exactly 0.0, without
// a tolerance.
TEST_F(SoundEngineTest, UnderTheManualClockEveryStepRendersItsOwnSamples) {
    EXPECT_EQ(engine().output(), stage::SoundEngine::Output::Loopback);
    run(1.0);
    EXPECT_EQ(sink_->frames(), 44100u);
    EXPECT_EQ(engine().renderedFrames(), 44100);
    EXPECT_EQ(rms(0, 1.0), 0.0);
}

TEST_F(SoundEngineTest, TwoEffectsMix) {
    // A segment is its length in seconds, two frequencies (equal for a steady tone) and a level;
    // the last argument is the channel count.
    const std::string a = tones("a.ogg", {{1.0, 440, 440, 0.3}}, 1);
    const std::string b = tones("b.ogg", {{1.0, 1000, 1000, 0.3}}, 1);
    engine();
    EXPECT_NE(engine().playEffect(a, false, 1.f), 0u);
    EXPECT_NE(engine().playEffect(b, false, 1.f), 0u);
    run(1.5);
    // A centred mono voice reaches each side at about 0.7 of its level.
    EXPECT_GT(tone(440, 0.1, 0.5), 0.1);
    EXPECT_GT(tone(1000, 0.1, 0.5), 0.1);
    // Both files last 1.0 s, so this window from 1.1 to 1.4 s lies after their end. The finished
    // voices must also leave the count without a stop call.
    EXPECT_LT(rms(1.1, 0.3), 1e-4);
    EXPECT_EQ(engine().activeEffectCount(), 0);
}

TEST_F(SoundEngineTest, IdsAreNeverReusedAndTheOldestOneShotVoiceGivesWay) {
    const std::string a = tones("a.ogg", {{2.0, 440, 440, 0.01}}, 1);
    engine();
    // The loop starts first and so is the oldest voice. With kMaxVoices one-shots after it there
    // is one voice too many, so the last pass below has to take a one-shot's voice and spare the
    // loop. No run() comes between the calls, so no voice frees itself by playing out.
    const uint32_t loopId = engine().playEffect(a, true, 1.f);
    EXPECT_EQ(loopId, 1u);
    uint32_t last = loopId;
    for (int i = 0; i < stage::SoundEngine::kMaxVoices; ++i) {
        const uint32_t id = engine().playEffect(a, false, 1.f);
        EXPECT_EQ(id, last + 1);
        last = id;
    }
    EXPECT_EQ(engine().activeEffectCount(), stage::SoundEngine::kMaxVoices);
    // The loop survived the stealing: stopping it leaves 31 one-shots.
    engine().stopEffect(loopId);
    EXPECT_EQ(engine().activeEffectCount(), stage::SoundEngine::kMaxVoices - 1);
    // The id is stale by now; a second stop with it must be tolerated.
    engine().stopEffect(loopId);
    engine().stopAllEffects();
    EXPECT_EQ(engine().activeEffectCount(), 0);
    // Numbering goes on even with no voice left: the loop and 32 one-shots took ids 1 to 33, so
    // this one is 34.
    EXPECT_EQ(engine().playEffect(a, false, 1.f), last + 1);
}

TEST_F(SoundEngineTest, EffectVolumesApplyClampedAndAreKeptAsGiven) {
    const std::string a = tones("a.ogg", {{1.0, 440, 440, 0.4}}, 2);
    // 1.7 is read back unchanged but mixed as 1: 0.4 × 0.5 × 1 = 0.2, where an unclamped 1.7 would
    // give 0.34. The file is stereo, so the 0.7 of a centred mono voice does not apply.
    engine().setEffectsVolume(1.7f);
    EXPECT_FLOAT_EQ(engine().effectsVolume(), 1.7f);
    engine().playEffect(a, false, 0.5f);
    run(0.5);
    const double half = tone(440, 0.1, 0.3);
    EXPECT_NEAR(half, 0.2, 0.02);
    // −1 acts as 0 and reaches the voice already playing. The window from 0.6 to 0.75 s lies
    // within the effect's 1.0 s, so the quiet comes from the volume and not from the end of the
    // sound.
    engine().setEffectsVolume(-1.f);
    run(0.3);
    EXPECT_LT(tone(440, 0.6, 0.15), 0.005);
}

TEST_F(SoundEngineTest, IntroLoopJoinEqualsTheDecodedSamples) {
    // 0.0-0.5 s 300 Hz intro, 0.5-1.0 s 800 Hz loop body, 1.0-1.5 s never reached.
    const std::string m =
        tones("m.ogg", {{0.5, 300, 300, 0.5}, {0.5, 800, 800, 0.5}, {0.5, 2000, 2000, 0.5}});
    const std::vector<float> decoded = decodeOgg(full(m));
    engine();
    run(0.1);
    // The track begins on the next frame rendered, 4410 after 0.1 s, so the comparisons below are
    // offset by start.
    const size_t start = static_cast<size_t>(engine().renderedFrames());
    // Two floats are the loop start and end in seconds; two bools, as in other tests, mean loop
    // and fade.
    ASSERT_TRUE(engine().playBackgroundMusic(m, 0.5f, 1.0f));
    run(2.0);
    const std::vector<float> got = out();
    // At 44100 Hz, 0.5 s is frame 22050 and 1.0 s is frame 44100. The end is exclusive: the
    // track's output frame 44100 already holds the loop start again. Samples are interleaved
    // stereo, hence the factor 2 in the indices.
    const size_t loopStart = 22050, loopEnd = 44100;
    // Through the intro and the first pass up to the loop end, then from the loop start again.
    for (size_t i = 0; i < loopEnd * 2; ++i) {
        ASSERT_EQ(got[start * 2 + i], decoded[i]) << "sample " << i;
    }
    for (size_t i = 0; i < (loopEnd - loopStart) * 2; ++i) {
        ASSERT_EQ(got[(start + loopEnd) * 2 + i], decoded[loopStart * 2 + i]) << "sample " << i;
    }
    // The 2000 Hz part begins right at the loop end, so running past it would show as this tone.
    EXPECT_LT(tone(2000, 0.1, 2.0), 0.01);
}

TEST_F(SoundEngineTest, LoopPointsAtOrPastTheEndMeanTheFileEnd) {
    const std::string m = tones("m.ogg", {{0.5, 300, 300, 0.5}, {0.5, 800, 800, 0.5}});
    engine();
    // End ≤ start: from 0.5 s to the file's end, then 0.5 s again.
    ASSERT_TRUE(engine().playBackgroundMusic(m, 0.5f, 0.5f));
    run(2.0);
    // The output is 300 Hz up to 0.5 s and 800 Hz from there on; a restart from the file's
    // beginning would bring 300 Hz back at 1.0 s.
    EXPECT_GT(tone(300, 0.05, 0.4), 0.3);
    EXPECT_GT(tone(800, 1.05, 0.4), 0.3);
    EXPECT_GT(tone(800, 1.55, 0.4), 0.3);
    EXPECT_LT(tone(300, 1.05, 0.9), 0.02);
    EXPECT_TRUE(engine().isBackgroundMusicPlaying());
}

TEST_F(SoundEngineTest, FadeCrossesLinearlyOverHalfASecond) {
    const std::string a = tones("a.ogg", {{3.0, 440, 440, 0.5}});
    const std::string b = tones("b.ogg", {{3.0, 1000, 1000, 0.5}});
    engine();
    ASSERT_TRUE(engine().playBackgroundMusic(a, true, false));
    run(1.0);
    ASSERT_TRUE(engine().playBackgroundMusic(b, true, true));
    run(1.0);
    // Windows of 50 ms across the fade from 1.0 s: a falls and b rises with the time.
    for (int w = 0; w < 10; ++w) {
        SCOPED_TRACE(w);
        // A linear ramp averages to its value at the window's middle. For w = 0 that is 0.025 s,
        // so a is at 0.475 and b at 0.025; for w = 9 it is the reverse. A window holds 22 whole
        // cycles of 440 Hz and 50 of 1000 Hz, which keeps the two tones apart.
        const double mid = (w + 0.5) * 0.05;
        EXPECT_NEAR(tone(440, 1.0 + w * 0.05, 0.05), 0.5 * (1 - mid / 0.5), 0.03);
        EXPECT_NEAR(tone(1000, 1.0 + w * 0.05, 0.05), 0.5 * (mid / 0.5), 0.03);
    }
    EXPECT_LT(tone(440, 1.55, 0.4), 0.005);
    EXPECT_NEAR(tone(1000, 1.55, 0.4), 0.5, 0.02);
}

TEST_F(SoundEngineTest, PlaylistFollowsOnWithoutAGapAndItsLastEntryLoops) {
    const std::string a = tones("a.ogg", {{0.3, 440, 440, 0.5}});
    const std::string b = tones("b.ogg", {{0.4, 1000, 1000, 0.5}});
    const std::vector<float> da = decodeOgg(full(a));
    const std::vector<float> db = decodeOgg(full(b));
    engine();
    // Queued before the music starts, so starting a track must not empty the playlist.
    ASSERT_TRUE(engine().addToMusicPlaylist(b));
    const size_t start = static_cast<size_t>(engine().renderedFrames());
    ASSERT_TRUE(engine().playBackgroundMusic(a, false, false));
    run(1.5);
    const std::vector<float> got = out();
    for (size_t i = 0; i < da.size(); ++i) {
        ASSERT_EQ(got[start * 2 + i], da[i]);
    }
    // b starts on the very next frame and, being the last entry, repeats.
    for (size_t pass = 0; pass < 2; ++pass) {
        // da and db count the samples of both channels, so of these terms only start, a frame
        // count, is doubled.
        const size_t at = start * 2 + da.size() + pass * db.size();
        for (size_t i = 0; i < db.size(); ++i) {
            ASSERT_EQ(got[at + i], db[i]) << "pass " << pass << " sample " << i;
        }
    }
    // b loops although a was started without a loop, and the list is empty because b has left it
    // by the time it plays.
    EXPECT_TRUE(engine().isBackgroundMusicPlaying());
    EXPECT_EQ(engine().musicPlaylistSize(), 0u);
}

TEST_F(SoundEngineTest, TrackWithoutLoopEndsAndStopsPlaying) {
    const std::string a = tones("a.ogg", {{0.3, 440, 440, 0.5}});
    engine();
    ASSERT_TRUE(engine().playBackgroundMusic(a, false, false));
    EXPECT_TRUE(engine().isBackgroundMusicPlaying());
    run(0.6);
    EXPECT_FALSE(engine().isBackgroundMusicPlaying());
}

TEST_F(SoundEngineTest, MusicSoundsOnlyWhileNeitherPauseHolds) {
    const std::string a = tones("a.ogg", {{3.0, 440, 440, 0.5}});
    engine();
    ASSERT_TRUE(engine().playBackgroundMusic(a, true, false));
    run(0.5);
    engine().pauseBackgroundMusicFromWebView();
    run(0.5);
    // The two pauses are separate holds. This pair sets and clears one and leaves the other set,
    // so the silence lasts from 0.5 to 1.5 s.
    engine().pauseBackgroundMusic();
    engine().resumeBackgroundMusic();  // background and back: the web view's pause holds
    run(0.5);
    engine().resumeBackgroundMusicFromWebView();
    run(0.5);
    EXPECT_GT(tone(440, 0.1, 0.3), 0.4);
    EXPECT_LT(rms(0.55, 0.9), 1e-4);
    EXPECT_GT(tone(440, 1.55, 0.4), 0.4);
    EXPECT_TRUE(engine().isBackgroundMusicPlaying());
}

TEST_F(SoundEngineTest, StoppedTrackKeepsItsDecoderForTheNextPlay) {
    const std::string a = tones("a.ogg", {{1.0, 440, 440, 0.5}});
    engine();
    ASSERT_TRUE(engine().playBackgroundMusic(a, true, false));
    run(0.2);
    engine().stopBackgroundMusic();
    EXPECT_FALSE(engine().isBackgroundMusicPlaying());
    // With the file gone, the second start can succeed only from what the engine kept.
    std::filesystem::remove(full(a));
    EXPECT_TRUE(engine().playBackgroundMusic(a, true, false));
    EXPECT_FALSE(engine().playBackgroundMusic("missing.ogg", true, false));
    // A failed start leaves the playing track alone.
    EXPECT_TRUE(engine().isBackgroundMusicPlaying());
}

TEST_F(SoundEngineTest, PackagedCopiesPlay) {
    const std::string a = tones("package/www/bgm/a.ogg", {{1.0, 440, 440, 0.5}});
    // The file lies under "package" while the resource root is another folder, so the path has to
    // be found through the asset manager.
    platform::AssetManager::setShared(std::make_shared<platform::AssetManager>(full("package")));
    stage::FileUtils::instance().setResourceRoot(full("resources"));
    engine();
    EXPECT_TRUE(engine().playBackgroundMusic("www/bgm/a.ogg", true, false));
    run(0.5);
    platform::AssetManager::setShared(nullptr);
    EXPECT_GT(tone(440, 0.1, 0.3), 0.4);
}

TEST_F(SoundEngineTest, BadFilesAreLoggedAndWhatDecodesPlays) {
    // Several pages of sound, so that a cut leaves whole pages before it.
    const std::string good = tones(
        "good.ogg",
        {{1.0, 440, 440, 0.5}, {1.0, 440, 660, 0.5}, {1.0, 440, 880, 0.5}, {1.0, 440, 1200, 0.5}});
    std::ifstream in(full(good), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto put = [&](const std::string& name, const std::string& content) {
        // The temporary stream closes at the end of this statement, so the content is written
        // before the engine opens the file.
        std::ofstream(full(name), std::ios::binary) << content;
        return name;
    };
    const std::string empty = put("empty.ogg", "");
    // "OggS" is the mark that opens an Ogg page, so a check of the first four bytes would let this
    // through.
    const std::string junk = put("junk.ogg", "OggS this is not a stream at all");
    const std::string cut = put("cut.ogg", bytes.substr(0, bytes.size() * 3 / 4));
    const std::string three = tones("three.ogg", {{0.2, 440, 440, 0.5}}, 3);
    engine();
    for (const std::string& bad : {empty, junk, three}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(engine().playBackgroundMusic(bad, true, false));
        EXPECT_EQ(engine().playEffect(bad, false, 1.f), 0u);
    }
    EXPECT_FALSE(engine().playBackgroundMusic("a.m4a", true, false));
    // Half a file: the first part plays, then the track ends.
    ASSERT_TRUE(engine().playBackgroundMusic(cut, false, false));
    // Longer than the 4.0 s of the uncut sound, so the track must have ended by itself.
    run(4.2);
    EXPECT_GT(tone(440, 0.05, 0.3), 0.4);
    EXPECT_LT(rms(4.0, 0.2), 1e-4);
    EXPECT_FALSE(engine().isBackgroundMusicPlaying());
    EXPECT_NE(engine().playEffect(cut, false, 1.f), 0u);
}

}  // namespace
}  // namespace moxtest
