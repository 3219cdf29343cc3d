#pragma once
// The application delegate: what the runtime does when the engine application starts, when the
// app goes to the background and when it comes back. Created by the first start of the GL
// surface; one per process. GL thread only.

#include "engine/application.h"

class AppDelegate : public stage::ApplicationDelegate {
  public:
    // The delegate created by the first start; null before.
    static AppDelegate* shared();
    // Creates the process's delegate (once; later calls return the same one).
    static AppDelegate& create();

    // Gives the director the shared GL view and runs it with the world's scene. Returns true.
    bool applicationDidFinishLaunching() override;
    // Stops the frame loop, pauses music and effects, tells the world and the audio front end.
    void applicationDidEnterBackground() override;
    // Restarts the frame loop, resumes music and effects, tells the audio front end and the world.
    void applicationWillEnterForeground() override;

  private:
    AppDelegate() = default;
};
