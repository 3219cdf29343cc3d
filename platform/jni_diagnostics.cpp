// Natives of the Java test host's diagnostics class: probes of the platform layer that the JVM
// tests drive (string conversion, calls into Java from native threads, the headless surface
// and the host clock). They are thin: convert, call the platform, convert back.

#include <jni.h>

#include "jp_kelo_stage_StageDiagnostics.h"

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/gl_context.h"
#include "platform/host_calls.h"
#include "platform/jni_strings.h"
#include "platform/log.h"

namespace {

constexpr const char* kBridgeClass = "jp/kelo/mox/PlatformBridge";

// The GL surface of the tests; it belongs to the thread that created it.
std::unique_ptr<platform::HeadlessGlContext>& surface() {
    // The holder is allocated once and not deleted, so no static destructor touches the GL context
    // at process exit, when its own thread may be gone.
    static auto* context = new std::unique_ptr<platform::HeadlessGlContext>;
    return *context;
}

// A null array gives an empty list. A null element becomes an empty string, because toUtf8 maps
// null to one, so the later arguments keep their positions.
std::vector<std::string> toUtf8Array(JNIEnv* env, jobjectArray array) {
    std::vector<std::string> out;
    if (array == nullptr)
        return out;
    const jsize count = env->GetArrayLength(array);
    out.reserve(count);
    for (jsize i = 0; i < count; ++i) {
        auto item = static_cast<jstring>(env->GetObjectArrayElement(array, i));
        out.push_back(platform::jni::toUtf8(env, item));
        // Released per element, so a long array does not fill the local reference table.
        if (item != nullptr)
            env->DeleteLocalRef(item);
    }
    return out;
}

// Runs every call on one std::thread that the VM has never seen, then joins it.
void callCallbacksFromNewThread(std::vector<std::string> texts) {
    // The strings are moved into the lambda, so the thread depends on nothing of the caller's; the
    // calls run in list order.
    std::thread worker([texts = std::move(texts)] {
        for (const std::string& text : texts) {
            platform::HostCalls::callStaticVoid(kBridgeClass, "callCallback",
                                                "(Ljava/lang/String;)V", {text});
        }
    });
    // Blocks the calling Java thread until the last call has returned; a std::thread destroyed
    // unjoined would end the process.
    worker.join();
}

}  // namespace

