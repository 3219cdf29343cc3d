/*
 * Routes static Java calls into the VM through JNI or, while no VM is recorded, to a registered
 * handler. Both public call forms meet in one function that checks the signature against the
 * argument count and wanted return type, then picks the route by the atomic VM pointer. On the VM
 * route the thread is attached if needed, the class and method are looked up, the strings
 * converted and the exception state settled. The handler and the cached class loader share one
 * mutex, which is released before the handler or a Java method runs. A call that fails yields an
 * empty string.
 */
#include "platform/host_calls.h"

#include <jni.h>

#include <atomic>
#include <mutex>
#include <string_view>

#include "platform/jni_strings.h"
#include "platform/log.h"

namespace platform {

namespace {

constexpr const char* kTag = "platform";
constexpr std::string_view kStringType = "Ljava/lang/String;";

enum class ReturnKind { Void, String };

// Process-wide; leaked on purpose so that threads still running at exit never see it
// destroyed.
struct HostCallState {
    // Guards the three fields below. The VM pointer lives outside it as an atomic, so choosing the
    // route takes no lock.
    std::mutex mutex;
    HostCallHandler handler;
    jobject classLoader = nullptr;  // global reference
    // Written together with classLoader under the mutex; findClass uses the loader only when both
    // are non-null.
    jmethodID loadClass = nullptr;
};

HostCallState& state() {
    // Built on first use, and C++ makes that initialisation thread-safe, so callers need no set-up
    // order.
    static auto* s = new HostCallState;
    return *s;
}

// Null selects the handler route in call().
std::atomic<JavaVM*> g_javaVM{nullptr};

// Detaches the thread at its exit when this runtime attached it, and only while the VM that
// it was attached to is still the current one.
struct ThreadAttachment {
    // Stays null on a thread that the VM already knew, so the attachment of such a thread is left
    // to whoever made it.
    JavaVM* vm = nullptr;
    ~ThreadAttachment() {
        if (vm != nullptr && vm == g_javaVM.load())
            vm->DetachCurrentThread();
    }
};
thread_local ThreadAttachment t_attachment;

template <typename T>
class LocalRef {
  public:
    LocalRef(JNIEnv* env, T ref) : env_(env), ref_(ref) {}
    ~LocalRef() {
        // Null is accepted because lookup results are wrapped before they are checked.
        if (ref_ != nullptr)
            env_->DeleteLocalRef(ref_);
    }
    LocalRef(const LocalRef&) = delete;
    LocalRef& operator=(const LocalRef&) = delete;
    T get() const { return ref_; }

