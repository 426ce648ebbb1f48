#include <gtest/gtest.h>

#include "parvex_mime/base64.hpp"
#include "parvex_mime/gmail.hpp"

namespace gm = parvex_mime::gmail;
using parvex_mime::MimeError;

namespace {

gm::MessagePart text_part(const char* mime, const std::string& text) {
    gm::MessagePart p;
    p.mime_type = mime;
    p.body = gm::PartBody{std::nullopt, text.size(), parvex_mime::base64::encode_url(text)};
    return p;
}

gm::GmailMessage message(const char* id, const char* date, gm::MessagePart payload,
                         std::vector<std::string> labels = {}) {
    gm::GmailMessage m;
    m.id = id;
    m.internal_date = date;
    m.label_ids = std::move(labels);
    m.payload = std::move(payload);
    return m;
}

gm::MessagePart with_headers(gm::MessagePart p, std::vector<gm::Header> h) {
    p.headers = std::move(h);
    return p;
}

}  // namespace

TEST(ParseThread, OrdersMessagesAndFillsTheConversation) {
    gm::GmailThread t;
    t.id = "t";
    t.messages.push_back(message(
        "new", "300", with_headers(text_part("text/plain", "b"), {{"Subject", "First listed"}}),
        {"INBOX", "UNREAD"}));
    t.messages.push_back(message("old", "100",
                                 with_headers(text_part("text/plain", "a"), {{"Subject", "Other"}}),
                                 {"INBOX", "STARRED"}));
    t.messages.push_back(message("same", "100", text_part("text/plain", "c")));
    t.messages.back().snippet = "Tom &amp; Jerry &lt;3";
    auto r = gm::parse_thread(t);
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(r->messages.size(), 3u);
    EXPECT_EQ(r->messages[0].id, "old");
    EXPECT_EQ(r->messages[1].id, "same");
    EXPECT_EQ(r->messages[2].id, "new");
    EXPECT_EQ(r->subject, "First listed");
    EXPECT_EQ(r->labels, (std::vector<std::string>{"INBOX", "STARRED", "UNREAD"}));
    EXPECT_EQ(r->snippet, "Tom & Jerry <3");
    EXPECT_EQ(r->messages[0].content_version, 3);
    EXPECT_EQ(r->messages[1].labels, std::vector<std::string>{});
    EXPECT_EQ(r->messages[2].from, "Unknown sender");
}

TEST(ParseThread, UnsubscribeFieldIsSetEvenWithoutTheHeader) {
    struct Case {
        std::vector<gm::Header> headers;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{}, ""},
        {{{"List-Unsubscribe", ""}}, ""},
        {{{"list-unsubscribe", "<mailto:u@x.com>"}}, "<mailto:u@x.com>"},
    };
    for (const auto& c : cases) {
        gm::GmailThread t;
        t.id = "t";
        t.messages.push_back(message("m", "1", with_headers(text_part("text/plain", "a"), c.headers)));
        auto r = gm::parse_thread(t);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(r->messages[0].list_unsubscribe, std::optional<std::string>(c.expected));
    }
}

