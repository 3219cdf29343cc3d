#pragma once
// CProxy::HTTPClient: downloads one URL into one file with libcurl's easy interface. The body
// goes to a temporary file next to the target, moved over the target only when the transfer
// succeeded, so a failed download never damages an older copy. Transfers run synchronously on
// the calling thread; each thread reuses its own transfer handle (connections stay cached).
//
// HTTPS peers are always verified (peer and host name). The CA certificates are the system's,
// or the file given to setCAFile. Credentials are never logged.
//
// Process-wide state is written only at initialisation, start and shutdown: the initialisation
// flag and the progress callback are atomics (the host installs the callback after the server
// has started, while downloads may run); the CA file is set before any download runs.

#include <curl/curl.h>

#include <string>

namespace CProxy {

// Called during progress downloads with (client data = nullptr, total bytes expected, bytes
// received, upload total, uploaded). A non-zero result aborts the transfer.
using ProgressCallback = int (*)(void* clientData, double downloadTotal, double downloadNow,
                                 double uploadTotal, double uploadNow);

class HTTPClient {
  public:
    // Once per process until globalShutdown: libcurl global init and the per-thread handle key;
    // clears the progress callback. Failures are logged ("pthread_key_create() failed",
    // "curl_global_init() failed: %s"); downloads then fail.
    static void globalInitialize();
    // Releases the global state and the calling thread's handle. Handles of other live
    // threads must be gone already (the server's threads have ended).
    static void globalShutdown();
    static bool isInitialized();

    // The callback for progress downloads, or nullptr.
    static void setProgressCallback(ProgressCallback callback);
    // A PEM file of CA certificates that replaces the system's for every later download; ""
    // goes back to the system's.
    static void setCAFile(const std::string& path);

    // credentials: user name and password joined by ":", or "" for none.
    explicit HTTPClient(std::string credentials);
    virtual ~HTTPClient() = default;
    HTTPClient(const HTTPClient&) = delete;
    HTTPClient& operator=(const HTTPClient&) = delete;

    // Calls the registered callback (if any) with (nullptr, total, now, uploadTotal,
    // uploadNow); the result is ignored.
    void callProgressCallback(CURL* handle, double total, double now, double uploadTotal,
                              double uploadNow) const;
    // The calling thread's handle, reset to default options (connection cache kept), created on
    // first use. nullptr when not initialised or libcurl cannot make one.
    CURL* getCURLHandle() const;

    // GET url into filePath.
    bool download(const std::string& url, const std::string& filePath);
    // GET (empty body) or POST of body unchanged into filePath; withProgress reports through the
    // registered callback (first once with all values 0). Follows up to 10 redirects; any
    // transfer error, HTTP status >= 400 or abort from the callback returns false, logs
    // "curl_easy_perform() failed: %s" and leaves filePath untouched.
    bool download(const std::string& url, const std::string& filePath, const std::string& body,
                  bool withProgress);

    // The transfer options of a download into file (body must outlive the transfer); headers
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
};

}  // namespace CProxy
