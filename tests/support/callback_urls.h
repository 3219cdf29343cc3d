#pragma once
// The page's side of the host calls, for tests: the callback URLs the runtime sends through
// the host's "callCallback", kept in the order they arrive. GL thread (the test's thread) only.

#include <string>
#include <vector>

#include "platform/host_calls.h"

namespace moxtest {

// Installs a host-call handler that answers every call as found, with an empty result, and
// appends the URL of each "callCallback" that carries one to urls. urls must outlive the
// handler; the test removes it with platform::HostCalls::setHandler({}).
inline void recordCallbackUrls(std::vector<std::string>& urls) {
    platform::HostCalls::setHandler([&urls](const platform::HostCall& call, bool& found) {
        if (call.method == "callCallback" && !call.stringArgs.empty()) {
            urls.push_back(call.stringArgs[0]);
        }
        found = true;
        return std::string();
    });
}

}  // namespace moxtest
