#include <gtest/gtest.h>

#include "parvex_mime/html.hpp"
#include "parvex_mime/html_css.hpp"
#include "parvex_mime/html_head_links.hpp"
#include "parvex_mime/html_images.hpp"

namespace html = parvex_mime::html;
namespace css = parvex_mime::html::css;
namespace images = parvex_mime::html::images;

TEST(RootAttributes, RecoversCleanedRootAttributes) {
    struct Case {
        const char* page;
        const char* tag;
        const char* out;
    };
    const Case cases[] = {
        {"<html><body bgcolor=\"#fff\" class=\"c\" onload=\"x()\">", "body",
         " bgcolor=\"#fff\" class=\"c\""},
        {"<body class=a><p>x</p><body class=b id=i>", "body", " class=\"a\" id=\"i\""},
        {"<!-- <body class=x> --><script><body id=s></script><style><body id=t></style>"
         "<textarea><body id=u></textarea><body lang=en>",
         "body", " lang=\"en\""},
        {"<plaintext><body class=x>", "body", ""},
        {"<BODY class=up>", "body", " class=\"up\""},
        {"<body class=s/>", "body", " class=\"s\""},
        {"<body>", "body", ""},
        {"<body title=\"a>b\" class=c>", "body", ""},  // cut at the ">": nothing survives
        {"<html lang=\"de\" dir=rtl text=red>", "html", " lang=\"de\" dir=\"rtl\""},
        {"<body background=\"x.png\" link=red style=\"color:red\">", "body",
         " style=\"color:red\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(html::root_attributes(c.page, c.tag, {}), c.out) << c.page;
}

TEST(Css, StyleValuesAndTags) {
    auto values = css::style_attribute_values(
        "<p style=\"a:b\"><i STYLE='c:d'>style = \"x\" <b\tstyle = \"e:f\">");
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0], "a:b");
    EXPECT_EQ(values[1], "e:f");
    EXPECT_TRUE(css::contains_tag("<img src=x>", "img"));
    EXPECT_TRUE(css::contains_tag("<img>", "img"));
    EXPECT_FALSE(css::contains_tag("<imgx>", "img"));
    EXPECT_FALSE(css::contains_tag("a <img", "img"));
    EXPECT_TRUE(css::legibility_safe_property("margin-inline-start"));
    EXPECT_TRUE(css::legibility_safe_property("text-decoration-thickness"));
    EXPECT_FALSE(css::legibility_safe_property("color"));
    EXPECT_FALSE(css::legibility_safe_property("text-decoration-color"));
    EXPECT_FALSE(css::legibility_safe_property("margin-middle"));
}

TEST(Css, LegibilityAndMargins) {
    EXPECT_TRUE(
        css::legibility_safe_page("<html><body><p style=\"font-size: 14px; margin: 0 auto; "
                                  "text-align:center\">Hi</p></body>"));
    for (const char* page :
         {"<img src=x>", "<font face=x>", "<style>p{}</style>", "<body bgcolor=red>",
          "<p style=\"color:red\">", "<p style=\"margin\">", "<p style=\"margin:\">",
          "<p style=\"background-color:red\">", "the color: red", "<p style=\"w\\idth:1\">"}) {
        EXPECT_FALSE(css::legibility_safe_page(page)) << page;
    }
    EXPECT_TRUE(css::negative_margin("<p style=\"margin-top: -4px\">"));
    EXPECT_FALSE(css::negative_margin("<p style=\"padding-top: -4px\">"));
}

TEST(Css, PinsViewportUnits) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"height:100vh", "height:100svh"},
        {"top:-10DVH", "top:-10svh"},
        {"h:calc(50dvmax - 1px)", "h:calc(50svmax - 1px)"},
        {"x:1e2vb", "x:1e2svb"},
        {"x:.5vh", "x:.5svh"},
        {"w:100vw", "w:100vw"},
        {"w:100vhx", "w:100vhx"},
        {"a1vh", "a1vh"},
        {"content:'10vh' \"10vh\"", "content:'10vh' \"10vh\""},
        {"font-family:&quot;10vh&quot;", "font-family:&quot;10vh&quot;"},
        {"/* 10vh */ 1vh", "/* 10vh */ 1svh"},
        {"background:url(a/10vh.png) 5vh", "background:url(a/10vh.png) 5svh"},
        {"background:url('10vh.png')", "background:url('10vh.png')"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(css::pin_viewport_units_in_css(c.in), c.out) << c.in;
}

TEST(Images, ContentIdsAndTags) {
    for (const char* v : {"<a%40b>", "cid:<a@b>", "CID:a@b", " a@b ", "a%40b", "<a@b"}) {
        EXPECT_EQ(images::normalize_content_id(v), "a@b") << v;
    }
    EXPECT_EQ(images::normalize_content_id("a%FFb"), "a%FFb");
    EXPECT_EQ(images::normalize_content_id("A@b"), "A@b");
    EXPECT_EQ(images::normalize_content_id("<"), "");

    EXPECT_EQ(images::inline_image_ids("<img src=\"cid:x\"><img src=\"cid:<x>\"><img src=\"cid:y\">"
                                       "<img src=\"http://z/i.png\">"),
              (std::vector<std::string>{"x", "y"}));

    auto tags = images::image_tags(
        "<img src=\"rel.png\" width=\"1\" height=\"2\" style=\"a:b&amp;c\"><img "
        "src=\"https://t/p.gif\">"
        "<img src=\"cid:x\"><img src=\"data:image/png;base64,AA\">",
        {"http", "https"});
    ASSERT_EQ(tags.size(), 4u);
    EXPECT_EQ(tags[0], (images::ImageTag{"", "1", "2", "a:b&c"}));
    EXPECT_EQ(tags[1].src, "https://t/p.gif");
    EXPECT_FALSE(tags[1].width);
    EXPECT_EQ(tags[2].src, "");
    EXPECT_EQ(tags[3].src, "");
    EXPECT_TRUE(
        images::image_tags(std::string(2'000'001, 'a') + "<img src=\"https://x/i\">", {"https"})
            .empty());
}

TEST(Images, TagAttributesAreDecodedOnce) {
    struct Case {
        const char* style;  // as written in the received HTML
        const char* out;    // the tag's style
    };
    const Case cases[] = {
        {"a:b", "a:b"},
        {"q:&quot;x&quot; &#39;y&#39;", "q:\"x\" 'y'"},
        {"a&nbsp;b", "a\xC2\xA0" "b"},
        {"a&amp;lt;b", "a&lt;b"},
        {"a&amp;amp;b", "a&amp;b"},
        {"&&amp;&", "&&&"},
        {"&amp", "&"},
        {"tail&", "tail&"},
        {"", ""},
    };
    for (const Case& c : cases) {
        auto tags = images::image_tags(std::string("<img style=\"") + c.style + "\">", {});
        ASSERT_EQ(tags.size(), 1u) << c.style;
        EXPECT_EQ(tags[0].style, c.out) << c.style;
    }
}

TEST(HeadLinks, CollectsOnlyHeadLinks) {
    auto links = html::head_links::collect(
        "<link rel=early href=a><head><LINK REL=icon HREF=\"/f.ico\" sizes=16x16>"
        "<link rel=apple-touch-icon href=b></head><link rel=late href=c><body><link rel=body>");
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0], (html::head_links::Links::AttributeList{
                            {"rel", "icon"}, {"href", "/f.ico"}, {"sizes", "16x16"}}));
    EXPECT_EQ(links[1][0].second, "apple-touch-icon");
    EXPECT_TRUE(html::head_links::collect("<link rel=icon href=a><p>x").empty());
}
