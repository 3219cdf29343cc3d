#include "proxy/detail/streamed_reply.h"

#include <civetweb.h>

#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <utility>

#include "proxy/detail/file_reply.h"

namespace CProxy::detail {
namespace {

// Body bytes gathered before a write to the client: the first write goes out soon, the
// later ones in larger pieces (fewer system calls for large files).
constexpr size_t kFirstWriteBlock = 64 * 1024;
constexpr size_t kWriteBlock = 256 * 1024;

std::string lengthHeader(uint64_t length) {
    char text[64];
    std::snprintf(text, sizeof text, "Content-Length: %" PRIu64 "\r\n", length);
    return text;
}

}  // namespace

StreamedReply::StreamedReply(mg_connection* conn, std::string path, bool chunkedAllowed)
    : _conn(conn), _path(std::move(path)), _chunkedAllowed(chunkedAllowed) {}

bool StreamedReply::bodyBegins(int64_t length) {
    if (_conn == nullptr || (length < 0 && !_chunkedAllowed)) {
        return false;
    }
    _length = length;
    _chunked = length < 0;
    _started = true;
    return true;
}

void StreamedReply::bodyData(const char* data, size_t size) {
    if (_clientGone) {
        return;
    }
    _received += static_cast<int64_t>(size);
    // The origin's last byte of a reply already under way goes out at once, before the file is
    // finished; a body smaller than the first write waits for the stored file's validators.
    const bool last = _sent && !_chunked && _received == _length;
    if (!last && _pending.size() + size < (_sent ? kWriteBlock : kFirstWriteBlock)) {
        _pending.append(data, size);
        return;
    }
    _send(data, size);
}

void StreamedReply::bodyStored(const struct stat& file) {
    finish(&file);
}

void StreamedReply::finish(const struct stat* file) {
    if (!_started || _clientGone || _finished) {
        return;
    }
    _finished = true;
    if (!_sent) {
        // The whole body is here: one write, framed by its length.
        std::string out = _headerFor(lengthHeader(_pending.size()), file);
        out += _pending;
        _sent = true;
        _write(out.data(), out.size());
        return;
    }
    if (!_chunked) {
        if (!_pending.empty()) {
            _write(_pending.data(), _pending.size());
        }
        return;
    }
    // The last chunk, if any, and the terminating one in one write.
    std::string out = _chunkPrefix(_pending.size());
    out += _pending;
    out += _chunkOpen ? "\r\n0\r\n\r\n" : "0\r\n\r\n";
    _write(out.data(), out.size());
}

std::string StreamedReply::_headerFor(const std::string& framing, const struct stat* file) const {
    std::string validators;
    if (file != nullptr) {
        validators = "Last-Modified: " + formatHttpDate(file->st_mtime) +
                     "\r\nEtag: " + fileEntityTag(*file) + "\r\n";
    }
    return "HTTP/1.1 200 OK\r\nCache-Control: max-age=3600\r\nContent-Type: " +
           mimeTypeForPath(_path) + "\r\nAccess-Control-Allow-Origin: *\r\n" + validators +
           framing + "Date: " + formatHttpDate(std::time(nullptr)) +
           "\r\nConnection: close\r\n\r\n";
}

std::string StreamedReply::_chunkPrefix(size_t size) {
    // The line end closing the chunk before travels with the next one.
    std::string prefix = _chunkOpen ? "\r\n" : "";
    _chunkOpen = false;
    if (size > 0) {
        char line[32];
        std::snprintf(line, sizeof line, "%zx\r\n", size);
        prefix += line;
        _chunkOpen = true;
    }
    return prefix;
}

void StreamedReply::_send(const char* data, size_t size) {
    std::string prefix;
    if (!_sent) {
        prefix = _headerFor(_chunked ? std::string("Transfer-Encoding: chunked\r\n")
                                     : lengthHeader(static_cast<uint64_t>(_length)),
                            nullptr);
        _sent = true;
    }
    if (_chunked) {
        prefix += _chunkPrefix(_pending.size() + size);
    }
    prefix += _pending;
    _pending.clear();
    // A large piece goes out as it came, without another copy.
    if (prefix.size() + size <= kFirstWriteBlock) {
        prefix.append(data, size);
        _write(prefix.data(), prefix.size());
        return;
    }
    if (!prefix.empty() && !_write(prefix.data(), prefix.size())) {
        return;
    }
    _write(data, size);
}

bool StreamedReply::_write(const char* data, size_t size) {
    if (_clientGone) {
        return false;
    }
    if (mg_write(_conn, data, size) != static_cast<int>(size)) {
        _clientGone = true;
    }
    return !_clientGone;
}

}  // namespace CProxy::detail
