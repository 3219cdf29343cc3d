#pragma once
// A compiled regular expression over byte ranges (Perl syntax through PCRE2, with its JIT when
// the platform has one). One compiled pattern may be used by several threads at once; each
// search uses its own match data.

#include <cstddef>
#include <string>

namespace CProxy::detail {

class Regex {
  public:
    // Byte offsets relative to the start of the searched range; group begins at -1 when the
    // group took no part in the match.
    struct Match {
        std::ptrdiff_t begin = -1;
        std::ptrdiff_t end = -1;
        std::ptrdiff_t groupBegin = -1;
        std::ptrdiff_t groupEnd = -1;
    };
    enum class Result { Found, NoMatch, Error };

    // Compiles pattern; isValid() tells whether that worked, errorText() why not.
    explicit Regex(const char* pattern);
    ~Regex();
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    bool isValid() const { return _code != nullptr; }
    const std::string& errorText() const { return _error; }

    // The leftmost match in [begin, end), with the span of capture group 1. Error (with the
    // library's text in *error) for an invalid pattern or when the search hits a limit (at
    // least 32 backtracking steps per byte of the range, so only runaway patterns stop);
    // NoMatch sets *error to "No match".
    Result find(const char* begin, const char* end, Match& match, std::string* error) const;

  private:
    void* _code = nullptr;  // pcre2_code_8
    std::string _error;
};

}  // namespace CProxy::detail