TEST(ParseThread, BodiesAndAttachments) {
    gm::MessagePart root;
    root.mime_type = "multipart/mixed";
    root.headers = {{"List-Unsubscribe", std::string(5000, 'u')},
                    {"List-Id", ""},
                    {"List-Post", "<a>"},
                    {"List-Post", "<b>"}};
    root.parts.push_back(text_part("text/plain", "a"));
    root.parts.push_back(text_part("TEXT/PLAIN", "b"));
    root.parts.push_back(text_part("text/html", "<p>x</p><img src=\"cid:part1\">"));
    root.parts.push_back(text_part("text/html", "<p>y</p>"));
    gm::MessagePart image = text_part("image/png", "PNG");
    image.part_id = "1.4";
    image.headers = {{"Content-ID", " <part1> "}};
    root.parts.push_back(image);
    gm::MessagePart disposed = image;
    disposed.part_id = "1.5";
    disposed.headers.push_back({"Content-Disposition", "Attachment; filename=x"});
    root.parts.push_back(disposed);
    gm::MessagePart svg = text_part("image/svg+xml", "<svg/>");
    svg.headers = {{"Content-ID", "<part1>"}};
    root.parts.push_back(svg);
    gm::MessagePart calendar = text_part("text/calendar", "BEGIN:VCALENDAR");
    root.parts.push_back(calendar);
    gm::MessagePart named = text_part("text/plain", "file text");
    named.filename = "notes.txt";
    named.body->attachment_id = "ATT";
    root.parts.push_back(named);
    gm::MessagePart no_bytes;
    no_bytes.mime_type = "image/png";
    no_bytes.filename = "empty.png";
    root.parts.push_back(no_bytes);

    gm::GmailThread t;
    t.id = "t";
    t.messages.push_back(message("m", "+5", root));
    auto r = gm::parse_thread(t);
    ASSERT_TRUE(r.ok()) << r.error();
    const auto& m = r->messages[0];
    EXPECT_EQ(m.date, 5);
    EXPECT_EQ(m.body, "a\n\nb");
    EXPECT_EQ(m.html, "<p>x</p><img src=\"cid:part1\">\n<p>y</p>");
    EXPECT_EQ(m.list_unsubscribe, std::string(4096, 'u'));
    EXPECT_EQ(m.list_id, std::nullopt);
    EXPECT_EQ(m.list_post, "<a>");
    ASSERT_EQ(m.attachments.size(), 5u);
    EXPECT_EQ(m.attachments[0].id, "inline:1.4");
    EXPECT_EQ(m.attachments[0].name, "Inline image");
    EXPECT_EQ(m.attachments[0].content_id, "part1");
    EXPECT_TRUE(m.attachments[0].embedded);
    EXPECT_FALSE(m.attachments[1].embedded);  // disposition attachment
    EXPECT_EQ(m.attachments[1].disposition, "attachment");
    EXPECT_FALSE(m.attachments[2].embedded);  // svg is never inline
    EXPECT_EQ(m.attachments[3].id, "inline:calendar");
    EXPECT_EQ(m.attachments[3].name, "invite.ics");
    EXPECT_EQ(m.attachments[4].id, "ATT");
    EXPECT_EQ(m.attachments[4].name, "notes.txt");
}

TEST(ParseThread, TextPartsOfOtherSubtypesAreListedAsFiles) {
    // A text part that is neither plain nor HTML was neither shown nor listed: its content could
    // not be reached at all.
    gm::MessagePart root;
    root.mime_type = "multipart/mixed";
    root.parts.push_back(text_part("text/plain", "body"));
    gm::MessagePart custom = text_part("text/x-custom", "custom content");
    custom.part_id = "1";
    root.parts.push_back(custom);
    gm::MessagePart card = text_part("TEXT/X-VCARD", "BEGIN:VCARD");
    card.part_id = "2";
    card.headers = {{"Content-ID", "<card>"}};
    root.parts.push_back(card);
    gm::MessagePart big;  // left behind an attachment id by Gmail
    big.mime_type = "text/csv";
    big.part_id = "3";
    big.body = gm::PartBody{std::string("ATT-CSV"), 900000, std::nullopt};
    root.parts.push_back(big);
    gm::MessagePart enriched_named = text_part("text/enriched", "x");
    enriched_named.filename = "note.txt";
    root.parts.push_back(enriched_named);
    gm::MessagePart empty;  // no bytes: nothing to reach
    empty.mime_type = "text/x-custom";
    root.parts.push_back(empty);

    gm::GmailThread t;
    t.id = "t";
    t.messages.push_back(message("m", "1", root));
    auto r = gm::parse_thread(t);
    ASSERT_TRUE(r.ok()) << r.error();
    const auto& m = r->messages[0];
    EXPECT_EQ(m.body, "body");  // the body text is unchanged
    struct Expected {
        const char* id;
        const char* name;
        const char* content_type;
    };
    const Expected expected[] = {
        {"inline:1", "Attachment", "text/x-custom"},
        {"inline:2", "Attachment", "TEXT/X-VCARD"},
        {"ATT-CSV", "Attachment", "text/csv"},
        {"inline:part", "note.txt", "text/enriched"},
    };
    ASSERT_EQ(m.attachments.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(m.attachments[i].id, expected[i].id) << i;
        EXPECT_EQ(m.attachments[i].name, expected[i].name) << i;
        EXPECT_EQ(m.attachments[i].content_type, expected[i].content_type) << i;
        EXPECT_FALSE(m.attachments[i].embedded) << i;
    }
    EXPECT_EQ(m.attachments[0].inline_data, parvex_mime::base64::encode_url("custom content"));

    // A message whose only part is such a text keeps a blank body beside its attachment.
    gm::GmailThread alone;
    alone.id = "a";
    alone.messages.push_back(message("m", "1", text_part("text/x-custom", "only")));
    auto only = gm::parse_thread(alone);
    ASSERT_TRUE(only.ok()) << only.error();
    EXPECT_EQ(only->messages[0].body, "");
    ASSERT_EQ(only->messages[0].attachments.size(), 1u);
}

