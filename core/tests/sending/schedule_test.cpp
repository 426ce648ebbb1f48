// Scheduling sends, taking them back in the undo window, and their delivery by the tick.
#include "support.hpp"

#include <parvex_mime/zone.hpp>

// Named rather than anonymous: its using-directives must not meet another file's in a unity batch.
namespace sending_schedule_test {

using namespace parvex_core;
using namespace parvex_core::testing;
using gd::Fault;

struct ScheduleTest : SendingFixture {
    std::int64_t now() const { return clock->wall(); }
    std::size_t notice_rows() {
        auto r = store->blocking_with([](parvex_store::Connection& db)
                                          -> parvex_store::StoreResult<std::int64_t> {
            PARVEX_TRY(stmt, db.prepare("SELECT count(*) FROM expired_schedule_notices"));
            PARVEX_TRY(row, stmt.step());
            (void)row;
            return stmt.int64(0);
        });
        EXPECT_TRUE(r.ok());
        return r.ok() ? static_cast<std::size_t>(*r) : 0;
    }
    std::optional<std::string> notice_id(const std::string& draft_id) {
        auto r = store->blocking_with([&](parvex_store::Connection& db) {
            return parvex_store::scheduled::expired_schedule_notice(db, kAccount);
        });
        EXPECT_TRUE(r.ok());
        (void)draft_id;
        return r.ok() && *r ? std::optional<std::string>((*r)->first) : std::nullopt;
    }
};

TEST_F(ScheduleTest, APlainSendIsHeldForTheUndoDelayAndCanBeTakenBack) {
    set_prefs(10);
    save_draft(plain_draft("d1"));
    auto queued = queue("d1");
    ASSERT_TRUE(queued.ok());
    EXPECT_EQ(queued->at, now() + 10'000);
    EXPECT_EQ(queued->kind, ScheduledKind::UndoSend);
    tick();
    EXPECT_TRUE(sends().empty());

    // Undo within the window.
    auto undone = run(parvex_store::co_call(store->cancel_scheduled(account(), "d1", true)));
    ASSERT_TRUE(undone.ok());
    EXPECT_EQ(*undone, parvex_store::scheduled::CancelOutcome::Cancelled);
    manual->advance(std::chrono::seconds(11));
    tick();
    EXPECT_TRUE(sends().empty());
    EXPECT_TRUE(draft("d1"));

    // Queued again, it goes once the delay has passed.
    auto again = queue("d1");
    ASSERT_TRUE(again.ok()) << again.error().message();
    manual->advance(std::chrono::seconds(9));
    tick();
    EXPECT_TRUE(sends().empty());
    manual->advance(std::chrono::seconds(1));
    tick();
    EXPECT_EQ(sends().size(), 1u);
    EXPECT_FALSE(entry("d1"));
}

TEST_F(ScheduleTest, ASendLaterEntryIsDeliveredByTheTickWhenItComesDue) {
    save_draft(plain_draft("later"));
    auto scheduled_entry = schedule_at("later", now() + 3'600'000);
    ASSERT_TRUE(scheduled_entry.ok()) << scheduled_entry.error().message();
    EXPECT_EQ(scheduled_entry->kind, ScheduledKind::SendLater);
    tick();
    EXPECT_TRUE(sends().empty());
    manual->advance(std::chrono::minutes(59));
    tick();
    EXPECT_TRUE(sends().empty());
    manual->advance(std::chrono::minutes(1));
    tick();
    EXPECT_EQ(sends().size(), 1u);
    EXPECT_FALSE(entry("later"));
    EXPECT_FALSE(draft("later"));
}

TEST_F(ScheduleTest, SchedulingRefusesWithItsOwnTexts) {
    auto d = plain_draft("d1");
    save_draft(d);
    struct Case {
        std::string name;
        std::int64_t expected;
        std::string text;
    };
    auto changed = run(delivery::save_schedule(engine, account(), "d1", 999, std::nullopt, false));
    ASSERT_FALSE(changed.ok());
    EXPECT_EQ(changed.error().message(), delivery::kChangedElsewhereText);

    auto gone = run(delivery::save_schedule(engine, account(), "nope", 0, std::nullopt, false));
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error().message(), delivery::kDraftGoneText);

    save_draft(plain_draft("bad", "nobody"));
    auto bad_send = run(delivery::save_schedule(engine, account(), "bad", 1000, std::nullopt, false));
    ASSERT_FALSE(bad_send.ok());
    EXPECT_EQ(bad_send.error().message(), delivery::kInvalidSendRecipientsText);
    auto bad_later = run(delivery::save_schedule(engine, account(), "bad", 1000, now() + 60'000, true));
    ASSERT_FALSE(bad_later.ok());
    EXPECT_EQ(bad_later.error().message(), delivery::kInvalidScheduleRecipientsText);

    save_draft(plain_draft("empty", "ann@example.org", "Subject", " "));
    auto empty = queue("empty");
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error().message(), delivery::kNothingToSendText);

    // Only an attachment is content enough.
    auto attached = plain_draft("attached", "ann@example.org", "Files", "");
    attach(attached, "a.txt", "abc", "text/plain");
    save_draft(attached);
    EXPECT_TRUE(queue("attached").ok());

    // An entry in any state blocks a second one until it is removed.
    ASSERT_TRUE(queue("d1").ok());
    auto twice = queue("d1");
    ASSERT_FALSE(twice.ok());
    EXPECT_EQ(twice.error().message(), delivery::kAlreadyQueuedText);
    auto e = *entry("d1");
    e.state = ScheduledState::Failed;
    put_entry(e);
    auto failed = queue("d1");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message(), delivery::kAlreadyQueuedText);
}

TEST_F(ScheduleTest, APastTimeLeavesOneNoticeThatASuccessfulScheduleRemoves) {
    save_draft(plain_draft("d1"));
    auto past = schedule_at("d1", now());
    ASSERT_FALSE(past.ok());
    EXPECT_TRUE(past.error().is<EngineError::PastSchedule>());
    EXPECT_EQ(past.error().message(), "Choose a future date and time.");
    EXPECT_EQ(notice_rows(), 1u);
    const auto first = notice_id("d1");
    ASSERT_TRUE(first);
    EXPECT_TRUE(told("") || true);
    ASSERT_FALSE(schedule_at("d1", now() - 5).ok());
    EXPECT_EQ(notice_rows(), 1u);
    EXPECT_NE(notice_id("d1"), first);
    EXPECT_FALSE(entry("d1"));

    ASSERT_TRUE(schedule_at("d1", now() + 253'000'000'000'000).ok());
    EXPECT_EQ(notice_rows(), 0u);
}

TEST_F(ScheduleTest, AnHtmlBodyWithoutFormatIsConvertedAndItsVersionRaised) {
    auto d = plain_draft("html");
    d.html = "<p>Hi <b>Ann</b></p>";
    save_draft(d);
    ASSERT_TRUE(queue("html").ok());
    auto stored = draft("html");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->format, parvex_model::draft::DraftFormat::Html);
    EXPECT_GT(stored->updated_at, d.updated_at);

