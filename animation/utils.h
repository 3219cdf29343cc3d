#pragma once
// Small helpers of the animation runtime: URL percent-coding, in-place replace-all, a clock
// stamp and a hex dump for log lines.

#include <cstddef>
#include <string>

namespace AnimationBuilder {

// The two lowercase hexadecimal digits of a byte, high nibble first, into out[0..1].
void char2hex(unsigned char c, char* out);
// Value of one hexadecimal digit: 0-9, a-f, A-F; any other character gives 0.
unsigned char hext2char(char c);

// Appends `in` to `out` percent-encoded: ASCII letters, digits and ! ' ( ) * ~ stay; every
// other byte (space, '-', '_' and '.' included) becomes '%' and two lowercase hex digits.
void urlEncode(const std::string& in, std::string& out);
// Appends `in` to `out` decoded: '+' becomes a space; '%' with two more characters after it
// becomes the byte of those two hex digits (non-hex digits count 0, so "%zz" gives byte 0); a
// '%' with fewer than two characters after it is copied as is; other bytes are copied.
void urlDecode(const std::string& in, std::string& out);

// Replaces in place every occurrence of `from` at or after byte `pos` by `to`, resuming the
// search right after each inserted `to` (replacement text is never replaced again). An empty
// `from` changes nothing.
void _strReplace(std::string& str, const std::string& from, const std::string& to, size_t pos = 0);

// The local wall-clock time as "HH:MM:SS.m" (milliseconds not zero-padded), for log stamps.
// Points to one static 32-byte buffer that the next call overwrites; GL thread only.
const char* getTimeString();

// Logs `length` bytes as lines of sixteen "%02x " groups, the remainder as a last line (which
// may be empty).
void DumpBin(const void* data, size_t length);

}  // namespace AnimationBuilder
