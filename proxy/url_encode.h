#pragma once
// CProxy::URLEncode: percent-encoding of arbitrary text. The encoding makes file names out of
// database keys (directory_db.h) and query values out of text; decoding is form decoding.

#include <string>

namespace CProxy {

class URLEncode {
  public:
    URLEncode() = delete;

    // ASCII letters, digits and "._-$,;~()" stay; every other byte becomes "%" and two
    // lower-case hexadecimal digits ("a b/c" gives "a%20b%2fc"). The result holds at most
    // max(2048, 2 * text.size()) - 1 bytes; encoding stops before the first byte whose
    // encoded form does not fit completely.
    static std::string encode(const std::string& text);
    // "+" becomes a space, "%" and two hexadecimal digits (either case) become that byte, a "%"
    // not followed by two hexadecimal digits stays, other bytes stay. decode(encode(x)) == x
    // whenever encode did not cut x.
    static std::string decode(const std::string& text);
};

}  // namespace CProxy
