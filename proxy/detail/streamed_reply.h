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
// failure to store a body that arrived whole (the file cannot be closed or moved into place)
// leaves the client with that whole body and nothing stored; a chunked reply ends only once
// the body is stored.
//
// The body's bytes go to the client from the temporary file itself (sendfile: the page cache
// pages go to the socket without a copy through the proxy), each piece right after it is
// flushed to the file: 64 KB or more for the first, 256 KB or more for the others. The header
// travels with the first piece, a chunk's framing with its piece. A body smaller than the first
// piece is kept in memory instead and goes out with the header in one write. One per request,
// used by the request's worker thread.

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
    // Closes the reply's own descriptor of the file.
    ~StreamedReply() override;
    StreamedReply(const StreamedReply&) = delete;
    StreamedReply& operator=(const StreamedReply&) = delete;

    bool bodyBegins(int64_t length, DownloadFile& file) override;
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
    // Once the body is complete (the file is closed): sends what is left and ends the reply;
    // later calls do nothing. file: the stored file's status (nullptr when unknown). A reply
    // not begun yet (a body smaller than the first piece) goes out whole, with its length and
    // the file's validators, as a reply from the cache would.
    void finish(const struct stat* file);
    bool finished() const { return _finished; }

  private:
    // Flushes the file and sends the header (when not sent yet), then the body bytes not sent
    // yet, as one chunk when chunked.
    void _sendPiece();
    // The framing before a chunk of size bytes (none for 0), after the line end that closes the
    // chunk before.
    std::string _chunkPrefix(size_t size);
    // Writes head and then count bytes of the file from the first one not sent; false once a
    // write to the client failed (nothing more is sent).
    bool _sendFile(std::string_view head, uint64_t count);
    bool _write(std::string_view bytes);
    std::string _headerFor(const std::string& framing, const struct stat* file) const;

    platform::http::Connection* _conn;
    std::string _path;
    bool _chunkedAllowed;
    DownloadFile* _file = nullptr;  // while the download runs
    int _fd = -1;                   // the reply's own descriptor of the file, once a piece went
    bool _started = false;
    bool _sent = false;
    bool _chunked = false;
    bool _finished = false;
    bool _chunkOpen = false;  // a chunk went out whose closing line end has not yet
    bool _stopped = false;    // a write failed (or the file could not be flushed): nothing more
    int64_t _length = -1;     // announced by the origin; -1 unknown
    int64_t _received = 0;    // body bytes handed over so far
    int64_t _offset = 0;      // body bytes sent so far (the file offset of the next one)
    std::string _small;       // the body while it is smaller than the first piece
};

}  // namespace CProxy::detail
