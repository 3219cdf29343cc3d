// Natives of the host class jp/kelo/cproxy/CProxyManager: configuration, start, stop and
// queries of the caching proxy. Thin: they convert the arguments and call CProxy::Proxy.
// Called on the host's thread, one at a time.

#include <jni.h>

#include <map>
#include <memory>
#include <string>

#include "bridge/platform_bridge.h"
#include "platform/asset_manager.h"
#include "platform/jni_strings.h"
#include "proxy/config.h"
#include "proxy/ports.h"
#include "proxy/proxy.h"

namespace {

// The ports the next nativeInitialize configures (nativeSetPorts); the fixed ones until set.
int configuredPort = CProxy::kProxyPort;
int configuredSecondPort = CProxy::kProxySecondPort;

// A null Java string keeps the field's default.
void assign(JNIEnv* env, jstring text, std::string& field) {
    if (text != nullptr) {
        field = platform::jni::toUtf8(env, text);
    }
}

// The host's package stand-in: a String naming the package directory, or null. The managers
// stay alive for the whole process because requests of an earlier configuration may still
// read through theirs.
platform::AssetManager* packageFor(JNIEnv* env, jobject assetManager) {
    static std::map<std::string, std::shared_ptr<platform::AssetManager>> managers;
    if (assetManager == nullptr) {
        return nullptr;
    }
    jclass stringClass = env->FindClass("java/lang/String");
    const bool isString = stringClass != nullptr && env->IsInstanceOf(assetManager, stringClass);
    if (stringClass != nullptr) {
        env->DeleteLocalRef(stringClass);
    }
    if (!isString) {
        return nullptr;
    }
    const std::string root = platform::jni::toUtf8(env, static_cast<jstring>(assetManager));
    std::shared_ptr<platform::AssetManager>& manager = managers[root];
    if (!manager) {
        manager = std::make_shared<platform::AssetManager>(root);
    }
    return manager.get();
}

}  // namespace

extern "C" {

JNIEXPORT void JNICALL Java_jp_kelo_cproxy_CProxyManager_nativeInitialize(
    JNIEnv* env, jclass, jstring documentsAbsDir, jstring cachesAbsDir, jstring wwwAbsDir,
    jstring embeddedBaseURL, jboolean localOnly, jstring baseURL, jstring cdnURL,
    jstring userPassword, jstring precacheBaseURL, jstring reservedSetting, jobject assetManager) {
    CProxy::Config config;
    assign(env, documentsAbsDir, config.documentsAbsDir);
    assign(env, cachesAbsDir, config.cachesAbsDir);
    assign(env, wwwAbsDir, config.wwwAbsDir);
    assign(env, embeddedBaseURL, config.embeddedBaseURL);
    config.localOnly = localOnly != JNI_FALSE;
    assign(env, baseURL, config.baseURL);
    assign(env, cdnURL, config.cdnURL);
    assign(env, userPassword, config.userPassword);
    assign(env, precacheBaseURL, config.precacheBaseURL);
    assign(env, reservedSetting, config.reservedSetting);
    config.port = configuredPort;
    config.secondPort = configuredSecondPort;
    CProxy::Proxy::setCacheUpdatedCallback(&CProxyManagerBridge);
    CProxy::Proxy::getStaticInstance()->initialize(config, packageFor(env, assetManager));
}

JNIEXPORT void JNICALL Java_jp_kelo_cproxy_CProxyManager_nativeSetPorts(JNIEnv*, jclass, jint port,
                                                                        jint secondPort) {
    configuredPort = port;
    configuredSecondPort = secondPort;
}

JNIEXPORT jint JNICALL Java_jp_kelo_cproxy_CProxyManager_nativeGetBoundPort(JNIEnv*, jclass,
                                                                            jint index) {
    return CProxy::Proxy::getStaticInstance()->boundPort(index);
}

JNIEXPORT void JNICALL Java_jp_kelo_cproxy_CProxyManager_nativeShutdown(JNIEnv*, jclass) {
    CProxy::Proxy::destroyStaticInstance();
}

JNIEXPORT void JNICALL Java_jp_kelo_cproxy_CProxyManager_nativeStart(JNIEnv*, jclass) {
    CProxy::Proxy::getStaticInstance()->start();
    CProxy::Proxy::setProgressCallback(&downloadProgress_callback);
    CProxy::Proxy::setCacheUpdatedCallback(&CProxyManagerBridge);
}

JNIEXPORT void JNICALL Java_jp_kelo_cproxy_CProxyManager_nativeStop(JNIEnv*, jclass) {
    CProxy::Proxy::getStaticInstance()->stop();
}

JNIEXPORT jboolean JNICALL Java_jp_kelo_cproxy_CProxyManager_nativeIsRunning(JNIEnv*, jclass) {
    return CProxy::Proxy::getStaticInstance()->isRunning() ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jint JNICALL Java_jp_kelo_cproxy_CProxyManager_nativeGetProcessingRequestCount(JNIEnv*,
                                                                                         jclass) {
    return CProxy::Proxy::getStaticInstance()->getProcessingRequestCount();
}

}  // extern "C"
