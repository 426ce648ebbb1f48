#include <gtest/gtest.h>

#include "parvex_mime/url.hpp"

namespace url = parvex_mime::url;

// Cases from the URL standard's behaviour for absolute URLs without a base.
TEST(Url, ParsesAndSerialisesLikeBrowsers) {
    struct Case {
        const char* input;
        const char* href;  // nullptr: failure
    };
    const Case cases[] = {
        {"https://example.com", "https://example.com/"},
        {"HTTPS://EXAMPLE.COM:443/a/./b/../c?q=1#f", "https://example.com/a/c?q=1#f"},
        {"  \thttp://ex\nample.com/ ", "http://example.com/"},
        {"http://example.com:8080/", "http://example.com:8080/"},
        {"http://example.com:/", "http://example.com/"},
        {"http://example.com:99999/", nullptr},
        {"http://exa mple.com/", nullptr},
        {"http:\\\\example.com\\a\\b", "http://example.com/a/b"},
        {"http:example.com/x", "http://example.com/x"},
        {"http://user:pa ss@example.com/", "http://user:pa%20ss@example.com/"},
        {"http://a@b@example.com/", "http://a%40b@example.com/"},
        {"http://@example.com/", "http://example.com/"},
        {"http://user@/", nullptr},
        {"http:///", nullptr},
        {"http://0x7f.1/", "http://127.0.0.1/"},
        {"http://2130706433/", "http://127.0.0.1/"},
        {"http://0177.0.0.1/", "http://127.0.0.1/"},
        {"http://256.256.256.256/", nullptr},
        {"http://1.2.3.4.5/", nullptr},
        {"http://[::1]/", "http://[::1]/"},
        {"http://[0:0:0:0:0:ffff:7f00:1]/", "http://[::ffff:7f00:1]/"},
        {"http://[::127.0.0.1]/", "http://[::7f00:1]/"},
        {"http://[1:2:3:4:5:6:7:8:9]/", nullptr},
        {"http://[::1/", nullptr},
        {"http://EXAMPLE.%63om/", "http://example.com/"},
        {"http://b\xC3\xBC"
         "cher.de/",
         "http://xn--bcher-kva.de/"},
        {"http://example.com/a b?c d#e f", "http://example.com/a%20b?c%20d#e%20f"},
        {"http://example.com/?'", "http://example.com/?%27"},
        {"http://example.com/%2e%2E/x", "http://example.com/x"},
        {"mailto:Joe@Example.COM?subject=hi there", "mailto:Joe@Example.COM?subject=hi%20there"},
        {"javascript:alert(1)", "javascript:alert(1)"},
        {"JaVaScRiPt:alert(1)", "javascript:alert(1)"},
        {"data:text/html,<b>x</b>", "data:text/html,<b>x</b>"},
        {"foo://Host/path", "foo://Host/path"},
        {"foo:/a/../b", "foo:/b"},
        {"file:///etc/passwd", "file:///etc/passwd"},
        {"file://localhost/x", "file:///x"},
        {"file://C:/x/../y#f", "file:///C:/y#f"},
        {"cid:part1@x", "cid:part1@x"},
        {"//example.com/x", nullptr},
        {"/relative", nullptr},
        {"#frag", nullptr},
        {"images/a.png", nullptr},
        {"1http://x/", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        auto u = url::parse(c.input);
        if (c.href == nullptr) {
            EXPECT_FALSE(u.has_value()) << c.input << " -> " << (u ? u->href() : "");
        } else {
            ASSERT_TRUE(u.has_value()) << c.input;
            EXPECT_EQ(u->href(), c.href) << c.input;
        }
    }
}

TEST(Url, ExposesComponents) {
    auto u = url::parse("https://user:pw@Example.com:8443/a/b?x=1#top");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->scheme, "https");
    EXPECT_EQ(u->username, "user");
    EXPECT_EQ(u->password, "pw");
    EXPECT_EQ(u->host, "example.com");
    EXPECT_EQ(u->port, 8443);
    EXPECT_EQ(u->pathname(), "/a/b");
    EXPECT_EQ(u->query, "x=1");
    EXPECT_EQ(u->fragment, "top");

    auto m = url::parse("mailto:a@b.c?cc=d@e.f");
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->opaque_path);
    EXPECT_FALSE(m->host.has_value());
    EXPECT_EQ(m->pathname(), "a@b.c");
    EXPECT_EQ(m->query, "cc=d@e.f");
}
