#pragma once
// A headless OpenGL ES 2.0 context on Mesa's surfaceless EGL platform: no display server.
// Drawing goes to an offscreen RGBA8 colour target of the chosen pixel size, which stands for
// the host's GL surface. One context per process is the normal case; the context is current
// on the thread that created it (the GL thread).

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

    // Makes this context and its colour target current on the calling thread.
    bool makeCurrent();
    // Binds the colour target as the framebuffer that drawing goes to (framebuffer 0 may not
    // be the target). Call after any code that bound another framebuffer.
    void bindTarget();
    // Waits for drawing to finish (the host's swap).
    void finish();
    // Reads the colour target back as RGBA8, rows top-down (the GL rows are flipped).
    RgbaImage readPixels();

    // Destroys and re-creates the EGL context (a context loss as on a device): every GL object
    // of the old context is gone afterwards. The new context is current.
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
    unsigned framebuffer_ = 0;
    unsigned colorTexture_ = 0;
};

}  // namespace platform
