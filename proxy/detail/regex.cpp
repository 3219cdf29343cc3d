#include "proxy/detail/regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace CProxy::detail {

namespace {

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
    const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(begin),
                               static_cast<PCRE2_SIZE>(end - begin), 0, 0, data, nullptr);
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
