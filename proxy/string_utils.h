#pragma once
// CProxy::StringUtils: the string functions the proxy's handlers share. Stateless.

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "proxy/blob.h"

namespace CProxy {

class StringUtils {
  public:
    StringUtils() = delete;

    // The strings joined with separator ("" for an empty list).
    static std::string join(const std::vector<std::string>& items, char separator);
    // The entries in key order, each "key" kvSeparator "value" (the key alone when the value is
    // empty), joined with itemSeparator: {a:1, b:""} with "=", "&" gives "a=1&b".
    static std::string join(const std::map<std::string, std::string>& items,
                            const std::string& kvSeparator, const std::string& itemSeparator);

    // text begins with prefix (an empty prefix always matches). Null C strings never match.
    static bool startsWith(const char* text, const char* prefix);
    static bool startsWith(const std::string& text, const std::string& prefix);
    // The length bytes at data end with suffix (length >= suffix length).
    static bool endsWith(const char* data, size_t length, const char* suffix);
    static bool endsWith(const std::string& text, const std::string& suffix);

    // Decimal text of value, as "%d" writes it.
    static std::string itoa(int value);
    // The text printf would write for format and the arguments, whatever its length ("" when
    // the format cannot be applied).
    __attribute__((format(printf, 1, 2))) static std::string format(const char* format, ...);

    // A new owned blob holding every piece one after another (null pieces count as empty).
    // Null blob when the total does not fit in 32 bits or cannot be allocated.
    static BlobPtr concat(const std::vector<BlobPtr>& pieces);

    // The pieces between separators, in order; always at least one piece: "" gives {""},
    // "a," gives {"a", ""}, "a,,b" gives {"a", "", "b"}.
    static std::vector<std::string> split(const std::string& text, char separator);
};

}  // namespace CProxy