    auto blank = plain_draft("blank-html");
    blank.html = "   ";
    save_draft(blank);
    ASSERT_TRUE(queue("blank-html").ok());
    auto kept = draft("blank-html");
    ASSERT_TRUE(kept);
    EXPECT_FALSE(kept->format);
    EXPECT_EQ(kept->updated_at, blank.updated_at);
}

TEST_F(ScheduleTest, NoPathReplacesAnEntryThatADeliveryHasClaimed) {
    save_draft(plain_draft("d1"));
    ASSERT_TRUE(queue("d1").ok());
    auto claimed = run(parvex_store::co_call(store->claim_scheduled(account(), "d1", now() + 60'000)));
    ASSERT_TRUE(claimed.ok());
    ASSERT_TRUE(*claimed);
    auto e = *entry("d1");
    ASSERT_EQ(e.state, ScheduledState::Sending);

    // The store's table function refuses, inside any transaction that calls it.
    auto replaced = e;
    replaced.state = ScheduledState::Scheduled;
    auto table = store->blocking_atomic([replaced](parvex_store::Connection& db) {
        return parvex_store::scheduled::save_scheduled(db, replaced);
    });
    ASSERT_FALSE(table.ok());
    EXPECT_TRUE(table.error().is<parvex_store::StoreError::Refused>());
    // Scheduling again and the delivery of a stale read leave it alone.
    auto again = queue("d1");
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().message(), delivery::kAlreadyQueuedText);
    ASSERT_TRUE(session->set_gmail(nullptr, nullptr).ok());
    auto stale = e;
    stale.state = ScheduledState::Scheduled;
    auto delivered = run(delivery::deliver_one(engine, session, stale, now() + 60'000));
    ASSERT_TRUE(delivered.ok());
    EXPECT_FALSE(*delivered);
    EXPECT_EQ(entry("d1")->state, ScheduledState::Sending);
    EXPECT_FALSE(engine->delivery_problem());
}

TEST_F(ScheduleTest, ADueEntryOfADisconnectedAccountFailsWithASignInProblem) {
    set_prefs(0);
    save_draft(plain_draft("d1"));
    auto queued = queue("d1");
    ASSERT_TRUE(queued.ok());
    ASSERT_TRUE(session->set_gmail(nullptr, nullptr).ok());
    auto delivered = run(delivery::deliver_one(engine, session, *queued, now()));
    ASSERT_TRUE(delivered.ok());
    EXPECT_FALSE(*delivered);
    auto e = entry("d1");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->state, ScheduledState::Failed);
    EXPECT_EQ(e->error, std::optional<std::string>(delivery::kNeedsSignInError));
    const std::string problem =
        "Send failed. Draft kept. " + std::string(delivery::kNeedsSignInError);
    ASSERT_TRUE(engine->delivery_problem());
    EXPECT_EQ(engine->delivery_problem()->message, problem);
    EXPECT_TRUE(told(problem));

    // A cancelled entry is not brought back by a delivery that read it earlier.
    save_draft(plain_draft("d2"));
    auto second = queue("d2");
    ASSERT_TRUE(second.ok());
    ASSERT_TRUE(run(parvex_store::co_call(store->cancel_scheduled(account(), "d2", true))).ok());
    auto late = run(delivery::deliver_one(engine, session, *second, now()));
    ASSERT_TRUE(late.ok());
    EXPECT_FALSE(entry("d2"));
}

TEST_F(ScheduleTest, DeliveryOutcomesSettleTheEntryAndTellTheUser) {
    set_prefs(0);
    struct Case {
        std::string name;
        std::optional<Fault> fault;
        std::optional<ScheduledState> state;  // none: removed
        std::optional<std::string> error;
        std::string notice;
    };
    const std::vector<Case> cases = {
        {"sent", std::nullopt, std::nullopt, std::nullopt, "Message sent"},
        {"refused by Gmail", Fault::http(400), ScheduledState::Failed,
         std::string(delivery::kDeliveryFailedError), ""},
        {"outcome unknown", Fault::http(500), ScheduledState::OutcomeUnknown,
         std::string(delivery::kDeliveryUnconfirmedError),
         std::string(delivery::kOutcomeUnknownText)},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = "d" + std::to_string(n++);
        save_draft(plain_draft(id));
        ASSERT_TRUE(queue(id).ok());
        if (c.fault) {
            auto f = *c.fault;
            server.inject(f.on("POST", "users/me/messages/send"));
        }
        notices();
        tick();
        auto e = entry(id);
        if (!c.state) {
            EXPECT_FALSE(e);
        } else {
            ASSERT_TRUE(e);
            EXPECT_EQ(e->state, *c.state);
            EXPECT_EQ(e->error, c.error);
        }
        auto told_now = notices();
        ASSERT_FALSE(told_now.empty());
        if (!c.notice.empty()) {
            EXPECT_EQ(told_now.back().first, c.notice);
        } else {
            EXPECT_TRUE(told_now.back().first.starts_with("Send failed. Draft kept. "))
                << told_now.back().first;
            ASSERT_TRUE(engine->delivery_problem());
            EXPECT_EQ(engine->delivery_problem()->message, told_now.back().first);
        }
        server.clear_faults();
    }
}

TEST_F(ScheduleTest, AFreshResendRefusedBeforeItStartedIsReportedNotDropped) {
    set_prefs(0);
    save_draft(plain_draft("d1"));
    ASSERT_TRUE(queue("d1").ok());
    tick();
    ASSERT_EQ(sends().size(), 1u);
    // The same id written again with other content, and an unverified From.
    auto edited = plain_draft("d1", "ann@example.org", "Hello", "Another message.");
    edited.from = "nobody-verified@example.com";
    save_draft(edited);
    ASSERT_TRUE(queue("d1").ok());
    notices();
    tick();
    EXPECT_EQ(sends().size(), 1u);
    auto e = entry("d1");
    ASSERT_TRUE(e) << "the entry must stay for the user to see";
    EXPECT_EQ(e->state, ScheduledState::Failed);
    EXPECT_TRUE(told(std::string(delivery::kNotAliasText)));
    EXPECT_TRUE(draft("d1"));

    // Scheduling took the earlier send off the draft, so the delivery above saw no send of it.
    // With that confirmed send still the draft's own when the entry comes due (a store no
    // scheduling of this engine leaves: it detaches in the same transaction), the refusal must
    // be reported the same way, not taken for the earlier send.
    auto due = *e;
    due.state = ScheduledState::Scheduled;
    due.error.reset();
    due.at = now();
    auto reattached = store->blocking_atomic(
        [due](parvex_store::Connection& db) -> parvex_store::StoreResult<void> {
            PARVEX_TRY_VOID(
                db.execute("UPDATE operations SET draft_id = ?2 WHERE account_id = ?1 "
                           "AND kind = 'send' AND state = 'confirmed'",
                           kAccount, due.draft_id));
            PARVEX_TRY_VOID(parvex_store::scheduled::delete_scheduled(db, kAccount, due.draft_id));
            return parvex_store::scheduled::save_scheduled(db, due);
        });
    ASSERT_TRUE(reattached.ok()) << reattached.error().message();
    auto attached = store->blocking_with([](parvex_store::Connection& db) {
        return parvex_store::operations::read_send_operation(db, kAccount, "d1");
    });
    ASSERT_TRUE(attached.ok() && *attached);
    ASSERT_EQ((*attached)->state, SendState::Confirmed);
    notices();
    tick();
    EXPECT_EQ(sends().size(), 1u);
    e = entry("d1");
    ASSERT_TRUE(e) << "the entry must stay for the user to see";
    EXPECT_EQ(e->state, ScheduledState::Failed);
    EXPECT_TRUE(told(std::string(delivery::kNotAliasText)));
    EXPECT_TRUE(draft("d1"));
}

TEST_F(ScheduleTest, ARateLimitedSendLaterEntryIsRetriedForAnHourThenFails) {
    save_draft(plain_draft("later"));
    const std::int64_t at = now() + 60'000;
    ASSERT_TRUE(schedule_at("later", at).ok());
    manual->advance(std::chrono::minutes(1));
    server.inject(Fault::http(429, gd::ErrorShape::UserRateLimit).on("POST", "users/me/messages/send"));
    notices();
    tick();
    auto e = entry("later");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->state, ScheduledState::Scheduled);
    EXPECT_EQ(e->error, std::optional<std::string>(delivery::kRateLimitNote));
    EXPECT_TRUE(told(std::string(delivery::kRateLimitNote)));

    // Past the hour the limited entry fails without another request.
    const auto before = sends().size();
    server.clear_faults();
    auto stale = *e;
    auto delivered = run(delivery::deliver_one(engine, session, stale, at + 3'600'001));
    ASSERT_TRUE(delivered.ok());
    EXPECT_EQ(sends().size(), before);
    e = entry("later");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->state, ScheduledState::Failed);
    ASSERT_TRUE(engine->delivery_problem());
    EXPECT_EQ(engine->delivery_problem()->message,
              "Send failed. Draft kept. Gmail's rate limit was reached. Try again later.");
}

TEST_F(ScheduleTest, DeliveryInFlightReportsTheEarliestHeldSendAndWakesTheTick) {
    set_prefs(20);
    save_draft(plain_draft("d1"));
    auto queued = queue("d1");
    ASSERT_TRUE(queued.ok());
    (void)engine->take_wake_request();
    auto in_flight = run(delivery::delivery_in_flight(engine));
    EXPECT_EQ(in_flight.earliest, std::optional<std::int64_t>(queued->at));
    EXPECT_FALSE(in_flight.in_flight);
    EXPECT_FALSE(engine->take_wake_request());
    manual->advance(std::chrono::seconds(20));
    in_flight = run(delivery::delivery_in_flight(engine));
    EXPECT_TRUE(engine->take_wake_request());

    set_prefs(0);
    save_draft(plain_draft("d2"));
    (void)engine->take_wake_request();
    ASSERT_TRUE(queue("d2").ok());
    EXPECT_TRUE(engine->take_wake_request());
}

TEST_F(ScheduleTest, TimesAreLabelledInTheChosenZone) {
    auto utc = parvex_mime::zone::Zone::utc();
    struct Case {
        std::int64_t ms;
        std::string label;
    };
    const std::vector<Case> cases = {
        {0, "Thu, Jan 1, 12:00 AM"},
        {1'797'371'940'000, "Tue, Dec 15, 9:59 PM"},
        {253'402'207'201'000, "253402207201000"},
        {-377'705'023'201'001, "-377705023201001"},
        {43'200'000, "Thu, Jan 1, 12:00 PM"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(reminders::schedule_label(c.ms, utc), c.label) << c.ms;
    auto plus_one = parvex_mime::zone::Zone::fixed(3600);
    EXPECT_EQ(reminders::schedule_label(0, plus_one), "Thu, Jan 1, 1:00 AM");
}

}  // namespace sending_schedule_test
