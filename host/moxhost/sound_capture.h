#pragma once
// The sound of a whole moxhost run written to a WAV file (32-bit float stereo at 44100 Hz):
// the sound engine renders each clock step's samples into the file, so the sound of frame N
// is the same on every run. GL thread, like the rest of the host.

#include <string>

namespace moxhost {

// Opens the sound engine on a sink that writes path, so that the sound starts with the clock
// at 0. False when the file cannot be written.
bool startSoundCapture(const std::string& path);
// Closes the sound engine and the sink, which completes the file. Harmless without a capture.
void stopSoundCapture();

}  // namespace moxhost
