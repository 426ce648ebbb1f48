// Sends of unknown outcome: never sent again, confirmed through their Sent copy, and a send that
// can no longer be confirmed is reported to the user.
#include "support.hpp"

#include <parvex_model/send_state.hpp>

#include <thread>

// Named rather than anonymous: its using-directives must not meet another file's in a unity batch.
namespace sending_reconcile_test {

using namespace parvex_core;
using namespace parvex_core::testing;
using gd::Fault;
using parvex_model::send_state::SendAttempt;

struct ReconcileTest : SendingFixture {
    // A send of unknown outcome as a lost answer or a restart leaves it.
    void unknown_send(const std::string& id, const Draft& d, const std::string& token,
                      std::int64_t attempted_at) {
        save_draft(d);
        SendAttempt attempt;
        attempt.draft = d;
        attempt.attempted_at = attempted_at;
        attempt.submission_token = token;
        Operation op;
        op.id = "op-" + id;
        op.account_id = account();
        op.kind = parvex_model::operation::OperationKind::Send;
        op.state = SendState::OutcomeUnknown;
        op.draft_id = d.id;
        op.message_id = "<" + id + "@parvex.invalid>";
        op.payload = attempt.encode();
        auto r = store->blocking_atomic([op](parvex_store::Connection& db) {
            return parvex_store::operations::put_operation(db, op);
        });
        ASSERT_TRUE(r.ok()) << r.error().message();
    }
    // A message in Gmail's Sent folder.
    std::string sent_copy(const std::string& headers, std::optional<std::string> thread = {}) {
        gd::NewMessage m;
        m.raw = "From: user@example.com\r\nSubject: Hello\r\n" + headers +
                "Content-Type: text/plain\r\n\r\nHi Ann.\r\n";
        m.label_ids = {"SENT"};
        m.thread_id = std::move(thread);
        auto id = server.add_message(m);
        EXPECT_TRUE(id.ok());
        return id.ok() ? *id : "";
    }
    EngineResult<std::size_t> reconcile() {
        return run(delivery::reconcile_sends(engine, session, session->gmail(), 0));
    }
    std::size_t metadata_reads() {
        std::size_t n = 0;
        for (const auto& r : server.requests()) {
            if (r.path.starts_with("/gmail/v1/users/me/messages/") && r.param("format") == "metadata")
                ++n;
        }
        return n;
    }
};

TEST_F(ReconcileTest, AppliedThenTheAnswerLostIsConfirmedThroughTheSentCopy) {
    set_prefs(0);
    save_draft(plain_draft("d1"));
    ASSERT_TRUE(queue("d1").ok());
    server.inject(Fault::of(Fault::Kind::AppliedThenLost).on("POST", "users/me/messages/send"));
    notices();
    tick();
    ASSERT_EQ(sends().size(), 1u);
    ASSERT_EQ(sent_in_gmail().size(), 1u);
    // The tick looked the send up at once, found it by its token and confirmed it.
    auto op = send_op("d1");
    ASSERT_TRUE(op);
    EXPECT_EQ(op->state, SendState::Confirmed);
    EXPECT_FALSE(entry("d1"));
    EXPECT_FALSE(draft("d1"));
    auto sent = parvex_model::send_state::SentPayload::decode(op->payload);
    ASSERT_TRUE(sent.ok());
    EXPECT_EQ(sent->receipt.id, sent_in_gmail().front());
    EXPECT_TRUE(stored(sent->receipt.thread_id));
    EXPECT_TRUE(told("Gmail confirmed your message was sent."));
    tick();
    EXPECT_EQ(sends().size(), 1u);
}

TEST_F(ReconcileTest, ARestartWhileSendingMarksTheSendUnknownAndConfirmsItWithoutResending) {
    set_prefs(0);
    save_draft(plain_draft("d1"));
    ASSERT_TRUE(queue("d1").ok());
    server.inject(Fault::of(Fault::Kind::Stall).on("POST", "users/me/messages/send"));
    auto ticking = rt.spawn(engine->background_tick(clock->wall()));
    for (int i = 0; i < 2000 && server.stalled_count() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(server.stalled_count(), 1u);
    auto op = send_op("d1");
    ASSERT_TRUE(op);
    ASSERT_EQ(op->state, SendState::Sending);
    ASSERT_EQ(entry("d1")->state, ScheduledState::Sending);

    // Gmail took the message; then the program ended before the answer came.
    const auto attempt = SendAttempt::of(op->payload);
    ASSERT_TRUE(attempt.submission_token);
    const std::string raw = logged_raw(server.requests_to("users/me/messages/send").at(0));
    sent_copy("To: ann@example.org\r\nX-Submission-Token: " + *attempt.submission_token + "\r\n");
    ticking.abort();
    (void)ticking.wait_blocking();
    server.release_stalled();
    // Every handle on the old store goes, as with the program's end (the session's request
    // scheduler keeps the stored cool-down, and so the store, alive).
    session.reset();
    engine.reset();
    store.reset();

    auto reopened = run(engine::Engine::open(rt, dir.data_dir(), gmail_config()));
    ASSERT_TRUE(reopened.ok()) << reopened.error().message();
    engine = *reopened;
    store.emplace(engine->store());
    session = *engine->session(account());
    ASSERT_NO_FATAL_FAILURE(connect());
    events = engine->subscribe();

    auto marked = entry("d1");
    ASSERT_TRUE(marked);
    EXPECT_EQ(marked->state, ScheduledState::OutcomeUnknown);
    EXPECT_EQ(marked->error, std::optional<std::string>(parvex_store::scheduled::kInterruptedText));
    EXPECT_EQ(send_op("d1")->state, SendState::OutcomeUnknown);
    // Nothing sends it again meanwhile.
    tick();
    ASSERT_TRUE(run(parvex_store::co_call(store->cancel_scheduled(account(), "d1", false))).ok());
    auto again = queue("d1");
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().message(), parvex_model::send_state::kOutcomeUnknown);
    EXPECT_EQ(server.requests_to("users/me/messages/send").size(), 1u);

    // The caught-up sync turn looks it up by its token and confirms it.
    sync_until_caught_up();
    op = send_op("d1");
    ASSERT_TRUE(op);
    EXPECT_EQ(op->state, SendState::Confirmed);
    EXPECT_FALSE(draft("d1"));
    EXPECT_EQ(sent_in_gmail().size(), 1u);
    EXPECT_EQ(server.requests_to("users/me/messages/send").size(), 1u);
    (void)raw;
}

TEST_F(ReconcileTest, OnlyOneCertainCopyConfirmsASend) {
    const std::int64_t now = clock->wall();
    struct Case {
        std::string name;
        Draft draft;
        std::vector<std::string> copies;  // extra header blocks of Sent copies carrying the token
        bool thread_of_other = false;
        bool confirmed = true;
    };
    auto with_bcc = plain_draft("bcc");
    with_bcc.bcc = "boss@example.org";
    auto with_cc = plain_draft("cc");
    with_cc.cc = "Carl <CARL@example.org>, dee@example.org";
    auto threaded = plain_draft("threaded");
    threaded.thread_id = "some-other-thread";
    const std::vector<Case> cases = {
        {"one matching copy", plain_draft("one"), {"To: Ann <ANN@example.org>\r\n"}},
        {"two copies with the token", plain_draft("two"),
         {"To: ann@example.org\r\n", "To: ann@example.org\r\n"}, false, false},
        {"a copy with two tokens", plain_draft("double"),
         {"To: ann@example.org\r\nX-Submission-Token: another\r\n"}, false, false},
        {"other recipients", plain_draft("other"), {"To: zed@example.org\r\n"}, false, false},
        {"no Bcc header on the copy", with_bcc, {"To: ann@example.org\r\n"}},
        {"a Bcc header that differs", plain_draft("bcc2"),
         {"To: ann@example.org\r\nBcc: spy@example.org\r\n"}, false, false},
        {"Cc in another order and case, folded",
         with_cc,
         {"To: ann@example.org\r\nCc: dee@example.org,\r\n Carl <carl@EXAMPLE.org>\r\n"}},
        {"a copy in another conversation", threaded, {"To: ann@example.org\r\n"}, false, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string token = "token-" + std::to_string(n++);
        unknown_send(c.draft.id, c.draft, token, now);
        for (const auto& headers : c.copies)
            sent_copy(headers + "X-Submission-Token: " + token + "\r\n");
    }
    auto left = reconcile();
    ASSERT_TRUE(left.ok()) << left.error().message();
    std::size_t unconfirmed = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto op = send_op(c.draft.id);
        ASSERT_TRUE(op);
        EXPECT_EQ(op->state == SendState::Confirmed, c.confirmed);
        if (!c.confirmed)
            ++unconfirmed;
    }
    EXPECT_EQ(*left, unconfirmed);
    const auto told_now = notices();
    ASSERT_FALSE(told_now.empty());
    EXPECT_EQ(told_now.back().first, "Gmail confirmed 3 messages were sent.");
}

TEST_F(ReconcileTest, TheListingIsReadOnceAndCopiesAreReused) {
    const std::int64_t now = clock->wall();
    unknown_send("a", plain_draft("a"), "token-a", now);
    sent_copy("To: someone@example.org\r\n");
    sent_copy("To: else@example.org\r\n");
    auto first = reconcile();
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(*first, 1u);
    const auto reads = metadata_reads();
    EXPECT_EQ(reads, 2u);
    auto second = reconcile();
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(metadata_reads(), reads);
    EXPECT_EQ(server.requests_to("users/me/messages").size(), 2u);
}

TEST_F(ReconcileTest, NoCandidateMeansNoRequest) {
    auto left = reconcile();
    ASSERT_TRUE(left.ok());
    EXPECT_EQ(*left, 0u);
    EXPECT_TRUE(server.requests_to("users/me/messages").empty());
}

TEST_F(ReconcileTest, AWeekOldSendIsStillLookedUpAndAnOlderOneIsReportedOnce) {
    const std::int64_t now = clock->wall();
    unknown_send("edge", plain_draft("edge"), "token-edge", now - delivery::kLookupWindowMs);
    sent_copy("To: ann@example.org\r\nX-Submission-Token: token-edge\r\n");
    auto older = plain_draft("older", "ann@example.org", "Quarterly numbers");
    unknown_send("older", older, "token-older", now - delivery::kLookupWindowMs - 1);
    sent_copy("To: ann@example.org\r\nX-Submission-Token: token-older\r\n");
    notices();
    auto left = reconcile();
    ASSERT_TRUE(left.ok());
    EXPECT_EQ(*left, 1u);
    EXPECT_EQ(send_op("edge")->state, SendState::Confirmed);
    EXPECT_EQ(send_op("older")->state, SendState::OutcomeUnknown);

    // The one that can no longer be looked up is a delivery problem to resolve, told once.
    const std::string text = delivery::unconfirmable_text("Quarterly numbers");
    ASSERT_TRUE(engine->delivery_problem());
    EXPECT_EQ(engine->delivery_problem()->message, text);
    const auto told_now = notices();
    EXPECT_EQ(std::count_if(told_now.begin(), told_now.end(),
                            [&](const auto& n) { return n.first == text && n.second; }),
              1);
    const auto sequence = engine->delivery_problem()->sequence;
    ASSERT_TRUE(reconcile().ok());
    EXPECT_EQ(engine->delivery_problem()->sequence, sequence);
    EXPECT_FALSE(told(text));
    // The draft itself stays refused.
    auto again = run(delivery::send_draft_inner(engine, account(), "older"));
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->text, parvex_model::send_state::kOutcomeUnknown);
}