extern "C" {

// A round trip through both converters: a null text comes back as an empty string and an unpaired
// surrogate as U+FFFD.
JNIEXPORT jstring JNICALL Java_jp_kelo_stage_StageDiagnostics_echo(JNIEnv* env, jclass,
                                                                   jstring text) {
    return platform::jni::newString(env, platform::jni::toUtf8(env, text));
}

JNIEXPORT void JNICALL Java_jp_kelo_stage_StageDiagnostics_callCallbackFromNewThread(JNIEnv* env,
                                                                                     jclass,
                                                                                     jstring json) {
    callCallbacksFromNewThread({platform::jni::toUtf8(env, json)});
}

JNIEXPORT void JNICALL Java_jp_kelo_stage_StageDiagnostics_callCallbacksFromOneNewThread(
    JNIEnv* env, jclass, jobjectArray texts) {
    callCallbacksFromNewThread(toUtf8Array(env, texts));
}

JNIEXPORT void JNICALL Java_jp_kelo_stage_StageDiagnostics_callCallbacksConcurrently(
    JNIEnv* env, jclass, jobjectArray texts) {
    std::vector<std::thread> workers;
    // The temporary list lives until the loop ends, so its strings can be moved out one by one.
    for (std::string& text : toUtf8Array(env, texts)) {
        // One thread per text, all started before the first join, so the calls may overlap and
        // arrive in no fixed order.
        workers.emplace_back([text = std::move(text)] {
            platform::HostCalls::callStaticVoid(kBridgeClass, "callCallback",
                                                "(Ljava/lang/String;)V", {text});
        });
    }
    for (std::thread& worker : workers)
        worker.join();
}

// The signature is a JNI method descriptor such as "(Ljava/lang/String;)Ljava/lang/String;".
// Arguments can only be strings, as toUtf8Array yields nothing else.
JNIEXPORT jstring JNICALL Java_jp_kelo_stage_StageDiagnostics_callHostString(
    JNIEnv* env, jclass, jstring className, jstring method, jstring signature, jobjectArray args) {
    const std::string cls = platform::jni::toUtf8(env, className);
    const std::string name = platform::jni::toUtf8(env, method);
    const std::string sig = platform::jni::toUtf8(env, signature);
    const std::string result = platform::HostCalls::callStaticString(
        cls.c_str(), name.c_str(), sig.c_str(), toUtf8Array(env, args));
    return platform::jni::newString(env, result);
}

JNIEXPORT void JNICALL Java_jp_kelo_stage_StageDiagnostics_callHostVoid(
    JNIEnv* env, jclass, jstring className, jstring method, jstring signature, jobjectArray args) {
    const std::string cls = platform::jni::toUtf8(env, className);
    const std::string name = platform::jni::toUtf8(env, method);
    const std::string sig = platform::jni::toUtf8(env, signature);
    platform::HostCalls::callStaticVoid(cls.c_str(), name.c_str(), sig.c_str(),
                                        toUtf8Array(env, args));
}

JNIEXPORT jboolean JNICALL Java_jp_kelo_stage_StageDiagnostics_createSurface(JNIEnv*, jclass,
                                                                             jint width,
                                                                             jint height) {
    // The old context is released first, so the two do not exist side by side; if create fails,
    // none is left and loseContext returns false.
    surface().reset();
    surface() = platform::HeadlessGlContext::create(width, height);
    return surface() ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_jp_kelo_stage_StageDiagnostics_loseContext(JNIEnv*, jclass) {
    return surface() && surface()->recreate() ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT void JNICALL Java_jp_kelo_stage_StageDiagnostics_advanceClock(JNIEnv*, jclass,
                                                                        jdouble seconds) {
    platform::HostClock::advance(seconds);
}

JNIEXPORT void JNICALL Java_jp_kelo_stage_StageDiagnostics_startLogCapture(JNIEnv*, jclass) {
    platform::logCaptureStart();
}

// Renders each line as "L/tag: text" with a one-letter level. Returns null when the class lookup
// or the array allocation fails; the VM then has an exception pending, which Java sees on return.
JNIEXPORT jobjectArray JNICALL Java_jp_kelo_stage_StageDiagnostics_capturedLog(JNIEnv* env,
                                                                               jclass) {
    // A local copy keeps the count the same for the array and the loop, even if more is logged
    // meanwhile.
    const std::vector<platform::LogLine> lines = platform::logCaptured();
    jclass stringClass = env->FindClass("java/lang/String");
    if (stringClass == nullptr) {
        return nullptr;
    }
    jobjectArray array =
        env->NewObjectArray(static_cast<jsize>(lines.size()), stringClass, nullptr);
    env->DeleteLocalRef(stringClass);
    if (array == nullptr) {
        return nullptr;
    }
    // Indexed by the numeric priority: 4 gives 'I', while 0, 1 and values outside 0 to 7 give '?'.
    static constexpr char kLetters[] = "??VDIWEF";
    for (size_t i = 0; i < lines.size(); ++i) {
        const int priority = static_cast<int>(lines[i].priority);
        const char letter = priority >= 0 && priority < 8 ? kLetters[priority] : '?';
        const std::string text = std::string(1, letter) + "/" + lines[i].tag + ": " + lines[i].text;
        jstring item = platform::jni::newString(env, text);
        env->SetObjectArrayElement(array, static_cast<jsize>(i), item);
        // A long log would otherwise hold one local reference per line until the method returns.
        env->DeleteLocalRef(item);
    }
    return array;
}

}  // extern "C"
