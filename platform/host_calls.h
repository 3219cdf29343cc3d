#pragma once
// The one seam through which the runtime calls static methods of the host's Java classes.
// With a Java VM (handed over by JNI_OnLoad) the class and method are looked up by name and
// signature, the calling thread is attached when the VM does not know it, and local
// references are deleted after the call. Without a VM (moxhost, C++ tests) the call goes to an
// in-process handler that the host registered. A method that cannot be found, or no VM and no
// handler, makes the call a no-op that returns the "nothing" value (empty string).
// Strings are UTF-8 on the C++ side.

#include <functional>
#include <string>
#include <vector>

namespace platform {

struct HostCall {
    std::string className;  // "jp/kelo/mox/PlatformBridge"
    std::string method;     // "callCallback"
    std::string signature;  // "(Ljava/lang/String;)V"
    std::vector<std::string> stringArgs;
};

// Handler for hosts without a JVM. Returns the string result (ignored for void methods) and
// sets found to false to tell that no such method exists.
using HostCallHandler = std::function<std::string(const HostCall& call, bool& found)>;

class HostCalls {
  public:
    // Records the VM (a JavaVM*). Called from JNI_OnLoad, on the thread that loads the library.
    // There FindClass sees the application's classes; on a native thread that the VM never
    // saw it sees only the system class loader's. So the class loader of anchorClass (a class
    // name in JNI form, "jp/kelo/mox/PlatformBridge"), or the calling thread's context class
    // loader when anchorClass is nullptr or not found, is kept as a global reference and every
    // later lookup goes through it first. nullptr forgets the VM and drops that reference.
    static void setJavaVM(void* vm, const char* anchorClass = nullptr);
    static void* javaVM();
    // Registers the in-process handler used when no VM is set (with a VM it is never called);
    // an empty function removes it. The handler runs on the calling thread, possibly on several
    // threads at once.
    static void setHandler(HostCallHandler handler);

    // The signature must take only java.lang.String arguments, as many as stringArgs holds,
    // and return V (callStaticVoid) or Ljava/lang/String; (callStaticString); any other call
    // is logged and skipped. Callable from any thread: with a VM, a thread the VM does not know
    // is attached (as a daemon thread) on its first call and detached when it exits, so a
    // native thread that calls repeatedly is attached once. A Java exception thrown by the
    // lookup or by the method is cleared and the call returns its "nothing" value; a call made
    // while the caller's own exception is pending is skipped and leaves that exception alone.

    // Static void method taking only strings, e.g. callCallback(String).
    static void callStaticVoid(const char* className, const char* method, const char* signature,
                               const std::vector<std::string>& stringArgs = {});
    // Static method taking only strings and returning a String; "" when not found.
    static std::string callStaticString(const char* className, const char* method,
                                        const char* signature,
                                        const std::vector<std::string>& stringArgs = {});
};

}  // namespace platform