TEST(OutcomeLookups, EndAWeekAfterTheAttemptOrWhenTheAttemptCannotBeRead) {
    const std::int64_t now = 2'000'000'000'000;
    struct Case {
        const char* name;
        std::optional<std::int64_t> attempted_at;
        bool token;
        bool draft;
        bool looked_up;
    };
    const Case cases[] = {
        {"an hour old", now - 3'600'000, true, true, true},
        {"exactly a week old", now - delivery::kLookupWindowMs, true, true, true},
        {"a week and a millisecond old", now - delivery::kLookupWindowMs - 1, true, true, false},
        {"no attempt time", std::nullopt, true, true, false},
        {"no submission token", now, false, true, false},
        {"no draft", now, true, false, false},
    };
    for (const auto& c : cases) {
        SendAttempt attempt;
        attempt.attempted_at = c.attempted_at;
        if (c.token)
            attempt.submission_token = "token";
        if (c.draft)
            attempt.draft = plain_draft("d");
        Operation op;
        op.state = SendState::OutcomeUnknown;
        op.payload = attempt.encode();
        EXPECT_EQ(delivery::outcome_still_looked_up(op, now), c.looked_up) << c.name;
    }
}

TEST_F(ReconcileTest, AnInconsistentListingFailsTheRunAndConfirmsNothing) {
    unknown_send("a", plain_draft("a"), "token-a", clock->wall());
    sent_copy("To: ann@example.org\r\nX-Submission-Token: token-a\r\n");
    server.inject(Fault::raw(200, "application/json", R"({"messages":[{"threadId":"t"}]})")
                      .on("GET", "users/me/messages"));
    auto left = reconcile();
    ASSERT_FALSE(left.ok());
    EXPECT_EQ(left.error().message(), "Gmail returned an inconsistent Sent listing.");
    EXPECT_EQ(send_op("a")->state, SendState::OutcomeUnknown);
}

}  // namespace sending_reconcile_test