TEST(ParseThread, BodyFallbacks) {
    auto convert = [](gm::MessagePart payload) {
        gm::GmailThread t;
        t.id = "t";
        t.messages.push_back(message("m", "1", std::move(payload)));
        return gm::parse_thread(t);
    };
    auto html_only =
        convert(text_part("text/html", "<html><body><p>Hello</p><p>World</p></body></html>"));
    ASSERT_TRUE(html_only.ok());
    EXPECT_EQ(html_only->messages[0].body, "Hello\nWorld");
    EXPECT_EQ(html_only->messages[0].html, "<html><body><p>Hello</p><p>World</p></body></html>");

    auto blank_plain = convert(text_part("text/plain", "  "));
    EXPECT_EQ(blank_plain->messages[0].body, "(No text content)");
    auto blank_html = convert(text_part("text/html", " \n "));
    EXPECT_EQ(blank_html->messages[0].html, std::nullopt);

    gm::MessagePart with_file;
    with_file.parts.push_back(text_part("text/plain", " "));
    with_file.parts.push_back(text_part("application/pdf", "%PDF"));
    with_file.parts.back().filename = "a.pdf";
    EXPECT_EQ(convert(with_file)->messages[0].body, " ");
}

TEST(ParseThread, StructuralFaults) {
    gm::GmailThread empty;
    empty.id = "t";
    EXPECT_EQ(gm::parse_thread(empty).error(), MimeError::InvalidThread);
    gm::GmailThread no_id;
    no_id.messages.push_back(message("m", "1", text_part("text/plain", "a")));
    EXPECT_EQ(gm::parse_thread(no_id).error(), MimeError::InvalidThread);
    for (const char* date : {"-", "12a", "", "+", "9223372036854775808", "99999999999999999999"}) {
        gm::GmailThread t;
        t.id = "t";
        t.messages.push_back(message("m", date, text_part("text/plain", "a")));
        EXPECT_EQ(gm::parse_thread(t).error(), MimeError::InvalidMessage) << date;
    }
    gm::GmailThread min;
    min.id = "t";
    min.messages.push_back(message("m", "-9223372036854775808", text_part("text/plain", "a")));
    EXPECT_EQ(gm::parse_thread(min)->messages[0].date, INT64_MIN);
    gm::GmailThread no_payload;
    no_payload.id = "t";
    no_payload.messages.push_back(message("m", "1", text_part("text/plain", "a")));
    no_payload.messages[0].payload.reset();
    EXPECT_EQ(gm::parse_thread(no_payload).error(), MimeError::InvalidMessage);
    gm::GmailThread empty_attachment_id;
    empty_attachment_id.id = "t";
    gm::MessagePart part = text_part("application/pdf", "x");
    part.filename = "a.pdf";
    part.body->attachment_id = "";
    empty_attachment_id.messages.push_back(message("m", "1", part));
    EXPECT_EQ(gm::parse_thread(empty_attachment_id).error(), MimeError::InvalidThread);
}

TEST(ParseThread, HostilePartTreesAreBounded) {
    // Deeply nested: parts below the depth limit are not visited.
    gm::MessagePart root;
    gm::MessagePart* at = &root;
    for (std::size_t i = 0; i < gm::kMaxPartDepth + 20; ++i) {
        at->parts.emplace_back();
        at = &at->parts.back();
    }
    *at = text_part("text/plain", "too deep");
    std::vector<std::string> plain, html;
    std::vector<parvex_model::mail::Attachment> attachments;
    gm::walk(root, "m", plain, html, attachments);
    EXPECT_TRUE(plain.empty());

    // Wide: at most the part limit is visited.
    gm::MessagePart wide;
    for (std::size_t i = 0; i < gm::kMaxParts + 10; ++i)
        wide.parts.push_back(text_part("text/plain", "x"));
    plain.clear();
    gm::walk(wide, "m", plain, html, attachments);
    EXPECT_EQ(plain.size(), gm::kMaxParts - 1);
}

TEST(InlineImages, TypeTable) {
    struct Case {
        std::optional<std::string> in;
        std::optional<std::string> out;
    };
    for (const Case& c :
         {Case{"image/x-png", "image/png"}, Case{" IMAGE/JPG ; name=x", "image/jpeg"},
          Case{"image/pjpeg", "image/jpeg"}, Case{"image/heif", "image/heif"},
          Case{"image/svg+xml", std::nullopt}, Case{"", std::nullopt},
          Case{std::nullopt, std::nullopt}}) {
        EXPECT_EQ(gm::inline_image_type(c.in), c.out) << c.in.value_or("(none)");
    }
}
