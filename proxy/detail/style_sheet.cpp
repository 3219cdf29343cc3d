#include "proxy/detail/style_sheet.h"

namespace CProxy::detail {

// No url() rewriter is built in yet: the sheet is stored as downloaded.
bool rewriteStyleSheet(const std::string& /*cssURL*/, const std::string& /*cdnURL*/,
                       const BlobPtr& data, int /*op*/, std::vector<BlobPtr>& pieces) {
    if (!data) {
        return false;
    }
    pieces.assign(1, data);
    return true;
}

}  // namespace CProxy::detail
