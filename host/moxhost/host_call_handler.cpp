/*
 * Answers the runtime's calls into the Java host: the storage directory is asked first, then
 * callCallback is matched by class, method and exactly one string argument, and its URL goes to
 * onCallback. found carries the success, because the answer to callCallback is itself an empty
 * string.
 */
#include "host/moxhost/host_call_handler.h"

#include <cstdio>

namespace moxhost {

platform::HostCallHandler makeHostCallHandler(
    StorageDirectory* storage, std::function<void(const std::string& url)> onCallback) {
    return [storage, onCallback = std::move(onCallback)](const platform::HostCall& call,
                                                         bool& found) -> std::string {
        std::string result;
        if (storage != nullptr && storage->answer(call, result)) {
            found = true;
            return result;
        }
        if (call.className == "jp/kelo/mox/PlatformBridge" && call.method == "callCallback" &&
            call.stringArgs.size() == 1) {
            onCallback(call.stringArgs[0]);
            found = true;
            return {};
        }
        found = false;
        return {};
    };
}

void printCallbackLine(const std::string& url) {
    const std::string line = url + "\n";
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
}

}  // namespace moxhost
