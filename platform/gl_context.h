#pragma once
// A headless OpenGL ES 2.0 context on Mesa's surfaceless EGL platform: no display server.
// Drawing goes to an offscreen RGBA8 pbuffer surface of the chosen pixel size, which stands for
// the host's window surface: framebuffer 0 is the colour target, as on a device. One context
// per process is the normal case; the context is current on the thread that created it (the
// GL thread). Destroying it leaves no context current; the EGL display is never terminated.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

struct RgbaImage;

class HeadlessGlContext {
  public:
    // Creates the context and makes it current on the calling thread with a colour target of
    // width × height pixels (both ≥ 1). Returns nullptr and logs why when EGL or GLES2 is
    // unavailable.
    static std::unique_ptr<HeadlessGlContext> create(int width, int height);

    ~HeadlessGlContext();
    HeadlessGlContext(const HeadlessGlContext&) = delete;
    HeadlessGlContext& operator=(const HeadlessGlContext&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }

    // Makes this context and its colour target current on the calling thread and binds the
    // target (see bindTarget). False and logged when EGL refuses.
    bool makeCurrent();
    // Binds the colour target (framebuffer 0) and sets the viewport to the whole target. Call
    // after any code that bound another framebuffer or changed the viewport.
    void bindTarget();
    // Waits for drawing to finish (the host's swap).
    void finish();
    // Reads the colour target back as RGBA8, rows top-down (the GL rows are flipped). The
    // framebuffer binding and pack alignment are left as they were. Empty when the context is
    // gone.
    RgbaImage readPixels();

    // Destroys and re-creates the EGL context and its surface (a context loss as on a device):
    // every GL object of the old context is gone afterwards. The new context is current and
    // its target is cleared to transparent black. False (and no context) when that fails.
    bool recreate();

  private:
    HeadlessGlContext() = default;
    bool createContext();
    void destroyContext();

    int width_ = 0;
    int height_ = 0;
    void* display_ = nullptr;
    void* config_ = nullptr;
    void* context_ = nullptr;
    void* surface_ = nullptr;
};

}  // namespace platform
