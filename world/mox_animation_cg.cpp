/*
 * Plays one fixed stretch of an animation together with its music, then returns control to the
 * host. The return takes one of two routes: straight away when playFrame reports false, or later
 * through the callback object, which silences the music first. Both routes end in the same helper,
 * so the host sees the same call either way.
 */
#include "world/mox_animation_cg.h"

#include "animation/manager.h"
#include "audio/mox_audio_manager.h"
#include "platform/host_calls.h"
#include "platform/log.h"
#include "world/mox_world.h"

namespace {

constexpr const char* kProjectFile = "Content/lang/ab/cut_in/opening/opening.json";
constexpr const char* kLayerName = "openingLayer";
constexpr const char* kTag = "scene1";
constexpr const char* kNode = "story_nul";
constexpr float kFirstFrame = 0.f;
constexpr float kLastFrame = 320.f;
constexpr const char* kMusic = "bgm_009";

void handBackToHost() {
    platform::HostCalls::callStaticVoid("jp/kelo/mox/Mox", "showServerlist", "()V");
}

// The callback carries no state, so one instance serves every start.
animation_cg_play_callback g_endCallback;

}  // namespace

void animation_cg_play_callback::Callback(bool /*stopped*/,
                                          AnimationBuilder::AnimationBuilderNode& /*node*/) {
    Audio::MoxAudioManager::stopMusic();
    handBackToHost();
}

void MoxAnimationCG::animation_cg_play() {
    MoxWorld::setAnimationBuilderJson(kProjectFile, kLayerName);
    // Loading returns no result, so a project that could not be loaded is noticed only here,
    // through a false return.
    const bool playing = AnimationBuilder::AnimationBuilderManager::playFrame(
        kFirstFrame, kLastFrame, kLayerName, kTag, kNode, AnimationBuilder::LoopFlag::False,
        &g_endCallback, 0.f, nullptr, 1.f);
    if (!playing) {
        MOX_LOGE("main",
                 "world::MoxAnimationCG::animation_cg_play(): the opening %s (tag %s on %s) "
                 "does not play; handing back to the host",
                 kProjectFile, kTag, kNode);
        handBackToHost();
        return;
    }
    // Started only after the play was accepted, so the failure branch has no music to stop.
    Audio::MoxAudioManager::playMusic(kMusic, false, false);
}
