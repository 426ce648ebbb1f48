// Gmail drafts into the engine's drafts, send-as identities, attachment bytes and base64.
#include "parvex_gmail/drafts.hpp"

#include "../support/double_fixture.hpp"

#include <parvex_mime/base64.hpp>
#include <parvex_mime/composer.hpp>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace {

using namespace parvex_gmail;
using namespace parvex_gmail::drafts;
using namespace parvex_gmail::testing;
using nlohmann::json;

TEST(DecodeBase64Url, BothAlphabets) {
    struct Case {
        std::string text;
        std::optional<std::string> bytes;
    };
    const std::vector<Case> cases = {
        {"aGk", "hi"},       {"aGk=", "hi"},     {"aGk==", "hi"},    {"", ""},
        {"===", ""},         {"-_8", "\xfb\xff"}, {"+/8=", "\xfb\xff"}, {"+/8", std::nullopt},
        {"a", std::nullopt}, {"aGl", std::nullopt}, {"a*b=", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decode_base64url(c.text), c.bytes) << c.text;
}

class Drafts : public DoubleFixture {
  protected:
    // Uploads a draft as the draft sync does and answers its Gmail id.
    std::string upload(const std::string& raw) {
        json body = {{"message", {{"raw", parvex_mime::base64::encode_url(raw)}}}};
        auto posted = run(client->post_once_method("POST", "users/me/drafts", body.dump(), 10, 0));
        EXPECT_TRUE(posted.ok());
        auto answer = client::GmailClient::read_json<json>(std::move(posted).value(), true);
        EXPECT_TRUE(answer.ok());
        return answer->value("id", "");
    }
    static std::string draft_mail(const std::string& headers, const std::string& type,
                                  const std::string& body) {
        return "From: =?UTF-8?Q?Ann_B=C3=A9?= <ann@example.org>\r\nTo: bob@example.org\r\n" +
               headers + "Subject: =?UTF-8?Q?Caf=C3=A9?=\r\nDate: Tue, 3 Jan 2023 10:00:00 +0000\r\n" +
               "Content-Type: " + type + "; charset=utf-8\r\n\r\n" + body;
    }
};

TEST_F(Drafts, ReadIntoTheEnginesDraft) {
    const auto plain = upload(draft_mail("Bcc: c@example.org, d@example.org\r\n"
                                         "X-Parvex-Draft-ID: local-7\r\n",
                                         "text/plain", "Hello there."));
    auto r = run(client->get_draft(plain, 0));
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_TRUE(*r);
    const auto& d = (*r)->draft;
    EXPECT_EQ(d.id, "gmail-draft:" + plain);
    EXPECT_EQ(d.from, "ann@example.org");
    EXPECT_EQ(d.subject, "Café");
    EXPECT_EQ(d.to, "bob@example.org");
    EXPECT_TRUE(d.bcc);
    EXPECT_NE(d.body.find("Hello there."), std::string::npos);
    EXPECT_FALSE(d.thread_id);  // no In-Reply-To, though Gmail keeps it in a conversation
    EXPECT_FALSE(d.reply_to);
    EXPECT_FALSE(d.format);
    EXPECT_EQ((*r)->local_id, "local-7");
    EXPECT_FALSE((*r)->message_id.empty());

    const auto composer_html =
        parvex_mime::composer::reduce_html("<p>Composer <strong>form</strong></p>").html;
    const auto reply = upload(draft_mail("In-Reply-To: <orig@example.org>\r\n", "text/html",
                                         composer_html));
    auto h = run(client->get_draft(reply, 0));
    ASSERT_TRUE(h.ok() && *h) << h.error();
    const auto& hd = (*h)->draft;
    EXPECT_EQ(hd.reply_to, "<orig@example.org>");
    EXPECT_TRUE(hd.thread_id);
    EXPECT_EQ(hd.format, parvex_model::draft::DraftFormat::Html);
    EXPECT_EQ(hd.html, composer_html);
    EXPECT_EQ(hd.body, "Composer form");
    EXPECT_FALSE((*h)->local_id);

    // Gone: none. Other failures pass through.
    auto gone = run(client->get_draft("r-missing", 0));
    ASSERT_TRUE(gone.ok());
    EXPECT_FALSE(*gone);
    server.inject(gd::Fault::raw(200, "application/json", R"({"id":"x"})").on("GET", "users/me/drafts/*"));
    EXPECT_EQ(run(client->get_draft(plain, 0)).error().message, kInvalidDraftMessage);
    server.inject(gd::Fault::http(500).count(4).on("GET", "users/me/drafts/*"));
    EXPECT_EQ(run(client->get_draft(plain, 0)).error().kind, GmailErrorKind::Server);
}

TEST_F(Drafts, ListingPages) {
    const auto a = upload(draft_mail("", "text/plain", "a"));
    const auto b = upload(draft_mail("", "text/plain", "b"));
    auto page = run(client->list_drafts(std::nullopt, 0));
    ASSERT_TRUE(page.ok()) << page.error();
    EXPECT_EQ(page->ids.size(), 2u);
    EXPECT_FALSE(page->next_page_token);
    for (const auto& [id, message] : page->drafts)
        EXPECT_TRUE(message) << id;
    const auto asked = server.requests_to("users/me/drafts").back();
    EXPECT_EQ(asked.param("maxResults"), "100");

    struct Case {
        const char* name;
        std::string body;
        std::string error;
        std::optional<std::string> next;
    };
    const std::vector<Case> cases = {
        {"an empty next token ends", R"({"drafts":[{"id":"d1"}],"nextPageToken":""})", "",
         std::nullopt},
        {"a next token", R"({"drafts":[{"id":"d1","message":{"id":""}}],"nextPageToken":"n"})", "",
         "n"},
        {"a draft without id", R"({"drafts":[{"message":{"id":"m"}}]})",
         std::string(kInvalidDraftIdMessage), std::nullopt},
    };
    for (const auto& c : cases) {
        server.inject(gd::Fault::raw(200, "application/json", c.body).on("GET", "users/me/drafts"));
        auto r = run(client->list_drafts("t", 0));
        if (!c.error.empty()) {
            EXPECT_EQ(r.error().message, c.error) << c.name;
            continue;
        }
        ASSERT_TRUE(r.ok()) << c.name;
        EXPECT_EQ(r->next_page_token, c.next) << c.name;
        EXPECT_FALSE(r->drafts.front().second) << c.name;
    }
    EXPECT_EQ(server.requests_to("users/me/drafts").back().param("pageToken"), "t");
}

TEST_F(Drafts, SendAsIdentities) {
    struct Case {
        const char* name;
        json entries;
        std::vector<std::string> emails;  // empty: invalid
    };
    const std::vector<Case> cases = {
        {"primary first, pending dropped, trimmed and lower-cased",
         json::array({{{"sendAsEmail", "alias@example.com"}, {"verificationStatus", "accepted"}},
                      {{"sendAsEmail", "pending@example.com"}, {"verificationStatus", "pending"}},
                      {{"sendAsEmail", " User@Example.com "},
                       {"displayName", "Test"},
                       {"isPrimary", true},
                       {"isDefault", true}}}),
         {"user@example.com", "alias@example.com"}},
        {"only identity not primary", json::array({{{"sendAsEmail", "user@example.com"}}}), {}},
        {"primary of another address",
         json::array({{{"sendAsEmail", "other@example.com"}, {"isPrimary", true}}}), {}},
        {"not one address",
         json::array({{{"sendAsEmail", "user@example.com"}, {"isPrimary", true}},
                      {{"sendAsEmail", "a@example.com, b@example.com"}}}),
         {}},
        {"nothing usable", json::array(), {}},
    };
    for (const auto& c : cases) {
        server.set_send_as(c.entries);
        auto r = run(client->send_identities("User@example.com", 0));
        if (c.emails.empty()) {
            ASSERT_FALSE(r.ok()) << c.name;
            EXPECT_EQ(r.error().message, kInvalidIdentitiesMessage) << c.name;
            continue;
        }
        ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
        std::vector<std::string> emails;
        for (const auto& i : *r)
            emails.push_back(i.email);
        EXPECT_EQ(emails, c.emails) << c.name;
        EXPECT_EQ(r->front().name, "Test") << c.name;
        EXPECT_TRUE(r->front().is_default) << c.name;
        EXPECT_EQ(parvex_base::json::to_text(r->front()),
                  R"({"email":"user@example.com","name":"Test","isPrimary":true,"isDefault":true})");
    }
}

TEST_F(Drafts, AttachmentBytesWithinTheLimit) {
    const std::string bytes = "\x89PNG\r\n\x1a\n binary \x01\xff" + std::string(3000, 'z');
    const std::string raw =
        "From: Ann <ann@example.org>\r\nTo: user@example.com\r\nSubject: pic\r\nDate: Mon, 2 Jan "
        "2023 10:00:00 +0000\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; "
        "boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nSee attached.\r\n--b\r\n"
        "Content-Type: image/png\r\nContent-Disposition: attachment; filename=\"p.png\"\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\n" +
        parvex_mime::base64::encode(bytes) + "\r\n--b--\r\n";
    gd::NewMessage m;
    m.raw = raw;
    auto id = server.add_message(m);
    ASSERT_TRUE(id.ok());
    auto message = server.message(*id).value();
    std::string attachment;
    for (const auto& part : message["payload"]["parts"]) {
        if (part.value("filename", "") == "p.png")
            attachment = part["body"]["attachmentId"];
    }
    ASSERT_FALSE(attachment.empty());
    auto got = run(client->attachment_bytes(*id, attachment, 0));
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(*got, bytes);

    const std::string at_limit(kMaxAttachmentData, 'A');
    struct Case {
        const char* name;
        gd::Fault fault;
        std::string message;  // empty: decodes
        std::optional<std::uint16_t> status;
    };
    const std::vector<Case> cases = {
        {"data of exactly the most characters",
         gd::Fault::raw(200, "application/json", "{\"data\":\"" + at_limit + "\"}"), "",
         std::nullopt},
        {"one character more",
         gd::Fault::raw(200, "application/json", "{\"data\":\"" + at_limit + "A\"}"),
         std::string(kAttachmentTooLargeMessage), std::nullopt},
        {"an answer over the limit",
         gd::Fault::of(gd::Fault::Kind::Oversized).with_size(kAttachmentAnswerLimit + 1),
         std::string(kAttachmentTooLargeMessage), std::nullopt},
        {"no data", gd::Fault::raw(200, "application/json", "{}"),
         std::string(kInvalidAttachmentMessage), std::nullopt},
        {"not base64", gd::Fault::raw(200, "application/json", R"({"data":"ab*d"})"),
         std::string(kInvalidAttachmentMessage), std::nullopt},
        {"gone", gd::Fault::http(404), "", 404},
    };
    for (const auto& c : cases) {
        auto f = c.fault;
        server.inject(f.on("GET", "users/me/messages/*"));
        auto r = run(client->attachment_bytes(*id, attachment, 0));
        if (c.message.empty() && !c.status) {
            ASSERT_TRUE(r.ok()) << c.name;
            EXPECT_EQ(r->size(), kMaxAttachmentData / 4 * 3) << c.name;
            continue;
        }
        ASSERT_FALSE(r.ok()) << c.name;
        if (!c.message.empty()) {
            EXPECT_EQ(r.error().message, c.message) << c.name;
        }
        EXPECT_EQ(r.error().status, c.status) << c.name;
    }
    const auto asked = server.requests_to("users/me/messages/*").back();
    EXPECT_EQ(asked.path, "/gmail/v1/users/me/messages/" + *id + "/attachments/" + attachment);
}

}  // namespace
