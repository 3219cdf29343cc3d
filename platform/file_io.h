#pragma once
// Descriptor writes that finish what they start: the stores of the runtime (the page's
// key/value files, the proxy's cached files) write whole values through these. Any thread.

#include <cstddef>

namespace platform {

// Writes all size bytes at data to fd, going on after short writes and interrupted calls.
// False when a write fails (errno tells why) or writes nothing.
bool writeAll(int fd, const char* data, size_t size);

}  // namespace platform
