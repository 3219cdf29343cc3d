#pragma once
// The sound calls of the application lifecycle and of the page's pause and resume commands,
// gathered in one place: they reach the engine's sound engine and the audio front end. GL
// thread.

namespace world {

// The engine sound engine's ordinary background-music pause and resume (app lifecycle).
void pauseBackgroundMusic();
void resumeBackgroundMusic();
// The sound engine's pause and resume of every effect.
void pauseAllEffects();
void resumeAllEffects();
// The pause and resume kept for the web view ("pause" and "resume" commands).
void pauseBackgroundMusicFromWebView();
void resumeBackgroundMusicFromWebView();
// The audio front end's suspend and resume.
void suspendAudioFrontEnd();
void resumeAudioFrontEnd();

}  // namespace world
