#include "bridge/web_view_bridge.h"

#include <json/reader.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <string_view>

#include "bridge/detail/builtin_commands.h"

std::vector<ABBridge::UserProcessCommand*> WebViewBridge::_userProcessCommandList;

namespace {

// jsoncpp's reader reports most bad text by its result but throws on some (nesting deeper
// than its stack limit, as in "x{" followed by a thousand "["); both are text that is not
// valid JSON, and no exception may reach the host.
bool parseParameters(const char* json, Json::Value& params) {
    try {
        Json::Reader reader;
        return reader.parse(json, json + std::strlen(json), params, false);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

std::string WebViewBridge::callFromJavaScript(const char* text) {
    if (text == nullptr) {
        return {};
    }
    const char* brace = std::strchr(text, '{');
    if (brace == nullptr) {
        return {};
    }
    const std::string_view name(text, static_cast<size_t>(brace - text));
    Json::Value params;
    if (!parseParameters(brace, params)) {
        return {};
    }
    if (!_userProcessCommandList.empty() && callProcessCommandListener(std::string(name), params)) {
        return {};
    }
    std::string reply;
    if (const auto run = bridge::detail::findBuiltinCommand(name)) {
        run(params, reply);
    }
    return reply;
}

void WebViewBridge::addUserProcessCommand(ABBridge::UserProcessCommand& listener) {
    _userProcessCommandList.insert(_userProcessCommandList.begin(), &listener);
}

bool WebViewBridge::removeUserProcessCommand(ABBridge::UserProcessCommand& listener) {
    auto it = std::find(_userProcessCommandList.begin(), _userProcessCommandList.end(), &listener);
    if (it == _userProcessCommandList.end()) {
        return false;
    }
    _userProcessCommandList.erase(it);
    return true;
}

bool WebViewBridge::callProcessCommandListener(const std::string& name, const Json::Value& params) {
    // A listener may add or remove listeners while it runs: walk a copy.
    const auto listeners = _userProcessCommandList;
    for (auto* listener : listeners) {
        if (listener->process(name, params)) {
            return true;
        }
    }
    return false;
}
