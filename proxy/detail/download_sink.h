#pragma once
// Where a download's body goes on its way into the temporary file (HTTPClient). The sink
// decodes gzip and deflate answers itself rather than leaving it to the transfer library,
// which takes a compressed stream that stops before its end marker for a complete one; a
// download counts as complete only when the stream ended. It also bounds what may be written:
// the maximum asset size (counted after decoding, so a small compressed answer cannot unpack
// into more) and the free space to leave on the target's file system.
//
// A DownloadObserver, when given, sees the stored bytes of a 200 answer as they are written,
// and the file through the sink (DownloadFile): its descriptor, and a flush of what was written.
//
// The file is made when the download asks for it (prepare: while the request is on its way to
// the origin, so that its making does not wait for the answer, nor the answer for it), and at
// the latest before the body's first byte is stored.
//
// One sink per transfer, used by the thread that runs it.

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "proxy/http_client.h"

namespace CProxy::detail {

class DownloadSink : public DownloadFile {
  public:
    // openFile: makes the temporary file (not owned by the sink), or nullptr when it cannot;
    // called once at most. directory: where the file lives, for the free-space check. maxSize
    // and minFreeSpace in bytes; 0 or less switches that bound off. observer: may be nullptr
    // (not owned).
    DownloadSink(std::function<FILE*()> openFile, std::string directory, int64_t maxSize,
                 int64_t minFreeSpace, DownloadObserver* observer = nullptr);
    ~DownloadSink();
    DownloadSink(const DownloadSink&) = delete;
    DownloadSink& operator=(const DownloadSink&) = delete;

    // One header line of an answer, as received (every answer of a redirect chain; a status
    // line starts a new answer).
    void header(const char* data, size_t size);
    // Body bytes of the final answer. False (reason kept) when the transfer must stop.
    bool write(const char* data, size_t size);
    // After the transfer itself succeeded: true when the body is complete (a compressed stream
    // reached its end marker).
    bool finish();

    // Why the sink refused or found the body incomplete; "" when it did not.
    const std::string& failure() const { return _failure; }
    // Makes the file unless made already. False (reason kept) when it cannot be made: the
    // transfer must stop.
    bool prepare();
    // The file, nullptr until made.
    FILE* file() const { return _file; }
    // Bytes written to the file so far.
    int64_t written() const { return _written; }

    // DownloadFile: the file's descriptor; a flush that fails makes the transfer fail.
    int descriptor() const override;
    bool flush() override;

  private:
    enum class Encoding { Identity, Compressed, Unsupported };

    bool _store(const char* data, size_t size);
    // Whether size more bytes (beyond those written) and the step up to the next check leave
    // the free space above the bound; sets the next check. Always true without a bound.
    bool _checkSpace(size_t size);
    bool _inflate(const char* data, size_t size);
    bool _fail(const std::string& why);
    bool _begin();

    std::function<FILE*()> _openFile;
    FILE* _file = nullptr;
    bool _opened = false;  // openFile was called
    std::string _directory;
    int64_t _maxSize;
    int64_t _minFreeSpace;
    Encoding _encoding = Encoding::Identity;
    std::string _encodingName;
    bool _started = false;          // body bytes have arrived (the encoding is fixed from then on)
    int _status = 0;                // of the answer whose headers are arriving (the final one)
    int64_t _announcedLength = -1;  // its Content-Length, -1 when it has none
    DownloadObserver* _observer;
    bool _observing = false;
    z_stream _stream{};
    bool _inflating = false;
    bool _streamEnded = false;
    int64_t _written = 0;
    int64_t _nextSpaceCheck = 0;
    std::string _failure;
};

}  // namespace CProxy::detail
