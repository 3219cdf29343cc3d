// The precache and list-maintenance endpoints, answered by MultiPrecache.

#include "proxy/multi_precache.h"
#include "proxy/proxy_request_handler.h"

namespace CProxy {

// Like the handlers below, builds a MultiPrecache for this one call and drops it on return. The
// object caches the request body, so a fresh one per request keeps one request's list from being
// used for another.
void ProxyRequestHandler::handleMultiPrecache() {
    MultiPrecache(_context).handleMultiPrecache();
}

void ProxyRequestHandler::handleMultiPrecache_progress() {
    MultiPrecache(_context).handleMultiPrecache_progress();
}

void ProxyRequestHandler::handleMultiPrecache_progressForAn23() {
    MultiPrecache(_context).handleMultiPrecache_progressForAn23();
}

void ProxyRequestHandler::hasMultiPrecache() {
    MultiPrecache(_context).hasMultiPrecache();
}

void ProxyRequestHandler::handleDeleteFiles() {
    MultiPrecache(_context).handleDeleteFiles();
}

void ProxyRequestHandler::handleDeleteFilesDate() {
    MultiPrecache(_context).handleDeleteFilesDate();
}

}  // namespace CProxy
