#pragma once
// moxhost's answers to the runtime's calls into the Java host: the page's key/value files
// through the storage directory, and "callCallback", which on a device hands the URL to the
// web view, through onCallback.

#include <functional>
#include <string>

#include "host/moxhost/storage_directory.h"
#include "platform/host_calls.h"

namespace moxhost {

// storage (may be null: no storage calls are answered) must outlive the handler. onCallback
// may be called on any thread that runs native code.
platform::HostCallHandler makeHostCallHandler(
    StorageDirectory* storage, std::function<void(const std::string& url)> onCallback);

// Prints the URL as one line on stdout, flushed (one fputs a line keeps lines whole when
// callbacks come from several threads).
void printCallbackLine(const std::string& url);

}  // namespace moxhost
