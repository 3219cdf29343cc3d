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
    std::string className;   // "jp/kelo/mox/PlatformBridge"
    std::string method;      // "callCallback"
    std::string signature;   // "(Ljava/lang/String;)V"
    std::vector<std::string> stringArgs;
};

// Handler for hosts without a JVM. Returns the string result (ignored for void methods) and
// sets found to false to tell that no such method exists.
using HostCallHandler = std::function<std::string(const HostCall& call, bool& found)>;

class HostCalls {
public:
    // Records the VM (a JavaVM*). Called from JNI_OnLoad. nullptr forgets it.
    static void setJavaVM(void* vm);
    static void* javaVM();
    // Registers the in-process handler used when no VM is set; empty function removes it.
    static void setHandler(HostCallHandler handler);

    // Static void method taking only strings, e.g. callCallback(String).
    static void callStaticVoid(const char* className, const char* method, const char* signature,
                               const std::vector<std::string>& stringArgs = {});
    // Static method taking only strings and returning a String; "" when not found.
    static std::string callStaticString(const char* className, const char* method,
                                        const char* signature,
                                        const std::vector<std::string>& stringArgs = {});
};

}  // namespace platform
