#include "proxy/detail/streamed_reply.h"

#include <cinttypes>
#include <cstdio>
#include <ctime>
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

}  // namespace

StreamedReply::StreamedReply(platform::http::Connection* conn, std::string path,
                             bool chunkedAllowed)
    : _conn(conn), _path(std::move(path)), _chunkedAllowed(chunkedAllowed) {}

bool StreamedReply::bodyBegins(int64_t length) {
    if (_conn == nullptr || (length < 0 && !_chunkedAllowed)) {
        return false;
    }
    _length = length;
    _chunked = length < 0;
    _pending.reserve(kWriteBlock + 64 * 1024);
    _started = true;
    return true;
}

void StreamedReply::bodyData(const char* data, size_t size) {
    if (_clientGone) {
        return;
    }
    _pending.append(data, size);
    if (_pending.size() >= (_sent ? kWriteBlock : kFirstWriteBlock)) {
        _flush();
    }
}

void StreamedReply::finish(const struct stat* file) {
    if (!_started || _clientGone) {
        return;
    }
    if (!_sent) {
        // The whole body is here: one write, framed by its length.
        std::string out = _headerFor(lengthHeader(_pending.size()), file);
        out += _pending;
        _sent = true;
        _conn->write(out);
        return;
    }
    _flush();
    if (_chunked && !_clientGone) {
        static const char kLast[] = "0\r\n\r\n";
        _conn->write(std::string_view(kLast, sizeof kLast - 1));
    }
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

void StreamedReply::_flush() {
    if (_sent && !_chunked) {
        // The body as gathered, without another copy.
        const bool written = _conn->write(_pending);
        _pending.clear();
        _clientGone = !written;
        return;
    }
    std::string out;
    if (!_sent) {
        out = _headerFor(_chunked ? std::string("Transfer-Encoding: chunked\r\n")
                                  : lengthHeader(static_cast<uint64_t>(_length)),
                         nullptr);
    }
    if (_chunked) {
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", _pending.size());
        out += size;
        out += _pending;
        out += "\r\n";
    } else {
        out += _pending;
    }
    _pending.clear();
    _sent = true;
    if (!_conn->write(out)) {
        _clientGone = true;
    }
}

}  // namespace CProxy::detail
