// The reader document: exact policy and page form, appearance rules, viewport pinning, the size
// budget, and the whole call over a stored message.
#include <gtest/gtest.h>

#include <parvex_store/store.hpp>

#include "../support/engine_fixture.hpp"
#include "parvex_core/documents/message_document.hpp"
#include "parvex_core/documents/reader_document.hpp"
#include "parvex_core/documents/remote_images.hpp"

namespace {

namespace docs = parvex_core::documents;
using docs::DocumentVariant;
using docs::PageLook;

constexpr const char* kPolicyOff =
    "default-src 'none'; script-src 'none'; style-src 'unsafe-inline'; img-src data:; font-src "
    "'none'; connect-src 'none'; frame-src 'none'; object-src 'none'; base-uri 'none'; "
    "form-action 'none'";

TEST(ReaderPage, PolicyAndPageForm) {
    EXPECT_EQ(docs::content_security_policy(false), kPolicyOff);
    EXPECT_NE(docs::content_security_policy(true).find("img-src data: https: http:;"),
              std::string::npos);
    auto doc = docs::render_document("<p>Hello</p>", {}, false, DocumentVariant::Mac);
    ASSERT_TRUE(doc);
    const std::string expected_head =
        std::string(
            "<!doctype html><html data-parvex-appearance=\"adaptive\"><head><meta "
            "http-equiv=\"Content-Security-Policy\" content=\"") +
        kPolicyOff +
        "\"><meta name=\"referrer\" content=\"no-referrer\"><meta name=\"viewport\" "
        "content=\"width=device-width, initial-scale=1\"><style>";
    EXPECT_EQ(doc->page.substr(0, expected_head.size()), expected_head);
    EXPECT_NE(doc->page.find("</style></head><body><p>Hello</p></body></html>"), std::string::npos);
    EXPECT_FALSE(doc->appearance);
    auto ios = docs::render_document("<p>Hello</p>", {}, false, DocumentVariant::Ios);
    ASSERT_TRUE(ios);
    EXPECT_EQ(ios->appearance, docs::DocumentAppearance::Adaptive);
    EXPECT_NE(ios->page.find("user-scalable=no"), std::string::npos);
}

TEST(ReaderPage, HostileMarkupIsCleaned) {
    auto doc = docs::render_document(
        "<html onload=\"x()\"><body onload=\"y()\"><script>alert(1)</script>"
        "<img src=x onerror=alert(2)><a href=\"javascript:alert(3)\">l</a>"
        "<iframe src=\"https://e.example\"></iframe><form action=\"https://e.example\"></form>"
        "<svg onload=alert(4)></svg><img src=\"https://t.example/p.gif\"></body></html>",
        {}, false, DocumentVariant::Mac);
    ASSERT_TRUE(doc);
    for (const char* bad :
         {"<script", "onerror", "onload", "javascript:", "<iframe", "<form", "<svg", "alert("})
        EXPECT_EQ(doc->page.find(bad), std::string::npos) << bad;
    // The remote image stays for the policy to refuse.
    EXPECT_NE(doc->page.find("https://t.example/p.gif"), std::string::npos);
}

TEST(ReaderPage, AppearanceRules) {
    struct Case {
        const char* probe;
        PageLook look;
    };
    const Case cases[] = {
        {"<html><body><p>Hi</p><div>there</div></body>", PageLook::Adaptive},
        {"<html><body><img src=\"x\"></body>", PageLook::Light},
        {"<html><body><font face=\"x\">a</font></body>", PageLook::Light},
        {"<html><body><style>p{}</style></body>", PageLook::Light},
        {"<html><body><p style=\"font-size: 14px; margin: 0 auto; text-align:center\">a</p>",
         PageLook::Adaptive},
        {"<html><body><p>my color : red</p></body>", PageLook::Light},
        {"<html><body><p style=\"background-color:red\">a</p></body>", PageLook::Light},
        {"<html><body bgcolor=\"#fff\"></body>", PageLook::Light},
        {"<html><body><p style=\"margin-left:-4px\">a</p></body>",
         PageLook::AdaptiveButLightOnDesktop},
        {"<html><body><p style=\"FONT-SIZE:12px\">a</p></body>", PageLook::Adaptive},
        {"<html><body><p style=\"font-size:\">a</p></body>", PageLook::Light},
        {"<html><body><p style=\"--x:1\">a</p></body>", PageLook::Light},
        {"<html><body><p style=\"font-family:a\\62 c\">a</p></body>", PageLook::Light},
        {"<html><body><p style=\"width\">a</p></body>", PageLook::Light},
    };
    for (const Case& c : cases)
        EXPECT_EQ(docs::page_look(c.probe), c.look) << c.probe;
    // A negative margin: light on the desktop (no attribute), adaptive on iOS.
    const char* margin = "<p style=\"margin-left:-4px\">a</p>";
    auto mac = docs::render_document(margin, {}, false, DocumentVariant::Mac);
    auto ios = docs::render_document(margin, {}, false, DocumentVariant::Ios);
    ASSERT_TRUE(mac && ios);
    EXPECT_EQ(mac->page.find("data-parvex-appearance"), std::string::npos);
    EXPECT_EQ(ios->appearance, docs::DocumentAppearance::Adaptive);
}

TEST(ReaderPage, IosPinsViewportUnits) {
    EXPECT_EQ(docs::pin_body_viewport_units(
                  "<body><div style=\"height:100vh\">a 10vh</div><style>p{min-height:50dvh}"
                  "</style></body>"),
              "<body><div style=\"height:100svh\">a 10vh</div><style>p{min-height:50svh}"
              "</style></body>");
    EXPECT_EQ(docs::pin_body_viewport_units("<div style=\"a>b:1vh\">x</div>"),
              "<div style=\"a>b:1svh\">x</div>");
}

TEST(ReaderPage, LimitsAndImageBudget) {
    EXPECT_FALSE(
        docs::render_document(std::string(2'000'001, 'a'), {}, false, DocumentVariant::Mac));
    std::string attrs = "<p";
    for (int i = 0; i < 1025; ++i)
        attrs += " a" + std::to_string(i) + "=1";
    EXPECT_FALSE(docs::render_document(attrs + ">x</p>", {}, false, DocumentVariant::Mac));
    // Three images of 400,000 bytes each cannot all fit: trailing ones are dropped.
    docs::InlineImages images;
    std::string body;
    for (int i = 0; i < 3; ++i) {
        const std::string id = "i" + std::to_string(i);
        images.emplace_back(id, "data:image/png;base64," + std::string(400'000, 'A'));
        body += "<img src=\"cid:" + id + "\">";
    }
    auto doc = docs::render_document(body, images, false, DocumentVariant::Mac);
    ASSERT_TRUE(doc);
    EXPECT_LE(docs::json_string_length(doc->page), docs::kDocumentTarget);
    std::size_t left = 0;
    for (auto p = doc->page.find("data:image/png"); p != std::string::npos;
         p = doc->page.find("data:image/png", p + 1))
        ++left;
    EXPECT_EQ(left, 2u);  // the last image was dropped
    EXPECT_EQ(docs::json_string_length("a\"\\\n\x01"), 2u + 1 + 2 + 2 + 2 + 6);
}

TEST(Trackers, CountsRemoteTinyHiddenAndServiceImages) {
    struct Case {
        const char* html;
        std::uint64_t count;
    };
    const Case cases[] = {
        {"<img src=\"HTTPS://x.example/a.png\" width=\"1\">", 1},
        {"<img src=\"https://x.example/a.png\" width=\"1px\">", 0},
        {"<img src=\"https://x.example/a.png\" width=\" 2 \">", 1},
        {"<img src=\"https://x.example/a.png\" width=\"2.5\">", 0},
        {"<img src=\"https://x.example/a.png\" height=\"-3\">", 1},
        {"<img src=\"https://x.example/a.png\" style=\"DISPLAY : None\">", 1},
        {"<img src=\"https://x.example/a.png\" style=\"opacity:0.5\">", 1},
        {"<img src=\"cid:a\" width=\"1\"><img src=\"data:image/gif;base64,R0lG\" width=\"1\">"
         "<img src=\"rel.png\" width=\"1\">",
         0},
        {"<img src=\"https://u1.ct.sendgrid.net/wf/open?x=1\">", 1},
        {"<img src=\"https://notsendgrid.net/a.png\">", 0},
        {"<img src=\"https://x.example/pixel.gif\">", 0},
        {"<img src=\"https://x.example/PIXEL.gif?id=3\">", 1},
        {"<p>no images</p>", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(docs::count_trackers(c.html), c.count) << c.html;
    EXPECT_EQ(docs::kTrackerDomains.size(), 25u);
}

TEST(RemoteImages, UnreadableSettingReadsFalse) {
    EXPECT_FALSE(docs::parse_remote_images_setting(std::nullopt));
    EXPECT_FALSE(docs::parse_remote_images_setting(std::string("false")));
    EXPECT_TRUE(docs::parse_remote_images_setting(std::string("true")));
    EXPECT_FALSE(docs::parse_remote_images_setting(std::string("yes")));
    EXPECT_FALSE(docs::parse_remote_images_setting(std::string("TRUE")));
}

struct DocumentsEngine : parvex_core::testing::EngineFixture {
    std::unique_ptr<docs::Services> services;
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(EngineFixture::SetUp());
        services = std::make_unique<docs::Services>(rt, manual);
        ASSERT_TRUE(install("acc", "me@example.com", "demo"));
        ASSERT_TRUE(store->ensure_account("acc", "me@example.com", "demo").get().ok());
    }
    void TearDown() override {
        services.reset();
        EngineFixture::TearDown();
    }
};

TEST_F(DocumentsEngine, InlineImagesBecomeDataUrls) {
    parvex_model::mail::Message m;
    m.id = "m1";
    m.html = "<p>Logo</p><img src=\"cid:logo@x\"><img src=\"cid:<logo@x>\">";
    parvex_model::mail::Attachment a;
    a.id = "att";
    a.message_id = "m1";
    a.name = "logo.png";
    a.size = 4;
    a.content_type = "image/png";
    a.content_id = "<logo@x>";
    a.inline_data = "iVBORw";  // base64url of 4 bytes
    a.embedded = true;
    m.attachments = {a, a};
    auto doc =
        run(docs::reader_document(engine, *services, "acc", m, DocumentVariant::Mac, false, true));
    ASSERT_TRUE(doc.ok());
    ASSERT_TRUE(*doc);
    EXPECT_EQ((*doc)->page.find("cid:"), std::string::npos);
    EXPECT_NE((*doc)->page.find("src=\"data:image/png;base64,iVBORw==\""), std::string::npos);
    // A message without HTML has no document, and nothing ran.
    parvex_model::mail::Message plain;
    plain.id = "m2";
    auto none = run(
        docs::reader_document(engine, *services, "acc", plain, DocumentVariant::Mac, false, true));
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(*none);
    auto unknown = run(
        docs::reader_document(engine, *services, "nobody", m, DocumentVariant::Mac, false, true));
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().message(), "Unknown account.");
}

TEST_F(DocumentsEngine, TrackersAndRemoteImageDecision) {
    parvex_model::mail::Message m;
    m.id = "news";
    m.html =
        "<img src=\"https://x.example/p.gif\" width=\"1\" height=\"1\">"
        "<img src=\"https://o.list-manage.com/track/open.php?u=1\">"
        "<img src=\"https://x.example/banner.png\" width=\"600\">";
    m.image_sender = "news@example.com";
    auto count = run(docs::message_trackers(engine, *services, "acc", m));
    ASSERT_TRUE(count.ok());
    EXPECT_EQ(*count, 2u);

    ASSERT_TRUE(store->set_preference("load-remote-images", "maybe").get().ok());
    auto decided = run(docs::message_remote_images(engine, "acc", m, std::nullopt));
    ASSERT_TRUE(decided.ok()) << decided.error().message();
    EXPECT_FALSE(*decided);
    auto allowed = run(docs::allow_image_sender(engine, "acc", "news@example.com"));
    ASSERT_TRUE(allowed.ok()) << allowed.error().message();
    EXPECT_EQ(*allowed, std::optional<std::vector<std::string>>({"news@example.com"}));
    // Whether remote images load, as text: "load", "block", or the error.
    auto remote_images = [&](std::optional<bool> choice) -> std::string {
        auto r = run(docs::message_remote_images(engine, "acc", m, choice));
        if (!r.ok())
            return "error: " + r.error().message();
        return *r ? "load" : "block";
    };
    EXPECT_EQ(remote_images(std::nullopt), "load");
    m.image_sender = "News@example.com";
    EXPECT_EQ(remote_images(std::nullopt), "block");
    EXPECT_EQ(remote_images(true), "load");
    auto removed = run(docs::remove_image_sender(engine, "acc", "news@example.com"));
    ASSERT_TRUE(removed.ok());
    EXPECT_TRUE(removed->empty());
}

}  // namespace
