#pragma once
// The reply of a "/cache" request that downloads an asset it has no copy of: the body goes to
// the client while it is written to the temporary file, instead of after the file is complete.
// The status line goes out only once the origin's 200 and its headers are in (before that any
// failure is answered as usual); then the reply is 200 with the content type of the file's
// extension, and either the body's length (an uncompressed answer that tells it) or chunked
// framing (HTTP/1.1 clients). A download that fails once bytes went out ends the reply short of
// its length or without the last chunk, so the client sees a cut connection, never a
// complete-looking short reply; one that fails before is answered as any failed download. The
// last bytes of a body with a length go out as soon as the origin's last byte is in, so a
// failure to store a body that arrived whole (the file cannot be flushed or moved into place)
// leaves the client with that whole body and nothing stored; a chunked reply ends only once
// the body is stored.
//
// Body bytes are gathered until 64 KB (for the first write) or 256 KB (for the others) are
// there; a piece that large goes out as it came, without a copy, in one system call with what
// precedes it. The header travels with the first write (with the whole reply, for small files),
// a chunk's closing line end with the next write. One per request, used by the request's worker
// thread, one at a time on a thread (they share the thread's gather buffer).

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "proxy/http_client.h"

namespace platform::http {
class Connection;
}

namespace CProxy::detail {

class StreamedReply : public DownloadObserver {
  public:
    // path: the file being written (for its content type). chunkedAllowed: the client speaks
    // HTTP/1.1, so a body of unknown length can be framed in chunks; without it such a body
    // is not streamed.
    StreamedReply(platform::http::Connection* conn, std::string path, bool chunkedAllowed);

    bool bodyBegins(int64_t length) override;
    void bodyData(const char* data, size_t size) override;
    // The body is stored: the reply ends now (finish with the file's status), before the
    // asset's version is recorded.
    void bodyStored(const struct stat& file) override;

    // The origin's body is being streamed: after a successful download, finish() ends the
    // reply.
    bool begun() const { return _started; }
    // Bytes of the reply went to the client: after a failed download the request must not be
    // answered again (its reply stays cut). Before that a failure is answered as usual.
    bool sent() const { return _sent; }
    // Once the body is complete: sends what is left and ends the reply; later calls do
    // nothing. file: the stored file's status (nullptr when unknown). A reply not begun yet
    // (a body smaller than one write) goes out whole in one write, with its length and the
    // file's validators, as a reply from the cache would.
    void finish(const struct stat* file);
    bool finished() const { return _finished; }

  private:
    // Writes the header (when not sent yet), the gathered body bytes and then data, as one
    // chunk when chunked.
    void _send(const char* data, size_t size);
    // The framing before a chunk of size bytes (none for 0), after the line end that closes the
    // chunk before.
    std::string _chunkPrefix(size_t size);
    // Writes head and then body (either may be empty) in one system call where the socket
    // takes them; false once a write to the client failed (nothing more is sent).
    bool _write(std::string_view head, std::string_view body);
    std::string _headerFor(const std::string& framing, const struct stat* file) const;

    platform::http::Connection* _conn;
    std::string _path;
    bool _chunkedAllowed;
    bool _started = false;
    bool _sent = false;
    bool _chunked = false;
    bool _finished = false;
    bool _chunkOpen = false;   // a chunk went out whose closing line end has not yet
    bool _clientGone = false;  // a write failed: the download goes on for the file alone
    int64_t _length = -1;      // announced by the origin; -1 unknown
    int64_t _received = 0;     // body bytes handed over so far
    // The thread's buffers (kept between requests): body bytes not yet sent (less than one
    // write), and what goes before a piece (header, chunk framing, the gathered bytes).
    std::string& _pending;
    std::string& _out;
};

}  // namespace CProxy::detail
