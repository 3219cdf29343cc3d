#include "proxy/proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "platform/http/connection.h"
#include "platform/http/server.h"
#include "proxy/directory_db.h"
#include "proxy/embedded_cache.h"
#include "proxy/file_utils.h"
#include "proxy/handler_context.h"
#include "proxy/log.h"
#include "proxy/multi_precache.h"
#include "proxy/ports.h"
#include "proxy/proxy_request_handler.h"

namespace CProxy {

struct Proxy::State {
    Config config;
    std::shared_ptr<DirectoryDB> directoryDB;
    std::shared_ptr<EmbeddedCache> embeddedCache;
};

namespace {

// What the proxy keeps in a connection's data slot for the request in progress.
struct ConnectionCell {
    std::shared_ptr<HandlerContext> context;
    bool counted = false;  // the begin hook counted this request
};

Proxy* proxyOf(const platform::http::Connection* conn) {
    return conn == nullptr ? nullptr : static_cast<Proxy*>(conn->userData());
}

// Whether port can be bound now on the address the server would use; tells which port made a
// start fail.
bool portIsFree(int port, bool localOnly) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return true;
    }
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(localOnly ? INADDR_LOOPBACK : INADDR_ANY);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

ConnectionCell* cellOf(const platform::http::Connection* conn) {
    return static_cast<ConnectionCell*>(conn->data());
}

}  // namespace

std::shared_ptr<Proxy> Proxy::_staticInstance;
std::atomic<Proxy::CacheUpdatedCallback> Proxy::_cacheUpdatedCallback{nullptr};

Proxy* Proxy::getStaticInstance() {
    if (!_staticInstance) {
        _staticInstance = std::make_shared<Proxy>();
    }
    return _staticInstance.get();
}

void Proxy::destroyStaticInstance() {
    if (!_staticInstance) {
        return;
    }
    _staticInstance->shutdown();
    _staticInstance.reset();
}

Proxy::Proxy() : _currentState(std::make_shared<const State>()) {}

Proxy::~Proxy() {
    shutdown();
}

std::shared_ptr<const Proxy::State> Proxy::_state() const {
    std::lock_guard<std::mutex> lock(_stateMutex);
    return _currentState;
}

void Proxy::initialize(const Config& config, void* assetManager) {
    Log::info("Initialize CProxy");
    auto state = std::make_shared<State>();
    state->config = config;
    state->directoryDB = std::make_shared<DirectoryDB>(config.documentsAbsDir, config.cachesAbsDir);
    state->directoryDB->openDatabase(DirectoryDB::dbDocument);
    state->directoryDB->openDatabase(DirectoryDB::dbCache);
    state->embeddedCache =
        std::make_shared<EmbeddedCache>(config.wwwAbsDir, config.embeddedBaseURL, assetManager);
    state->embeddedCache->initialize();
    std::shared_ptr<const State> previous;
    {
        std::lock_guard<std::mutex> lock(_stateMutex);
        previous = std::exchange(_currentState, std::move(state));
    }
    // previous is released here, outside the lock (it may be the last holder of the old stores).
    HTTPClient::globalInitialize();
}

std::string Proxy::listeningPorts(const Config& config) {
    const std::string first = std::to_string(config.port);
    const std::string second = std::to_string(config.secondPort);
    return config.localOnly ? "127.0.0.1:" + first + ",127.0.0.1:" + second : first + "," + second;
}

int Proxy::boundPort(int index) const {
    return index == 0 || index == 1 ? _boundPorts[index].load() : 0;
}

const char* Proxy::extraMimeTypes() {
    return ".html=text/html; charset=utf-8,.css=text/css; charset=utf-8,"
           ".js=application/x-javascript; charset=utf-8,.txt=text/plain; charset=utf-8,"
           ".xml=text/xml; charset=utf-8,.json=application/json; charset=utf-8,"
           ".ttf=application/x-font-ttf,.otf=application/x-font-otf,.m4a=audio/x-m4a,"
           ".caf=audio/x-caf,.webp=image/webp,.dae=model/vnd.collada+xml,"
           ".fbx=application/octet-stream,.3ds=application/x-3ds";
}

