#pragma once
// What the host calls to drive the runtime, as plain C++: the JNI natives of the host's classes
// and moxhost call these same functions. All of them run on the GL thread (the thread that
// owns the GL context and runs the frame loop) except hitTest, which the host's UI thread calls.

#include <cstdint>
#include <string>
#include <vector>

class HostEntry {
  public:
    // One finger of a touch set, in view pixels (origin top-left, y down). id 0 is the
    // primary finger.
    struct Touch {
        int id;
        float x;
        float y;
    };

    // The GL surface was created at width × height pixels: on the first call (which needs
    // both ≥ 1; other sizes are logged and the call ignored) the design scale (320 / width, 480 /
    // height) and the labels' retina scale (max(width / 320, height / 480)) are set and the engine
    // and the world start; on later calls the GL context was lost and is re-created, so programs
    // and textures are reloaded. disableBatch == 1 switches sprite batching off.
    static void nativeInit(int width, int height, unsigned char disableBatch);
    // Heap use reported by the host: the low 32 bits of each and their 32-bit sum are kept.
    static void setSystemInfo(int64_t nativeHeap, int64_t javaHeap);
    // Renders one frame; the frame time is what the host clock advanced since the last frame.
    static void renderFrame();
    // The app goes to the background / comes back.
    static void pause();
    static void resume();
    static void touchesBegan(const std::vector<Touch>& touches);
    static void touchesMoved(const std::vector<Touch>& touches);
    static void touchesEnded(const std::vector<Touch>& touches);
    static void touchesCancelled(const std::vector<Touch>& touches);
    // The host's hit test (UI thread), view pixels: true when the native layer wants the touch.
    static bool hitTest(float x, float y);

    // 1 shows the native layer; any other value hides it.
    static void showGL(int value);
    // The local copy of the asset at a content path (ABAssetLoader::getCachedFilePath): its
    // proxy cache file, its packaged path, or "" (also before setContentPath). Any thread.
    static std::string getCachedFilePath(const std::string& nameOrUrl);
    // Where content paths begin and the URL that replaces that prefix (ABAssetLoader).
    static void setContentPath(const std::string& contentPath, const std::string& staticContentUrl);
    // Drops the animation project files no layer uses.
    static void purgeCachedData();
    // Plays the start-up cut-scene.
    static void startGameCG();
    // Whether name is one of the runtime's built-in script commands (for hosts that check the
    // command texts they send; the runtime itself ignores unknown names). Any thread.
    static bool isBuiltinCommand(const std::string& name);
};
