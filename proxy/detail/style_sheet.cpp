/*
 * Runs each sheet through a CSSModifier built for that call alone, so calls share no modifier
 * object.
 */
#include "proxy/detail/style_sheet.h"

#include "proxy/css_modifier.h"

namespace CProxy::detail {

bool rewriteStyleSheet(const std::string& cssURL, const std::string& cdnURL, const BlobPtr& data,
                       int op, int proxyPort, std::vector<BlobPtr>& pieces) {
    return CSSModifier(proxyPort).modify(cssURL, cdnURL, data, op, pieces);
}

}  // namespace CProxy::detail
