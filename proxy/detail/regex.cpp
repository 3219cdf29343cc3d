#include "proxy/detail/regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cstdint>

namespace CProxy::detail {

namespace {

// The library's default step limit (10 million) stops a search after roughly three steps per
// byte of a long run inside one match, so a sheet with a few megabytes of inline data in one
// url() would fail to rewrite. The limit grows with the searched range instead: a pattern whose
// cost is linear in its subject always completes, a runaway one is still stopped.
constexpr uint64_t kMinMatchLimit = 10 * 1000 * 1000;
constexpr uint64_t kMatchStepsPerByte = 32;

uint32_t matchLimit(size_t length) {
    const uint64_t scaled = std::max<uint64_t>(kMinMatchLimit, kMatchStepsPerByte * length);
    return static_cast<uint32_t>(std::min<uint64_t>(scaled, UINT32_MAX));
}

std::string errorMessage(int code) {
    PCRE2_UCHAR buffer[256];
    if (pcre2_get_error_message(code, buffer, sizeof buffer) < 0) {
        return "regular expression error " + std::to_string(code);
    }
    return reinterpret_cast<const char*>(buffer);
}

}  // namespace

Regex::Regex(const char* pattern) {
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED,
                                     0, &errorCode, &errorOffset, nullptr);
    if (code == nullptr) {
        _error = errorMessage(errorCode) + " at offset " + std::to_string(errorOffset);
        return;
    }
    // The interpreter gives the same matches where no JIT is available.
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    _code = code;
}

Regex::~Regex() {
    pcre2_code_free(static_cast<pcre2_code*>(_code));
}

Regex::Result Regex::find(const char* begin, const char* end, Match& match,
                          std::string* error) const {
    match = Match();
    if (_code == nullptr) {
        if (error) {
            *error = _error;
        }
        return Result::Error;
    }
    auto* code = static_cast<pcre2_code*>(_code);
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);
    if (data == nullptr) {
        if (error) {
            *error = "out of memory";
        }
        return Result::Error;
    }
    const auto length = static_cast<PCRE2_SIZE>(end - begin);
    pcre2_match_context* context = pcre2_match_context_create(nullptr);
    if (context == nullptr) {
        pcre2_match_data_free(data);
        if (error) {
            *error = "out of memory";
        }
        return Result::Error;
    }
    pcre2_set_match_limit(context, matchLimit(length));
    const int rc =
        pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(begin), length, 0, 0, data, context);
    pcre2_match_context_free(context);
    Result result = Result::Found;
    if (rc == PCRE2_ERROR_NOMATCH) {
        result = Result::NoMatch;
        if (error) {
            *error = "No match";
        }
    } else if (rc < 0) {
        result = Result::Error;
        if (error) {
            *error = errorMessage(rc);
        }
    } else {
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
        match.begin = static_cast<std::ptrdiff_t>(ovector[0]);
        match.end = static_cast<std::ptrdiff_t>(ovector[1]);
        if (rc >= 2 && ovector[2] != PCRE2_UNSET) {
            match.groupBegin = static_cast<std::ptrdiff_t>(ovector[2]);
            match.groupEnd = static_cast<std::ptrdiff_t>(ovector[3]);
        }
    }
    pcre2_match_data_free(data);
    return result;
}

}  // namespace CProxy::detail
