#pragma once
// The runtime as the Android host drives it. moxhost calls every member on the GL thread (the
// thread that owns the headless context), one call at a time, never from two threads.

#include <string>
#include <vector>

namespace moxhost {

enum class KeyKind { Type, Backspace, Return, Cancel };

enum class TouchPhase { Began, Moved, Ended, Cancelled };

// A rectangle that catches touches, in design units (320 × 480, origin top-left, y down).
struct HitRect {
    float x = 0.f;
    float y = 0.f;
    float width = 0.f;
    float height = 0.f;
};

class Runtime {
  public:
    virtual ~Runtime() = default;
    // The GL surface exists with a current context of width × height pixels: the first time
    // and again after a context loss (every GL object of the old context is gone then).
    virtual void surfaceCreated(int width, int height) = 0;
    // Renders one frame into the bound colour target; the host clock was already advanced.
    virtual void frame() = 0;
    // One command text as the page sends it ("name{json}"); returns the synchronous reply.
    virtual std::string command(const std::string& text) = 0;
    // A touch in view pixels (origin top-left, y down); id tells fingers apart.
    virtual void touch(TouchPhase phase, int id, float x, float y) = 0;
    virtual void showGL(int value) = 0;
    // The host's hit test: true when the native layer wants a touch at x, y view pixels
    // (origin top-left), as the layer was last drawn.
    virtual bool hitTest(float /*x*/, float /*y*/) { return false; }
    // Loads a project file as an animation layer of the world; false when it is not loaded.
    virtual bool loadLayer(const std::string& /*layer*/, const std::string& /*file*/) {
        return false;
    }
    // Plays a tag of a loaded layer on a node path (empty: the layer); false without either.
    virtual bool playTag(const std::string& /*layer*/, const std::string& /*tag*/,
                         const std::string& /*node*/) {
        return false;
    }
    // A key of the device keyboard for the text field being edited (nothing when none is):
    // typed UTF-8 text, backspace, return or cancel.
    virtual void keyboard(KeyKind /*key*/, const std::string& /*text*/) {}
    // The rectangles that catch touches now (the host's hit snapshot, front first).
    virtual std::vector<HitRect> hitRectangles() const { return {}; }
    virtual void enterBackground() = 0;
    virtual void enterForeground() = 0;
    // Seconds per frame the runtime asks the host for (> 0): the host clock advances by this
    // much before each frame, as a device's frame loop paces itself by it.
    virtual double frameInterval() const = 0;
};

}  // namespace moxhost
