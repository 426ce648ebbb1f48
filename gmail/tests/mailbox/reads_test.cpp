// Conversation reads against the Gmail API double: full reads with bodies fetched separately,
// the size budget and its placeholders, metadata reads, drafts, and the faults of a read.
#include "parvex_gmail/mailbox.hpp"
#include "parvex_gmail/sync.hpp"

#include "../support/double_fixture.hpp"

#include <gtest/gtest.h>

namespace {

using namespace parvex_gmail;
using namespace parvex_gmail::mailbox;
using namespace parvex_gmail::testing;
using parvex_model::mail::ContentState;

// A multipart message whose text parts each carry `body`.
std::string multipart(const std::string& subject, int parts, const std::string& body) {
    std::string raw = "From: Ann <ann@example.org>\r\nTo: user@example.com\r\nSubject: " + subject +
                      "\r\nDate: Mon, 2 Jan 2023 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
                      "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n";
    for (int i = 0; i < parts; ++i) {
        raw += "--b\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + body + std::to_string(i) +
               "\r\n";
    }
    return raw + "--b--\r\n";
}

// Every text body is served behind an attachment id.
class Bodies : public DoubleFixture {
  protected:
    Bodies() : DoubleFixture(gd::Options{.inline_body_limit = 0}) {}

    std::string add_raw(const std::string& raw) {
        gd::NewMessage m;
        m.raw = raw;
        auto id = server.add_message(m);
        EXPECT_TRUE(id.ok());
        return server.thread_of(*id).value_or("");
    }
    GmailResult<Thread> full(const std::string& id) {
        return run(client->read_thread(id, requests::Ticket::make(requests::kDeferred)));
    }
    std::size_t body_fetches() { return count("users/me/messages/*"); }
};

using Reads = DoubleFixture;

TEST_F(Bodies, FetchesUpToFiveBodiesAndNoneOfSix) {
    auto five = add_raw(multipart("five", 5, "part "));
    auto six = add_raw(multipart("six", 6, "part "));
    auto t = full(five);
    ASSERT_TRUE(t.ok()) << t.error();
    EXPECT_EQ(body_fetches(), 5u);
    ASSERT_EQ(t->messages.size(), 1u);
    EXPECT_NE(t->messages[0].body.find("part 4"), std::string::npos);
    EXPECT_FALSE(t->messages[0].content_state);

    server.clear_requests();
    auto p = full(six);
    ASSERT_TRUE(p.ok()) << p.error();
    EXPECT_EQ(body_fetches(), 0u);
    EXPECT_EQ(p->messages[0].content_state, ContentState::Oversized);
    EXPECT_EQ(p->messages[0].body, kPlaceholderBody);
    EXPECT_EQ(p->subject, "six");  // from the metadata of the answer
}

TEST_F(Bodies, BodyFetchFaults) {
    auto id = add_raw(multipart("one", 1, "text "));
    struct Case {
        const char* name;
        gd::Fault fault;
        bool ok;
        bool placeholder;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"a 500 is retried", gd::Fault::http(500), true, false, ""},
        {"an answer over the limit makes the placeholder",
         gd::Fault::of(gd::Fault::Kind::Oversized).with_size(client::kDefaultLimit + 10), true,
         true, ""},
        {"malformed JSON fails the read", gd::Fault::of(gd::Fault::Kind::MalformedJson), false,
         false, std::string(client::kUnreadableMessage)},
        {"a 404 fails the read", gd::Fault::http(404), false, false, ""},
    };
    for (const auto& c : cases) {
        server.clear_faults();
        auto fault = c.fault;
        server.inject(fault.on("GET", "users/me/messages/*"));
        auto t = full(id);
        ASSERT_EQ(t.ok(), c.ok) << c.name;
        if (!t.ok()) {
            if (!c.message.empty()) {
                EXPECT_EQ(t.error().message, c.message) << c.name;
            }
            continue;
        }
        EXPECT_EQ(t->messages[0].content_state == ContentState::Oversized, c.placeholder)
            << c.name;
    }
}

