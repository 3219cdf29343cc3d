/*
 * Provides an OpenGL ES 2 context without a window, drawing into a pbuffer that can be read back
 * as an image. create() finds the display and config, and createContext() builds the surface and
 * context on them, makes them current and clears the target. destroyContext() copes with a
 * half-built state, so failed creation, the destructor and recreate() share it. The display and
 * config outlive a recreate(); the surface, the context and its GL objects do not.
 */
#include "platform/gl_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>

#include <cstring>

#include "platform/image.h"
#include "platform/log.h"

namespace platform {

namespace {

constexpr const char* kTag = "platform";

// Finds name as a whole word of a space-separated list. A hit inside a longer name, as "EGL_EXT_a"
// in "EGL_EXT_a_b", fails the end test and the search goes on behind it. The list is null when EGL
// cannot answer the query.
bool hasExtension(const char* list, const char* name) {
    if (list == nullptr) {
        return false;
    }
    const size_t length = std::strlen(name);
    for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += length) {
        const bool startOk = p == list || p[-1] == ' ';
        const bool endOk = p[length] == ' ' || p[length] == '\0';
        if (startOk && endOk) {
            return true;
        }
    }
    return false;
}

// The surfaceless display is shared by every context of the process and never terminated:
// eglTerminate unloads Mesa's driver, whose leftovers LeakSanitizer would report at exit.
EGLDisplay surfacelessDisplay() {
    // The initialiser runs once per process, and its failure is kept too: later calls return
    // EGL_NO_DISPLAY without another try.
    static EGLDisplay display = [] {
        const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
        if (!hasExtension(clientExtensions, "EGL_MESA_platform_surfaceless")) {
            MOX_LOGE(kTag,
                     "platform::HeadlessGlContext::create(): EGL has no surfaceless platform");
            return EGL_NO_DISPLAY;
        }
        // eglGetProcAddress may return a pointer even for a function that is not supported, so the
        // extension test above has to come first.
        auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
            eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (getPlatformDisplay == nullptr) {
            MOX_LOGE(kTag, "platform::HeadlessGlContext::create(): no eglGetPlatformDisplayEXT");
            return EGL_NO_DISPLAY;
        }
        EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA,
                                          reinterpret_cast<void*>(EGL_DEFAULT_DISPLAY), nullptr);
        EGLint major = 0;
        EGLint minor = 0;
        if (d == EGL_NO_DISPLAY || eglInitialize(d, &major, &minor) != EGL_TRUE) {
            MOX_LOGE(kTag, "platform::HeadlessGlContext::create(): eglInitialize failed (0x%x)",
                     eglGetError());
            return EGL_NO_DISPLAY;
        }
        return d;
    }();
    return display;
}

}  // namespace

