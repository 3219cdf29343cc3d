#pragma once
// The start-up cut-scene: the opening animation the host ships, played natively with its music
// before the page's content takes over. animation_cg_play() loads the project
// "Content/lang/ab/cut_in/opening/opening.json" as the layer "openingLayer", plays frames
// 0..320 of the tag "scene1" on the node "story_nul" once and starts the music "bgm_009" (no
// loop, no fade). When the play stops, the music stops and the host's "showServerlist" is
// called (skipped, logged, when the host has no such method). The layer stays loaded: whoever
// drives the next screen removes it.
//
// When the opening cannot play (no project, no such tag or node), no music starts and control
// goes back to the host at once, so that it never waits for an end that cannot come.
//
// A second start loads the project again under the same layer name. GL thread only (started
// by the host's native call; the end arrives during a frame update).

#include "animation/player.h"

class animation_cg_play_callback : public AnimationBuilder::AnimationBuilderPlayerCallbackBase {
  public:
    // Both arguments are ignored: any end of the play hands control back.
    void Callback(bool stopped, AnimationBuilder::AnimationBuilderNode& node) override;
};

class MoxAnimationCG {
  public:
    static void animation_cg_play();
};
