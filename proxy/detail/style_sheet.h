#pragma once
// The style-sheet step of "/cache" downloads: when bit 0 of the request's css_operator is
// set, the downloaded sheet is handed here and stored as the returned pieces, written one
// after another.

#include <string>
#include <vector>

#include "proxy/blob.h"

namespace CProxy::detail {

// Fills pieces with the sheet to store for cssURL (fetched through cdnURL when non-empty), its
// references leading back to the proxy on proxyPort. False when the sheet cannot be used; the
// download then counts as failed.
bool rewriteStyleSheet(const std::string& cssURL, const std::string& cdnURL, const BlobPtr& data,
                       int op, int proxyPort, std::vector<BlobPtr>& pieces);

}  // namespace CProxy::detail
