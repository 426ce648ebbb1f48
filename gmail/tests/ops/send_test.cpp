// Sends reach Gmail at most once with a clear outcome, and their Sent copies are found again by
// their submission token.
#include "parvex_gmail/send.hpp"

#include "../support/double_fixture.hpp"

#include <parvex_mime/base64.hpp>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace ops_send {

using namespace parvex_gmail;
using namespace parvex_gmail::send;
using namespace parvex_gmail::testing;
using Kind = SendOutcome::Kind;

std::string outgoing(const std::string& token, const std::string& subject = "Sent mail") {
    return "From: user@example.com\r\nTo: Bob <bob@example.org>\r\nCc: carol@example.org\r\n"
           "Subject: " + subject + "\r\nX-Submission-Token: " + token +
           "\r\nx-submission-token: second-" + token +
           "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nHello Bob.\r\n";
}

class Sends : public DoubleFixture {
  protected:
    SendOutcome send(const std::string& raw, std::optional<std::string> thread = std::nullopt,
                     std::optional<std::string> draft = std::nullopt,
                     std::function<bool()> gate = {}) {
        return run(client->send_gated(raw, std::move(thread), std::move(draft), 0, std::move(gate)));
    }
};

TEST(InternalDate, SignedDecimalsOrZero) {
    struct Case {
        std::string text;
        std::int64_t value;
    };
    const std::vector<Case> cases = {{"-5", -5},         {"+7", 7},    {"1.5", 0}, {"", 0},
                                     {"-", 0},           {"+", 0},     {"12a", 0},
                                     {"1672653600000", 1672653600000}, {"99999999999999999999", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(internal_date_of(c.text), c.value) << c.text;
}

TEST_F(Sends, SentOnceAndFoundAgainByItsSubmissionToken) {
    auto out = send(outgoing("tok-1"));
    ASSERT_EQ(out.kind, Kind::Sent) << (out.error ? out.error->message : "");
    ASSERT_TRUE(out.receipt.id && out.receipt.thread_id);
    EXPECT_EQ(count("users/me/messages/send"), 1u);

    auto copies = run(client->recent_sent(10, {}, 0));
    ASSERT_TRUE(copies.ok()) << copies.error();
    ASSERT_FALSE(copies->empty());
    const auto& copy = copies->front();
    EXPECT_EQ(copy.id, *out.receipt.id);
    EXPECT_EQ(copy.thread_id, *out.receipt.thread_id);
    EXPECT_EQ(copy.tokens, (std::vector<std::string>{"tok-1", "second-tok-1"}));
    EXPECT_EQ(copy.to, std::vector<std::string>{"Bob <bob@example.org>"});
    EXPECT_EQ(copy.cc, std::vector<std::string>{"carol@example.org"});
    EXPECT_TRUE(copy.bcc.empty());
    EXPECT_GT(copy.internal_date, 0);
    const auto listed = server.requests_to("users/me/messages").back();
    EXPECT_EQ(listed.param("labelIds"), "SENT");
    EXPECT_EQ(listed.param("maxResults"), "10");

    // Known copies are not read again: one request, the listing.
    server.clear_requests();
    auto again = run(client->recent_sent(10, *copies, 0));
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, *copies);
    EXPECT_EQ(server.requests().size(), 1u);

    // A reply joins its conversation; a synced draft is sent as the draft.
    auto reply = send(outgoing("tok-2", "Re: Sent mail"), *out.receipt.thread_id);
    ASSERT_EQ(reply.kind, Kind::Sent);
    EXPECT_EQ(reply.receipt.thread_id, out.receipt.thread_id);
    nlohmann::json body = {{"message", {{"raw", parvex_mime::base64::encode_url(outgoing("tok-3"))}}}};
    auto uploaded = run(client->post_once_method("POST", "users/me/drafts", body.dump(), 10, 0));
    ASSERT_TRUE(uploaded.ok());
    const auto draft_id =
        client::GmailClient::read_json<nlohmann::json>(std::move(uploaded).value(), true)->value(
            "id", "");
    auto from_draft = send(outgoing("tok-3"), std::nullopt, draft_id);
    ASSERT_EQ(from_draft.kind, Kind::Sent);
    EXPECT_EQ(count("users/me/drafts/send"), 1u);
    EXPECT_TRUE(server.draft_ids().empty());
}

TEST_F(Sends, EveryOutcomeOfOneAttempt) {
    ASSERT_TRUE(run(client->verify_identity(0)).ok());
    struct Case {
        const char* name;
        std::optional<gd::Fault> fault;
        Kind kind;
        std::string message;  // empty: not checked
        bool reached_gmail;   // a Sent copy exists afterwards
    };
    const std::vector<Case> cases = {
        {"500: outcome unknown", gd::Fault::http(500), Kind::Failed, "", false},
        {"429: refused", gd::Fault::http(429).with_retry_after("1"), Kind::Refused, "", false},
        {"400: refused", gd::Fault::http(400), Kind::Refused, "", false},
        {"reset after it left: unknown", gd::Fault::of(gd::Fault::Kind::Reset), Kind::Failed, "",
         false},
        {"applied, answer lost: unknown", gd::Fault::of(gd::Fault::Kind::AppliedThenLost),
         Kind::Failed, "", true},
        {"a receipt without a conversation",
         gd::Fault::raw(200, "application/json", R"({"id":"m1"})"), Kind::Failed,
         "Gmail returned an incomplete send receipt.", false},
        {"204 without a body", gd::Fault::raw(204, "", ""), Kind::Failed,
         std::string(client::kUnreadableMessage), false},
        {"a receipt id that is not text",
         gd::Fault::raw(200, "application/json", R"({"id":5,"threadId":"t"})"), Kind::Failed,
         std::string(client::kUnreadableMessage), false},
    };
    int n = 0;
    for (const auto& c : cases) {
        scheduler = requests::Requests::make(std::make_shared<requests::SystemClock>());
        client = build();
        ASSERT_TRUE(run(client->verify_identity(0)).ok());
        server.clear_faults();
        server.clear_requests();
        if (c.fault) {
            auto f = *c.fault;
            server.inject(f.on("POST", "users/me/messages/send"));
        }
        const std::string token = "case-" + std::to_string(n++);
        auto out = send(outgoing(token));
        EXPECT_EQ(out.kind, c.kind) << c.name;
        ASSERT_TRUE(out.error) << c.name;
        if (!c.message.empty()) {
            EXPECT_EQ(out.error->message, c.message) << c.name;
        }
        if (c.kind == Kind::Failed) {
            EXPECT_TRUE(out.error->maybe_sent) << c.name;
        }
        EXPECT_EQ(count("users/me/messages/send"), 1u) << c.name;  // never repeated
        // Read back on a queue of its own: a rate limit holds the sending one back.
        scheduler = requests::Requests::make(std::make_shared<requests::SystemClock>());
        auto copies = run(build()->recent_sent(50, {}, 0));
        ASSERT_TRUE(copies.ok()) << c.name << ": " << copies.error();
        const bool found = std::any_of(copies->begin(), copies->end(), [&](const SentCopy& s) {
            return std::find(s.tokens.begin(), s.tokens.end(), token) != s.tokens.end();
        });
        EXPECT_EQ(found, c.reached_gmail) << c.name;
    }
}

TEST_F(Sends, RefusedBeforeItLeaves) {
    ASSERT_TRUE(run(client->verify_identity(0)).ok());
    // The gate says stop at the last moment.
    auto stopped = send(outgoing("gate"), std::nullopt, std::nullopt, [] { return true; });
    EXPECT_EQ(stopped.kind, Kind::Refused);
    EXPECT_EQ(stopped.error->kind, GmailErrorKind::Stopped);
    EXPECT_EQ(count("users/me/messages/send"), 0u);
    // No connection could be made.
    ASSERT_TRUE(server.set_refusing(true).ok());
    auto offline = send(outgoing("offline"));
    ASSERT_TRUE(server.set_refusing(false).ok());
    EXPECT_EQ(offline.kind, Kind::Refused);
    EXPECT_FALSE(offline.error->maybe_sent);
    // A 401: the cached token is forgotten, the send refused.
    server.inject(gd::Fault::http(401).on("POST", "users/me/messages/send"));
    auto unauthorised = send(outgoing("401"));
    EXPECT_EQ(unauthorised.kind, Kind::Refused);
    EXPECT_EQ(tokens->invalidations.load(), 1);
    // A read-only session.
    auto read_only = build(true);
    auto r = run(read_only->send_gated(outgoing("ro"), std::nullopt, std::nullopt, 0, {}));
    EXPECT_EQ(r.kind, Kind::Refused);
    EXPECT_EQ(r.error->kind, GmailErrorKind::Permission);
    EXPECT_EQ(count("users/me/messages/send"), 1u);  // only the 401 attempt reached Gmail
}

TEST_F(Sends, AStalledAnswerLeavesTheOutcomeUnknown) {
    ASSERT_TRUE(run(client->verify_identity(0)).ok());
    server.inject(gd::Fault::of(gd::Fault::Kind::Stall).on("POST", "users/me/messages/send"));
    auto job = rt.spawn(client->send_gated(outgoing("stall"), std::nullopt, std::nullopt, 0, {}));
    ASSERT_TRUE(eventually([&] { return server.stalled_count() == 1; }));
    server.release_stalled();
    auto out = job.wait_blocking().value();
    EXPECT_EQ(out.kind, Kind::Failed);
    EXPECT_TRUE(out.error->maybe_sent);
    EXPECT_EQ(count("users/me/messages/send"), 1u);
}

TEST_F(Sends, InconsistentSentListings) {
    struct Case {
        const char* name;
        std::string listing;
        std::optional<std::string> message;
    };
    const std::vector<Case> cases = {
        {"an entry without id", R"({"messages":[{"threadId":"t"}]})", std::nullopt},
        {"a listed id Gmail does not return as such", R"({"messages":[{"id":"zz"}]})",
         R"({"id":"other","threadId":"t"})"},
        {"a message without conversation", R"({"messages":[{"id":"zz"}]})", R"({"id":"zz"})"},
    };
    for (const auto& c : cases) {
        server.clear_faults();
        server.inject(gd::Fault::raw(200, "application/json", c.listing).on("GET", "users/me/messages"));
        if (c.message) {
            server.inject(
                gd::Fault::raw(200, "application/json", *c.message).on("GET", "users/me/messages/zz"));
        }
        auto r = run(client->recent_sent(10, {}, 0));
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error().message, kInconsistentSentMessage) << c.name;
    }
}

}  // namespace ops_send