std::unique_ptr<HeadlessGlContext> HeadlessGlContext::create(int width, int height) {
    if (width < 1 || height < 1) {
        MOX_LOGE(kTag, "platform::HeadlessGlContext::create(): bad size %dx%d", width, height);
        return nullptr;
    }
    EGLDisplay display = surfacelessDisplay();
    if (display == EGL_NO_DISPLAY) {
        return nullptr;
    }
    // Selects, for the calling thread, the kind of context that eglCreateContext makes.
    if (eglBindAPI(EGL_OPENGL_ES_API) != EGL_TRUE) {
        MOX_LOGE(kTag, "platform::HeadlessGlContext::create(): no OpenGL ES API");
        return nullptr;
    }
    // The surfaceless platform has no window configs (the default surface type asked for);
    // a pbuffer stands for the window surface, so framebuffer 0 is the target as on a device.
    const EGLint configAttributes[] = {EGL_SURFACE_TYPE,
                                       EGL_PBUFFER_BIT,
                                       EGL_RENDERABLE_TYPE,
                                       EGL_OPENGL_ES2_BIT,
                                       EGL_RED_SIZE,
                                       8,
                                       EGL_GREEN_SIZE,
                                       8,
                                       EGL_BLUE_SIZE,
                                       8,
                                       EGL_ALPHA_SIZE,
                                       8,
                                       EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // The call can succeed with no match at all, so count is tested as well. The sizes of 8 are
    // minimums, and the first config in EGL's order is taken.
    if (eglChooseConfig(display, configAttributes, &config, 1, &count) != EGL_TRUE || count < 1) {
        MOX_LOGE(kTag, "platform::HeadlessGlContext::create(): no RGBA8 ES2 config");
        return nullptr;
    }

    std::unique_ptr<HeadlessGlContext> context(new HeadlessGlContext());
    context->width_ = width;
    context->height_ = height;
    context->display_ = display;
    context->config_ = config;
    // createContext() reads the size, display and config from the members, so they are set before
    // it.
    if (!context->createContext()) {
        return nullptr;
    }
    return context;
}

HeadlessGlContext::~HeadlessGlContext() {
    destroyContext();
}

// Each handle is stored as soon as it exists, so that destroyContext() can release what was made
// when a later step fails. On success the new context is current on the calling thread.
bool HeadlessGlContext::createContext() {
    EGLDisplay display = static_cast<EGLDisplay>(display_);
    EGLConfig config = static_cast<EGLConfig>(config_);
    const EGLint surfaceAttributes[] = {EGL_WIDTH, width_, EGL_HEIGHT, height_, EGL_NONE};
    EGLSurface surface = eglCreatePbufferSurface(display, config, surfaceAttributes);
    if (surface == EGL_NO_SURFACE) {
        MOX_LOGE(kTag,
                 "platform::HeadlessGlContext::createContext(): eglCreatePbufferSurface %dx%d "
                 "0x%x",
                 width_, height_, eglGetError());
        return false;
    }
    surface_ = surface;
    const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    // EGL_NO_CONTEXT means that no objects are shared: textures, buffers and programs of an
    // earlier context do not exist in this one.
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    if (context == EGL_NO_CONTEXT) {
        MOX_LOGE(kTag, "platform::HeadlessGlContext::createContext(): eglCreateContext 0x%x",
                 eglGetError());
        destroyContext();
        return false;
    }
    context_ = context;
    if (!makeCurrent()) {
        destroyContext();
        return false;
    }
    // A new pbuffer has undefined content; clearing makes the first frame start from transparent
    // black.
    glClearColor(0.f, 0.f, 0.f, 0.f);
    glClear(GL_COLOR_BUFFER_BIT);
    return true;
}

void HeadlessGlContext::destroyContext() {
    EGLDisplay display = static_cast<EGLDisplay>(display_);
    if (context_ != nullptr || surface_ != nullptr) {
        // EGL puts off destroying a context or surface while it is current, so both are released
        // from the thread first.
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    if (context_ != nullptr) {
        eglDestroyContext(display, static_cast<EGLContext>(context_));
        // Null marks the handle as gone, so a second call does nothing.
        context_ = nullptr;
    }
    if (surface_ != nullptr) {
        eglDestroySurface(display, static_cast<EGLSurface>(surface_));
        surface_ = nullptr;
    }
}

bool HeadlessGlContext::makeCurrent() {
    // This is the state after a failed recreate().
    if (context_ == nullptr) {
        return false;
    }
    EGLSurface surface = static_cast<EGLSurface>(surface_);
    if (eglMakeCurrent(static_cast<EGLDisplay>(display_), surface, surface,
                       static_cast<EGLContext>(context_)) != EGL_TRUE) {
        MOX_LOGE(kTag, "platform::HeadlessGlContext::makeCurrent(): eglMakeCurrent 0x%x",
                 eglGetError());
        return false;
    }
    // Each switch to this context also returns to the pbuffer and the full viewport, whatever
    // framebuffer was bound in it before.
    bindTarget();
    return true;
}

void HeadlessGlContext::bindTarget() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, width_, height_);
}

void HeadlessGlContext::finish() {
    glFinish();
}

// Reads from whichever context is current, so this one must be. The framebuffer binding and pack
// alignment are put back afterwards, and without a context the image stays as constructed.
RgbaImage HeadlessGlContext::readPixels() {
    RgbaImage image;
    if (context_ == nullptr) {
        return image;
    }
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    image.width = width_;
    image.height = height_;
    image.pixels.resize(size_t(width_) * height_ * 4);
    std::vector<uint8_t> glRows(image.pixels.size());
    GLint previousAlignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &previousAlignment);
    // RGBA rows are a multiple of 4 bytes, so this alignment adds no padding. With 8, a width of 3
    // would take 16 bytes per row instead of 12 and overrun glRows.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, glRows.data());
    glPixelStorei(GL_PACK_ALIGNMENT, previousAlignment);
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
    // GL rows start at the bottom of the target.
    const size_t rowBytes = size_t(width_) * 4;
    // Copies the rows in reverse order to put the top one first: with height 3, row 0 comes from
    // GL row 2.
    for (int y = 0; y < height_; ++y) {
        std::memcpy(&image.pixels[size_t(y) * rowBytes],
                    &glRows[size_t(height_ - 1 - y) * rowBytes], rowBytes);
    }
    return image;
}

// GL names from before the call are void afterwards, so their owners must make new objects. If
// creation fails, no context is left: makeCurrent() then returns false.
bool HeadlessGlContext::recreate() {
    destroyContext();
    return createContext();
}

}  // namespace platform
