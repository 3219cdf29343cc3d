// url() rewriting of style sheets: the rewritten text for each kind of reference, the cases
// that refuse to rewrite, and a bounded random-input run that compares the matches with an
// independent matcher of the same pattern (std::regex, ECMAScript syntax) under the sanitizers.

// GCC 12 reports a false maybe-uninitialized inside libstdc++'s <regex> at -O2 with the
// sanitizers; the reference matcher below is the only user.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "proxy/blob.h"
#include "proxy/css_modifier.h"
#include "proxy/string_utils.h"

namespace CProxy {
namespace {

const char kSheet[] = "http://h/css/main.css";
const char kProxy[] = "http://127.0.0.1:26284/cache?url=";

// An owned buffer of exactly bytes.size() bytes (no terminator after it).
BlobPtr exactBuffer(const std::string& bytes) {
    void* memory = std::malloc(bytes.empty() ? 1 : bytes.size());
    std::memcpy(memory, bytes.data(), bytes.size());
    return BlobPtr(memory, static_cast<uint32_t>(bytes.size()), true);
}

std::string rewrite(const std::string& css, int op = 1, const std::string& cdn = "",
                    const std::string& sheet = kSheet) {
    BlobPtr data = exactBuffer(css);
    std::vector<BlobPtr> pieces;
    if (!CSSModifier().modify(sheet, cdn, data, op, pieces)) {
        return "<failed>";
    }
    return StringUtils::concat(pieces).toString();
}

TEST(CSSModifierTest, ReferencesBecomeProxyAddresses) {
    const std::string img = std::string(kProxy) + "http%3a%2f%2fh%2fcss%2fimg%2fa.png";
    struct Case {
        const char* name;
        std::string css;
        std::string expected;
        int op;
        std::string cdn;
        Case(const char* n, std::string c, std::string e, int o = 1, std::string d = "")
            : name(n), css(std::move(c)), expected(std::move(e)), op(o), cdn(std::move(d)) {}
    };
    const Case cases[] = {
        {"no reference", "body { color: red }\n", "body { color: red }\n"},
        {"relative", "a{background:url(img/a.png)}", "a{background:url('" + img + "')}"},
        {"double quotes and spaces", "url  (  \"img/a.png\"  )", "url('" + img + "')"},
        {"single quotes and newline", "url(\n'img/a.png'\n)", "url('" + img + "')"},
        {"query becomes the version", "url(x.png?v=3)",
         std::string("url('") + kProxy + "http%3a%2f%2fh%2fcss%2fx.png&ver=v%3d3')"},
        {"quoted query", "url('x.png?v=3')",
         std::string("url('") + kProxy + "http%3a%2f%2fh%2fcss%2fx.png&ver=v%3d3')"},
        {"nested sheet keeps the operator", "@import url(other.css);",
         std::string("@import url('") + kProxy +
             "http%3a%2f%2fh%2fcss%2fother.css&css_operator=5');",
         5},
        {"root relative", "url(/fonts/f.woff)",
         std::string("url('") + kProxy + "http%3a%2f%2fh%2ffonts%2ff.woff')"},
        {"absolute", "url(https://cdn.example:8443/x/y.png#frag)",
         std::string("url('") + kProxy + "https%3a%2f%2fcdn.example%3a8443%2fx%2fy.png')"},
        {"parent directory", "url(../up.png)",
         std::string("url('") + kProxy + "http%3a%2f%2fh%2fup.png')"},
        {"data reference unchanged", "url(\"data:image/png;base64,iVBO+/=\")",
         "url('data:image/png;base64,iVBO+/=')"},
        {"unresolvable reference is emptied", "url(a b)", "url('')"},
        {"with a CDN only the path", "url(img/a.png)",
         std::string("url('") + kProxy + "%2fcss%2fimg%2fa.png')", 1, "http://cdn.example/"},
        {"upper case is not a reference", "URL(img/a.png)", "URL(img/a.png)"},
        {"unclosed reference stays", "a{} url(img/a.png", "a{} url(img/a.png"},
        {"several references and text between", "x url(a.png) y url(b.png)z",
         std::string("x url('") + kProxy + "http%3a%2f%2fh%2fcss%2fa.png') y url('" + kProxy +
             "http%3a%2f%2fh%2fcss%2fb.png')z"},
        {"capture stops at the first parenthesis", "url(a(b).png)",
         std::string("url('") + kProxy + "http%3a%2f%2fh%2fcss%2fa(b').png)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rewrite(c.css, c.op, c.cdn), c.expected);
    }
}

TEST(CSSModifierTest, RefusesWithoutHTTPSheetDataOrOperatorBit) {
    std::vector<BlobPtr> pieces;
    EXPECT_FALSE(CSSModifier().modify(kSheet, "", BlobPtr(), 1, pieces));
    EXPECT_EQ(rewrite("url(a.png)", 0), "<failed>");
    EXPECT_EQ(rewrite("url(a.png)", 2), "<failed>");
    EXPECT_EQ(rewrite("url(a.png)", 1, "", "file:///css/main.css"), "<failed>");
    EXPECT_EQ(rewrite("", 1), "");
}

TEST(CSSModifierTest, UnchangedTextIsNotCopied) {
    BlobPtr data = exactBuffer("body{} url(a.png) p{}");
    std::vector<BlobPtr> pieces;
    ASSERT_TRUE(CSSModifier().modify(kSheet, "", data, 1, pieces));
    ASSERT_GE(pieces.size(), 3u);
    EXPECT_EQ(pieces.front().data(), data.data());
    EXPECT_EQ(pieces.back().data(), data.data() + std::strlen("body{} url(a.png)"));
}

// The same rewrite with std::regex finding the references: any difference in which text the
// two matchers take as a reference or as its capture shows up as different output.
std::string referenceRewrite(const std::string& css) {
    static const std::regex pattern("url\\s*\\(\\s*['\"]?([^\\)]*?)['\"]?\\s*\\)");
    std::string out;
    auto cursor = css.cbegin();
    std::smatch match;
    while (std::regex_search(cursor, css.cend(), match, pattern)) {
        out.append(cursor, match[0].first);
        std::vector<BlobPtr> pieces;
        const std::string value = match[1].str();
        CSSModifier().cssURLReplacer(kSheet, "", BlobPtr(value.data(), value.size()), 1, pieces);
        out += "url('" + StringUtils::concat(pieces).toString() + "')";
        cursor = match[0].second;
    }
    out.append(cursor, css.cend());
    return out;
}

TEST(CSSModifierFuzzTest, RandomSheetsMatchAnIndependentMatcher) {
    std::mt19937 random(1223u);
    const char* const atoms[] = {"url",   "URL", "(",     ")",    "'",         "\"",  " ",
                                 "\n",    "\t",  "a.png", "?v=1", "data:x",    "../", "/",
                                 "x.css", "{",   "}",     ";",    "http://o/", "%",   "\\",
                                 "u",     "r",   "l",     "\x80", "#f"};
    for (int round = 0; round < 4000; ++round) {
        std::string css;
        const int count = static_cast<int>(random() % 24);
        for (int i = 0; i < count; ++i) {
            if (random() % 8 == 0) {
                css.push_back(static_cast<char>(random() & 0xff));
            } else {
                css += atoms[random() % (sizeof atoms / sizeof atoms[0])];
            }
        }
        ASSERT_EQ(rewrite(css), referenceRewrite(css)) << "round " << round << ": " << css;
    }
}

}  // namespace
}  // namespace CProxy

namespace CProxy {
namespace {

// Long spans inside one reference and sheets full of unclosed references still rewrite (the
// matcher's stack and backtracking limits are not reached).
TEST(CSSModifierTest, LongAndUnclosedReferences) {
    const std::string longName(300 * 1000, 'a');
    const std::string rewritten = rewrite("url(" + longName + ")");
    EXPECT_EQ(rewritten.rfind("url('http://127.0.0.1:26284/cache?url=", 0), 0u);
    EXPECT_EQ(rewritten.size(), std::strlen("url('http://127.0.0.1:26284/cache?url=") +
                                    std::strlen("http%3a%2f%2fh%2fcss%2f") + longName.size() + 2);

    std::string unclosed;
    for (int i = 0; i < 50000; ++i) {
        unclosed += "url( ";
    }
    EXPECT_EQ(rewrite(") " + unclosed), ") " + unclosed);
    const std::string closedAtEnd = rewrite(unclosed + ")");
    EXPECT_EQ(closedAtEnd.substr(closedAtEnd.size() - 2), "')");
}

// A font of a few megabytes inlined as a data: URI once exhausted the matcher's default step
// limit and failed the whole sheet.
TEST(CSSModifierTest, MegabytesOfInlineDataInOneReference) {
    const std::string inlined = "data:font/woff2;base64," + std::string(6 * 1000 * 1000, 'Q');
    const std::string css = "@font-face{src:url(\"" + inlined + "\")}p{}";
    EXPECT_EQ(rewrite(css), "@font-face{src:url('" + inlined + "')}p{}");
}

}  // namespace
}  // namespace CProxy
