#include "proxy/detail/streamed_reply.h"

#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <string_view>
#include <utility>

#include "platform/http/connection.h"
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

// The worker thread's buffers, kept from one request to the next: buffers of a quarter megabyte
// taken and given back per request cost fresh pages every time (the allocator hands such
// memory back to the system). Buffer 0 gathers body bytes, buffer 1 what goes before a piece.
std::string& threadBuffer(int which) {
    thread_local std::string buffers[2];
    buffers[which].clear();
    return buffers[which];
}

}  // namespace

StreamedReply::StreamedReply(platform::http::Connection* conn, std::string path,
                             bool chunkedAllowed)
    : _conn(conn),
      _path(std::move(path)),
      _chunkedAllowed(chunkedAllowed),
      _pending(threadBuffer(0)),
      _out(threadBuffer(1)) {}

bool StreamedReply::bodyBegins(int64_t length) {
    if (_conn == nullptr || (length < 0 && !_chunkedAllowed)) {
        return false;
    }
    _length = length;
    _chunked = length < 0;
    _started = true;
    // Room for what one write gathers, taken once: growing the buffer piece by piece would
    // copy it again and again (and touch fresh pages each time).
    _pending.reserve(kFirstWriteBlock);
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
        const std::string header = _headerFor(lengthHeader(_pending.size()), file);
        _sent = true;
        _write(header, _pending);
        return;
    }
    if (!_chunked) {
        if (!_pending.empty()) {
            _write(_pending, {});
        }
        return;
    }
    // The last chunk, if any, and the terminating one in one write.
    _out = _chunkPrefix(_pending.size());
    _out += _pending;
    _out += _chunkOpen ? "\r\n0\r\n\r\n" : "0\r\n\r\n";
    _write(_out, {});
}

std::string StreamedReply::_headerFor(const std::string& framing, const struct stat* file) const {
    std::string validators;
    if (file != nullptr) {
        validators = "Last-Modified: " + formatHttpDate(file->st_mtime) +
                     "\r\nEtag: " + fileEntityTag(*file) + "\r\n";
    }
    return "HTTP/1.1 200 OK\r\nCache-Control: max-age=3600\r\nContent-Type: " +
           std::string(_conn->contentTypeFor(_path)) + "\r\nAccess-Control-Allow-Origin: *\r\n" +
           validators + framing + "Date: " + formatHttpDate(std::time(nullptr)) +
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
    const std::string_view piece(data, size);
    if (_sent && !_chunked) {
        // A reply under way with its length: the gathered bytes and the piece as they are.
        _write(_pending, piece);
        _pending.clear();
        return;
    }
    // The header or the chunk's framing goes before the gathered bytes, in a buffer kept
    // from one write to the next (no fresh allocation per write).
    _out.clear();
    if (!_sent) {
        _out += _headerFor(_chunked ? std::string("Transfer-Encoding: chunked\r\n")
                                    : lengthHeader(static_cast<uint64_t>(_length)),
                           nullptr);
        _sent = true;
    }
    if (_chunked) {
        _out += _chunkPrefix(_pending.size() + size);
    }
    _out += _pending;
    _pending.clear();
    // From now on writes gather up to kWriteBlock.
    _pending.reserve(kWriteBlock);
    // The piece goes out as it came, in the same system call as what precedes it.
    _write(_out, piece);
}

bool StreamedReply::_write(std::string_view head, std::string_view body) {
    if (_clientGone) {
        return false;
    }
    const bool written = head.empty()   ? _conn->write(body)
                         : body.empty() ? _conn->write(head)
                                        : _conn->write(head, body);
    _clientGone = !written;
    return written;
}

}  // namespace CProxy::detail
