#pragma once
// CProxy::HTTPClient: downloads one URL into one file with libcurl. The body goes to a
// temporary file next to the target, moved over the target only when the transfer
// succeeded, so a failed download never damages an older copy. Transfers run synchronously on
// the calling thread, each on the transfer handle of the download slot it holds (one of three,
// the lowest free one): a handle keeps its connections to an origin open between downloads,
// so downloads one after another reuse one connection whichever worker thread runs them. The
// temporary file is made while the request is on its way to the origin. The body is read in
// pieces of up to 1 MB and written in pieces of 256 KB; a DownloadObserver may see it as it is
// written (a reply streamed meanwhile).
//
// HTTPS peers are always verified (peer and host name). The CA certificates are the system's,
// or the file given to setCAFile. Credentials are never logged.
//
// Process-wide state is written only at initialisation, start and shutdown: the initialisation
// flag and the progress callback are atomics (the host installs the callback after the server
// has started, while downloads may run); the CA file is set before any download runs.

#include <curl/curl.h>

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace CProxy {

// Called during progress downloads with (client data = nullptr, total bytes expected, bytes
// received, upload total, uploaded). A non-zero result aborts the transfer.
using ProgressCallback = int (*)(void* clientData, double downloadTotal, double downloadNow,
                                 double uploadTotal, double uploadNow);

// The temporary file a download's body goes to, as its DownloadObserver sees it while the
// body arrives. Used on the downloading thread only.
class DownloadFile {
  public:
    // The open file's descriptor, readable (sendfile, pread) from offset 0: valid until the
    // download returns, so an observer that needs the file later keeps a dup of it (the
    // descriptor follows the file when it is moved into place).
    virtual int descriptor() const = 0;
    // Hands every body byte reported so far to the file system, so that reads of the
    // descriptor see them (writes are gathered until then). False when they cannot be
    // written: the download then fails and stores nothing.
    virtual bool flush() = 0;

  protected:
    ~DownloadFile() = default;
};

// Receives a download's body as it arrives, beside its temporary file (HTTPClient::download),
// so that a reply can go out while the file is written. Called on the downloading thread.
class DownloadObserver {
  public:
    virtual ~DownloadObserver() = default;
    // Once, before the first body byte of the final answer, which is a 200 whose status and
    // headers are all in. length: the stored body's length in bytes when the answer tells it
    // (an uncompressed body with Content-Length), else -1. file: the temporary file (not
    // owned). False: no further calls.
    virtual bool bodyBegins(int64_t length, DownloadFile& file) = 0;
    // Stored (decoded) body bytes, in order, after they were handed to the temporary file
    // (DownloadFile::flush makes them readable there). The download may still fail after the
    // last of them (the file cannot be flushed, a compressed stream misses its end, the file
    // cannot be moved into place): only bodyStored tells that the body is stored.
    virtual void bodyData(const char* data, size_t size) = 0;
    // Once, when the complete body of a 200 answer is stored under the target path (the
    // download succeeds), right after it was moved into place. file: the stored file's status.
    virtual void bodyStored(const struct stat& file) = 0;
};

class HTTPClient {
  public:
    // Once per process until globalShutdown: libcurl global init and the per-thread handle key;
    // clears the progress callback. Failures are logged ("pthread_key_create() failed",
    // "curl_global_init() failed: %s"); downloads then fail.
    static void globalInitialize();
    // Releases the global state, the download slots' handles and the calling thread's handle.
    // No download may run any more, and handles of other live threads must be gone already
    // (the server's threads have ended).
    static void globalShutdown();
    static bool isInitialized();

    // The callback for progress downloads, or nullptr.
    static void setProgressCallback(ProgressCallback callback);
    // A PEM file of CA certificates that replaces the system's for every later download; ""
    // goes back to the system's.
    static void setCAFile(const std::string& path);

    // Aborted: every transfer in flight ends within about a second (at its next progress
    // call) and fails, downloads waiting for one of the three slots give up, and new downloads
    // fail at once. The proxy sets it while it stops and clears it afterwards. Any thread.
    static void setTransfersAborted(bool aborted);
    static bool transfersAborted();

    // The ports the proxy's server listens on (the proxy sets them at each start): downloads
    // never connect to them on this machine, so an origin that redirects into the proxy cannot
    // make it wait on itself. Until set, the default ports. Any thread.
    static void setOwnPorts(int port, int secondPort);

    // credentials: user name and password joined by ":", or "" for none.
    explicit HTTPClient(std::string credentials);
    // Bounds for this client's downloads, in bytes (0 or less: none, the default): the largest
    // body to store, counted after decoding, and the free space to leave on the target's file
    // system. A download that would go beyond either fails and stores nothing.
    void setLimits(int64_t maxSize, int64_t minFreeSpace);
    virtual ~HTTPClient() = default;
    HTTPClient(const HTTPClient&) = delete;
    HTTPClient& operator=(const HTTPClient&) = delete;

    // Calls the registered callback (if any) with (nullptr, total, now, uploadTotal,
    // uploadNow); the result is ignored.
    void callProgressCallback(CURL* handle, double total, double now, double uploadTotal,
                              double uploadNow) const;
    // The calling thread's own handle, reset to default options (connection cache kept),
    // created on first use; downloads use their slot's handle instead. nullptr when not
    // initialised or libcurl cannot make one.
    CURL* getCURLHandle() const;

    // GET url into filePath.
    bool download(const std::string& url, const std::string& filePath);
    // GET (empty body) or POST of body unchanged into filePath; withProgress reports through the
    // registered callback (first once with all values 0). At most three downloads run at once
    // in the process; a fourth waits for a slot. Follows up to 10 redirects, to http and https
    // only and never to the proxy's own ports on this machine. Offers gzip and deflate and
    // decodes them itself. Only a complete 200 answer is stored: any transfer error, HTTP
    // status other than 200, compressed body without its end marker, body beyond the limits,
    // abort from the callback or by setTransfersAborted returns false, logs (transfer errors
    // as "curl_easy_perform() failed: %s") and leaves filePath untouched.
    // observer (may be nullptr) sees the body as it is stored; whether the download then
    // succeeds is still told only by the result.
    bool download(const std::string& url, const std::string& filePath, const std::string& body,
                  bool withProgress, DownloadObserver* observer = nullptr);

    // The transfer options of a download into file (body must outlive the transfer), with
    // libcurl's default writer and without content decoding by libcurl; download replaces the
    // writer by its decoding, bounded one. headers
    // is the caller's extra header list (may be nullptr), returned with "Expect:" appended; the
    // caller frees the returned list after the transfer.
    curl_slist* setoptForDownload(CURL* handle, FILE* file, const std::string& url,
                                  const std::string& body, curl_slist* headers) const;
    curl_slist* setoptForProgressDownload(CURL* handle, FILE* file, const std::string& url,
                                          const std::string& body, curl_slist* headers) const;

  private:
    curl_slist* _setopt(CURL* handle, FILE* file, const std::string& url, const std::string& body,
                        curl_slist* headers, bool withProgress) const;

    std::string _credentials;
    int64_t _maxSize = 0;
    int64_t _minFreeSpace = 0;
};

}  // namespace CProxy
