#include <jni.h>

#include "engine/edit_box.h"
#include "platform/host_calls.h"

// The library's load hook. This runs on the thread that loads the library, where FindClass
// still sees the host application's classes, so the host-call seam keeps the class loader of
// the bridge class from here for the native threads that call in later. A host with a Java
// side has its on-screen keyboard for text fields.
extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void* /*reserved*/) {
    platform::HostCalls::setJavaVM(vm, "jp/kelo/mox/PlatformBridge");
    stage::device_keyboard::install();
    return JNI_VERSION_1_4;
}
