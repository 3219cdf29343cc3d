/*
 * Checks how a URI is resolved, taken apart, edited and put together again. A table runs pairs of
 * base and URL through URI::resolveURL; the other tests parse into a URI object, read its parts
 * and compose it under several flags. Results are compared as text, so the order of the query
 * items counts: they come back sorted by key, whatever order they were given in.
 */
#include "proxy/uri.h"

#include <gtest/gtest.h>

namespace CProxy {
namespace {

TEST(URI, ResolvesAgainstTheBase) {
    struct Case {
        const char* name;
        const char* base;
        const char* url;
        const char* key;  // nullptr: no URI
    };
    const Case cases[] = {
        {"relative with ..", "http://h.example/game/", "a/../b.png", "http://h.example/game/b.png"},
        {"relative with .", "http://h.example/game/", "./x/./y.js", "http://h.example/game/x/y.js"},
        {"absolute path keeps only the authority", "http://u:p@h.example:8080/game/?q=1",
         "/img/a.png", "http://u:p@h.example:8080/img/a.png"},
        {"http url ignores the base", "", "https://cdn.example/a.png", "https://cdn.example/a.png"},
        {"http url ignores a relative base", "game/", "http://h/x", "http://h/x"},
        {"relative name beginning with http", "http://h/game/", "http_logo.png",
         "http://h/game/http_logo.png"},
        {".. above the root stops there", "http://h/", "../../a", "http://h/a"},
        {"query sorted by key", "http://h/", "a.png?b=2&a=1", "http://h/a.png?a=1&b=2"},
        {"query keeps its encoding", "http://h/", "a?x=%2F+y&k", "http://h/a?k&x=%2F+y"},
        {"fragment", "http://h/", "a.html#top", "http://h/a.html#top"},
        {"trailing slash kept", "http://h/", "dir/sub/", "http://h/dir/sub/"},
        {"root only", "http://h", "/", "http://h/"},
        {"ipv6 host", "", "http://[::1]:8080/a", "http://[::1]:8080/a"},
        {"empty url", "http://h/", "", nullptr},
        {"relative without http base", "file:///x/", "a.png", nullptr},
        {"relative with empty base", "", "a.png", nullptr},
        {"unparsable", "http://h/", "a b.png", nullptr},
        {"port out of range", "", "http://h:70000/a", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A null result means that no URI could be made, as for a relative name without an http
        // base. Rows with a null key expect just that and skip the comparison below.
        std::shared_ptr<URI> uri = URI::resolveURL(c.base, c.url);
        if (!c.key) {
            EXPECT_EQ(uri, nullptr);
            continue;
        }
        // ASSERT ends the whole test here, rows after this one included, because the next line
        // would read through a null pointer.
        ASSERT_NE(uri, nullptr);
        EXPECT_EQ(uri->toString(URIComposeFlags::All), c.key);
    }
}

TEST(URI, PartsAndComposeFlags) {
    URI uri;
    ASSERT_TRUE(uri.parse("https://user:pw@host.example:8443/a/b.css?z=1&y#frag"));
    EXPECT_EQ(uri.scheme, "https");
    EXPECT_EQ(uri.userInfo, "user:pw");
    EXPECT_EQ(uri.host, "host.example");
    EXPECT_EQ(uri.port, 8443u);
    EXPECT_EQ(uri.getPortStr(), "8443");
    EXPECT_EQ(uri.getPath(), "/a/b.css");
    // The input had z=1&y. Sorting by key puts y first, and a key without a value is written
    // without an equals sign.
    EXPECT_EQ(uri.getQuery(), "y&z=1");
    EXPECT_EQ(uri.toString(URIComposeFlags::Authority), "https://user:pw@host.example:8443");
    EXPECT_EQ(uri.toString(URIComposeFlags::WithoutQueryAndFragment),
              "https://user:pw@host.example:8443/a/b.css");
    EXPECT_EQ(uri.toString(URIComposeFlags::Path), "/a/b.css");
    EXPECT_EQ(uri.toString(URIComposeFlags::All),
              "https://user:pw@host.example:8443/a/b.css?y&z=1#frag");

    // A new parse starts from nothing.
    ASSERT_TRUE(uri.parse("http://h"));
    // Port 0 stands for a port that the URL does not name, and its text is empty. The 8443 of the
    // parse before must not remain.
    EXPECT_EQ(uri.port, 0u);
    EXPECT_EQ(uri.getPortStr(), "");
    EXPECT_EQ(uri.getPath(), "");
    EXPECT_TRUE(uri.queryItems.empty());
    EXPECT_EQ(uri.toString(URIComposeFlags::All), "http://h");
}

TEST(URI, QueryItemsAreStoredEncoded) {
    URI uri;
    ASSERT_TRUE(uri.parse("http://h/a?v=1"));
    uri.putQueryItem("url", "http://x/y?z");
    uri.putQueryItem("v", "2");  // replaces
    // The value is encoded when it is stored, with lowercase hexadecimal digits: ":" becomes %3a
    // and "/" becomes %2f. The item v appears once, with its second value.
    EXPECT_EQ(uri.getQuery(), "url=http%3a%2f%2fx%2fy%3fz&v=2");
    uri.removeQueryItem("url");
    // Removing a key that is not there changes nothing.
    uri.removeQueryItem("absent");
    EXPECT_EQ(uri.toString(URIComposeFlags::All), "http://h/a?v=2");
}

}  // namespace
}  // namespace CProxy
