#pragma once
// The reply of a "/cache" request that downloads an asset it has no copy of: the body goes to
// the client while it is written to the temporary file, instead of after the file is complete.
// The status line goes out only once the origin's 200 and its headers are in (before that any
// failure is answered as usual); then the reply is 200 with the content type of the file's
// extension, and either the body's length (an uncompressed answer that tells it) or chunked
// framing (HTTP/1.1 clients). A download that fails once bytes went out ends the reply short of
// its length or without the last chunk, so the client sees a cut connection, never a
// complete-looking short reply; one that fails before is answered as any failed download.
//
// Bytes are sent in writes of 64 KB (the first) and 256 KB (the others) or more; the header
// travels with the first of them (with the whole reply, for small files). One per request, used by
// the request's worker thread.

#include <sys/stat.h>

#include <cstdint>
#include <string>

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

    // The origin's body is being streamed: after a successful download, finish() ends the
    // reply.
    bool begun() const { return _started; }
    // Bytes of the reply went to the client: after a failed download the request must not be
    // answered again (its reply stays cut). Before that a failure is answered as usual.
    bool sent() const { return _sent; }
    // After the download succeeded and the file is in place: sends what is left and ends the
    // reply. file: the stored file's status (nullptr when unknown). A reply not begun yet
    // (a body smaller than one write) goes out whole in one write, with its length and the
    // file's validators, as a reply from the cache would.
    void finish(const struct stat* file);

  private:
    // Writes the header (when not sent yet) and the gathered body bytes.
    void _flush();
    std::string _headerFor(const std::string& framing, const struct stat* file) const;

    platform::http::Connection* _conn;
    std::string _path;
    bool _chunkedAllowed;
    bool _started = false;
    bool _sent = false;
    bool _chunked = false;
    bool _clientGone = false;  // a write failed: the download goes on for the file alone
    int64_t _length = -1;      // announced by the origin; -1 unknown
    std::string _pending;      // body bytes not yet sent
};

}  // namespace CProxy::detail
