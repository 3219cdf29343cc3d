#pragma once
// CProxy::Proxy: the process-wide caching proxy. It owns the configuration and the two stores
// (directory database, embedded cache) and runs the embedded HTTP server (platform/http) on
// Config::port and Config::secondPort (127.0.0.1:26284 and :56453 by default; every interface
// when Config::localOnly is false); the request handlers answer every path themselves.
//
// Threads: the host's thread calls initialize, start, stop, shutdown and the static instance
// functions (one at a time; never while another of them runs). The server runs
// Config::serverThreads worker threads (16 unless set); every request, including blocking
// downloads, runs on a worker thread through the hooks below. At most three of them download at a
// time (HTTPClient), so cached files and "/ping" are answered while three downloads wait on a slow
// origin. Each request takes one shared-pointer copy of the published snapshot of configuration and
// stores when it begins and works on it without locks, so a later initialize replaces the snapshot
// while requests in flight keep the one they started with. The other places where workers meet are
// the download slots and the per-key claims (proxy/detail/): each mutex is held only for its
// bookkeeping, never during file or network work.
//
// stop aborts the transfers in flight (they end within about a second) before it waits for
// the server's threads, so it returns promptly also while an origin stalls. start removes the
// temporary files that a killed process left in the two databases.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "proxy/config.h"
#include "proxy/http_client.h"

namespace platform::http {
class Connection;
class Server;
}  // namespace platform::http

namespace CProxy {

class DirectoryDB;
class EmbeddedCache;
class HandlerContext;

class Proxy {
  public:
    // Told that script or style content was served from the cache (the host bridge installs
    // its cache-updated flag setter here). Called on server worker threads.
    using CacheUpdatedCallback = void (*)();

    // The singleton, created with the default Config on first call.
    static Proxy* getStaticInstance();
    // shutdown, then releases the singleton (destroyed once no request holds it). No-op
    // without an instance.
    static void destroyStaticInstance();

    Proxy();
    virtual ~Proxy();
    Proxy(const Proxy&) = delete;
    Proxy& operator=(const Proxy&) = delete;

    // Logs "Initialize CProxy", keeps a copy of config, builds a new directory database and
    // opens "document" then "cache" (creating their directories), builds and initializes a new
    // embedded cache over assetManager (a platform::AssetManager*, not owned: it must outlive
    // every request; may be null), and initializes the HTTP client once per process. May be
    // repeated; a running server keeps its listening ports until restarted.
    void initialize(const Config& config, void* assetManager);
    // Starts the server (logs "Start CProxy"). Already running: logs "CProxy is already
    // running". Server cannot start (a port taken): logs which port cannot be bound and "Cannot
    // start CProxy", and stays stopped. Needs a prior initialize.
    void start();
    // Stops the server and waits for its threads (logs "Stop CProxy"; "CProxy is not running"
    // when stopped).
    void stop();
    // stop when running, then releases the HTTP client's process-wide state.
    void shutdown();

    // The server is running. Any thread.
    bool isRunning() const { return _context.load() != nullptr; }
    // The port the running server listens on for Config::port (index 0) or Config::secondPort
    // (index 1): the chosen one where the Config asked for 0. 0 while stopped. Any thread.
    int boundPort(int index) const;
    // Requests in progress (0 when idle). Any thread.
    int getProcessingRequestCount() const { return _processingRequestCount.load(); }

    // The Config given to the last initialize (the default one before). The reference stays
    // valid until the next initialize.
    const Config& getConfig() const;
    // The same Config, kept alive by the caller for as long as it holds the pointer (for
    // threads other than the host's, where a later initialize may replace it meanwhile).
    std::shared_ptr<const Config> getConfigSnapshot() const;
    // The current stores (empty before initialize).
    std::shared_ptr<DirectoryDB> getDirectoryDB() const;
    std::shared_ptr<EmbeddedCache> getEmbeddedCache() const;

    // The download progress callback (HTTPClient keeps one process-wide), or nullptr.
    static void setProgressCallback(ProgressCallback callback);
    // The cache-updated callback that cproxyCallback calls, or nullptr.
    static void setCacheUpdatedCallback(CacheUpdatedCallback callback);
    // Tells the host that script or style content was served from the cache.
    static void cproxyCallback();

    // Server hooks. beginRequestHandler counts the request, switches the connection to
    // no-delay and dispatches it; it returns non-zero when the request has been answered.
    // endRequestHandler releases the request's context and uncounts it.
    static int beginRequestHandler(platform::http::Connection* conn);
    static void endRequestHandler(platform::http::Connection* conn, int replyStatus);
    // The bytes of the file at path when it exists only in the embedded cache (held by the
    // request's context until the request ends), with *length set; nullptr when the file
    // should be read from disk or does not exist. Called by the handlers whenever they are
    // about to send a file.
    static const char* openFileHandler(platform::http::Connection* conn, const char* path,
                                       size_t* length);
    // The request's context, created on first use and kept in the connection's data slot
    // until endRequestHandler.
    static std::shared_ptr<HandlerContext> getHandlerContext(platform::http::Connection* conn);

    // The listening option for the two ports of config: "127.0.0.1:26284,127.0.0.1:56453" or
    // "26284,56453" with the defaults.
    static std::string listeningPorts(const Config& config);
    // The "extra_mime_types" option: extension=type pairs joined by ",".
    static const char* extraMimeTypes();

  private:
    struct State;  // config and stores of one initialize, published as a whole

    std::shared_ptr<const State> _state() const;

    // Guards only the copy and the replacement of the snapshot pointer, never any work on it.
    // (A mutex rather than std::atomic<std::shared_ptr>: libstdc++ 12 builds that one on a
    // lock bit whose read side unlocks with relaxed order, which gives no happens-before
    // from a reader's copy to the next replacement.)
    mutable std::mutex _stateMutex;
    std::shared_ptr<const State> _currentState;
    std::atomic<platform::http::Server*> _context{nullptr};
    std::atomic<int> _processingRequestCount{0};
    std::atomic<int> _boundPorts[2] = {0, 0};

    static std::shared_ptr<Proxy> _staticInstance;
    static std::atomic<CacheUpdatedCallback> _cacheUpdatedCallback;
};

}  // namespace CProxy
