#include "proxy/http_client.h"

#include <arpa/inet.h>
#include <pthread.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>

#include "proxy/detail/download_gate.h"
#include "proxy/detail/download_sink.h"
#include "proxy/file_utils.h"
#include "proxy/log.h"
#include "proxy/ports.h"

namespace CProxy {
namespace {

// Written on the host's thread and read by the server's workers during downloads (the host
// installs the progress callback after the server has started).
std::atomic<bool> g_initialized{false};
pthread_key_t g_handleKey;
// The transfer handles of each download slot (DownloadGate), created by the slot's first
// download: the transfer itself, and the multi handle that runs it and keeps its connections
// open after it, so the next download from the same origin, on whatever worker thread, needs no
// new connection. Only the slot's holder touches them; the gate orders one holder after the
// other.
struct TransferSlot {
    CURLM* multi = nullptr;
    CURL* transfer = nullptr;
};
TransferSlot g_slots[detail::DownloadGate::kSlots] = {};
std::atomic<ProgressCallback> g_progressCallback{nullptr};
std::string g_caFile;
// Set while the proxy stops: transfers in flight end at their next progress call.
std::atomic<bool> g_aborted{false};
// The proxy's listening ports, refused as download targets on this machine.
std::atomic<int> g_ownPort{kProxyPort};
std::atomic<int> g_ownSecondPort{kProxySecondPort};
// What a transfer writes to its file at most at once, in bytes.
constexpr size_t kTransferBlock = 256 * 1024;
// What a transfer reads from the origin at most at once, in bytes: a body relayed in fewer,
// larger pieces costs fewer calls through the sink and the reply.
constexpr long kReceiveBlock = 1024 * 1024;
// The progress-reporting marker handed to libcurl as the progress callback's client data.
char g_reportProgress;

void cleanupHandle(void* handle) {
    if (handle) {
        curl_easy_cleanup(static_cast<CURL*>(handle));
    }
}

// Every transfer has this progress function: libcurl calls it at least once a second, also
// while the peer sends nothing, so a stop ends stalled transfers promptly. Progress downloads
// (clientData set) hand the four counts on as doubles to the one registered callback.
int progressTrampoline(void* clientData, curl_off_t downloadTotal, curl_off_t downloadNow,
                       curl_off_t uploadTotal, curl_off_t uploadNow) {
    if (g_aborted.load()) {
        return 1;
    }
    ProgressCallback callback = g_progressCallback.load();
    if (clientData == nullptr || !callback) {
        return 0;
    }
    return callback(nullptr, static_cast<double>(downloadTotal), static_cast<double>(downloadNow),
                    static_cast<double>(uploadTotal), static_cast<double>(uploadNow));
}

size_t sinkWrite(char* data, size_t size, size_t count, void* sink) {
    const size_t bytes = size * count;
    return static_cast<detail::DownloadSink*>(sink)->write(data, bytes) ? bytes : 0;
}

size_t sinkHeader(char* data, size_t size, size_t count, void* sink) {
    const size_t bytes = size * count;
    static_cast<detail::DownloadSink*>(sink)->header(data, bytes);
    return bytes;
}

// An address of this machine as the connection sees it: loopback, or the connection's own
// local address (an interface of this host).
bool isOwnAddress(const char* primaryIP, const char* localIP) {
    if (primaryIP == nullptr) {
        return false;
    }
    if (localIP != nullptr && std::strcmp(primaryIP, localIP) == 0) {
        return true;
    }
    in_addr v4;
    if (inet_pton(AF_INET, primaryIP, &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    in6_addr v6;
    return inet_pton(AF_INET6, primaryIP, &v6) == 1 &&
           (IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127));
}

// Before each request of a transfer (the first and every redirect): the proxy's own ports on
// this machine are refused, so an origin that redirects into the proxy cannot make it wait on
// itself.
int refuseOwnPorts(void* /*clientData*/, char* primaryIP, char* localIP, int primaryPort,
                   int /*localPort*/) {
    if ((primaryPort == g_ownPort.load() || primaryPort == g_ownSecondPort.load()) &&
        isOwnAddress(primaryIP, localIP)) {
        Log::error("CProxy::HTTPClient::download(): refused to connect to the proxy itself (%s:%d)",
                   primaryIP, primaryPort);
        return CURL_PREREQFUNC_ABORT;
    }
    return CURL_PREREQFUNC_OK;
}

// The slot's handles, the transfer reset to default options with its connections kept, made on
// first use; nullptr when not initialised or libcurl cannot make them.
TransferSlot* slotFor(int index) {
    if (!g_initialized) {
        return nullptr;
    }
    TransferSlot& slot = g_slots[index];
    if (slot.multi == nullptr) {
        slot.multi = curl_multi_init();
    }
    if (slot.transfer != nullptr) {
        curl_easy_reset(slot.transfer);
    } else {
        slot.transfer = curl_easy_init();
    }
    return slot.multi != nullptr && slot.transfer != nullptr ? &slot : nullptr;
}

// Runs the slot's transfer to its end (or until the sink cannot make its file) and returns its
// result.
CURLcode perform(TransferSlot& slot, detail::DownloadSink& sink) {
    if (curl_multi_add_handle(slot.multi, slot.transfer) != CURLM_OK) {
        return CURLE_FAILED_INIT;
    }
    int running = 0;
    CURLMcode state = curl_multi_perform(slot.multi, &running);
    // The request is on its way (or its connection is being made): the file is made while the
    // origin answers. It cannot be made: the transfer stops here.
    const bool prepared = sink.prepare();
    while (prepared && state == CURLM_OK && running > 0) {
        // libcurl's own timers (timeouts, the progress call that notices an abort) bound the
        // wait further.
        state = curl_multi_poll(slot.multi, nullptr, 0, 1000, nullptr);
        if (state == CURLM_OK) {
            state = curl_multi_perform(slot.multi, &running);
        }
    }
    CURLcode code = prepared ? CURLE_RECV_ERROR : CURLE_WRITE_ERROR;
    if (state != CURLM_OK) {
        Log::error("CProxy::HTTPClient::download(): %s", curl_multi_strerror(state));
    }
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(slot.multi, &left)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == slot.transfer) {
            code = message->data.result;
        }
    }
    // A transfer that did not end here is cut; its connection is not kept.
    curl_multi_remove_handle(slot.multi, slot.transfer);
    return code;
}

// The directory of a file path ("." when it has none).
std::string directoryOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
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
    // No download runs any more: the slots' handles (and their connections) go with the global
    // state.
    for (TransferSlot& slot : g_slots) {
        cleanupHandle(slot.transfer);
        if (slot.multi != nullptr) {
            curl_multi_cleanup(slot.multi);
        }
        slot = TransferSlot();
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

void HTTPClient::setOwnPorts(int port, int secondPort) {
    g_ownPort = port;
    g_ownSecondPort = secondPort;
}

void HTTPClient::setTransfersAborted(bool aborted) {
    g_aborted = aborted;
    detail::DownloadGate::shared().setClosed(aborted);
}

bool HTTPClient::transfersAborted() {
    return g_aborted;
}

void HTTPClient::setLimits(int64_t maxSize, int64_t minFreeSpace) {
    _maxSize = maxSize;
    _minFreeSpace = minFreeSpace;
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
                          const std::string& body, bool withProgress, DownloadObserver* observer) {
    detail::DownloadGate::Pass pass(detail::DownloadGate::shared());
    if (!pass.entered() || g_aborted) {
        Log::error("curl_easy_perform() failed: %s", curl_easy_strerror(CURLE_ABORTED_BY_CALLBACK));
        return false;
    }
    TransferSlot* slot = slotFor(pass.slot());
    if (slot == nullptr) {
        Log::error("curl_easy_perform() failed: %s", curl_easy_strerror(CURLE_FAILED_INIT));
        return false;
    }
    std::string tmp;
    const auto openFile = [&]() -> FILE* {
        FILE* file = FileUtils::openTmpFile(filePath, tmp);
        if (file != nullptr) {
            // The pieces libcurl hands over (whatever each receive brought, up to 1 MB) reach
            // the file in writes of 256 KB or more. The buffer is the thread's own, kept between
            // downloads (one taken and given back per download costs fresh pages every time);
            // the file is closed below, before returning, so no stream outlives its use of it.
            thread_local std::unique_ptr<char[]> fileBuffer(new char[kTransferBlock]);
            std::setvbuf(file, fileBuffer.get(), _IOFBF, kTransferBlock);
        }
        return file;
    };
    detail::DownloadSink sink(openFile, directoryOf(filePath), _maxSize, _minFreeSpace, observer);
    CURL* handle = slot->transfer;
    curl_slist* headers = withProgress
                              ? setoptForProgressDownload(handle, nullptr, url, body, nullptr)
                              : setoptForDownload(handle, nullptr, url, body, nullptr);
    // The body goes through the sink, which decodes and bounds it (see setopt).
    curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, kReceiveBlock);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, sinkWrite);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, sinkHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &sink);
    const CURLcode code = perform(*slot, sink);
    curl_slist_free_all(headers);
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    // The transfer is over: the slot (and its handle) can serve the next download while this
    // one's file is finished.
    pass.leave();
    FILE* file = sink.file();
    const bool complete = code == CURLE_OK && file != nullptr && sink.finish();
    // Flushing writes the last block; a failure here is a short file. The status of the
    // complete file is taken from its descriptor: the stored file keeps it (rename keeps the
    // inode, its size and modification time).
    const bool flushed = file != nullptr && std::fflush(file) == 0;
    struct stat stored;
    const bool known = complete && flushed && ::fstat(fileno(file), &stored) == 0;
    const bool closed = file != nullptr && std::fclose(file) == 0 && flushed;
    if (code != CURLE_OK || (file != nullptr && !closed)) {
        Log::error("curl_easy_perform() failed: %s",
                   curl_easy_strerror(code != CURLE_OK ? code : CURLE_WRITE_ERROR));
    }
    if (!sink.failure().empty()) {
        Log::error("CProxy::HTTPClient::download(): %s: %s", url.c_str(), sink.failure().c_str());
    }
    // Only a complete 200 answer is an asset: 204, or a 3xx without a Location, has no body
    // to stand for the URL.
    if (code == CURLE_OK && status != 200) {
        Log::error("CProxy::HTTPClient::download(): %s: status %ld is not a complete answer",
                   url.c_str(), status);
    }
    if (!complete || !closed || status != 200) {
        if (!tmp.empty()) {
            FileUtils::remove(tmp);
        }
        return false;
    }
    if (!FileUtils::rename(tmp, filePath)) {
        return false;
    }
    if (observer != nullptr && known) {
        observer->bodyStored(stored);
    }
    return true;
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
    // Redirects lead to web servers only, never to ftp:// or file:// (libcurl's defaults).
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, refuseOwnPorts);
    // Offered encodings are decoded by the download's sink, which checks that a compressed
    // stream is complete; libcurl passes the bytes on as received.
    curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    curl_easy_setopt(handle, CURLOPT_HTTP_CONTENT_DECODING, 0L);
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
    const bool reportProgress = withProgress && g_progressCallback;
    if (reportProgress) {
        callProgressCallback(handle, 0, 0, 0, 0);
    }
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, progressTrampoline);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA,
                     reportProgress ? static_cast<void*>(&g_reportProgress) : nullptr);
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
