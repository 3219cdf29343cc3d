/*
 * Finds the end of a request's header block and turns the block into a ParsedRequest or an error
 * status. headerBlockLength works on a buffer that is still growing; parseRequest takes the
 * complete block, cuts it into NUL-terminated texts in place and passes the target through
 * splitTarget and normalizePath. Method, target and field texts point into the caller's buffer,
 * path and query into strings of the ParsedRequest, so both must outlive any use of the Request.
 */
#include "platform/http/detail/request_parser.h"

#include <strings.h>

#include <cstring>

#include "platform/http/form.h"

namespace platform::http::detail {

namespace {

bool isTokenChar(unsigned char c) {
    if (c >= '0' && c <= '9') {
        return true;
    }
    // Setting bit 0x20 folds upper case onto lower: 'A' (0x41) becomes 0x61. '@' and '[' become
    // 0x60 and 0x7b, just outside the range.
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') {
        return true;
    }
    // strchr also finds the terminating NUL, hence the separate test for it.
    return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != '\0';
}

// RFC 3986 5.2.4 for a path that begins with "/".
std::string removeDotSegments(std::string_view input) {
    std::string output;
    output.reserve(input.size());
    auto dropLastSegment = [&output] {
        const size_t slash = output.find_last_of('/');
        output.erase(slash == std::string::npos ? 0 : slash);
    };
    // For "/a/b/../c" the output reaches "/a/b", then "/../c" shrinks to "/c" and the output to
    // "/a", giving "/a/c". A ".." at the root finds the output empty and drops nothing.
    while (!input.empty()) {
        if (input.substr(0, 3) == "/./") {
            input.remove_prefix(2);
        } else if (input == "/.") {
            input = "/";
        } else if (input.substr(0, 4) == "/../") {
            input.remove_prefix(3);
            dropLastSegment();
        } else if (input == "/..") {
            input = "/";
            dropLastSegment();
        } else {
            size_t next = input.find('/', 1);
            if (next == std::string_view::npos) {
                next = input.size();
            }
            output.append(input.substr(0, next));
            input.remove_prefix(next);
        }
    }
    return output.empty() ? std::string("/") : output;
}

// The value without the spaces and tabs around it.
char* trimmed(char* begin, char* end) {
    while (begin < end && (*begin == ' ' || *begin == '\t')) {
        ++begin;
    }
    while (end > begin && (end[-1] == ' ' || end[-1] == '\t')) {
        --end;
    }
    *end = '\0';
    return begin;
}

// Reads a Content-Length value; false when it is not 1 to 18 decimal digits.
bool readLength(const char* text, int64_t* length) {
    const size_t digits = std::strlen(text);
    // 18 digits stay below 10^18, which fits int64_t, so the sum below cannot overflow.
    if (digits == 0 || digits > 18) {
        return false;
    }
    int64_t value = 0;
    for (size_t i = 0; i < digits; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        value = value * 10 + (text[i] - '0');
    }
    *length = value;
    return true;
}

// Splits the target into path and query; false for a form the server does not take.
bool splitTarget(std::string_view target, std::string_view* path, std::string_view* query,
                 bool* hasQuery) {
    std::string_view rest = target;
    if (!rest.empty() && rest[0] != '/') {
        // Absolute form: scheme "://" authority, then the path.
        size_t prefix = 0;
        if (rest.size() >= 7 && strncasecmp(rest.data(), "http://", 7) == 0) {
            prefix = 7;
        } else if (rest.size() >= 8 && strncasecmp(rest.data(), "https://", 8) == 0) {
            prefix = 8;
        } else {
            return false;
        }
        rest.remove_prefix(prefix);
        const size_t end = rest.find_first_of("/?");
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    }
    const size_t mark = rest.find('?');
    *hasQuery = mark != std::string_view::npos;
    *path = rest.substr(0, mark);
    *query = *hasQuery ? rest.substr(mark + 1) : std::string_view();
    if (path->empty()) {
        *path = "/";
    }
    return true;
}

}  // namespace

size_t headerBlockLength(const char* data, size_t size, size_t from) {
    // The blank line may begin up to two bytes before the new bytes ("\r\n" then "\r\n").
    size_t i = from > 3 ? from - 3 : 0;
    while (i < size) {
        const void* found = std::memchr(data + i, '\n', size - i);
        if (found == nullptr) {
            return 0;
        }
        const size_t lf = static_cast<size_t>(static_cast<const char*>(found) - data);
        if (lf + 1 < size && data[lf + 1] == '\n') {
            return lf + 2;
        }
        if (lf + 2 < size && data[lf + 1] == '\r' && data[lf + 2] == '\n') {
            return lf + 3;
        }
        // What follows this LF is no blank line, or has not fully arrived; in the second case the
        // next call steps back far enough to test this LF again.
        i = lf + 1;
    }
    return 0;
}

bool normalizePath(std::string_view raw, std::string* path) {
    // Decoding comes before dot removal so that "/a/%2e%2e/b" becomes "/b". It runs once: "%252e"
    // ends as the text "%2e".
    const std::string decoded = percentDecode(raw);
    if (decoded.find('\0') != std::string::npos) {
        return false;
    }
    *path = removeDotSegments(decoded);
    return true;
}