TEST_F(Reads, FullReadAndItsSizeBudget) {
    auto small = add("hello", "Small body.");
    auto t = run(client->read_thread(small, requests::Ticket::make(0)));
    ASSERT_TRUE(t.ok()) << t.error();
    EXPECT_EQ(t->messages[0].body, "Small body.\r\n");
    EXPECT_EQ(t->messages[0].content_version, 3);
    EXPECT_EQ(t->messages[0].list_unsubscribe, "");  // complete even without the header
    const auto reads = server.requests_to("users/me/threads/*");
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].param("format"), "full");

    // Decoded bodies within 2 MiB whose stored form is over it (quotes are escaped in JSON).
    auto quoted = add("quotes", std::string(1'100'000, '"'));
    auto q = run(client->read_thread(quoted, requests::Ticket::make(0)));
    ASSERT_TRUE(q.ok()) << q.error();
    EXPECT_EQ(q->messages[0].content_state, ContentState::Oversized);
    EXPECT_EQ(q->subject, "quotes");
    EXPECT_EQ(q->metadata_unavailable, std::nullopt);

    // An answer over the request core's limit: the metadata read gives the placeholder.
    server.clear_requests();
    server.inject(gd::Fault::of(gd::Fault::Kind::Oversized)
                      .on("GET", "users/me/threads/*")
                      .with_size(client::kDefaultLimit + 1));
    auto big = run(client->read_thread(small, requests::Ticket::make(0)));
    ASSERT_TRUE(big.ok()) << big.error();
    EXPECT_EQ(big->subject, "hello");
    EXPECT_EQ(big->metadata_unavailable, std::nullopt);
    const auto fallback = server.requests_to("users/me/threads/*");
    ASSERT_EQ(fallback.size(), 2u);
    EXPECT_EQ(fallback[1].param("format"), "metadata");
    // Both too large: one lone notice.
    server.inject(gd::Fault::of(gd::Fault::Kind::Oversized)
                      .on("GET", "users/me/threads/*")
                      .with_size(client::kDefaultLimit + 1)
                      .count(2));
    auto lone = run(client->read_thread(small, requests::Ticket::make(0)));
    ASSERT_TRUE(lone.ok());
    EXPECT_EQ(lone->messages[0].id, "oversized-" + small);
    EXPECT_EQ(lone->metadata_unavailable, true);
}

TEST_F(Reads, MetadataReadsDraftsAndGoneConversations) {
    auto id = add("meta", "Body text.");
    auto t = run(client->thread_metadata(id, requests::kDeferred));
    ASSERT_TRUE(t.ok()) << t.error();
    EXPECT_EQ(t->subject, "meta");
    EXPECT_TRUE(t->messages[0].body.empty());
    EXPECT_EQ(t->messages[0].content_state, ContentState::Pending);
    const auto reads = server.requests_to("users/me/threads/*");
    ASSERT_EQ(reads.size(), 1u);
    std::vector<std::string> headers;
    for (const auto& [k, v] : reads[0].query) {
        if (k == "metadataHeaders")
            headers.push_back(v);
    }
    EXPECT_EQ(headers.size(), 11u);
    EXPECT_EQ(headers.front(), "Subject");
    EXPECT_EQ(headers.back(), "List-Unsubscribe-Post");

    // A conversation of drafts only is gone for every reader that maps 404 to gone.
    auto drafts = add("draft", "Unsent.", {"DRAFT"});
    auto only = run(client->thread_metadata(drafts, 0));
    ASSERT_FALSE(only.ok());
    EXPECT_EQ(only.error().status, 404);
    EXPECT_EQ(only.error().message, kOnlyDraftsMessage);
    auto gone = run(client->metadata_or_deleted(drafts, 0));
    ASSERT_TRUE(gone.ok());
    EXPECT_FALSE(*gone);

    auto fetched = run(client->fetch_metadata({id, "missing", id, drafts},
                                              std::set<std::string>{id}, 0));
    ASSERT_TRUE(fetched.ok()) << fetched.error();
    ASSERT_EQ(fetched->threads.size(), 1u);
    EXPECT_EQ(fetched->gone, (std::vector<std::string>{"missing", drafts}));

    // The first failure other than 404 ends the whole read.
    server.inject(gd::Fault::http(400).on("GET", "users/me/threads/*").after(1));
    auto failed = run(client->fetch_metadata({id, "other"}, std::nullopt, 0));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().status, 400);
}

TEST_F(Reads, FaultsOfAFullRead) {
    auto id = add("faults", "Body.");
    struct Case {
        const char* name;
        gd::Fault fault;
        bool ok;
        GmailErrorKind kind;
        std::size_t requests;
        std::uint32_t context;
    };
    const std::vector<Case> cases = {
        {"429 for a background read",
         gd::Fault::http(429, gd::ErrorShape::RateLimit).with_retry_after("1"), false,
         GmailErrorKind::Quota, 1, requests::kDeferred},
        {"503 then success", gd::Fault::http(503), true, GmailErrorKind::Invalid, 2, 0},
        {"reset then success", gd::Fault::of(gd::Fault::Kind::Reset), true,
         GmailErrorKind::Invalid, 2, 0},
        {"cut-off body then success", gd::Fault::of(gd::Fault::Kind::CutBody), true,
         GmailErrorKind::Invalid, 2, 0},
        {"malformed JSON", gd::Fault::of(gd::Fault::Kind::MalformedJson), false,
         GmailErrorKind::Invalid, 1, 0},
        {"404", gd::Fault::http(404), false, GmailErrorKind::Invalid, 1, 0},
    };
    for (const auto& c : cases) {
        scheduler = requests::Requests::make(std::make_shared<requests::SystemClock>());
        client = build();
        server.clear_faults();
        server.clear_requests();
        auto fault = c.fault;
        server.inject(fault.on("GET", "users/me/threads/*"));
        auto r = run(client->read_thread(id, requests::Ticket::make(c.context)));
        ASSERT_EQ(r.ok(), c.ok) << c.name;
        if (!r.ok() && c.kind != GmailErrorKind::Invalid) {
            EXPECT_EQ(r.error().kind, c.kind) << c.name;
        }
        EXPECT_EQ(count("users/me/threads/*"), c.requests) << c.name;
    }
}

}  // namespace
