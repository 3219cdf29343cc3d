#pragma once
// A small scene drawn with GLES2 directly that stands in for the runtime until it is wired into
// moxhost: a quad with one colour per corner that turns 2 degrees a frame (its angle depends on
// the frame number only, so frame N looks the same on every run), and the touches received so
// far as dots (green: began, yellow: moved, red: ended, grey: cancelled). showGL with a value
// other than 1 hides the quad and the dots. A command whose JSON has an integer "callback"
// member is answered with the callback URL for that id and the JSON text {"command":"<name>"}.

#include <cstdint>
#include <string>
#include <vector>

#include "host/moxhost/runtime.h"

namespace moxhost {

class TestScene : public Runtime {
  public:
    // Most recent touch points kept for drawing; older ones are dropped.
    static constexpr size_t kMaxDots = 256;

    TestScene() = default;
    ~TestScene() override;
    TestScene(const TestScene&) = delete;
    TestScene& operator=(const TestScene&) = delete;

    void surfaceCreated(int width, int height) override;
    void frame() override;
    std::string command(const std::string& text) override;
    void touch(TouchPhase phase, int id, float x, float y) override;
    void showGL(int value) override;
    void enterBackground() override;
    void enterForeground() override;

    int64_t framesRendered() const { return frames_; }
    bool inBackground() const { return background_; }

  private:
    struct Dot {
        float x, y;
        TouchPhase phase;
    };
    void releaseGl();

    int width_ = 0;
    int height_ = 0;
    int64_t frames_ = 0;
    bool shown_ = true;
    bool background_ = false;
    unsigned program_ = 0;
    int viewSizeLocation_ = -1;
    std::vector<Dot> dots_;
};

}  // namespace moxhost
