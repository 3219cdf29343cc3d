// The precache and list-maintenance endpoints. This build has no bundle service client: each
// endpoint answers as it does while no bundle service is configured (500 "Bad config"), so
// that every such request still gets exactly one reply.

#include "proxy/handler_context.h"
#include "proxy/proxy_request_handler.h"

namespace CProxy {

namespace {

void answerBadConfig(const HandlerContext& context) {
    context.renderResponse(500, HandlerContext::contentTypeJSON,
                           HandlerContext::cacheControlNoCache, HandlerContext::messageBadConfig);
}

}  // namespace

void ProxyRequestHandler::handleMultiPrecache() {
    if (!_rejectWithoutPrecacheConfig()) {
        answerBadConfig(*_context);
    }
}

void ProxyRequestHandler::handleMultiPrecache_progress() {
    if (!_rejectWithoutPrecacheConfig()) {
        answerBadConfig(*_context);
    }
}

void ProxyRequestHandler::handleMultiPrecache_progressForAn23() {
    if (!_rejectWithoutPrecacheConfig()) {
        answerBadConfig(*_context);
    }
}

void ProxyRequestHandler::hasMultiPrecache() {
    if (!_rejectWithoutPrecacheConfig()) {
        answerBadConfig(*_context);
    }
}

void ProxyRequestHandler::handleDeleteFiles() {
    if (!_rejectWithoutPrecacheConfig()) {
        answerBadConfig(*_context);
    }
}

void ProxyRequestHandler::handleDeleteFilesDate() {
    if (!_rejectWithoutPrecacheConfig()) {
        answerBadConfig(*_context);
    }
}

}  // namespace CProxy
