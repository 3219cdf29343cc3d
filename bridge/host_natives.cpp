// The natives of the host's classes jp/kelo/mox/MoxWebViewClient and jp/kelo/mox/Mox. Each
// converts its arguments, calls one runtime function and converts the result.

#include <jni.h>

#include "jp_kelo_mox_Mox.h"
#include "jp_kelo_mox_MoxWebViewClient.h"

#include <string>

#include "bridge/host_entry.h"
#include "bridge/platform_bridge.h"
#include "bridge/web_view_bridge.h"
#include "platform/jni_strings.h"

extern "C" {

// The command runs within this call, on the calling thread, and its reply goes straight back to
// the page's caller.
JNIEXPORT jstring JNICALL Java_jp_kelo_mox_MoxWebViewClient_callFromJavaScript(JNIEnv* env, jclass,
                                                                               jstring command) {
    // The local string owns the bytes that c_str() points to, so it has to live until the command
    // returns.
    const std::string text = platform::jni::toUtf8(env, command);
    return platform::jni::newString(env, WebViewBridge::callFromJavaScript(text.c_str()));
}

JNIEXPORT jstring JNICALL Java_jp_kelo_mox_MoxWebViewClient_getCachedFilePath(JNIEnv* env, jclass,
                                                                              jstring name) {
    return platform::jni::newString(env,
                                    HostEntry::getCachedFilePath(platform::jni::toUtf8(env, name)));
}

JNIEXPORT jboolean JNICALL Java_jp_kelo_mox_MoxWebViewClient_getUpdatedCProxyCache(JNIEnv*,
                                                                                   jclass) {
    // Reading leaves the flag as it is; it stays set until the host writes false through
    // setUpdatedCProxyCache.
    return PlatformBridge::getUpdatedCProxyCache() ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT void JNICALL Java_jp_kelo_mox_MoxWebViewClient_setUpdatedCProxyCache(JNIEnv*, jclass,
                                                                               jboolean updated) {
    // Any non-zero jboolean counts as true, not just JNI_TRUE.
    PlatformBridge::updatedCProxyCache(updated != JNI_FALSE);
}

JNIEXPORT jint JNICALL Java_jp_kelo_mox_MoxWebViewClient_getCProxyDownloadTotal(JNIEnv*, jclass) {
    // Total and done are fetched by separate calls, so an update in between can pair an old total
    // with a new done count.
    return PlatformBridge::getCProxyProgressTotal();
}

JNIEXPORT jint JNICALL Java_jp_kelo_mox_MoxWebViewClient_getCProxyDownloadDone(JNIEnv*, jclass) {
    return PlatformBridge::getCProxyProgressDone();
}

JNIEXPORT void JNICALL Java_jp_kelo_mox_MoxWebViewClient_updateCProxyDownload(JNIEnv*, jclass,
                                                                              jint total,
                                                                              jint done) {
    // A negative done replaces only the total: after (100, 40), a call with (200, -1) leaves total
    // 200 and done 40.
    PlatformBridge::updatedCProxyProgress(total, done);
}

JNIEXPORT void JNICALL Java_jp_kelo_mox_Mox_showGL(JNIEnv*, jclass, jint value) {
    HostEntry::showGL(value);
}

JNIEXPORT void JNICALL Java_jp_kelo_mox_Mox_setContentPath(JNIEnv* env, jclass, jstring contentPath,
                                                           jstring staticContentUrl) {
    // Both arguments are plain strings, so swapping them would still compile; the content path
    // comes first, the URL second.
    HostEntry::setContentPath(platform::jni::toUtf8(env, contentPath),
                              platform::jni::toUtf8(env, staticContentUrl));
}

JNIEXPORT void JNICALL Java_jp_kelo_mox_Mox_purgeCachedData(JNIEnv*, jclass) {
    // Nothing here switches threads, so the host has to make this call on the GL thread itself, as
    // HostEntry requires.
    HostEntry::purgeCachedData();
}

JNIEXPORT void JNICALL Java_jp_kelo_mox_Mox_startGameCG(JNIEnv*, jclass) {
    HostEntry::startGameCG();
}

}  // extern "C"
