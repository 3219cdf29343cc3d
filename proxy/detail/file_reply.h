#pragma once
// Replies for files the proxy sends itself: files of the "cache" database directory and the
// bytes of embedded-cache files held in memory, with the content type of their extension,
// validators (ETag and Last-Modified), 304 "Not Modified" answers, and
// "Access-Control-Allow-Origin: *" so that pages of any origin may read them. The content type
// is the server's for the file name's extension (Proxy::extraMimeTypes first). Safe to call
// from any number of server worker threads at once (dates are formatted with gmtime_r).

#include <sys/stat.h>

#include <cstddef>
#include <ctime>
#include <string>

namespace platform::http {
class Connection;
}

namespace CProxy::detail {

// RFC 1123 date ("Wed, 23 Dec 2026 04:13:56 GMT") of a wall-clock time, and back. parse
// returns false for text in any other form.
std::string formatHttpDate(time_t time);
bool parseHttpDate(const char* text, time_t* time);

// A strong entity tag for the bytes: a 64-bit FNV-1a hash and the length, quoted.
std::string entityTag(const char* data, size_t length);

// The entity tag of a file of the cache directory, from its status: files are only ever
// replaced whole (by rename), so modification time (with nanoseconds) and size identify it.
std::string fileEntityTag(const struct stat& status);

// The request's validators match: If-None-Match (when present, it alone decides) lists the
// tag or "*"; otherwise If-Modified-Since is not earlier than lastModified.
bool isNotModified(const platform::http::Connection* conn, const std::string& etag,
                   time_t lastModified);

// 304 when the validators match, else 200 with the bytes (headers only for HEAD requests); a
// single byte range ("Range: bytes=...") is answered 206 with those bytes, or 416 when it
// lies beyond the end; other Range headers are ignored.
void sendMemoryFile(platform::http::Connection* conn, const std::string& path, const char* data,
                    size_t length, time_t lastModified);

// A regular file opened for reading, closed when destroyed. Once open, a rename over its path
// changes nothing in what it reads.
class OpenedFile {
  public:
    OpenedFile() = default;
    // Opens path; isOpen() is false when it is not a regular file that can be opened.
    explicit OpenedFile(const std::string& path);
    ~OpenedFile();
    OpenedFile(OpenedFile&& other) noexcept;
    OpenedFile& operator=(OpenedFile&& other) noexcept;
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;

    bool isOpen() const { return _fd >= 0; }
    int fd() const { return _fd; }
    // Its status as of opening (size, modification time).
    const struct stat& status() const { return _status; }

  private:
    int _fd = -1;
    struct stat _status {};
};

// Sends an opened file (named path, for its content type) as sendMemoryFile sends bytes, the
// body straight from the file to the socket. False, with nothing written, when the file is not
// open.
bool sendOpenedFile(platform::http::Connection* conn, const std::string& path,
                    const OpenedFile& file);

// Sends the regular file at path as sendMemoryFile sends bytes. The file is opened once and its
// size, tag and date are taken from that open file, so a rename over path while the reply goes out
// changes nothing in it. False, with nothing written, when path is not a regular file that can be
// opened.
bool sendDiskFile(platform::http::Connection* conn, const std::string& path);

// 404 "Not Found" with the body "File not found".
void sendFileNotFound(platform::http::Connection* conn);

}  // namespace CProxy::detail