  private:
    JNIEnv* env_;
    T ref_;
};

// True (and the exception cleared) when the last JNI call threw.
bool clearedException(JNIEnv* env) {
    // JNI allows only a few functions while an exception is pending, so lookups and calls must
    // pass through here before ordinary JNI work goes on.
    if (!env->ExceptionCheck())
        return false;
    env->ExceptionClear();
    return true;
}

// Strips the signature from the front. "(Ljava/lang/String;Ljava/lang/String;)V" loses "(", then
// two string types (argCount 2), then ")", and the remaining "V" gives Void. "(I)V" stops at "I"
// and is refused. The outputs count only when the result is true.
bool parseSignature(std::string_view signature, size_t& argCount, ReturnKind& kind) {
    if (signature.empty() || signature.front() != '(')
        return false;
    signature.remove_prefix(1);
    argCount = 0;
    while (signature.starts_with(kStringType)) {
        signature.remove_prefix(kStringType.size());
        ++argCount;
    }
    if (!signature.starts_with(')'))
        return false;
    signature.remove_prefix(1);
    // The whole rest is compared, not just its start, so trailing text after the return type is
    // refused.
    if (signature == "V") {
        kind = ReturnKind::Void;
        return true;
    }
    if (signature == kStringType) {
        kind = ReturnKind::String;
        return true;
    }
    return false;
}

JNIEnv* envForCurrentThread(JavaVM* vm) {
    JNIEnv* env = nullptr;
    const jint rc = vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_4);
    if (rc == JNI_OK)
        return env;
    // Only a detached thread can be helped by attaching; any other code, such as an unsupported
    // JNI version, is final.
    if (rc != JNI_EDETACHED) {
        MOX_LOGE(kTag, "platform::HostCalls: GetEnv failed (%d)", static_cast<int>(rc));
        return nullptr;
    }
    JavaVMAttachArgs args{JNI_VERSION_1_4, const_cast<char*>("mox-native"), nullptr};
    // A daemon thread, so that a server thread still attached never holds up VM shutdown.
    if (vm->AttachCurrentThreadAsDaemon(reinterpret_cast<void**>(&env), &args) != JNI_OK) {
        MOX_LOGE(kTag, "platform::HostCalls: cannot attach the thread to the Java VM");
        return nullptr;
    }
    // Set only after a successful attach; this is what makes the thread detach when it exits.
    t_attachment.vm = vm;
    return env;
}

// Returns a local reference that the caller must delete, or nullptr. The anchor's own loader is
// tried first; any failure there, or a null loader as for a bootstrap class, falls through to the
// thread's context loader.
jobject captureClassLoader(JNIEnv* env, const char* anchorClass) {
    if (anchorClass != nullptr) {
        LocalRef<jclass> anchor(env, env->FindClass(anchorClass));
        if (!clearedException(env) && anchor.get() != nullptr) {
            // The class of a class object is java.lang.Class, which is where getClassLoader is
            // declared.
            LocalRef<jclass> classClass(env, env->GetObjectClass(anchor.get()));
            jmethodID getLoader =
                env->GetMethodID(classClass.get(), "getClassLoader", "()Ljava/lang/ClassLoader;");
            if (!clearedException(env) && getLoader != nullptr) {
                jobject loader = env->CallObjectMethod(anchor.get(), getLoader);
                if (!clearedException(env) && loader != nullptr)
                    return loader;
            }
        }
    }
    LocalRef<jclass> threadClass(env, env->FindClass("java/lang/Thread"));
    if (clearedException(env) || threadClass.get() == nullptr)
        return nullptr;
    jmethodID currentThread =
        env->GetStaticMethodID(threadClass.get(), "currentThread", "()Ljava/lang/Thread;");
    jmethodID getContextLoader =
        env->GetMethodID(threadClass.get(), "getContextClassLoader", "()Ljava/lang/ClassLoader;");
    if (clearedException(env) || currentThread == nullptr || getContextLoader == nullptr) {
        return nullptr;
    }
    LocalRef<jobject> thread(env, env->CallStaticObjectMethod(threadClass.get(), currentThread));
    if (clearedException(env) || thread.get() == nullptr)
        return nullptr;
    jobject loader = env->CallObjectMethod(thread.get(), getContextLoader);
    if (clearedException(env))
        return nullptr;
    return loader;
}

// A local reference to the class, or nullptr (no exception left pending).
jclass findClass(JNIEnv* env, const char* className) {
    jobject loader = nullptr;
    jmethodID loadClass = nullptr;
    {
        // Only the two values are copied under the lock. loadClass may run Java code, and that
        // code may itself come back into a host call, which would deadlock if the mutex were still
        // held.
        std::lock_guard lock(state().mutex);
        loader = state().classLoader;
        loadClass = state().loadClass;
    }
    if (loader != nullptr && loadClass != nullptr) {
        // loadClass wants dots where FindClass wants slashes: "jp/kelo/mox/PlatformBridge" becomes
        // "jp.kelo.mox.PlatformBridge".
        std::string dotted(className);
        for (char& c : dotted) {
            if (c == '/')
                c = '.';
        }
        LocalRef<jstring> name(env, jni::newString(env, dotted));
        if (!clearedException(env) && name.get() != nullptr) {
            jobject found = env->CallObjectMethod(loader, loadClass, name.get());
            if (!clearedException(env) && found != nullptr)
                return static_cast<jclass>(found);
        }
    }
    // Reached when no loader is cached or the loader did not find the class; it takes the
    // unchanged slash form.
    jclass found = env->FindClass(className);
    if (clearedException(env))
        return nullptr;
    return found;
}

std::string callThroughVM(JavaVM* vm, const char* className, const char* method,
                          const char* signature, const std::vector<std::string>& stringArgs,
                          ReturnKind kind) {
    JNIEnv* env = envForCurrentThread(vm);
    if (env == nullptr)
        return {};
    // Must come before any lookup: from here on, every exception that gets cleared was raised by
    // this call and not by the caller.
    if (env->ExceptionCheck()) {
        MOX_LOGW(kTag, "platform::HostCalls: %s.%s skipped: a Java exception is pending", className,
                 method);
        return {};
    }
    // The class, its loader's name string, the arguments and the result are live at once.
    if (env->EnsureLocalCapacity(static_cast<jint>(stringArgs.size()) + 4) != 0) {
        // A failed EnsureLocalCapacity leaves an OutOfMemoryError pending, which must not reach
        // the caller. With two arguments the request is for six references.
        env->ExceptionClear();
        MOX_LOGE(kTag, "platform::HostCalls: no room for %zu local references", stringArgs.size());
        return {};
    }
    LocalRef<jclass> cls(env, findClass(env, className));
    if (cls.get() == nullptr) {
        MOX_LOGD(kTag, "platform::HostCalls: no class %s", className);
        return {};
    }
    jmethodID id = env->GetStaticMethodID(cls.get(), method, signature);
    if (clearedException(env) || id == nullptr) {
        MOX_LOGD(kTag, "platform::HostCalls: no method %s.%s%s", className, method, signature);
        return {};
    }

    // One spare slot so that the array is never empty for a method without arguments.
    std::vector<jvalue> args(stringArgs.size() + 1);
    std::vector<jstring> strings;
    strings.reserve(stringArgs.size());
    // An attached native thread has no Java frame to return to that would free its local
    // references, so they would pile up until it detaches. On a failure at argument i this frees
    // the i strings made before it.
    auto deleteStrings = [&] {
        for (jstring s : strings)
            env->DeleteLocalRef(s);
    };
    for (size_t i = 0; i < stringArgs.size(); ++i) {
        jstring s = jni::newString(env, stringArgs[i]);
        if (s == nullptr) {
            clearedException(env);
            deleteStrings();
            MOX_LOGE(kTag, "platform::HostCalls: cannot make argument %zu of %s.%s", i, className,
                     method);
            return {};
        }
        strings.push_back(s);
        args[i].l = s;
    }

    std::string result;
    if (kind == ReturnKind::Void) {
        env->CallStaticVoidMethodA(cls.get(), id, args.data());
    } else {
        // After a throw the returned value means nothing, so it is converted only when no
        // exception is pending.
        LocalRef<jobject> value(env, env->CallStaticObjectMethodA(cls.get(), id, args.data()));
        if (!env->ExceptionCheck())
            result = jni::toUtf8(env, static_cast<jstring>(value.get()));
    }
    // Covers both the method itself and the string conversion after it. The strings are deleted on
    // this path too.
    if (clearedException(env)) {
        MOX_LOGW(kTag, "platform::HostCalls: %s.%s threw; exception cleared", className, method);
        result.clear();
    }
    deleteStrings();
    return result;
}

std::string call(const char* className, const char* method, const char* signature,
                 const std::vector<std::string>& stringArgs, ReturnKind expected) {
    // Must precede parseSignature, whose string_view cannot be built from a null pointer.
    if (className == nullptr || method == nullptr || signature == nullptr)
        return {};
    size_t argCount = 0;
    ReturnKind kind = ReturnKind::Void;
    // The order matters: kind and argCount are compared only once parsing has succeeded.
    // callStaticVoid with "()Ljava/lang/String;" parses but is refused, because String is not the
    // expected kind.
    if (!parseSignature(signature, argCount, kind) || kind != expected ||
        argCount != stringArgs.size()) {
        MOX_LOGE(kTag, "platform::HostCalls: %s.%s%s does not fit %zu string argument(s)",
                 className, method, signature, stringArgs.size());
        return {};
    }
    if (JavaVM* vm = g_javaVM.load()) {
        return callThroughVM(vm, className, method, signature, stringArgs, kind);
    }
    // The handler is copied so that it runs without the lock. It may then make host calls or
    // replace itself, and this copy stays alive until the call ends.
    HostCallHandler handler;
    {
        std::lock_guard lock(state().mutex);
        handler = state().handler;
    }
    if (!handler)
        return {};
    const HostCall hostCall{className, method, signature, stringArgs};
    // Starts as true, so a handler has to touch it only for an unknown method.
    bool found = true;
    std::string result = handler(hostCall, found);
    if (!found || kind == ReturnKind::Void)
        return {};
    return result;
}

}  // namespace

