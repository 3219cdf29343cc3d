// Form variables, percent decoding, path normalisation and the end of a header block: the
// pieces of request reading that the proxy's parameters and file names depend on.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/http/detail/mime_types.h"
#include "platform/http/detail/request_parser.h"
#include "platform/http/form.h"

namespace {

using platform::http::formValue;

// The optional result separates a variable with an empty value from one that is absent; a name
// without an equals sign counts as absent.
TEST(HttpForm, VariablesAreFoundByWholeNameAndDecodedOnce) {
    struct Row {
        const char* name;
        std::string form;
        const char* variable;
        std::optional<std::string> value;
    };
    // Decoding is a single pass: in %2541 the %25 becomes a percent sign and the 41 after it stays
    // text, giving %41. An incomplete or non-hexadecimal escape is copied as it stands.
    const Row rows[] = {
        {"first of several", "a=1&url=x&url=y", "url", "x"},
        {"name compared without case", "URL=x", "url", "x"},
        {"plus and escapes", "v=a+b%2Bc%2fd", "v", "a b+c/d"},
        {"escaped NUL kept", "v=a%00b", "v", std::string("a\0b", 3)},
        {"broken escapes stay", "v=%zz%4", "v", "%zz%4"},
        {"decoded once", "v=%2541", "v", "%41"},
        {"empty value", "v=&w=1", "v", ""},
        {"name without value", "v&w=1", "v", std::nullopt},
        {"suffix of another name", "xv=1", "v", std::nullopt},
        {"prefix of another name", "vv=1", "v", std::nullopt},
        {"empty form", "", "v", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(formValue(row.form, row.variable), row.value);
    }
    EXPECT_EQ(platform::http::percentDecode("a+b%20c%2"), "a+b c%2");
}

TEST(HttpRequest, PathsAreDecodedOnceWithDotSegmentsRemoved) {
    struct Row {
        const char* raw;
        const char* path;
    };
    // Dot segments are removed after decoding, so %2e%2e acts like two dots, and climbing above
    // the root stops at the root. A trailing dot segment leaves its slash, while empty segments
    // and names that merely contain dots are kept.
    const Row rows[] =
        {
            {"/", "/"},           {"/a/b/../c", "/a/c"}, {"/a/./b/.", "/a/b/"},
            {"/../../x", "/x"},   {"/..", "/"},          {"/%2e%2e/x", "/x"},
            {"/a%2fb/..", "/a/"},  // the decoded slash separates segments
            {"/a%252e", "/a%2e"}, {"/a//b", "/a//b"},    {"/a..b/.c", "/a..b/.c"},
        };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.raw);
        std::string path;
        ASSERT_TRUE(platform::http::detail::normalizePath(row.raw, &path));
        EXPECT_EQ(path, row.path);
    }
    std::string path;
    // A decoded NUL is refused, since code reading the path as a C string would see it end there.
    EXPECT_FALSE(platform::http::detail::normalizePath("/a%00", &path));
}

TEST(HttpRequest, HeaderBlockEndIsFoundAcrossReads) {
    using platform::http::detail::headerBlockLength;
    const std::string block = "GET / HTTP/1.1\r\nHost: x\r\n\r\nBODY";
    // The length includes the blank line, so only the four bytes of BODY are left out.
    EXPECT_EQ(headerBlockLength(block.data(), block.size(), 0), block.size() - 4);
    // Arriving byte by byte, the end is found when its last byte arrives, not before.
    size_t found = 0;
    // The third argument tells how many bytes were already searched. The terminator spans several
    // reads here, so the search must still recognise one that began in the earlier bytes.
    for (size_t size = 1; size <= block.size() && found == 0; ++size) {
        found = headerBlockLength(block.data(), size, size - 1);
        if (found != 0) {
            EXPECT_EQ(size, block.size() - 4);
        }
    }
    EXPECT_EQ(found, block.size() - 4);
    const std::string lf = "GET / HTTP/1.0\nA: b\n\n";
    // Bare line feeds end a block too.
    EXPECT_EQ(headerBlockLength(lf.data(), lf.size(), 0), lf.size());
    const std::string open = "GET / HTTP/1.1\r\nHost: x\r\n";
    // Zero means that the end has not arrived yet.
    EXPECT_EQ(headerBlockLength(open.data(), open.size(), 0), 0u);
}

TEST(HttpMimeTypes, ExtraTypesComeBeforeTheBuiltInOnes) {
    platform::http::detail::MimeTypes types;
    // Commas separate the entries, and the type runs on to the next comma, so it may itself
    // contain an equals sign, as in the charset parameter.
    ASSERT_TRUE(types.parse(".css=text/css; charset=utf-8,.caf=audio/x-caf"));
    EXPECT_EQ(types.lookup("/d/a.CSS"), "text/css; charset=utf-8");
    EXPECT_EQ(types.lookup("x.caf"), "audio/x-caf");
    EXPECT_EQ(types.lookup("x.png"), "image/png");
    // Only the last path component is searched for an extension, so the dot in a directory name
    // does not count.
    EXPECT_EQ(types.lookup("dir.png/file"), "application/octet-stream");
    EXPECT_EQ(types.lookup("noext"), "application/octet-stream");
    // An extension must begin with a dot, otherwise the list is rejected.
    EXPECT_FALSE(types.parse("css=text/css"));
}

}  // namespace
