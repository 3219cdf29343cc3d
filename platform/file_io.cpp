/*
 * Repeats write() and moves data and size on by what each call took; a size of 0 succeeds without
 * a call.
 */
#include "platform/file_io.h"

#include <unistd.h>

#include <cerrno>

namespace platform {

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

}  // namespace platform
