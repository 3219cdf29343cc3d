// The audio commands as the page sends them: callback texts, and what the loopback output
// then holds, measured by tone and level.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "animation/controller.h"
#include "animation/manager.h"
#include "audio/mox_audio_manager.h"
#include "render/node.h"
#include "tests/audio/audio_fixture.h"
#include "world/app_delegate.h"
#include "world/detail/runtime_links.h"

namespace moxtest {
namespace {

// Sends command texts through the dispatcher, or calls the audio managers directly, and then
// checks the recorded callback URLs, the engine's counters and the sound produced. A case writes
// its tone files first, issues commands, lets time pass with run(), and measures afterwards with
// tone() or rms(), whose last two arguments are a start and a length in seconds. Output time adds
// up over the run() calls of a case, so a window has to be placed by summing the runs before it.
// Distinct pitches tell which file is heard. Requests queued for the frame's end start in
// updateManagerFrame, not in run().
class AudioCommands : public AudioFixture {
  protected:
    // Eleven effects "e0" to "e10", one second each, at pitches 150 Hz apart; returns the
    // pitches in name order.
    std::vector<double> elevenEffects() {
        std::vector<double> hz;
        for (int i = 0; i < 11; ++i) {
            // Runs from 400 Hz for "e0" to 1900 Hz for "e10", so that the names can be told apart
            // in one mix.
            hz.push_back(400 + 150 * i);
            effect("e" + std::to_string(i), hz.back(), 1.0);
        }
        return hz;
    }
    // How many of the pitches sound in the output between 0.2 s and 0.3 s.
    int soundingCount(const std::vector<double>& hz) {
        int sounding = 0;
        for (double pitch : hz) {
            sounding += tone(pitch, 0.2, 0.3) > 0.05 ? 1 : 0;
        }
        return sounding;
    }
};

// Takes the application's own lifecycle callback instead of suspending the audio manager directly,
// so the route from the delegate to the audio code is covered too.
void enterBackground() {
    AppDelegate::create().applicationDidEnterBackground();
}
void enterForeground() {
    AppDelegate::create().applicationWillEnterForeground();
}

TEST_F(AudioCommands, CallbackTexts) {
    music("a", 440);
    music("b", 660);
    struct Row {
        const char* name;
        std::vector<std::string> commands;
        std::vector<std::string> expected;
    };
    // Playing an effect changes a volume that is not zero: 0.3 reads back as 0.50 after an
    // ordinary name and 1.00 after a "unique_" one, though this case writes no effect file. A
    // getter without "callback" answers with id 0, while a play command without "file" gives no
    // answer. In the continuous rows the position in the array decides, not the number of usable
    // names: [1,"b"] answers true because "b" stands last, and ["a"] answers false because its one
    // entry is listed and nothing is played.
    const Row rows[] = {
        {"music volume clamps above",
         {R"(setBackgroundMusicVolume{"volume":1.7})", R"(getBackgroundMusicVolume{"callback":3})"},
         {url(3, R"({"volume":1.00})")}},
        {"music volume clamps below",
         {R"(setBackgroundMusicVolume{"volume":-0.2})",
          R"(getBackgroundMusicVolume{"callback":4})"},
         {url(4, R"({"volume":0.00})")}},
        {"music volume two decimals",
         {R"(setBackgroundMusicVolume{"volume":0.5})", R"(getBackgroundMusicVolume{})"},
         {url(0, R"({"volume":0.50})")}},
        {"effects volume as set",
         {R"(setEffectsVolume{"volume":0.3})", R"(getEffectsVolume{"callback":1})"},
         {url(1, R"({"volume":0.30})")}},
        {"effects volume after an effect",
         {R"(setEffectsVolume{"volume":0.3})", R"(playEffect{"file":"s"})",
          R"(getEffectsVolume{"callback":1})"},
         {url(1, R"({"volume":0.50})")}},
        {"effects volume after a unique effect",
         {R"(setEffectsVolume{"volume":0.3})", R"(playEffect{"file":"unique_s"})",
          R"(getEffectsVolume{"callback":1})"},
         {url(1, R"({"volume":1.00})")}},
        {"muted effects stay muted",
         {R"(setEffectsVolume{"volume":0})", R"(playEffect{"file":"unique_s"})",
          R"(getEffectsVolume{"callback":1})"},
         {url(1, R"({"volume":0.00})")}},
        {"playMusic found",
         {R"(playMusic{"file":"a","callback":4})"},
         {url(4, R"({"isFileExist": true})")}},
        {"playMusic missing",
         {R"(playMusic{"file":"zz","callback":5})"},
         {url(5, R"({"isFileExist": false})")}},
        {"playMusic without file", {R"(playMusic{"callback":3})"}, {}},
        {"playMusic with a climbing name",
         {R"(playMusic{"file":"../bgm_ogg/a","callback":6})"},
         {url(6, R"({"isFileExist": false})")}},
        {"playIntroLoop found",
         {R"(playIntroLoop{"file":"a","startLoop":0.5,"callback":7})"},
         {url(7, R"({"isFileExist": true})")}},
        {"playIntroLoop without file", {R"(playIntroLoop{"callback":7})"}, {}},
        {"continuous: first listed, last played",
         {R"(continuousPlayMusic{"files":["a","b"],"callback":8})"},
         {url(8, R"({"isFileExist": true})")}},
        {"continuous: one file is only listed",
         {R"(continuousPlayMusic{"files":["a"],"callback":8})"},
         {url(8, R"({"isFileExist": false})")}},
        {"continuous: missing first stops the walk",
         {R"(continuousPlayMusic{"files":["zz","b"],"callback":8})"},
         {url(8, R"({"isFileExist": false})")}},
        {"continuous: missing last",
         {R"(continuousPlayMusic{"files":["a","zz"],"callback":8})"},
         {url(8, R"({"isFileExist": false})")}},
        {"continuous: non-strings are skipped",
         {R"(continuousPlayMusic{"files":[1,"b"],"callback":8})"},
         {url(8, R"({"isFileExist": true})")}},
        {"continuous: no files still answers",
         {R"(continuousPlayMusic{"callback":9})"},
         {url(9, R"({"isFileExist": false})")}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one engine, so a track, a playlist or the muted effects volume of one row
        // would change the next. The music volume is not put back; the rows that read it set it
        // first. The URLs are cleared last, after the resetting commands.
        Audio::resetAudioState();
        send("stopMusic{}");
        send(R"(setEffectsVolume{"volume":1})");
        stage::SoundEngine::shared().resetMusicPlaylist();
        urls.clear();
        for (const std::string& command : row.commands) {
            send(command);
        }
        EXPECT_EQ(urls, row.expected);
    }
}

TEST_F(AudioCommands, ContinuousPlayListsTheFirstAndPlaysTheLast) {
    music("a", 440, 0.5);
    music("b", 660, 0.5);
    music("c", 880, 0.5);
    send(R"(continuousPlayMusic{"files":["a","c","b"],"callback":1})");
    // "a" is the one entry in the playlist; "b", as the last name, is played directly.
    EXPECT_EQ(engine().musicPlaylistSize(), 1u);
    run(1.5);
    // b once, then a repeats; c (in the middle) is never used.
    EXPECT_GT(tone(660, 0.05, 0.4), 0.3);
    // The tracks last 0.5 s, so "b" fills 0 to 0.5 s and "a" the next two halves. The windows
    // start 0.05 s into a track and end 0.05 s before its end, which keeps the changes of track
    // out of the measurement.
    EXPECT_GT(tone(440, 0.55, 0.4), 0.3);
    EXPECT_GT(tone(440, 1.05, 0.4), 0.3);
    EXPECT_LT(tone(880, 0.0, 1.5), 0.01);

    // A last file that is missing clears the list again.
    send("stopMusic{}");
    send(R"(continuousPlayMusic{"files":["a","zz"],"callback":2})");
    EXPECT_EQ(engine().musicPlaylistSize(), 0u);
}

TEST_F(AudioCommands, FailedPlayLeavesTheTrackThatPlaysAndTriesAgainNextTime) {
    music("y", 440, 3.0);
    send(R"(playMusic{"file":"y","callback":1})");
    run(0.5);
    send(R"(playMusic{"file":"x","callback":2})");
    // The repeat must be tried and answered again. Had the first failure stored "x" as the current
    // name, this call could pass for a replay of the playing track.
    send(R"(playMusic{"file":"x","callback":3})");
    EXPECT_EQ(Audio::MoxAudioManager::musicFilePath(), "y");
    run(0.5);
    EXPECT_EQ(urls, (std::vector<std::string>{url(1, R"({"isFileExist": true})"),
                                              url(2, R"({"isFileExist": false})"),
                                              url(3, R"({"isFileExist": false})")}));
    EXPECT_GT(tone(440, 0.55, 0.4), 0.4);
    // Once x exists the same call plays it.
    music("x", 1000, 3.0);
    send(R"(playMusic{"file":"x","callback":4})");
    run(0.5);
    EXPECT_EQ(urls.back(), url(4, R"({"isFileExist": true})"));
    // Two runs of 0.5 s lie before the successful call, so its sound starts at 1.0 s.
    EXPECT_GT(tone(1000, 1.05, 0.4), 0.4);
    EXPECT_LT(tone(440, 1.05, 0.4), 0.01);
}

TEST_F(AudioCommands, ReplayingThePlayingTrackDoesNotRestartIt) {
    music("a", 440, 3.0);
    const std::vector<float> decoded = decodeOgg(full("bgm_ogg/a.ogg"));
    // Marks where this playback begins in the output. The count is in frames; the comparisons
    // double it because the samples are interleaved stereo.
    const size_t start = static_cast<size_t>(engine().renderedFrames());
    send(R"(playMusic{"file":"a"})");
    run(0.5);
    send(R"(playMusic{"file":"a","fade":true})");
    run(0.5);
    std::vector<float> got = out();
    // Exact equality over the full second covers both replays: a restart at 0.5 s would put the
    // file's first samples there, and a fade would scale them. ASSERT stops at the first
    // difference instead of reporting thousands.
    for (size_t i = 0; i < framesOf(1.0) * 2; ++i) {
        ASSERT_EQ(got[start * 2 + i], decoded[i]) << "sample " << i;
    }
    // After stopMusic the same call starts it from the beginning.
    send("stopMusic{}");
    const size_t again = static_cast<size_t>(engine().renderedFrames());
    send(R"(playMusic{"file":"a"})");
    run(0.5);
    got = out();
    // Compared against the file's start again, so a playback resumed from the old position would
    // fail at once.
    for (size_t i = 0; i < framesOf(0.4) * 2; ++i) {
        ASSERT_EQ(got[again * 2 + i], decoded[i]) << "sample " << i;
    }
}

TEST_F(AudioCommands, UniqueEffectIsCutByTheNextAndOrdinaryOnesMix) {
    effect("unique_a", 440, 2.0);
    effect("b", 1000, 2.0);
    effect("c", 1500, 2.0);
    send(R"(playEffect{"file":"unique_a"})");
    run(0.5);
    send(R"(playEffect{"file":"b"})");
    send(R"(playEffect{"file":"c"})");
    run(0.5);
    EXPECT_GT(tone(440, 0.1, 0.3), 0.1);
    // "unique_a" lasts 2 s, so silence from 0.55 s means it was cut. The effect that cut it, "b",
    // has an ordinary name, and "c" then joins "b" without stopping it.
    EXPECT_LT(tone(440, 0.55, 0.4), 0.005);
    EXPECT_GT(tone(1000, 0.55, 0.4), 0.05);
    EXPECT_GT(tone(1500, 0.55, 0.4), 0.05);
}

TEST_F(AudioCommands, FrameFlushPlaysTenRequestsAndEachNameOnce) {
    // Eleven names at 11 frequencies; the duplicate of the first asks for another volume.
    const std::vector<double> hz = elevenEffects();
    // With true as the last argument the request waits in the pending list. The second call asks
    // for a loop at volume 0.2 under the same name, so it would be noticeable both in level and in
    // how long it sounds.
    Audio::AudioManager::playEffect("e0", false, 1.f, true);
    Audio::AudioManager::playEffect("e0", true, 0.2f, true);
    for (int i = 1; i < 11; ++i) {
        Audio::AudioManager::playEffect(("e" + std::to_string(i)).c_str(), false, 1.f, true);
    }
    // Twelve calls leave ten requests: the second "e0" is dropped as a duplicate and "e10" finds
    // the list full.
    EXPECT_EQ(Audio::AudioManager::pendingEffectRequests().size(), 10u);
    run(0.1);
    // Time passing in the output does not start pending requests; the manager's frame update below
    // does.
    EXPECT_EQ(rms(0, 0.1), 0.0);
    world::detail::updateManagerFrame(1.f / 60);
    EXPECT_TRUE(Audio::AudioManager::pendingEffectRequests().empty());
    EXPECT_EQ(engine().activeEffectCount(), 10);
    run(0.5);
    EXPECT_EQ(soundingCount(hz), 10);
    EXPECT_LT(tone(hz[10], 0.2, 0.3), 0.005);
    // The first request of e0 won: full volume and no loop.
    const double e0 = tone(hz[0], 0.2, 0.3);
    // Had the duplicate's 0.2 been used, "e0" would reach about a fifth of the level of "e1", well
    // below the 0.6 asked for.
    EXPECT_GT(e0, 0.6 * tone(hz[1], 0.2, 0.3));
    run(1.0);
    // By now 1.5 s have passed since the flush, longer than the one-second effects; a looping "e0"
    // would still be counted here and listed in the map.
    EXPECT_EQ(engine().activeEffectCount(), 0);
    EXPECT_TRUE(Audio::g_loopPlayedEffectMap.empty());
}

// The same through animation data: twelve sound actions on one timeline frame (the first
// name twice) start ten effects at the frame's end, the duplicate once.
TEST_F(AudioCommands, TimelineFrameOfSoundActionsPlaysTenAndADuplicateOnce) {
    const std::vector<double> hz = elevenEffects();
    std::string actions = R"({"frame": 1, "actionName": "action_sound", "id": "e0"},
        {"frame": 1, "actionName": "action_sound", "id": "e0", "loop": true, "volume": 0.2})";
    for (int i = 1; i < 11; ++i) {
        actions += R"(, {"frame": 1, "actionName": "action_sound", "id": "e)" + std::to_string(i) +
                   R"("})";
    }
    const std::string project = R"({"ver": 1.0, "fps": 60, "tag": {"t": [0, 5, 0]},
        "tree": [{"name": "a", "type": "null", "attrs": {"visible": true}}],
        "action": [)" + actions +
                                "]}";
    AnimationBuilder::AnimationBuilderController controller;
    GL2::Node parent;
    ASSERT_TRUE(AnimationBuilder::AnimationBuilderManager::setJsonData(
        "sounds", project.c_str(), &controller, &parent, "sounds.json"));
    ASSERT_TRUE(AnimationBuilder::AnimationBuilderManager::play(
        "sounds", "t", "a", AnimationBuilder::LoopFlag::Default, nullptr, 0.f, nullptr, 1.f));
    // Steps until the frame that starts the effects and then stops, so the queue and the count
    // below describe that one flush. The limit of four keeps a timeline that never fires from
    // looping forever.
    for (int i = 0; i < 4 && engine().activeEffectCount() == 0; ++i) {
        world::detail::updateManagerFrame(1.f / 60);
    }
    EXPECT_TRUE(Audio::AudioManager::pendingEffectRequests().empty());
    EXPECT_EQ(engine().activeEffectCount(), 10);
    run(0.5);
    // Which name misses out follows the action table's order within the frame, which is not
    // fixed; ten of the eleven names sound only when the duplicate took one voice.
    EXPECT_EQ(soundingCount(hz), 10);
    // The layers go while the controller and the parent node, whose addresses setJsonData
    // received, are still in scope.
    AnimationBuilder::AnimationBuilderManager::removeAllLayer();
    run(1.0);
    EXPECT_EQ(engine().activeEffectCount(), 0);
}