void Proxy::start() {
    Log::info("Start CProxy");
    if (isRunning()) {
        Log::info("CProxy is already running");
        return;
    }
    std::shared_ptr<const State> state = _state();
    if (!state->directoryDB) {
        Log::error("Cannot start CProxy");
        return;
    }
    const Config& config = state->config;
    for (int port : {config.port, config.secondPort}) {
        if (port < 0 || port > 65535) {
            Log::error("CProxy::Proxy::start(): port %d is not between 0 and 65535", port);
            Log::error("Cannot start CProxy");
            return;
        }
    }
    const std::string ports = listeningPorts(config);
    // At most three worker threads download at a time (HTTPClient); the others answer cached
    // files, "/ping" and maintenance requests meanwhile, also while slow clients hold a few
    // threads until their deadline.
    const int threadCount = state->config.serverThreads;
    const std::string threads =
        std::to_string(threadCount >= 1 && threadCount <= 256 ? threadCount : 16);
    const std::string requestTimeout =
        std::to_string(state->config.requestTimeoutMs > 0 ? state->config.requestTimeoutMs : 30000);
    // A database directory that could not be made (a file in its place, no permission) would
    // fail every request later: it is a start failure, named.
    for (const std::string& name : {DirectoryDB::dbCache, DirectoryDB::dbDocument}) {
        const std::string directory = state->directoryDB->dbNameToAbsDir(name);
        if (!FileUtils::makeDir(directory)) {
            Log::error("CProxy::Proxy::start(): the \"%s\" database directory %s cannot be used",
                       name.c_str(), directory.c_str());
            Log::error("Cannot start CProxy");
            return;
        }
    }
    // Nothing writes into the databases while the server is stopped: whatever temporary file
    // is there was left by a process that died while writing it.
    for (const std::string& name : {DirectoryDB::dbCache, DirectoryDB::dbDocument}) {
        FileUtils::removeTemporaries(state->directoryDB->dbNameToAbsDir(name));
    }

    platform::http::Hooks hooks;
    hooks.beginRequest = &Proxy::beginRequestHandler;
    hooks.endRequest = &Proxy::endRequestHandler;
    // No-delay is set once on the listening sockets, which connections inherit it from. More
    // worker threads than the three downloads at once, and a deadline for reading a request's
    // header (also used for each wait while its body is read or its reply written). Bodies
    // beyond what the precache endpoints read are refused before any handler runs.
    const std::string maxBody = std::to_string(MultiPrecache::maxBodyLength);
    const char* options[] = {"enable_keep_alive",
                             "no",
                             "extra_mime_types",
                             extraMimeTypes(),
                             "listening_ports",
                             ports.c_str(),
                             "num_threads",
                             threads.c_str(),
                             "no_delay",
                             "yes",
                             "request_deadline_ms",
                             requestTimeout.c_str(),
                             "max_body_bytes",
                             maxBody.c_str(),
                             nullptr};
    std::unique_ptr<platform::http::Server> server =
        platform::http::Server::start(hooks, this, options);
    if (!server) {
        for (int port : {config.port, config.secondPort}) {
            if (port != 0 && !portIsFree(port, config.localOnly)) {
                Log::error("CProxy::Proxy::start(): port %d is taken", port);
            }
        }
        Log::error("Cannot start CProxy");
        return;
    }
    _boundPorts[0] = server->boundPort(0);
    _boundPorts[1] = server->boundPort(1);
    HTTPClient::setOwnPorts(_boundPorts[0].load(), _boundPorts[1].load());
    _context.store(server.release());
}

void Proxy::stop() {
    Log::info("Stop CProxy");
    platform::http::Server* server = _context.load();
    if (server == nullptr) {
        Log::info("CProxy is not running");
        return;
    }
    // Transfers in flight are aborted so that the server's threads end promptly (a stalled
    // origin would otherwise hold them for minutes); downloads are possible again afterwards.
    HTTPClient::setTransfersAborted(true);
    server->stop();
    _context.store(nullptr);
    delete server;
    _boundPorts[0] = 0;
    _boundPorts[1] = 0;
    HTTPClient::setTransfersAborted(false);
}

void Proxy::shutdown() {
    if (isRunning()) {
        stop();
    }
    HTTPClient::globalShutdown();
}

const Config& Proxy::getConfig() const {
    return _state()->config;
}

std::shared_ptr<const Config> Proxy::getConfigSnapshot() const {
    std::shared_ptr<const State> state = _state();
    return std::shared_ptr<const Config>(state, &state->config);
}

std::shared_ptr<DirectoryDB> Proxy::getDirectoryDB() const {
    return _state()->directoryDB;
}

std::shared_ptr<EmbeddedCache> Proxy::getEmbeddedCache() const {
    return _state()->embeddedCache;
}

void Proxy::setProgressCallback(ProgressCallback callback) {
    HTTPClient::setProgressCallback(callback);
}

void Proxy::setCacheUpdatedCallback(CacheUpdatedCallback callback) {
    _cacheUpdatedCallback.store(callback);
}

void Proxy::cproxyCallback() {
    CacheUpdatedCallback callback = _cacheUpdatedCallback.load();
    if (callback != nullptr) {
        callback();
    }
}

int Proxy::beginRequestHandler(platform::http::Connection* conn) {
    Proxy* proxy = proxyOf(conn);
    if (proxy == nullptr) {
        return 0;
    }
    proxy->_processingRequestCount.fetch_add(1);
    conn->setNoDelay(true);
    std::shared_ptr<HandlerContext> context = getHandlerContext(conn);
    cellOf(conn)->counted = true;
    return ProxyRequestHandler(std::move(context)).dispatch();
}

void Proxy::endRequestHandler(platform::http::Connection* conn, int /*replyStatus*/) {
    ConnectionCell* cell = cellOf(conn);
    if (cell == nullptr) {
        return;
    }
    const bool counted = cell->counted;
    conn->setData(nullptr);
    delete cell;
    Proxy* proxy = proxyOf(conn);
    if (counted && proxy != nullptr) {
        proxy->_processingRequestCount.fetch_sub(1);
    }
}

const char* Proxy::openFileHandler(platform::http::Connection* conn, const char* path,
                                   size_t* length) {
    return ProxyOpenFileHandler(getHandlerContext(conn)).handle(path, length);
}

std::shared_ptr<HandlerContext> Proxy::getHandlerContext(platform::http::Connection* conn) {
    ConnectionCell* cell = cellOf(conn);
    if (cell == nullptr) {
        Proxy* proxy = proxyOf(conn);
        std::shared_ptr<const State> state =
            proxy != nullptr ? proxy->_state() : std::make_shared<const State>();
        // The context keeps the whole state alive through its config pointer.
        std::shared_ptr<const Config> config(state, &state->config);
        cell = new ConnectionCell;
        cell->context = std::make_shared<HandlerContext>(std::move(config), state->directoryDB,
                                                         state->embeddedCache, conn);
        conn->setData(cell);
    }
    return cell->context;
}

}  // namespace CProxy
