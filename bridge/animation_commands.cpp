// "processAnimation": runs a stream of animation sub-commands. Recognised now; it drives the
// animation manager once it exists.

#include "bridge/detail/builtin_commands.h"
#include "bridge/web_view_bridge.h"

namespace bridge::detail {

void processAnimation(const Json::Value&, std::string&) {}

}  // namespace bridge::detail

void WebViewBridge::clearUnusedJsonCacheForcibly() {}