TEST_F(AudioCommands, PendingRequestStoppedByNameNeverPlays) {
    effect("a", 440);
    Audio::AudioManager::playEffect("a", false, 1.f, true);
    // The stop has to reach the pending list as well as the playing voices, or the frame update on
    // the next line would start the effect after it was stopped.
    send(R"(stopEffect{"file":"a"})");
    world::detail::updateManagerFrame(1.f / 60);
    run(0.5);
    EXPECT_EQ(rms(0, 0.5), 0.0);
}

TEST_F(AudioCommands, LoopIsStoppedByNameAndEverythingWithoutOne) {
    // At 0.25 s the loop is shorter than the runs, so hearing it late in a run proves that it
    // repeats.
    effect("l", 440, 0.25);
    effect("o", 1000, 3.0);
    send(R"(playEffect{"file":"l","loop":true})");
    run(0.5);
    send(R"(playEffect{"file":"l","loop":true})");
    send(R"(playEffect{"file":"o"})");
    run(0.5);
    // By name: the first loop stops, the second goes on (its id was not kept), and a
    // one-shot cannot be stopped by name.
    send(R"(stopEffect{"file":"l"})");
    send(R"(stopEffect{"file":"o"})");
    // Three voices were started: two loops of "l" and one "o". The named stop ended one loop,
    // leaving the other loop and the one-shot.
    EXPECT_EQ(engine().activeEffectCount(), 2);
    run(0.5);
    // Without a name the command also ends the loop and the one-shot that the named stops left
    // playing. It comes at 1.5 s, so the windows from 1.1 s still hold both tones and the one from
    // 1.55 s is silent.
    send("stopEffect{}");
    EXPECT_EQ(engine().activeEffectCount(), 0);
    run(0.5);
    EXPECT_GT(tone(440, 1.1, 0.3), 0.05);
    EXPECT_GT(tone(1000, 1.1, 0.3), 0.05);
    EXPECT_EQ(rms(1.55, 0.4), 0.0);
}

