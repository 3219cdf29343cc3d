#include "proxy/detail/file_reply.h"

#include <civetweb.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "proxy/proxy.h"
#include "proxy/string_utils.h"

namespace CProxy::detail {

namespace {

std::string trim(const std::string& text) {
    size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) {
        return std::string();
    }
    size_t end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

// If-None-Match holds "*" or a comma-separated list of tags, each maybe weak ("W/").
bool tagListMatches(const char* header, const std::string& etag) {
    for (const std::string& item : StringUtils::split(header, ',')) {
        std::string tag = trim(item);
        if (tag == "*") {
            return true;
        }
        if (tag.rfind("W/", 0) == 0) {
            tag = tag.substr(2);
        }
        if (tag == etag) {
            return true;
        }
    }
    return false;
}

bool isHeadRequest(const mg_connection* conn) {
    const mg_request_info* info = mg_get_request_info(conn);
    return info != nullptr && info->request_method != nullptr &&
           std::strcmp(info->request_method, "HEAD") == 0;
}

// Reads decimal digits at *text (at least one) into *value, advancing *text; false on overflow.
bool readNumber(const char** text, uint64_t* value) {
    const char* p = *text;
    uint64_t result = 0;
    while (*p >= '0' && *p <= '9') {
        const uint64_t digit = static_cast<uint64_t>(*p - '0');
        if (result > (UINT64_MAX - digit) / 10) {
            return false;
        }
        result = result * 10 + digit;
        ++p;
    }
    if (p == *text) {
        return false;
    }
    *text = p;
    *value = result;
    return true;
}

enum class Range { Whole, Part, Unsatisfiable };

// The request's one byte range over length bytes ("bytes=first-last", "bytes=first-",
// "bytes=-suffix"). Anything else, several ranges included, asks for the whole body.
Range requestedRange(const mg_connection* conn, uint64_t length, uint64_t* first, uint64_t* count) {
    const char* header = mg_get_header(conn, "Range");
    if (header == nullptr || std::strncmp(header, "bytes=", 6) != 0) {
        return Range::Whole;
    }
    const char* p = header + 6;
    uint64_t start = 0;
    uint64_t last = UINT64_MAX;
    bool suffix = false;
    if (*p == '-') {
        ++p;
        suffix = true;
        if (!readNumber(&p, &last)) {
            return Range::Whole;
        }
    } else {
        if (!readNumber(&p, &start) || *p++ != '-') {
            return Range::Whole;
        }
        if (*p != '\0' && !readNumber(&p, &last)) {
            return Range::Whole;
        }
    }
    if (*p != '\0' || (!suffix && last < start)) {
        return Range::Whole;
    }
    if (suffix) {
        if (last == 0 || length == 0) {
            return Range::Unsatisfiable;
        }
        start = length - (last < length ? last : length);
        last = length - 1;
    }
    if (start >= length) {
        return Range::Unsatisfiable;
    }
    *first = start;
    *count = (last < length ? last : length - 1) - start + 1;
    return Range::Part;
}

// printf-style text.
__attribute__((format(printf, 1, 2))) std::string formatted(const char* format, ...) {
    char small[512];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(small, sizeof small, format, arguments);
    va_end(arguments);
    if (length < 0) {
        return std::string();
    }
    if (static_cast<size_t>(length) < sizeof small) {
        return std::string(small, static_cast<size_t>(length));
    }
    std::string text(static_cast<size_t>(length), '\0');
    va_start(arguments, format);
    std::vsnprintf(text.data(), text.size() + 1, format, arguments);
    va_end(arguments);
    return text;
}

// The header of the reply for a body of length bytes: 304 when the validators match, 206 for
// a satisfiable byte range, 416 for an unsatisfiable one, else 200. True when the bytes
// [*offset, *offset + *count) of the body shall follow it. The caller sends the header with
// the first bytes of the body in one write.
bool fileHeader(const mg_connection* conn, const std::string& path, const std::string& etag,
                time_t lastModified, uint64_t length, uint64_t* offset, uint64_t* count,
                std::string* header) {
    const std::string modified = formatHttpDate(lastModified);
    const std::string now = formatHttpDate(std::time(nullptr));
    if (isNotModified(conn, etag, lastModified)) {
        *header = formatted(
            "HTTP/1.1 304 Not Modified\r\nCache-Control: max-age=3600\r\n"
            "Access-Control-Allow-Origin: *\r\nLast-Modified: %s\r\nEtag: %s\r\nDate: "
            "%s\r\nConnection: close\r\n\r\n",
            modified.c_str(), etag.c_str(), now.c_str());
        return false;
    }
    *offset = 0;
    *count = length;
    const Range range = requestedRange(conn, length, offset, count);
    if (range == Range::Unsatisfiable) {
        *header = formatted("HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */%" PRIu64
                            "\r\nContent-Length: 0\r\nDate: %s\r\nConnection: close\r\n\r\n",
                            length, now.c_str());
        return false;
    }
    char contentRange[96] = "";
    if (range == Range::Part) {
        std::snprintf(contentRange, sizeof contentRange,
                      "Content-Range: bytes %" PRIu64 "-%" PRIu64 "/%" PRIu64 "\r\n", *offset,
                      *offset + *count - 1, length);
    }
    const std::string type = mimeTypeForPath(path);
    *header = formatted(
        "HTTP/1.1 %s\r\nCache-Control: max-age=3600\r\nContent-Type: %s\r\n"
        "Access-Control-Allow-Origin: *\r\n"
        "Last-Modified: %s\r\nEtag: %s\r\nContent-Length: %" PRIu64
        "\r\n%sAccept-Ranges: bytes\r\nDate: %s\r\nConnection: close\r\n\r\n",
        range == Range::Part ? "206 Partial Content" : "200 OK", type.c_str(), modified.c_str(),
        etag.c_str(), *count, contentRange, now.c_str());
    return !isHeadRequest(conn) && *count > 0;
}

// Largest piece of a body read and written at once (on the heap: the server's worker threads
// have small stacks).
constexpr size_t kBlock = 64 * 1024;

}  // namespace

std::string mimeTypeForPath(const std::string& path) {
    size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.find_last_of('.');
    if (dot != std::string::npos) {
        std::string extension = name.substr(dot);
        for (const std::string& pair : StringUtils::split(Proxy::extraMimeTypes(), ',')) {
            size_t equals = pair.find('=');
            if (equals != std::string::npos &&
                strcasecmp(pair.substr(0, equals).c_str(), extension.c_str()) == 0) {
                return pair.substr(equals + 1);
            }
        }
    }
    return mg_get_builtin_mime_type(path.c_str());
}

std::string formatHttpDate(time_t time) {
    struct tm parts;
    gmtime_r(&time, &parts);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
    return text;
}

bool parseHttpDate(const char* text, time_t* time) {
    struct tm parts;
    std::memset(&parts, 0, sizeof parts);
    const char* end = strptime(text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
    if (end == nullptr || *end != '\0') {
        return false;
    }
    *time = timegm(&parts);
    return true;
}

std::string entityTag(const char* data, size_t length) {
    uint64_t hash = 14695981039346656037ull;
    for (size_t i = 0; i < length; ++i) {
        hash ^= static_cast<unsigned char>(data[i]);
        hash *= 1099511628211ull;
    }
    char text[64];
    std::snprintf(text, sizeof text, "\"%016" PRIx64 ".%zu\"", hash, length);
    return text;
}

std::string fileEntityTag(const struct stat& status) {
    // The time goes in with its nanoseconds, since a new version may land within the second.
    char etag[80];
    std::snprintf(etag, sizeof etag, "\"%llx.%lx.%lld\"",
                  static_cast<unsigned long long>(status.st_mtim.tv_sec),
                  static_cast<unsigned long>(status.st_mtim.tv_nsec),
                  static_cast<long long>(status.st_size));
    return etag;
}

bool isNotModified(const mg_connection* conn, const std::string& etag, time_t lastModified) {
    const char* noneMatch = mg_get_header(conn, "If-None-Match");
    if (noneMatch != nullptr) {
        return tagListMatches(noneMatch, etag);
    }
    const char* modifiedSince = mg_get_header(conn, "If-Modified-Since");
    time_t since = 0;
    return modifiedSince != nullptr && parseHttpDate(modifiedSince, &since) &&
           lastModified <= since;
}

void sendMemoryFile(mg_connection* conn, const std::string& path, const char* data, size_t length,
                    time_t lastModified) {
    uint64_t offset = 0;
    uint64_t count = 0;
    std::string reply;
    const bool body = fileHeader(conn, path, entityTag(data, length), lastModified, length, &offset,
                                 &count, &reply);
    if (!body) {
        mg_write(conn, reply.data(), reply.size());
        return;
    }
    // Small bodies go out with the header in one write; larger ones follow it whole.
    if (count <= kBlock) {
        reply.append(data + offset, static_cast<size_t>(count));
        mg_write(conn, reply.data(), reply.size());
        return;
    }
    mg_write(conn, reply.data(), reply.size());
    mg_write(conn, data + offset, static_cast<size_t>(count));
}

OpenedFile::OpenedFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    if (::fstat(fd, &_status) != 0 || !S_ISREG(_status.st_mode)) {
        ::close(fd);
        return;
    }
    _fd = fd;
}

OpenedFile::~OpenedFile() {
    if (_fd >= 0) {
        ::close(_fd);
    }
}

OpenedFile::OpenedFile(OpenedFile&& other) noexcept
    : _fd(std::exchange(other._fd, -1)), _status(other._status) {}

OpenedFile& OpenedFile::operator=(OpenedFile&& other) noexcept {
    if (this != &other) {
        if (_fd >= 0) {
            ::close(_fd);
        }
        _fd = std::exchange(other._fd, -1);
        _status = other._status;
    }
    return *this;
}

bool sendOpenedFile(mg_connection* conn, const std::string& path, const OpenedFile& file) {
    if (!file.isOpen()) {
        return false;
    }
    const struct stat& status = file.status();
    const std::string etag = fileEntityTag(status);
    uint64_t offset = 0;
    uint64_t left = 0;
    std::string header;
    if (!fileHeader(conn, path, etag, status.st_mtime, static_cast<uint64_t>(status.st_size),
                    &offset, &left, &header)) {
        mg_write(conn, header.data(), header.size());
        return true;
    }
    // The header and the first block of the body go out in one write (the whole reply, for
    // small files); the rest follows block by block.
    std::unique_ptr<char[]> buffer(new char[header.size() + kBlock]);
    std::memcpy(buffer.get(), header.data(), header.size());
    size_t pending = header.size();
    while (left > 0) {
        const ssize_t n = ::pread(file.fd(), buffer.get() + pending, left < kBlock ? left : kBlock,
                                  static_cast<off_t>(offset));
        if (n <= 0 || mg_write(conn, buffer.get(), pending + static_cast<size_t>(n)) <= 0) {
            break;  // the length is announced: the client sees a short reply
        }
        pending = 0;
        offset += static_cast<uint64_t>(n);
        left -= static_cast<uint64_t>(n);
    }
    if (pending > 0) {
        mg_write(conn, buffer.get(), pending);  // the header, though the body cannot be read
    }
    return true;
}

bool sendDiskFile(mg_connection* conn, const std::string& path) {
    return sendOpenedFile(conn, path, OpenedFile(path));
}

void sendFileNotFound(mg_connection* conn) {
    static const char kBody[] = "File not found";
    mg_printf(conn,
              "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\n"
              "Content-Length: %zu\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n%s",
              sizeof kBody - 1, kBody);
}

}  // namespace CProxy::detail
