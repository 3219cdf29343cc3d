#pragma once
// The runtime itself (libmox.so) behind moxhost's runner: every call goes to the same entry
// points that the Android host's natives call.

#include "host/moxhost/runtime.h"

namespace moxhost {

class MoxRuntime : public Runtime {
  public:
    void surfaceCreated(int width, int height) override;
    void frame() override;
    std::string command(const std::string& text) override;
    void touch(TouchPhase phase, int id, float x, float y) override;
    void showGL(int value) override;
    bool hitTest(float x, float y) override;
    bool loadLayer(const std::string& layer, const std::string& file) override;
    void keyboard(KeyKind key, const std::string& text) override;
    bool playTag(const std::string& layer, const std::string& tag,
                 const std::string& node) override;
    std::vector<HitRect> hitRectangles() const override;
    void enterBackground() override;
    void enterForeground() override;
    // The director's animation interval (1/60 s unless "setAnimationInterval" changed it).
    double frameInterval() const override;
};

}  // namespace moxhost
