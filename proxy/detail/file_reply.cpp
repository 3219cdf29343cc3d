/*
 * Answers requests for a file, held in memory or on disk, with the caching and byte-range rules of
 * HTTP. Both ways meet in fileHeader(), which checks the validators first, then the range, writes
 * the header, and says whether body bytes follow and which. sendMemoryFile() tags the content
 * itself, while sendOpenedFile() tags the file's time and size and lets the connection send from
 * the descriptor. An OpenedFile owns that descriptor and carries the status read from it, so
 * length, date and tag describe the very file that is sent.
 */
#include "proxy/detail/file_reply.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/http/connection.h"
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
    // Splitting at commas is enough here because the tags built below hold only digits, letters a
    // to f, dots and quotes.
    for (const std::string& item : StringUtils::split(header, ',')) {
        std::string tag = trim(item);
        if (tag == "*") {
            return true;
        }
        // The weak mark is dropped before comparing, so W/"x" matches "x". The quotes are part of
        // the tag on both sides.
        if (tag.rfind("W/", 0) == 0) {
            tag = tag.substr(2);
        }
        if (tag == etag) {
            return true;
        }
    }
    return false;
}

bool isHeadRequest(const platform::http::Connection* conn) {
    return std::strcmp(conn->request().method, "HEAD") == 0;
}

