#pragma once
// Standard base64 (RFC 4648 alphabet, "=" padding optional) decoding for bundle items kept as
// text in key/value storage.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace LocalStorage::detail {

// Decodes size characters at text into out (replaced). Line breaks are skipped; any other
// character outside the alphabet, or padding before the end, fails (out is then unspecified).
bool base64Decode(const char* text, size_t size, std::vector<uint8_t>& out);

}  // namespace LocalStorage::detail
