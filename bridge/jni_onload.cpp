#include <jni.h>

#include "platform/host_calls.h"

// The library's load hook. This runs on the thread that loads the library, where FindClass
// still sees the host application's classes, so the host-call seam keeps the class loader of
// the bridge class from here for the native threads that call in later.
extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void* /*reserved*/) {
    platform::HostCalls::setJavaVM(vm, "jp/kelo/mox/PlatformBridge");
    return JNI_VERSION_1_4;
}
