// The pieces of a lookup that need no network: BIMI records, icon links of a home page, the
// profile picture's size options and the profile names.
#include "parvex_core/avatars/resolve.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace {

namespace rs = parvex_core::avatars::resolve;

TEST(BimiRecords, OneRecordWithOneLocation) {
    struct Case {
        std::vector<std::string> records;
        std::optional<std::string> want;
    };
    const std::vector<Case> cases = {
        {{"v=BIMI1; l=https://brand.example/logo.svg; a=https://brand.example/vmc.pem"},
         "https://brand.example/logo.svg"},
        {{"V=bimi1 ;  L = https://brand.example/l.svg ;"}, "https://brand.example/l.svg"},
        {{"v=spf1 include:x", "v=BIMI1; l=https://b.example/x.svg"}, "https://b.example/x.svg"},
        {{"v=BIMI1; l=https://a.example/1.svg", "v=BIMI1; l=https://a.example/2.svg"},
         std::nullopt},
        {{"v=BIMI1; l=https://a.example/1.svg; l=https://a.example/2.svg"}, std::nullopt},
        {{"v=BIMI1"}, std::nullopt},
        {{"v=BIMI1;"}, std::nullopt},
        {{"v=BIMI1; l="}, std::nullopt},
        {{"v=BIMI1; l=http://a.example/1.svg"}, std::nullopt},
        {{"v=BIMI1; l=https://10.0.0.1/1.svg"}, std::nullopt},
        {{"v=BIMI10; l=https://a.example/1.svg"}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rs::bimi_logo(c.records), c.want) << c.records.back();
}

TEST(SiteIcons, RankedIconLinksFromTheHead) {
    const auto page = *parvex_mime::url::parse("https://www.brand.example/home/");
    const std::string html = R"(<html><head>
        <link rel="icon" href="/favicon-16.png">
        <link rel="apple-touch-icon" sizes="180x180" href="/touch-180.png">
        <link rel="apple-touch-icon-precomposed" href="touch.png">
        <link rel="icon" sizes="192x192" href="/icon-192.png">
        <link rel="SHORTCUT ICON" sizes="16x16 96X96 96x96" href="/icon-96.png">
        <link rel="icon" sizes="64x64" href="data:image/png;base64,AAAA">
        <link rel="icon" sizes="any" href="http://www.brand.example/plain.svg">
        <link rel="icon" sizes="128x128" href="https://192.168.0.9/lan.png">
        <link rel="stylesheet" href="/site.css">
        </head><body><link rel="icon" sizes="96x96" href="/late.png"></body></html>)";
    EXPECT_EQ(rs::site_icons(html, page),
              (std::vector<std::string>{"https://www.brand.example/touch-180.png",
                                        "https://www.brand.example/home/touch.png",
                                        "https://www.brand.example/icon-96.png",
                                        "https://www.brand.example/icon-192.png"}));
    // Equal distances keep document order; more than four links give the best four.
    const std::string ties = R"(<head><link rel=icon sizes=64x64 href=/a.png>
        <link rel=icon sizes=128x128 href=/b.png><link rel=icon sizes=any href=/c.png>
        <link rel=icon sizes=100x100 href=/d.png><link rel=icon sizes=500x500 href=/e.png></head>)";
    EXPECT_EQ(rs::site_icons(ties, page),
              (std::vector<std::string>{"https://www.brand.example/c.png",
                                        "https://www.brand.example/d.png",
                                        "https://www.brand.example/a.png",
                                        "https://www.brand.example/b.png"}));
    EXPECT_TRUE(rs::site_icons("<link rel=icon sizes=96x96 href=/x.png>", page).empty());
}

TEST(SiteIcons, ThePageIsReadOnlyTo64KiB) {
    const auto page = *parvex_mime::url::parse("https://a.example/");
    std::string html = "<head>" + std::string(65536 - 6 - 1, ' ');
    html += "\xC3\xA9<link rel=icon sizes=96x96 href=/x.png></head>";
    EXPECT_TRUE(rs::site_icons(html, page).empty());
    EXPECT_EQ(rs::icon_size("16x32"), 16u);
    EXPECT_EQ(rs::icon_size("16X32"), 0u);
    EXPECT_EQ(rs::icon_size("any"), 96u);
    EXPECT_EQ(rs::icon_size("+1x2"), 0u);
    EXPECT_EQ(rs::icon_size("1x2x3"), 0u);
    EXPECT_EQ(rs::icon_size("99999999999x2"), 0u);
}

TEST(ProfilePicture, AskedFor96PixelsAndOnlyFromGooglePhotoHosts) {
    struct Case {
        const char* picture;
        const char* want;
    };
    const Case cases[] = {
        {"https://lh3.googleusercontent.com/a/abc=s64-c", "https://lh3.googleusercontent.com/a/abc=s96-c"},
        {"https://lh3.googleusercontent.com/a/abc=s64-c-k-no", "https://lh3.googleusercontent.com/a/abc=s96-c"},
        {"https://lh3.googleusercontent.com/a/abc=s64-C", "https://lh3.googleusercontent.com/a/abc=s64-C?sz=96"},
        {"https://yt3.ggpht.com/p?sz=32&x=1", "https://yt3.ggpht.com/p?x=1&sz=96"},
    };
    for (const auto& c : cases) {
        auto url = rs::picture_url(nlohmann::json{{"picture", c.picture}});
        ASSERT_TRUE(url) << c.picture;
        EXPECT_EQ(rs::resized_picture_url(*url), c.want);
    }
    for (const char* refused : {"http://lh3.googleusercontent.com/a", "https://evilgoogleusercontent.com/a",
                                "https://example.com/a.png"})
        EXPECT_EQ(rs::picture_url(nlohmann::json{{"picture", refused}}), std::nullopt) << refused;
    EXPECT_EQ(rs::picture_url(nlohmann::json{{"picture", 7}}), std::nullopt);
}

TEST(ProfilePicture, NamesAreTrimmedAndCut) {
    auto names = rs::ProfileNames::from_userinfo(
        nlohmann::json{{"given_name", "  Ann "}, {"name", std::string(300, 'x')}});
    EXPECT_EQ(names.first, "Ann");
    EXPECT_EQ(names.full, std::string(256, 'x'));
    EXPECT_EQ(rs::ProfileNames::from_userinfo(nlohmann::json{{"name", 3}}), rs::ProfileNames{});
}

}  // namespace
