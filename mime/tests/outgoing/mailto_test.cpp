#include "parvex_mime/mailto.hpp"

#include <gtest/gtest.h>

namespace parvex_mime::mailto {
namespace {

TEST(MailtoTest, LinksGiveTheirFields) {
    struct Case {
        std::string link;
        MailtoFields want;
    };
    const Case cases[] = {
        {"MAILTO:a@example.com", {"a@example.com", "", "", "", ""}},
        {"  mailto:a@example.com  ", {"a@example.com", "", "", "", ""}},
        {"mailto:?to=b@example.com", {"b@example.com", "", "", "", ""}},
        {"mailto:a@x.com?to=b@x.com&TO=c@x.com&cc=d@x.com&cc=&bcc=e%40x.com",
         {"a@x.com, b@x.com, c@x.com", "d@x.com", "e@x.com", "", ""}},
        {"mailto:a@x.com?subject=one&subject=two&body=first&body=second",
         {"a@x.com", "", "", "one", "first"}},
        {"mailto:a@x.com?subject=Hello%0D%0A%09there+friend",
         {"a@x.com", "", "", "Hello there+friend", ""}},
        {"mailto:a@x.com?body=l1%0D%0Al2%0Dl3%00!%0A", {"a@x.com", "", "", "", "l1\nl2\nl3!\n"}},
        {"mailto:a@x.com?subject=%zz%4", {"a@x.com", "", "", "%zz%4", ""}},
        {"mailto:a@x.com#frag?cc=x@y.z&body=no", {"a@x.com", "", "", "", ""}},
        {"mailto:a@x.com?body=%FF&body=ok&in-reply-to=%3Cx%3E&=v&flag",
         {"a@x.com", "", "", "", "ok"}},  // an undecodable body is skipped, not the link
        {"mailto:%E2%82%AC@x.com", {"\xE2\x82\xAC@x.com", "", "", "", ""}},
        {"mailto:", {"", "", "", "", ""}},
    };
    for (const auto& c : cases) {
        auto got = parse_mailto(c.link);
        ASSERT_TRUE(got) << c.link;
        EXPECT_EQ(*got, c.want) << c.link;
    }
}

TEST(MailtoTest, RefusedLinks) {
    for (const std::string link :
         {"http://x.com", "mail:a@x.com", "mailto%3Aa@x.com", "mailto:%FF@x.com", ""}) {
        EXPECT_FALSE(parse_mailto(link)) << link;
    }
    std::string exact = "mailto:a@x.com?body=" + std::string(kMaxLinkBytes - 20, 'b');
    ASSERT_EQ(exact.size(), kMaxLinkBytes);
    EXPECT_TRUE(parse_mailto(exact));
    EXPECT_FALSE(parse_mailto(exact + "b"));
}

TEST(MailtoTest, LimitsCutOrEmpty) {
    std::string long_subject = "mailto:?subject=" + std::string(1200, 's');
    EXPECT_EQ(parse_mailto(long_subject)->subject.size(), kMaxSubjectChars);
    EXPECT_EQ(line(std::string(1000, 'e') + "\xC3\xA9", 1001), std::string(1000, 'e') + "\xC3\xA9");
    EXPECT_EQ(line(std::string("  \t a\r\n\r\nb \0c ", 13), 100), "a b  c");

    // A cc list whose joined text passes 8,192 characters is emptied, not shortened.
    std::string cc = "mailto:?to=t@x.com";
    for (int i = 0; i < 800; ++i)
        cc += "&cc=abcdefgh" + std::to_string(i) + "@x.com";
    auto got = parse_mailto(cc);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->cc, "");
    EXPECT_EQ(got->to, "t@x.com");
    EXPECT_EQ(recipients({"a", "", " b ", "\n"}), "a, b");
}

}  // namespace
}  // namespace parvex_mime::mailto