// Reads decimal digits at *text (at least one) into *value, advancing *text; false on overflow.
bool readNumber(const char** text, uint64_t* value) {
    const char* p = *text;
    uint64_t result = 0;
    while (*p >= '0' && *p <= '9') {
        const uint64_t digit = static_cast<uint64_t>(*p - '0');
        // Tests before multiplying, since the product would wrap unnoticed. With
        // 1844674407370955161 read so far, a next digit 5 still fits (it gives UINT64_MAX), but a
        // 6 is refused.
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

// For Whole and Unsatisfiable, requestedRange() leaves its outputs untouched; only Part sets them,
// and then the count is at least 1.
enum class Range { Whole, Part, Unsatisfiable };

// The request's one byte range over length bytes ("bytes=first-last", "bytes=first-",
// "bytes=-suffix"). Anything else, several ranges included, asks for the whole body.
Range requestedRange(const platform::http::Connection* conn, uint64_t length, uint64_t* first,
                     uint64_t* count) {
    const char* header = conn->header("Range");
    if (header == nullptr || std::strncmp(header, "bytes=", 6) != 0) {
        return Range::Whole;
    }
    const char* p = header + 6;
    uint64_t start = 0;
    // Stands for an open end: "bytes=200-" never overwrites it, and the end is cut to the last
    // byte further down. Of 1000 bytes that gives 200 to 999, a count of 800.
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
    // Trailing text, as in "0-5,10-20", or a reversed range such as "5-2" makes the header count
    // as absent instead of as an error.
    if (*p != '\0' || (!suffix && last < start)) {
        return Range::Whole;
    }
    if (suffix) {
        if (last == 0 || length == 0) {
            return Range::Unsatisfiable;
        }
        // In the suffix form last holds how many bytes are wanted. Of 1000 bytes, "-300" starts at
        // 700, and "-5000" is cut to 1000 and starts at 0.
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

// The header of the reply for a body of length bytes: 304 when the validators match, 206 for
// a satisfiable byte range, 416 for an unsatisfiable one, else 200. True when the bytes
// [*offset, *offset + *count) of the body shall follow it. The caller sends the header with
// the first bytes of the body in one write.
bool fileHeader(const platform::http::Connection* conn, const std::string& path,
                const std::string& etag, time_t lastModified, uint64_t length, uint64_t* offset,
                uint64_t* count, std::string* header) {
    const std::string modified = formatHttpDate(lastModified);
    const std::string now = formatHttpDate(std::time(nullptr));
    // Comes before the range, so a client whose copy is current gets a 304 even when it asked for
    // a part.
    if (isNotModified(conn, etag, lastModified)) {
        *header = StringUtils::format(
            "HTTP/1.1 304 Not Modified\r\nCache-Control: max-age=3600\r\n"
            "Access-Control-Allow-Origin: *\r\nLast-Modified: %s\r\nEtag: %s\r\nDate: "
            "%s\r\nConnection: close\r\n\r\n",
            modified.c_str(), etag.c_str(), now.c_str());
        return false;
    }
    *offset = 0;
    *count = length;
    // Offset and count already describe the whole body, which is what stays in place when no
    // usable range was asked for.
    const Range range = requestedRange(conn, length, offset, count);
    if (range == Range::Unsatisfiable) {
        *header = StringUtils::format(
            "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */%" PRIu64
            "\r\nContent-Length: 0\r\nDate: %s\r\nConnection: close\r\n\r\n",
            length, now.c_str());
        return false;
    }
    // Stays empty for a full reply, so its place in the format below adds nothing. The longest
    // line, with three numbers of 20 digits, takes 85 characters.
    char contentRange[96] = "";
    if (range == Range::Part) {
        std::snprintf(contentRange, sizeof contentRange,
                      "Content-Range: bytes %" PRIu64 "-%" PRIu64 "/%" PRIu64 "\r\n", *offset,
                      *offset + *count - 1, length);
    }
    const std::string type(conn->contentTypeFor(path));
    *header = StringUtils::format(
        "HTTP/1.1 %s\r\nCache-Control: max-age=3600\r\nContent-Type: %s\r\n"
        "Access-Control-Allow-Origin: *\r\n"
        "Last-Modified: %s\r\nEtag: %s\r\nContent-Length: %" PRIu64
        "\r\n%sAccept-Ranges: bytes\r\nDate: %s\r\nConnection: close\r\n\r\n",
        range == Range::Part ? "206 Partial Content" : "200 OK", type.c_str(), modified.c_str(),
        etag.c_str(), *count, contentRange, now.c_str());
    // HEAD gets the same header, with the length the body would have, but no bytes. An empty file
    // has none to send either.
    return !isHeadRequest(conn) && *count > 0;
}

}  // namespace

std::string formatHttpDate(time_t time) {
    struct tm parts;
    gmtime_r(&time, &parts);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
    return text;
}

bool parseHttpDate(const char* text, time_t* time) {
    // strptime() sets only the fields it reads, so the others must start from zero.
    struct tm parts;
    std::memset(&parts, 0, sizeof parts);
    const char* end = strptime(text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
    // Only this one date form is taken, up to the end of the text. For a date in another form
    // isNotModified() returns false, and the file is sent again.
    if (end == nullptr || *end != '\0') {
        return false;
    }
    *time = timegm(&parts);
    return true;
}

// Hashes the content, so the tag stays the same across restarts as long as the bytes do. The cast
// to unsigned char keeps bytes above 127 from spreading their sign over the upper bits, and the
// multiplication may wrap, which is well defined for unsigned numbers. The length is added as a
// second distinction.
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
    // Seconds and nanoseconds are in hex, the size in decimal: 255 s, 16 ns and 300 bytes give
    // "ff.10.300".
    std::snprintf(etag, sizeof etag, "\"%llx.%lx.%lld\"",
                  static_cast<unsigned long long>(status.st_mtim.tv_sec),
                  static_cast<unsigned long>(status.st_mtim.tv_nsec),
                  static_cast<long long>(status.st_size));
    return etag;
}

bool isNotModified(const platform::http::Connection* conn, const std::string& etag,
                   time_t lastModified) {
    const char* noneMatch = conn->header("If-None-Match");
    // When tags were sent, they alone decide; a date sent along is not looked at, even if no tag
    // matches.
    if (noneMatch != nullptr) {
        return tagListMatches(noneMatch, etag);
    }
    const char* modifiedSince = conn->header("If-Modified-Since");
    time_t since = 0;
    return modifiedSince != nullptr && parseHttpDate(modifiedSince, &since) &&
           lastModified <= since;
}

void sendMemoryFile(platform::http::Connection* conn, const std::string& path, const char* data,
                    size_t length, time_t lastModified) {
    uint64_t offset = 0;
    uint64_t count = 0;
    std::string reply;
    const bool body = fileHeader(conn, path, entityTag(data, length), lastModified, length, &offset,
                                 &count, &reply);
    if (!body) {
        conn->write(reply);
        return;
    }
    conn->write(reply, std::string_view(data + offset, static_cast<size_t>(count)));
}

OpenedFile::OpenedFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    // Asks the descriptor and not the path, which may name another file by now. The type test is
    // needed because a directory can be opened for reading too.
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

// The source is left with -1, so that only one of the two objects closes the descriptor.
OpenedFile::OpenedFile(OpenedFile&& other) noexcept
    : _fd(std::exchange(other._fd, -1)), _status(other._status) {}

OpenedFile& OpenedFile::operator=(OpenedFile&& other) noexcept {
    // Without this test, moving an object to itself would close the descriptor and then keep its
    // number.
    if (this != &other) {
        if (_fd >= 0) {
            ::close(_fd);
        }
        _fd = std::exchange(other._fd, -1);
        _status = other._status;
    }
    return *this;
}

bool sendOpenedFile(platform::http::Connection* conn, const std::string& path,
                    const OpenedFile& file) {
    // False means that nothing was written, so the caller can still send another answer, such as
    // sendFileNotFound(). A 304 or 416 counts as answered.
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
        conn->write(header);
        return true;
    }
    // A short file (truncated in place by someone else) leaves the reply short of its length.
    conn->sendFile(header, file.fd(), offset, left);
    return true;
}

bool sendDiskFile(platform::http::Connection* conn, const std::string& path) {
    // The temporary lives until the call returns and then closes its descriptor.
    return sendOpenedFile(conn, path, OpenedFile(path));
}

void sendFileNotFound(platform::http::Connection* conn) {
    static const char kReply[] =
        "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\n"
        "Content-Length: 14\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n"
        "File not found";
    // Leaves out the terminating zero of the array. The Content-Length of 14 is written by hand
    // and has to change along with the text.
    conn->write(std::string_view(kReply, sizeof kReply - 1));
}

}  // namespace CProxy::detail
