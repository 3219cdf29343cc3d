#include "proxy/http_client.h"

#include <pthread.h>

#include <atomic>
#include <cstdio>

#include "proxy/file_utils.h"
#include "proxy/log.h"

namespace CProxy {
namespace {

// Written on the host's thread and read by the server's workers during downloads (the host
// installs the progress callback after the server has started).
std::atomic<bool> g_initialized{false};
pthread_key_t g_handleKey;
std::atomic<ProgressCallback> g_progressCallback{nullptr};
std::string g_caFile;

void cleanupHandle(void* handle) {
    if (handle) {
        curl_easy_cleanup(static_cast<CURL*>(handle));
    }
}

// libcurl's double-based progress option is deprecated; the transfer-info option reports the
// same four counts, which are handed on as doubles to the one registered callback.
int progressTrampoline(void* /*clientData*/, curl_off_t downloadTotal, curl_off_t downloadNow,
                       curl_off_t uploadTotal, curl_off_t uploadNow) {
    ProgressCallback callback = g_progressCallback.load();
    if (!callback) {
        return 0;
    }
    return callback(nullptr, static_cast<double>(downloadTotal), static_cast<double>(downloadNow),
                    static_cast<double>(uploadTotal), static_cast<double>(uploadNow));
}

}  // namespace

void HTTPClient::globalInitialize() {
    if (g_initialized) {
        return;
    }
    if (pthread_key_create(&g_handleKey, cleanupHandle) != 0) {
        Log::error("pthread_key_create() failed");
        return;
    }
    const CURLcode code = curl_global_init(CURL_GLOBAL_ALL);
    if (code != CURLE_OK) {
        Log::error("curl_global_init() failed: %s", curl_easy_strerror(code));
        pthread_key_delete(g_handleKey);
        return;
    }
    g_progressCallback = nullptr;
    g_initialized = true;
}

void HTTPClient::globalShutdown() {
    if (!g_initialized) {
        return;
    }
    // Deleting the key runs no destructors; the calling thread's handle is released here, the
    // server threads' handles went with their threads.
    cleanupHandle(pthread_getspecific(g_handleKey));
    pthread_setspecific(g_handleKey, nullptr);
    curl_global_cleanup();
    pthread_key_delete(g_handleKey);
    g_initialized = false;
}

bool HTTPClient::isInitialized() {
    return g_initialized;
}

void HTTPClient::setProgressCallback(ProgressCallback callback) {
    g_progressCallback = callback;
}

void HTTPClient::setCAFile(const std::string& path) {
    g_caFile = path;
}

HTTPClient::HTTPClient(std::string credentials) : _credentials(std::move(credentials)) {}

void HTTPClient::callProgressCallback(CURL* /*handle*/, double total, double now,
                                      double uploadTotal, double uploadNow) const {
    ProgressCallback callback = g_progressCallback.load();
    if (callback) {
        callback(nullptr, total, now, uploadTotal, uploadNow);
    }
}

CURL* HTTPClient::getCURLHandle() const {
    if (!g_initialized) {
        return nullptr;
    }
    CURL* handle = static_cast<CURL*>(pthread_getspecific(g_handleKey));
    if (handle) {
        curl_easy_reset(handle);
        return handle;
    }
    handle = curl_easy_init();
    if (handle && pthread_setspecific(g_handleKey, handle) != 0) {
        curl_easy_cleanup(handle);
        return nullptr;
    }
    return handle;
}

bool HTTPClient::download(const std::string& url, const std::string& filePath) {
    return download(url, filePath, std::string(), false);
}

bool HTTPClient::download(const std::string& url, const std::string& filePath,
                          const std::string& body, bool withProgress) {
    std::string tmp;
    FILE* file = FileUtils::openTmpFile(filePath, tmp);
    if (!file) {
        return false;
    }
    CURL* handle = getCURLHandle();
    if (!handle) {
        std::fclose(file);
        FileUtils::remove(tmp);
        Log::error("curl_easy_perform() failed: %s", curl_easy_strerror(CURLE_FAILED_INIT));
        return false;
    }
    curl_slist* headers = withProgress ? setoptForProgressDownload(handle, file, url, body, nullptr)
                                       : setoptForDownload(handle, file, url, body, nullptr);
    const CURLcode code = curl_easy_perform(handle);
    curl_slist_free_all(headers);
    // Closing flushes the last block; a failure here is a short file.
    const bool closed = std::fclose(file) == 0;
    if (code != CURLE_OK || !closed) {
        Log::error("curl_easy_perform() failed: %s",
                   curl_easy_strerror(code != CURLE_OK ? code : CURLE_WRITE_ERROR));
        FileUtils::remove(tmp);
        return false;
    }
    return FileUtils::rename(tmp, filePath);
}

curl_slist* HTTPClient::setoptForDownload(CURL* handle, FILE* file, const std::string& url,
                                          const std::string& body, curl_slist* headers) const {
    return _setopt(handle, file, url, body, headers, false);
}

curl_slist* HTTPClient::setoptForProgressDownload(CURL* handle, FILE* file, const std::string& url,
                                                  const std::string& body,
                                                  curl_slist* headers) const {
    return _setopt(handle, file, url, body, headers, true);
}

curl_slist* HTTPClient::_setopt(CURL* handle, FILE* file, const std::string& url,
                                const std::string& body, curl_slist* headers,
                                bool withProgress) const {
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(handle, CURLOPT_HTTP_CONTENT_DECODING, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 60L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, 240L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(handle, CURLOPT_TCP_NODELAY, 1L);
    if (!_credentials.empty()) {
        curl_easy_setopt(handle, CURLOPT_USERPWD, _credentials.c_str());
    }
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!g_caFile.empty()) {
        curl_easy_setopt(handle, CURLOPT_CAINFO, g_caFile.c_str());
    }
    curl_easy_setopt(handle, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(handle, CURLOPT_AUTOREFERER, 1L);
    if (withProgress && g_progressCallback) {
        callProgressCallback(handle, 0, 0, 0, 0);
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, progressTrampoline);
    }
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, static_cast<curl_write_callback>(nullptr));
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, file);
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    if (!body.empty()) {
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
    } else {
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, static_cast<const char*>(nullptr));
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, -1L);
        curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    }
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
    return headers;
}

}  // namespace CProxy
