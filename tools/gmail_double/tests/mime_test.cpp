#include <gtest/gtest.h>

#include "mime.hpp"

namespace parvex_tools::gmail_double::mime {
namespace {

TEST(GmailDoubleMime, ParsesNestedMultipartWithDecodedLeaves) {
    const std::string raw =
        "From: a@example.com\r\n"
        "Subject: folded\r\n  subject line\r\n"
        "Content-Type: multipart/mixed;\r\n boundary=\"outer\"\r\n"
        "\r\n"
        "preamble\r\n"
        "--outer\r\n"
        "Content-Type: multipart/alternative; boundary=inner\r\n"
        "\r\n"
        "--inner\r\n"
        "Content-Type: text/plain; charset=utf-8\r\n"
        "Content-Transfer-Encoding: quoted-printable\r\n"
        "\r\n"
        "Caf=C3=A9 soft=\r\nbreak\r\n"
        "--inner\r\n"
        "Content-Type: text/html\r\n"
        "\r\n"
        "<p>x</p>\r\n"
        "--inner--\r\n"
        "--outer\r\n"
        "Content-Type: application/octet-stream\r\n"
        "Content-Disposition: attachment; filename*=utf-8''na%C3%AFve.bin\r\n"
        "Content-Transfer-Encoding: base64\r\n"
        "\r\n"
        "AAEC\r\n/w==\r\n"
        "--outer--\r\n"
        "epilogue\r\n";
    auto parsed = parse(raw);
    ASSERT_TRUE(parsed.ok());
    const Part& root = *parsed;
    EXPECT_EQ(header(root.headers, "subject"), "folded  subject line");
    EXPECT_EQ(root.mime_type, "multipart/mixed");
    ASSERT_EQ(root.parts.size(), 2u);
    ASSERT_EQ(root.parts[0].parts.size(), 2u);
    EXPECT_EQ(root.parts[0].parts[0].content, "Caf\xC3\xA9 softbreak");
    EXPECT_EQ(root.parts[0].parts[1].content, "<p>x</p>");
    EXPECT_EQ(root.parts[1].filename, "na\xC3\xAFve.bin");
    EXPECT_TRUE(root.parts[1].attachment);
    EXPECT_EQ(root.parts[1].content, std::string("\x00\x01\x02\xFF", 4));
    EXPECT_EQ(snippet(root), "Café softbreak");
}

TEST(GmailDoubleMime, RefusesTextWithoutHeadersAndDefaultsToPlainText) {
    EXPECT_FALSE(parse("just some words\r\n").ok());
    auto parsed = parse("Subject: x\n\nbody\n");
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed->mime_type, "text/plain");
    EXPECT_EQ(parsed->content, "body\n");
}

TEST(GmailDoubleMime, SnippetsCollapseSpaceEscapeHtmlAndStopAt200Characters) {
    auto html = parse("Content-Type: text/html\r\n\r\n<style>p{}</style><p>A &amp;\r\n  'b'</p>");
    ASSERT_TRUE(html.ok());
    EXPECT_EQ(snippet(*html), "A &amp; &#39;b&#39;");
    auto long_text = parse("Subject: x\r\n\r\n" + std::string(300, 'a'));
    ASSERT_TRUE(long_text.ok());
    EXPECT_EQ(snippet(*long_text).size(), 200u);
}

TEST(GmailDoubleMime, Base64AndEncodedWordsAndAddresses) {
    struct Case {
        std::string in;
        std::optional<std::string> out;
    };
    for (const Case& c : std::vector<Case>{{"aGk", "hi"},
                                           {"aGk=", "hi"},
                                           {"-_8", "\xFB\xFF"},
                                           {"+/8=", "\xFB\xFF"},
                                           {"a", std::nullopt},
                                           {"a*b", std::nullopt},
                                           {"", ""}}) {
        EXPECT_EQ(base64_decode(c.in), c.out) << c.in;
    }
    EXPECT_EQ(base64url_encode("\xFB\xFF", false), "-_8");
    EXPECT_EQ(base64url_encode("\xFB\xFF", true), "-_8=");
    EXPECT_EQ(decode_words("=?UTF-8?B?Q2Fmw6k=?= =?utf-8?q?_au_lait?= x"), "Café au lait x");
    EXPECT_EQ(decode_words("=?iso-8859-1?q?caf=E9?="), "=?iso-8859-1?q?caf=E9?=");
    EXPECT_EQ(addresses("\"Doe, Jane\" <Jane@Example.com>, bob@example.org, nobody"),
              (std::vector<std::string>{"jane@example.com", "bob@example.org"}));
}

}  // namespace
}  // namespace parvex_tools::gmail_double::mime