void HostCalls::setJavaVM(void* vm, const char* anchorClass) {
    auto* javaVM = static_cast<JavaVM*>(vm);
    // The old VM is withdrawn before its loader is dropped; calls that start in between take the
    // handler route.
    JavaVM* previous = g_javaVM.exchange(nullptr);

    jobject oldLoader = nullptr;
    {
        std::lock_guard lock(state().mutex);
        oldLoader = state().classLoader;
        state().classLoader = nullptr;
        state().loadClass = nullptr;
    }
    // A global reference belongs to the VM that made it, so it is deleted through the previous VM
    // and not the new one.
    if (oldLoader != nullptr && previous != nullptr) {
        JNIEnv* env = nullptr;
        if (previous->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_4) == JNI_OK) {
            env->DeleteGlobalRef(oldLoader);
        }
    }
    if (javaVM == nullptr)
        return;

    JNIEnv* env = nullptr;
    // If the thread is not attached or has an exception pending, no loader is captured, yet the VM
    // is still recorded below and lookups rely on FindClass alone.
    if (javaVM->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_4) == JNI_OK &&
        !env->ExceptionCheck()) {
        LocalRef<jobject> loader(env, captureClassLoader(env, anchorClass));
        jmethodID loadClass = nullptr;
        if (loader.get() != nullptr) {
            LocalRef<jclass> loaderClass(env, env->FindClass("java/lang/ClassLoader"));
            if (!clearedException(env) && loaderClass.get() != nullptr) {
                loadClass = env->GetMethodID(loaderClass.get(), "loadClass",
                                             "(Ljava/lang/String;)Ljava/lang/Class;");
                if (clearedException(env))
                    loadClass = nullptr;
            }
        }
        if (loadClass != nullptr) {
            std::lock_guard lock(state().mutex);
            // The local reference ends with this scope and is valid on this thread only; the
            // global one lets other threads use the loader.
            state().classLoader = env->NewGlobalRef(loader.get());
            state().loadClass = loadClass;
        } else {
            MOX_LOGW(kTag,
                     "platform::HostCalls::setJavaVM(): no class loader; native threads "
                     "see only the system classes");
        }
    }
    // Stored last, so a call that sees this VM also finds the loader captured for it.
    g_javaVM.store(javaVM);
}

void* HostCalls::javaVM() {
    return g_javaVM.load();
}

void HostCalls::setHandler(HostCallHandler handler) {
    // A call already under way holds its own copy, so the old handler can still be running after
    // this returns.
    std::lock_guard lock(state().mutex);
    state().handler = std::move(handler);
}

void HostCalls::callStaticVoid(const char* className, const char* method, const char* signature,
                               const std::vector<std::string>& stringArgs) {
    call(className, method, signature, stringArgs, ReturnKind::Void);
}

std::string HostCalls::callStaticString(const char* className, const char* method,
                                        const char* signature,
                                        const std::vector<std::string>& stringArgs) {
    return call(className, method, signature, stringArgs, ReturnKind::String);
}

}  // namespace platform
