#include "bridge/platform_bridge.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/host_calls.h"
#include "storage/file_store.h"

extern "C" {
bool g_cacheFileUpdated = false;
int32_t g_downloadTotalSize = 0;
int32_t g_downloadNowSize = 0;
int32_t g_usedNativeHeap = 0;
int32_t g_usedJavaHeap = 0;
int32_t g_usedMemorySize = 0;
}

float g_designScaleX = 1.0f;
float g_designScaleY = 1.0f;
std::vector<AnimationBuilder::TRect<float>> g_hitBoundsList;
std::mutex g_hitBoundsMutex;

namespace {

constexpr const char* kBridgeClass = "jp/kelo/mox/PlatformBridge";

PlatformBridge::ScissorLookup g_scissorLookup = nullptr;
PlatformBridge::HitBoundsBuilder g_hitBoundsBuilder = nullptr;

// The proxy's words are plain exported variables that the host reads without locking; the
// runtime's own accesses are relaxed atomics so that proxy threads and the GL thread never race.
template <typename T>
void store(T& word, T value) {
    std::atomic_ref<T>(word).store(value, std::memory_order_relaxed);
}
template <typename T>
T load(T& word) {
    return std::atomic_ref<T>(word).load(std::memory_order_relaxed);
}

// Truncates toward zero into the 32-bit range; values beyond it are clamped rather than left
// undefined.
int toInt32(double value) {
    if (value != value)
        return 0;
    if (value <= static_cast<double>(INT32_MIN))
        return INT32_MIN;
    if (value >= static_cast<double>(INT32_MAX))
        return INT32_MAX;
    return static_cast<int>(value);
}

bool contains(const AnimationBuilder::TRect<float>& r, float x, float y) {
    return r.x <= x && x < r.x + r.width && r.y <= y && y < r.y + r.height;
}

}  // namespace

void PlatformBridge::callCallback(int callbackId, const char* json) {
    if (json == nullptr) {
        json = "";
    }
    // The fixed text takes 38 bytes and the widest id 11; 54 leaves room for the NUL.
    const size_t size = std::strlen(json) + 54;
    auto url = std::make_unique<char[]>(size);
    std::snprintf(url.get(), size, "javascript:$.nativefn.callCallback(%d, %s)", callbackId, json);
    platform::HostCalls::callStaticVoid(kBridgeClass, "callCallback", "(Ljava/lang/String;)V",
                                        {url.get()});
}

std::string PlatformBridge::storageToRealPath(const char* key) {
    return LocalStorage::FileStore::toRealPath(key != nullptr ? key : "");
}

void PlatformBridge::storageSet(const char* key, const char* text) {
    if (text == nullptr) {
        text = "";
    }
    storageSet(key != nullptr ? key : "", text, std::strlen(text));
}

void PlatformBridge::storageSet(const std::string& key, const char* text, size_t size) {
    LocalStorage::FileStore::set(key, text, size);
}

char* PlatformBridge::storageGet(const char* key, size_t* size) {
    return LocalStorage::FileStore::get(key != nullptr ? key : "", size);
}

bool PlatformBridge::storageExists(const char* key) {
    return LocalStorage::FileStore::exists(key != nullptr ? key : "");
}

void PlatformBridge::storageClear() {
    LocalStorage::FileStore::clear();
}

// Both are read under the mutex (the lookup on the host's UI thread), so they are written
// under it too.
void PlatformBridge::setScissorLookup(ScissorLookup lookup) {
    std::lock_guard lock(g_hitBoundsMutex);
    g_scissorLookup = lookup;
}

void PlatformBridge::setHitBoundsBuilder(HitBoundsBuilder builder) {
    std::lock_guard lock(g_hitBoundsMutex);
    g_hitBoundsBuilder = builder;
}

void PlatformBridge::makeHitTestBounds() {
    std::lock_guard lock(g_hitBoundsMutex);
    if (g_hitBoundsBuilder != nullptr) {
        g_hitBoundsBuilder(g_hitBoundsList);
    }
}

bool PlatformBridge::hitTestAnimationBuilderNode(float x, float y) {
    std::lock_guard lock(g_hitBoundsMutex);
    for (size_t i = 0; i < g_hitBoundsList.size(); ++i) {
        if (!contains(g_hitBoundsList[i], x, y)) {
            continue;
        }
        // Only the first rectangle that holds the point decides, even when its scissor fails.
        const auto scissor = g_scissorLookup != nullptr ? g_scissorLookup(static_cast<unsigned>(i))
                                                        : AnimationBuilder::TRect<float>{};
        return scissor.width == 0 || contains(scissor, x, y);
    }
    return false;
}

void PlatformBridge::updatedCProxyCache(bool updated) {
    store(g_cacheFileUpdated, updated);
}

bool PlatformBridge::getUpdatedCProxyCache() {
    return load(g_cacheFileUpdated);
}

void PlatformBridge::updatedCProxyProgress(int total, int done) {
    store(g_downloadTotalSize, int32_t{total});
    if (done >= 0) {
        store(g_downloadNowSize, int32_t{done});
    }
}

int PlatformBridge::getCProxyProgressTotal() {
    return load(g_downloadTotalSize);
}

int PlatformBridge::getCProxyProgressDone() {
    return load(g_downloadNowSize);
}

extern "C" {

void CProxyManagerBridge() {
    PlatformBridge::updatedCProxyCache(true);
}

void notifyProgressDownload(int total, int done) {
    PlatformBridge::updatedCProxyProgress(total, done);
}

int downloadProgress_callback(void*, double downloadTotal, double downloadNow, double, double) {
    if (downloadTotal > 0 && downloadNow > downloadTotal) {
        return -1;
    }
    notifyProgressDownload(toInt32(downloadTotal), toInt32(downloadNow));
    return 0;
}

}  // extern "C"