// out must arrive in its default state: fields are appended at fieldCount, and a contentLength not
// set here is kept. On a nonzero return out may be partly filled and data partly cut.
int parseRequest(char* data, size_t length, int64_t maxBody, ParsedRequest* out) {
    char* const end = data + length;
    char* line = data;
    // Empty lines before the request line are skipped (RFC 9112 2.2).
    while (line < end && (*line == '\n' || (*line == '\r' && line + 1 < end && line[1] == '\n'))) {
        line += *line == '\n' ? 1 : 2;
    }
    bool requestLine = true;
    bool lengthSeen = false;
    while (line < end) {
        char* lf = static_cast<char*>(std::memchr(line, '\n', static_cast<size_t>(end - line)));
        if (lf == nullptr) {
            return 400;
        }
        char* lineEnd = lf > line && lf[-1] == '\r' ? lf - 1 : lf;
        char* next = lf + 1;
        if (lineEnd == line) {
            break;  // the blank line
        }
        // With NUL and stray CR refused here, no text cut from the line can end early at a byte
        // the client sent.
        for (char* p = line; p < lineEnd; ++p) {
            const unsigned char c = static_cast<unsigned char>(*p);
            if ((c < 0x20 && c != '\t') || c == 0x7f) {
                return 400;
            }
        }
        if (requestLine) {
            requestLine = false;
            char* method = line;
            char* p = method;
            while (p < lineEnd && isTokenChar(static_cast<unsigned char>(*p))) {
                ++p;
            }
            if (p == method || p == lineEnd || *p != ' ') {
                return 400;
            }
            *p++ = '\0';
            char* target = p;
            while (p < lineEnd && *p != ' ' && *p != '\t') {
                ++p;
            }
            // Exactly one space may separate the parts: a second one after the method makes the
            // target empty, and a tab stops the scan without being a space.
            if (p == target || p == lineEnd || *p != ' ') {
                return 400;
            }
            *p++ = '\0';
            const std::string_view version(p, static_cast<size_t>(lineEnd - p));
            // A malformed version is 400; a well-formed one other than 1.0 and 1.1, such as
            // "HTTP/2.0", gets as far as 505.
            if (version.size() != 8 || version.substr(0, 5) != "HTTP/" || version[5] < '0' ||
                version[5] > '9' || version[6] != '.' || version[7] < '0' || version[7] > '9') {
                return 400;
            }
            if (version == "HTTP/1.1") {
                out->request.httpVersion = "1.1";
            } else if (version == "HTTP/1.0") {
                out->request.httpVersion = "1.0";
            } else {
                return 505;
            }
            *lineEnd = '\0';
            out->request.method = method;
            out->request.uri = target;
            std::string_view rawPath;
            std::string_view rawQuery;
            bool hasQuery = false;
            // The query is split off before decoding, so "/a%3Fb" is the path "/a?b" without a
            // query.
            if (!splitTarget(target, &rawPath, &rawQuery, &hasQuery) ||
                !normalizePath(rawPath, &out->path)) {
                return 400;
            }
            out->request.path = out->path.c_str();
            // Assigned before c_str is taken, since assigning may move the text. "/p?" gives an
            // empty query, "/p" a null one.
            out->query.assign(rawQuery);
            out->request.query = hasQuery ? out->query.c_str() : nullptr;
        } else {
            if (*line == ' ' || *line == '\t') {
                return 400;  // folded continuation lines are obsolete and ambiguous
            }
            char* colon = line;
            while (colon < lineEnd && isTokenChar(static_cast<unsigned char>(*colon))) {
                ++colon;
            }
            if (colon == line || colon == lineEnd || *colon != ':') {
                return 400;
            }
            if (out->fieldCount == kMaxHeaderFields) {
                return 431;
            }
            *colon = '\0';
            HeaderField& field = out->fields[out->fieldCount++];
            field.name = line;
            field.value = trimmed(colon + 1, lineEnd);
            if (strcasecmp(field.name, "Content-Length") == 0) {
                int64_t value = 0;
                // A repeated Content-Length passes only with the same number: "5" and "05" agree,
                // "5" and "6" do not.
                if (!readLength(field.value, &value) ||
                    (lengthSeen && value != out->request.contentLength)) {
                    return 400;
                }
                lengthSeen = true;
                out->request.contentLength = value;
            } else if (strcasecmp(field.name, "Transfer-Encoding") == 0) {
                // The body's length is taken from Content-Length alone, so a transfer coding is
                // refused even when a length was given too.
                return 411;
            } else if (strcasecmp(field.name, "Expect") == 0 &&
                       strcasecmp(field.value, "100-continue") == 0) {
                out->expectsContinue = true;
            }
        }
        line = next;
    }
    if (requestLine) {
        return 400;
    }
    // Tested after all the lines, so a malformed one later in the block gives 400 rather than 413.
    // An absent length is -1 and passes.
    if (out->request.contentLength > maxBody) {
        return 413;
    }
    return 0;
}

}  // namespace platform::http::detail
