// Which site stands for a sender, the domain rules, and the public-address test.
#include "parvex_core/avatars/target.hpp"
#include "parvex_core/unsubscribe/public_address.hpp"

#include <gtest/gtest.h>

namespace {

using parvex_core::avatars::target::AvatarTarget;
using parvex_model::mail::Message;
namespace tg = parvex_core::avatars::target;

Message from(std::string email) {
    Message m;
    m.email = std::move(email);
    return m;
}

TEST(AvatarTargets, OrdinarySendersFreemailAndMalformedAddresses) {
    struct Case {
        std::string email;
        std::optional<AvatarTarget> want;
    };
    const std::vector<Case> cases = {
        {"news@mail.example.co.uk", AvatarTarget{"example.co.uk", "mail.example.co.uk", false}},
        {"  Billing@Shop.Example.COM ", AvatarTarget{"example.com", "shop.example.com", false}},
        // A user's site under a shared hosting suffix keeps its own name.
        {"me@alice.github.io", AvatarTarget{"alice.github.io", "alice.github.io", false}},
        {"friend@gmail.com", std::nullopt},
        {"friend@yahoo.co.jp", std::nullopt},  // a provider's country domain
        {"a@b@example.com", std::nullopt},
        {"line\nbreak@example.com", std::nullopt},
        {"=?utf-8?q?x?=@example.com", std::nullopt},
        {std::string(991, 'a') + "@exa.com", std::nullopt},  // 999 bytes: 998 is the most
        {"no-at-sign.example.com", std::nullopt},
        {"x@localhost", std::nullopt},
        {"x@example.com:8080", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tg::sender_target(from(c.email)), c.want) << c.email;
    EXPECT_TRUE(tg::sender_target(from(std::string(986, 'a') + "@example.com")));
}

TEST(AvatarTargets, ImageSenderIsTakenAsStored) {
    Message m = from("not an address");
    m.image_sender = "logo@brand.example.org";
    EXPECT_EQ(tg::sender_target(m), (AvatarTarget{"example.org", "brand.example.org", false}));
    m.image_sender = "no-at-sign";
    EXPECT_EQ(tg::sender_target(m), std::nullopt);
}

TEST(AvatarTargets, PlatformSendersTakeThePublisherFromListHeaders) {
    Message m = from("bounce-123@sendgrid.net");
    m.list_id = "Weekly news <weekly.publisher.example>";
    m.list_unsubscribe = "<https://other.example/unsub>";
    EXPECT_EQ(tg::sender_target(m), (AvatarTarget{"publisher.example", "publisher.example", true}));

    // A publication's own sub-domain on a newsletter platform; "www" names nothing.
    Message news = from("bounce@mcsv.net");
    news.list_unsubscribe = "<https://www.substack.com/x>, <https://dailyfoo.substack.com/u>";
    EXPECT_EQ(tg::sender_target(news),
              (AvatarTarget{"dailyfoo.substack.com", "dailyfoo.substack.com", true}));

    // A sending platform named by a candidate is skipped; the next candidate is judged.
    Message skipped = from("x@mailgun.org");
    skipped.list_post = "<mailto:list@mandrillapp.com> <mailto:list@club.example>";
    EXPECT_EQ(tg::sender_target(skipped),
              (AvatarTarget{"club.example", "club.example", true}));

    Message oversized = from("x@sendgrid.net");
    oversized.list_id = "<" + std::string(4100, 'a') + ".example>";
    EXPECT_EQ(tg::sender_target(oversized), std::nullopt);

    Message at_first = from("x@sendgrid.net");
    at_first.list_post = "mailto:@publisher.example";
    EXPECT_EQ(tg::sender_target(at_first), std::nullopt);
}

TEST(AvatarTargets, ThePublicationPlatformNamesPublicationsByLocalPart) {
    EXPECT_EQ(tg::sender_target(from("weekly-digest@substack.com")),
              (AvatarTarget{"weekly-digest.substack.com", "weekly-digest.substack.com", true}));
    EXPECT_EQ(tg::sender_target(from("noreply@substack.com")), std::nullopt);
    EXPECT_EQ(tg::sender_target(from("-dash@substack.com")), std::nullopt);
    EXPECT_EQ(tg::sender_target(from(std::string(64, 'a') + "@substack.com")), std::nullopt);
    // Numbered families of sending services are platforms too.
    EXPECT_TRUE(tg::is_platform("createsend.com"));
    EXPECT_TRUE(tg::is_platform("x.createsend12.com"));
    EXPECT_TRUE(tg::is_platform("cmail20.com"));
    EXPECT_FALSE(tg::is_platform("cmailx.com"));
}

TEST(AvatarTargets, DomainRules) {
    EXPECT_EQ(tg::registrable_domain("com"), std::nullopt);
    EXPECT_EQ(tg::registrable_domain("example.com"), "example.com");
    EXPECT_EQ(tg::registrable_domain("a.b.example.co.uk"), "example.co.uk");
    EXPECT_EQ(tg::registrable_domain("foo.github.io"), "github.io");  // ICANN rules only
    EXPECT_EQ(tg::site_domain("www.foo.github.io"), "foo.github.io");
    EXPECT_EQ(tg::domain_name(std::string(250, 'a') + ".com"), std::nullopt);  // 254 bytes
    EXPECT_EQ(tg::domain_name("example.com:443"), std::nullopt);
    EXPECT_EQ(tg::domain_name("[::1]"), std::nullopt);
    EXPECT_EQ(tg::domain_name("intranet"), std::nullopt);
    EXPECT_EQ(tg::domain_name("Bücher.Example"), "xn--bcher-kva.example");
}

TEST(PublicAddress, RefusesEveryNonPublicRange) {
    using parvex_core::unsubscribe::IpAddress;
    struct Case {
        const char* address;
        bool is_public;
    };
    const Case cases[] = {
        {"93.184.216.34", true},   {"8.8.8.8", true},         {"0.0.0.0", false},
        {"10.1.2.3", false},       {"100.64.0.1", false},     {"127.0.0.1", false},
        {"169.254.169.254", false}, {"172.16.0.1", false},    {"172.31.255.255", false},
        {"172.32.0.1", true},      {"192.0.0.8", false},      {"192.0.2.1", false},
        {"192.88.99.1", false},    {"192.168.1.1", false},    {"198.18.0.1", false},
        {"198.51.100.7", false},   {"203.0.113.9", false},    {"224.0.0.1", false},
        {"239.255.255.250", false}, {"255.255.255.255", false}, {"2606:4700::1111", true},
        {"2a00:1450::1", true},    {"::", false},             {"::1", false},
        {"::ffff:127.0.0.1", false}, {"::ffff:8.8.8.8", false}, {"64:ff9b::7f00:1", false},
        {"fc00::1", false},        {"fd12:3456::1", false},   {"fe80::1", false},
        {"ff02::1", false},        {"2001:db8::1", false},    {"2001::1", false},
        {"2002:7f00:1::", false},  {"3fff::1", false},        {"4000::1", false},
    };
    for (const auto& c : cases) {
        auto ip = IpAddress::parse(c.address);
        ASSERT_TRUE(ip) << c.address;
        EXPECT_EQ(parvex_core::unsubscribe::public_address(*ip), c.is_public) << c.address;
    }
}

}  // namespace
