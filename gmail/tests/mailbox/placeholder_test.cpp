// Drafts are not conversations, the placeholder of an oversized conversation, unique ids.
#include "parvex_gmail/mailbox.hpp"

#include <parvex_mime/base64.hpp>

#include <gtest/gtest.h>

namespace {

using namespace parvex_gmail;
using namespace parvex_gmail::mailbox;
using parvex_mime::gmail::Header;
using parvex_mime::gmail::MessagePart;

GmailMessage message(std::string id, std::string date, std::vector<std::string> labels = {"INBOX"},
                     std::vector<Header> headers = {}) {
    GmailMessage m;
    m.id = std::move(id);
    m.thread_id = "t";
    m.internal_date = std::move(date);
    m.label_ids = std::move(labels);
    MessagePart p;
    p.mime_type = "text/plain";
    p.headers = std::move(headers);
    m.payload = std::move(p);
    return m;
}

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

GmailThread thread(std::vector<GmailMessage> messages, std::string id = "t") {
    GmailThread t;
    t.id = std::move(id);
    t.messages = std::move(messages);
    return t;
}

TEST(WithoutDrafts, DropsDraftsAndRefusesDraftOnlyConversations) {
    struct Case {
        const char* name;
        GmailThread in;
        std::vector<std::string> kept;  // message ids
        std::string error;
        std::optional<std::uint16_t> status;
    };
    const std::vector<Case> cases = {
        {"no message passes unchanged", thread({}), {}, "", std::nullopt},
        {"lower-case draft is no draft", thread({message("a", "1", {"draft"})}), {"a"}, "",
         std::nullopt},
        {"drafts removed, order kept",
         thread({message("a", "1"), message("d", "2", {"DRAFT"}), message("b", "3")}),
         {"a", "b"}, "", std::nullopt},
        {"drafts only: 404", thread({message("d", "1", {"DRAFT", "INBOX"})}), {},
         std::string(kOnlyDraftsMessage), 404},
        {"drafts only of another conversation", thread({message("d", "1", {"DRAFT"})}, "other"),
         {}, std::string(kOtherThreadMessage), std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = without_drafts("t", c.in);
        if (!c.error.empty()) {
            ASSERT_FALSE(r.ok()) << c.name;
            EXPECT_EQ(r.error().kind, GmailErrorKind::Invalid) << c.name;
            EXPECT_EQ(r.error().message, c.error) << c.name;
            EXPECT_EQ(r.error().status, c.status) << c.name;
            continue;
        }
        ASSERT_TRUE(r.ok()) << c.name;
        std::vector<std::string> ids;
        for (const auto& m : r->messages)
            ids.push_back(m.id);
        EXPECT_EQ(ids, c.kept) << c.name;
    }
}

TEST(OversizedThread, KeepsTheNewestHundredWithCutHeaders) {
    std::vector<GmailMessage> messages;
    for (int i = 150; i > 0; --i) {
        std::vector<std::string> labels;
        for (int k = 0; k < 25; ++k)
            labels.push_back("L" + std::to_string(k) + std::string(k == 0 ? 150 : 0, 'x'));
        messages.push_back(message("m" + std::to_string(i), std::to_string(i * 1000), labels,
                                   {{"subject", "S" + std::to_string(i)},
                                    {"From", "a@b.c"},
                                    {"Cc", ""},
                                    {"To", repeat("é", 300)},
                                    {"X-Other", "dropped"}}));
    }
    auto source = thread(std::move(messages));
    source.snippet = std::string(1200, 's');
    auto t = oversized_thread("t", &source);
    ASSERT_EQ(t.messages.size(), 100u);
    EXPECT_EQ(t.messages.front().id, "m51");
    EXPECT_EQ(t.messages.back().id, "m150");
    EXPECT_EQ(t.metadata_incomplete, true);
    EXPECT_EQ(t.metadata_unavailable, std::nullopt);
    EXPECT_EQ(t.body_hydrated, true);
    EXPECT_EQ(t.snippet.size(), 1000u);
    EXPECT_EQ(t.subject, "S51");  // the oldest kept message names the conversation
    for (const auto& m : t.messages) {
        EXPECT_EQ(m.body, kPlaceholderBody);
        EXPECT_EQ(m.content_state, parvex_model::mail::ContentState::Oversized);
        ASSERT_TRUE(m.labels);
        ASSERT_EQ(m.labels->size(), 20u);
        EXPECT_EQ((*m.labels)[0].size(), 100u);
    }
}

TEST(OversizedThread, UnusableSourcesGiveOneNotice) {
    auto bad_date = thread({message("a", "1"), message("b", "1.5")});
    auto other_id = thread({message("a", "1")}, "u");
    auto no_payload = thread({message("a", "1")});
    no_payload.messages[0].payload.reset();
    const std::vector<const GmailThread*> sources = {nullptr, &bad_date, &other_id, &no_payload};
    for (const auto* source : sources) {
        auto t = oversized_thread("t", source);
        ASSERT_EQ(t.messages.size(), 1u);
        EXPECT_EQ(t.messages[0].id, "oversized-t");
        EXPECT_EQ(t.messages[0].body, kPlaceholderBody);
        EXPECT_EQ(t.messages[0].date, 0);
        EXPECT_EQ(t.metadata_unavailable, true);
        EXPECT_EQ(t.metadata_incomplete, std::nullopt);
        EXPECT_TRUE(t.snippet.empty());
    }
    // Signs are part of a valid date.
    auto signed_dates = thread({message("a", "-5"), message("b", "+7")});
    auto t = oversized_thread("t", &signed_dates);
    ASSERT_EQ(t.messages.size(), 2u);
    EXPECT_EQ(t.metadata_unavailable, std::nullopt);
}

TEST(Unique, FirstSeenOrder) {
    EXPECT_EQ(unique({"a", "b", "a", "", "b", ""}), (std::vector<std::string>{"a", "b", ""}));
}

}  // namespace
