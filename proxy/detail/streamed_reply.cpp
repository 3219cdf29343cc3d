#include "proxy/detail/streamed_reply.h"

#include <fcntl.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <string_view>
#include <utility>

#include "platform/http/connection.h"
#include "proxy/detail/file_reply.h"
#include "proxy/log.h"

namespace CProxy::detail {
namespace {

// Body bytes in the file before a piece goes to the client: the first piece goes out soon, the
// later ones in larger pieces (fewer system calls, and larger writes to the file, for large
// files).
constexpr int64_t kFirstPiece = 64 * 1024;
constexpr int64_t kPiece = 256 * 1024;

std::string lengthHeader(uint64_t length) {
    char text[64];
    std::snprintf(text, sizeof text, "Content-Length: %" PRIu64 "\r\n", length);
    return text;
}

}  // namespace

StreamedReply::StreamedReply(platform::http::Connection* conn, std::string path,
                             bool chunkedAllowed)
    : _conn(conn), _path(std::move(path)), _chunkedAllowed(chunkedAllowed) {}

StreamedReply::~StreamedReply() {
    if (_fd >= 0) {
        ::close(_fd);
    }
}

bool StreamedReply::bodyBegins(int64_t length, DownloadFile& file) {
    if (_conn == nullptr || (length < 0 && !_chunkedAllowed)) {
        return false;
    }
    _file = &file;
    _length = length;
    _chunked = length < 0;
    _started = true;
    return true;
}

void StreamedReply::bodyData(const char* data, size_t size) {
    if (_stopped) {
        return;
    }
    _received += static_cast<int64_t>(size);
    if (!_sent && _received < kFirstPiece) {
        // Perhaps the whole body: kept for a reply in one write, as from the cache.
        _small.append(data, size);
        return;
    }
    // The origin's last byte of a reply already under way goes out at once, before the file is
    // finished; a body smaller than the first piece waits for the stored file's validators.
    const bool last = _sent && !_chunked && _received == _length;
    if (!last && _received - _offset < (_sent ? kPiece : kFirstPiece)) {
        return;
    }
    _sendPiece();
}

void StreamedReply::bodyStored(const struct stat& file) {
    finish(&file);
}

void StreamedReply::finish(const struct stat* file) {
    if (!_started || _stopped || _finished) {
        return;
    }
    _finished = true;
    // The download is over: its file is closed, every byte is in it.
    _file = nullptr;
    const auto rest = static_cast<uint64_t>(_received - _offset);
    if (!_sent) {
        // The whole body is here, smaller than the first piece: one write, framed by its
        // length.
        const std::string header = _headerFor(lengthHeader(_small.size()), file);
        _sent = true;
        _stopped = !_conn->write(header, _small);
        return;
    }
    if (!_chunked) {
        _sendFile({}, rest);
        return;
    }
    // The last chunk, if any, then the terminating one.
    if (rest > 0) {
        const std::string prefix = _chunkPrefix(rest);
        if (!_sendFile(prefix, rest)) {
            return;
        }
    }
    _write(_chunkOpen ? "\r\n0\r\n\r\n" : "0\r\n\r\n");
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

void StreamedReply::_sendPiece() {
    // The piece is read from the file: what the download gathered must reach it first. A
    // flush that fails fails the download too, so the reply stays cut. The reply's own
    // descriptor stays valid once the download closed and moved the file, for the last bytes.
    if (_fd < 0) {
        _fd = _file == nullptr ? -1 : ::fcntl(_file->descriptor(), F_DUPFD_CLOEXEC, 0);
        if (_fd < 0) {
            Log::error("CProxy::detail::StreamedReply::bodyData(): cannot keep the file open");
        }
    }
    if (_fd < 0 || !_file->flush()) {
        _stopped = true;
        return;
    }
    const auto count = static_cast<uint64_t>(_received - _offset);
    std::string head;
    if (!_sent) {
        head = _headerFor(_chunked ? std::string("Transfer-Encoding: chunked\r\n")
                                   : lengthHeader(static_cast<uint64_t>(_length)),
                          nullptr);
        _sent = true;
    }
    if (_chunked) {
        head += _chunkPrefix(count);
    }
    _sendFile(head, count);
}

bool StreamedReply::_sendFile(std::string_view head, uint64_t count) {
    if (_stopped) {
        return false;
    }
    const bool written = count == 0
                             ? head.empty() || _conn->write(head)
                             : _conn->sendFile(head, _fd, static_cast<uint64_t>(_offset), count);
    _offset += static_cast<int64_t>(count);
    _stopped = !written;
    return written;
}

bool StreamedReply::_write(std::string_view bytes) {
    return _sendFile(bytes, 0);
}

}  // namespace CProxy::detail
