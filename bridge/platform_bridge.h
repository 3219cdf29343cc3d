#pragma once
// Calls from the runtime into the host's static Java methods, and the little process-wide
// state the host polls: the hit rectangles for touch routing, the proxy's download progress
// and the flag telling that script or style content was served from the proxy cache.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "animation/types.h"

// Set when the caching proxy answered with cached script or style content; the host polls and
// resets it. Written by proxy threads, read by the host without locking (word-sized).
extern "C" bool g_cacheFileUpdated;
// The proxy download's total and done bytes as last reported.
extern "C" int32_t g_downloadTotalSize;
extern "C" int32_t g_downloadNowSize;
// Heap figures reported by the host (setSystemInfo); recorded, never read back.
extern "C" int32_t g_usedNativeHeap;
extern "C" int32_t g_usedJavaHeap;
extern "C" int32_t g_usedMemorySize;

// Design units per view pixel, set on the first start to 320 / width and 480 / height (GL
// thread) and read by the host's hit test (UI thread); both sides access them as relaxed
// atomics.
extern float g_designScaleX;
extern float g_designScaleY;

// The rectangles (design units, origin top-left, y down) that currently catch touches, front
// first. Rebuilt by the GL thread, scanned by the host's UI thread, both under the mutex.
extern std::vector<AnimationBuilder::TRect<float>> g_hitBoundsList;
extern std::mutex g_hitBoundsMutex;

// Exported for the caching proxy.
extern "C" {
// The proxy served a cached file whose path holds ".js" or ".css".
void CProxyManagerBridge();
// A download progress report: total always, done only when done ≥ 0.
void notifyProgressDownload(int total, int done);
// The progress callback installed into the proxy's HTTP client, in libcurl's progress shape:
// -1 aborts the transfer when a positive total is exceeded, else reports and returns 0.
int downloadProgress_callback(void* clientData, double downloadTotal, double downloadNow,
                              double uploadTotal, double uploadNow);
}

class PlatformBridge {
  public:
    // Hands the page the URL "javascript:$.nativefn.callCallback(<id>, <json>)" with the JSON
    // text inserted unchanged, through the host's PlatformBridge.callCallback. Any thread.
    static void callCallback(int callbackId, const char* json);

    // The page's key/value files (LocalStorage::FileStore; any thread, one writer per key).
    // A null key is the empty key.
    // The host's path for key ("" when the host has no "toRealPath").
    static std::string storageToRealPath(const char* key);
    // Writes text (strlen bytes; null is the empty text) or size bytes atomically: the whole
    // old or the whole new value survives any failure or crash; "" stores an empty file.
    static void storageSet(const char* key, const char* text);
    static void storageSet(const std::string& key, const char* text, size_t size);
    // The whole file plus a terminating NUL in a buffer the caller frees with free(), its
    // length in *size when given; null when the file cannot be opened or read.
    static char* storageGet(const char* key, size_t* size = nullptr);
    // True when the key's file exists.
    static bool storageExists(const char* key);
    // The host deletes every stored file.
    static void storageClear();

    // The scissor rectangle (design units) that applies to rectangle index of the hit bounds
    // list; width 0 means no scissor. Installed by the hit-testing code; without one no
    // rectangle has a scissor. Both setters take g_hitBoundsMutex: never call them from inside
    // the lookup or the builder.
    using ScissorLookup = AnimationBuilder::TRect<float> (*)(unsigned index);
    static void setScissorLookup(ScissorLookup lookup);
    // Rebuilds the hit snapshot under g_hitBoundsMutex (GL thread, after drawing). The builder
    // is the hit-testing code's list rebuild; without one the snapshot is left as it is.
    using HitBoundsBuilder = void (*)(std::vector<AnimationBuilder::TRect<float>>& list);
    static void setHitBoundsBuilder(HitBoundsBuilder builder);
    static void makeHitTestBounds();
    // The host's hit test (UI thread), in design units: true when the first rectangle that
    // holds the point (half-open: left ≤ x < left + width) has no scissor or its scissor also
    // holds the point.
    static bool hitTestAnimationBuilderNode(float x, float y);

    static void updatedCProxyCache(bool updated);
    static bool getUpdatedCProxyCache();
    // total is always stored; done only when it is ≥ 0.
    static void updatedCProxyProgress(int total, int done);
    static int getCProxyProgressTotal();
    static int getCProxyProgressDone();
};
