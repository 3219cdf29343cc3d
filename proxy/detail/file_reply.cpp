#include "proxy/detail/file_reply.h"

#include <civetweb.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>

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

// Writes the 304 reply, or the 200 header; false when the body shall follow.
bool sendFileHeader(mg_connection* conn, const std::string& path, const std::string& etag,
                    time_t lastModified, uint64_t length) {
    const std::string modified = formatHttpDate(lastModified);
    const std::string now = formatHttpDate(std::time(nullptr));
    if (isNotModified(conn, etag, lastModified)) {
        mg_printf(conn,
                  "HTTP/1.1 304 Not Modified\r\nCache-Control: max-age=3600\r\n"
                  "Last-Modified: %s\r\nEtag: %s\r\nDate: %s\r\nConnection: close\r\n\r\n",
                  modified.c_str(), etag.c_str(), now.c_str());
        return true;
    }
    const std::string type = mimeTypeForPath(path);
    mg_printf(conn,
              "HTTP/1.1 200 OK\r\nCache-Control: max-age=3600\r\nContent-Type: %s\r\n"
              "Last-Modified: %s\r\nEtag: %s\r\nContent-Length: %" PRIu64
              "\r\nDate: %s\r\nConnection: close\r\n\r\n",
              type.c_str(), modified.c_str(), etag.c_str(), length, now.c_str());
    return isHeadRequest(conn) || length == 0;
}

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
    if (!sendFileHeader(conn, path, entityTag(data, length), lastModified, length)) {
        mg_write(conn, data, length);
    }
}

bool sendDiskFile(mg_connection* conn, const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return false;
    }
    // Files are only ever replaced whole (by rename), so time and size identify the content.
    char etag[64];
    std::snprintf(etag, sizeof etag, "\"%llx.%lld\"",
                  static_cast<unsigned long long>(status.st_mtime),
                  static_cast<long long>(status.st_size));
    const uint64_t length = static_cast<uint64_t>(status.st_size);
    if (!sendFileHeader(conn, path, etag, status.st_mtime, length)) {
        // On the heap: the server's worker threads have small stacks.
        constexpr size_t kBlock = 64 * 1024;
        std::unique_ptr<char[]> buffer(new char[kBlock]);
        uint64_t left = length;
        while (left > 0) {
            const ssize_t n = ::read(fd, buffer.get(), left < kBlock ? left : kBlock);
            if (n <= 0 || mg_write(conn, buffer.get(), static_cast<size_t>(n)) <= 0) {
                break;  // the length is announced: the client sees a short reply
            }
            left -= static_cast<uint64_t>(n);
        }
    }
    ::close(fd);
    return true;
}

void sendFileNotFound(mg_connection* conn) {
    static const char kBody[] = "File not found";
    mg_printf(conn,
              "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\n"
              "Content-Length: %zu\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n%s",
              sizeof kBody - 1, kBody);
}

}  // namespace CProxy::detail
