#pragma once
// Content types by file-name extension: a table given as text (".EXT=TYPE" pairs joined by
// ","), then a built-in table of common web types.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::http::detail {

class MimeTypes {
  public:
    // Parses ".EXT=TYPE,..." pairs; false for a pair without "." at its start or without "=".
    bool parse(std::string_view list);
    // The type for the extension of path's last component (from its last "."), compared
    // without regard to case: the parsed pairs first, then the built-in table, then
    // "application/octet-stream".
    std::string_view lookup(std::string_view path) const;

  private:
    std::vector<std::pair<std::string, std::string>> _extra;  // ".ext", type
};

}  // namespace platform::http::detail
