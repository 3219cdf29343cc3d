#pragma once
// Percent-encoded text: paths of request targets, and form-encoded variables
// (application/x-www-form-urlencoded) as query strings and form bodies carry them:
// "name=value&name=value". Pure functions; any thread.

#include <optional>
#include <string>
#include <string_view>

namespace platform::http {

// text with every "%" and two hexadecimal digits (either case) replaced by that byte (NUL
// included); any other "%" stays, and so does "+".
std::string percentDecode(std::string_view text);
// As percentDecode, and "+" becomes a space (a form-encoded name or value).
std::string formDecode(std::string_view text);

// The decoded value of the first variable called name (compared without regard to case) in
// form; nullopt when there is none. A variable is "name=value" at the start of form or after
// an "&", ending at the next "&"; a name without "=" names no variable. Decoding: "+" becomes
// a space, "%" and two hexadecimal digits become that byte (NUL included), any other "%" stays.
std::optional<std::string> formValue(std::string_view form, std::string_view name);

}  // namespace platform::http