TEST_F(AudioCommands, PreloadsAreCounted) {
    effect("p", 440);
    const std::string path = "se_ogg/p.ogg";
    // The number 7 is skipped and "p" counts once for each mention, so one command leaves its
    // count at 2.
    send(R"(preloadEffect{"files":["p",7,"p"]})");
    EXPECT_TRUE(engine().isEffectCached(path));
    EXPECT_EQ(Audio::g_PreloadEffectMap.at("p"), 2u);
    // Takes the count from 2 to 1, so the cached effect stays; the next unload brings it to 0 and
    // releases it.
    send(R"(unloadEffect{"files":["p"]})");
    EXPECT_TRUE(engine().isEffectCached(path));
    send(R"(unloadEffect{"files":["p"]})");
    EXPECT_FALSE(engine().isEffectCached(path));
    // Names without a count are ignored: nothing falls below zero, and looking them up leaves no
    // entry in the map.
    send(R"(unloadEffect{"files":["p","never"]})");
    EXPECT_TRUE(Audio::g_PreloadEffectMap.empty());
}

TEST_F(AudioCommands, MusicPrefixesAreTriedInOrderWithoutTheDefaultFolder) {
    tones("bgm_ogg/t.ogg", {{0.2, 440, 440, 0.5}});
    tones("second/t.ogg", {{0.2, 440, 440, 0.5}});
    // While no prefix is registered the default folder is searched. After the additions below it
    // is left out, although its "t.ogg" still exists.
    EXPECT_STREQ(Audio::AudioManager::getMusicPath("t"), "bgm_ogg/t.ogg");
    Audio::AudioManager::addBgmStoragePath("first/");
    Audio::AudioManager::addBgmStoragePath("");
    Audio::AudioManager::addBgmStoragePath("second/");
    EXPECT_STREQ(Audio::AudioManager::getMusicPath("t"), "second/t.ogg");
    EXPECT_EQ(Audio::AudioManager::getMusicPath("u"), nullptr);
    EXPECT_EQ(Audio::AudioManager::getEffectPath("../x"), nullptr);
    // This case writes no effect "x": without registered storage paths the effect lookup returns
    // the default path unchecked, whereas the music lookup above returns null for the unknown "u".
    // The climbing name is refused in either case.
    EXPECT_STREQ(Audio::AudioManager::getEffectPath("x"), "se_ogg/x.ogg");
}

