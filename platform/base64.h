#pragma once
// Standard base64 decoding (RFC 4648 alphabet, "=" padding optional), shared by every reader
// of base64 text: bundle items kept as text in key/value storage, tile layer data of maps.
//
// Whitespace (space, tab, line breaks) anywhere in the text is skipped, as text wrapped in
// lines or indented inside markup carries it. Any other character outside the alphabet,
// padding before the end, more than two padding characters, or a lone trailing sextet fails.
// Thread-safe (no state).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

// Decodes size characters at text into out (replaced). On failure returns false and out is
// empty. maxBytes bounds the output: text that would decode to more fails without allocating
// beyond it (0: no bound beyond the text's own size).
bool base64Decode(const char* text, size_t size, std::vector<uint8_t>& out, size_t maxBytes = 0);

}  // namespace platform
