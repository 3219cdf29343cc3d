#pragma once
// CProxy::CSSModifier: rewrites the url(...) references of a style sheet downloaded through
// "/cache" so that they point back at the local proxy ("http://127.0.0.1:26284/cache?url=..."
// on the default port);
// the referenced images, fonts and style sheets are then cached too, and referenced style
// sheets carry the same operator so that they are rewritten in turn.
//
// Every reference matched by url\s*\(\s*['"]?([^\)]*?)['"]?\s*\) becomes url('<replacement>')
// with single quotes, whatever quoting it had; every byte outside the references is kept as it
// was. Stateless; any thread.

#include <string>
#include <vector>

#include "proxy/blob.h"
#include "proxy/ports.h"

namespace CProxy {

struct CSSOperators {
    // Bits of the "css_operator" request value; the whole value travels on to nested sheets.
    enum CSSOperator : int {
        ReplaceURL = 1,  // rewrite url() references
    };
};

class CSSModifier {
  public:
    // proxyPort: the port of the proxy that the references lead back to.
    explicit CSSModifier(int proxyPort = kProxyPort) : _proxyPort(proxyPort) {}
    virtual ~CSSModifier() = default;
    CSSModifier(const CSSModifier&) = delete;
    CSSModifier& operator=(const CSSModifier&) = delete;

    // Appends to pieces the new sheet for data, downloaded for cssURL (cdnURL: the CDN base
    // of single-asset downloads, "" for none). Unchanged stretches are views into data (which
    // must outlive the pieces); new text is held in new buffers. False, pieces unspecified,
    // when cssURL does not begin with "http", data is null, bit ReplaceURL of op is clear, or
    // the matcher fails ("Failed to match url(): %s" is logged).
    bool modify(const std::string& cssURL, const std::string& cdnURL, const BlobPtr& data, int op,
                std::vector<BlobPtr>& pieces);

    // Appends the replacement for value, the text captured inside one url(...): "data:" values
    // unchanged; otherwise the proxy address for value resolved against the sheet's directory
    // (with "&ver=" and the encoded query when the reference has one, and "&css_operator="
    // op for ".css" paths); nothing when value does not resolve.
    void cssURLReplacer(const std::string& cssURL, const std::string& cdnURL, const BlobPtr& value,
                        int op, std::vector<BlobPtr>& pieces);

  private:
    int _proxyPort;
};

}  // namespace CProxy