TEST_F(AudioCommands, WithoutOggTheM4aPathsAreUsedAndNotDecoded) {
    stage::SoundEngine::setPlaysOgg(false);
    std::filesystem::create_directories(full("bgm_m4a"));
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // lookups. Its content is plain text, enough for a search by name.
    std::ofstream(full("bgm_m4a/m.m4a")) << "m4a bytes";
    EXPECT_EQ(Audio::MoxAudioManager::getMusicPath("m"), "bgm_m4a/m.m4a");
    EXPECT_STREQ(Audio::AudioManager::getMusicPath("m"), "bgm_m4a/m.m4a");
    send(R"(playMusic{"file":"m","callback":1})");
    // The lookup found the file, yet the answer is false: "isFileExist" follows whether the play
    // succeeded, not whether the path exists.
    EXPECT_EQ(urls, (std::vector<std::string>{url(1, R"({"isFileExist": false})")}));
}

TEST_F(AudioCommands, BackgroundAndBackResumeAndTheWebViewPauseSurvivesIt) {
    music("m", 440, 5.0);
    effect("l", 1000, 0.25);
    // The output falls into halves of a second: playing to 0.5, in the background to 1.0, playing
    // to 1.5, paused by the page to 2.0, still paused after a second trip to 2.5, then resumed.
    // The music lasts 5 s, so no silence below comes from its end.
    send(R"(playMusic{"file":"m"})");
    send(R"(playEffect{"file":"l","loop":true})");
    run(0.5);
    enterBackground();
    EXPECT_TRUE(Audio::MoxAudioManager::isSuspend());
    run(0.5);
    enterForeground();
    EXPECT_FALSE(Audio::MoxAudioManager::isSuspend());
    run(0.5);
    send("pause{}");
    run(0.5);
    // No run() lies between the two calls, so this trip adds no output of its own; its effect is
    // heard in the half second that follows.
    enterBackground();
    enterForeground();
    run(0.5);
    send("resume{}");
    run(0.5);
    EXPECT_GT(tone(440, 0.1, 0.3), 0.4);
    EXPECT_EQ(rms(0.55, 0.4), 0.0);
    EXPECT_GT(tone(440, 1.05, 0.4), 0.4);
    EXPECT_GT(tone(1000, 1.05, 0.4), 0.05);
    // The web view's pause holds the music and the effects through the trip to the
    // background; the effects come back with the foreground, the music only with "resume".
    EXPECT_EQ(rms(1.55, 0.4), 0.0);
    EXPECT_LT(tone(440, 2.05, 0.4), 0.005);
    EXPECT_GT(tone(440, 2.55, 0.4), 0.4);
    // The page's pause and resume reach the host once each, and the two trips to the background
    // add no entry.
    EXPECT_EQ(hostCalls, (std::vector<std::string>{
                             "jp/kelo/stage/StageSound.pauseBackgroundMusicFromWebView()V",
                             "jp/kelo/stage/StageSound.resumeBackgroundMusicFromWebView()V"}));
}

}  // namespace
}  // namespace moxtest
