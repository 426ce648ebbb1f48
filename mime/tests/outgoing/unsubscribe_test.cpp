#include "parvex_mime/unsubscribe.hpp"

#include <gtest/gtest.h>

namespace parvex_mime::unsubscribe {
namespace {

MailTarget mail(std::string to, std::string subject = std::string(kDefaultSubject),
                std::string body = std::string(kDefaultBody)) {
    return {std::move(to), std::move(subject), std::move(body)};
}

TEST(UnsubscribeTest, HeadersGiveTheirTargetsInOrder) {
    struct Case {
        std::string header;
        std::vector<UnsubscribeTarget> want;
    };
    const std::vector<Case> cases = {
        {"<https://list.example.com/u?id=1>, <mailto:leave@example.com>",
         {WebTarget{"https://list.example.com/u?id=1", "list.example.com"},
          mail("leave@example.com")}},
        {"<http://x.example.com:80/a>,<https://x.example.com:8443/b>, <ftp://x.example.com/c>",
         {WebTarget{"http://x.example.com/a", "x.example.com"},
          WebTarget{"https://x.example.com:8443/b", "x.example.com:8443"}}},
        {"<https://user:pw@x.example.com/>, <https://user@x.example.com/>, "
         "<HTTPS:///X.example.com>",
         {WebTarget{"https://x.example.com/", "x.example.com"}}},
        {"<mailto:l@x.com?Subject=&subject=Bye%20now&subject=later&BODY=line1%0D%0Aline2>",
         {mail("l@x.com", "Bye now", "line1\r\nline2")}},
        {"<mailto:l@x.com?cc=a@x.com>, <mailto:l@x.com?x-extra=1>, <mailto:l@x.com?subject=a%0Ab>",
         {}},
        {"<mailto:a@x.com,b@x.com>, <mailto:Name%20%3Ca@x.com%3E>, <mailto:a@x.com#frag>, "
         "<mailto:%FF@x.com>",
         {}},
        {"<mailto:l@x.com?subject=%FF&body=ok>", {}},
        {"<mailto:l@x.com?&&body=b>", {mail("l@x.com", std::string(kDefaultSubject), "b")}},
        {"<https://a<b.example.com/>, <https://ok.example.com/>",
         {WebTarget{"https://ok.example.com/", "ok.example.com"}}},
        {"no brackets at all https://x.example.com/", {}},
        {"<https://x.example.com/ unterminated", {}},
        {"<not a url>, <relative/path>", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(unsubscribe_targets(c.header), c.want) << c.header;
    }
}

TEST(UnsubscribeTest, WholeHeaderRefusals) {
    EXPECT_TRUE(unsubscribe_targets("<https://x.example.com/>\r\n <mailto:a@x.com>").empty());
    EXPECT_TRUE(unsubscribe_targets(std::string("<https://x.example.com/>\0", 25)).empty());
    std::string padded = "<https://x.example.com/>";
    std::string exact = padded + std::string(kMaxHeaderBytes - padded.size(), ' ');
    EXPECT_EQ(unsubscribe_targets(exact).size(), 1u);
    EXPECT_TRUE(unsubscribe_targets(exact + " ").empty());
}

}  // namespace
}  // namespace parvex_mime::unsubscribe
