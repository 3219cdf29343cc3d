/*
 * Maps a file name's extension to a content type. parse fills a per-object table from option text,
 * and lookup searches that table before the built-in one, so a configured pair overrides a
 * built-in type. A view that lookup returns points into the object's table or at a literal, so
 * parse must not run while such a view is in use.
 */
#include "platform/http/detail/mime_types.h"

#include <strings.h>

namespace platform::http::detail {

namespace {

struct Builtin {
    const char* extension;
    const char* type;
};

// Types a browser needs to render or run a page's assets; anything else is octet-stream.
constexpr Builtin kBuiltin[] = {
    {".html", "text/html"},
    {".htm", "text/html"},
    {".css", "text/css"},
    {".js", "application/javascript"},
    {".mjs", "application/javascript"},
    {".json", "application/json"},
    {".txt", "text/plain"},
    {".xml", "text/xml"},
    {".csv", "text/csv"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".bmp", "image/bmp"},
    {".ico", "image/x-icon"},
    {".webp", "image/webp"},
    {".ttf", "font/ttf"},
    {".otf", "font/otf"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
    {".mp3", "audio/mpeg"},
    {".ogg", "audio/ogg"},
    {".oga", "audio/ogg"},
    {".wav", "audio/wav"},
    {".m4a", "audio/mp4"},
    {".mp4", "video/mp4"},
    {".webm", "video/webm"},
    {".wasm", "application/wasm"},
    {".pdf", "application/pdf"},
    {".zip", "application/zip"},
};

bool sameExtension(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

// Replaces the earlier pairs, and on false leaves those read before the bad one in place. An empty
// list is good, and so is a comma at the very end, but an empty item before a comma fails.
bool MimeTypes::parse(std::string_view list) {
    _extra.clear();
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string_view::npos) {
            end = list.size();
        }
        const std::string_view pair = list.substr(start, end - start);
        const size_t equals = pair.find('=');
        // equals < 2 refuses ".=text/x", whose extension would be the dot alone.
        if (pair.empty() || pair[0] != '.' || equals == std::string_view::npos || equals < 2) {
            return false;
        }
        _extra.emplace_back(std::string(pair.substr(0, equals)),
                            std::string(pair.substr(equals + 1)));
        start = end + 1;
    }
    return true;
}

std::string_view MimeTypes::lookup(std::string_view path) const {
    // Cutting to the last component first keeps a directory's dot out: "/v1.2/readme" has no
    // extension, while "a.tar.gz" gives ".gz".
    const size_t slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string_view::npos) {
        const std::string_view extension = name.substr(dot);
        for (const auto& [known, type] : _extra) {
            if (sameExtension(known, extension)) {
                return type;
            }
        }
        for (const Builtin& entry : kBuiltin) {
            if (sameExtension(entry.extension, extension)) {
                return entry.type;
            }
        }
    }
    return "application/octet-stream";
}

}  // namespace platform::http::detail
