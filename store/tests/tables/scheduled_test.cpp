#include "parvex_store/scheduled.hpp"

#include <gtest/gtest.h>

#include "../support/fixture.hpp"
#include "parvex_store/schema.hpp"

namespace parvex_store {
namespace {
// Named, so that kLater here (a kind of scheduled send) stays apart from the avatar tests' time.
namespace scheduled_cases {

using parvex_model::operation::ScheduledKind;
using parvex_model::operation::ScheduledSend;
using parvex_model::operation::ScheduledState;
using scheduled::CancelOutcome;

constexpr auto kUndo = ScheduledKind::UndoSend;
constexpr auto kLater = ScheduledKind::SendLater;

// The table functions on a migrated in-memory database with accounts "a" and "b".
class ScheduledRowsTest : public testing::MigratedDatabaseTest {
  protected:
    static ScheduledSend entry(std::string draft, std::int64_t at, ScheduledKind kind = kLater,
                               ScheduledState state = ScheduledState::Scheduled,
                               std::string account = "a") {
        return ScheduledSend{std::move(account), std::move(draft), at, kind, state, std::nullopt};
    }
    void save(const ScheduledSend& e) {
        auto r = scheduled::save_scheduled(db_, e);
        ASSERT_TRUE(r.ok()) << r.error().message();
    }
    std::optional<ScheduledSend> stored(const std::string& draft,
                                        const std::string& account = "a") {
        auto r = scheduled::draft_schedule(db_, account, draft);
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message());
        return r.ok() ? std::move(r).value() : std::nullopt;
    }
    std::vector<std::string> listed(const std::string& account = "a") {
        auto r = scheduled::read_scheduled(db_, account);
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message());
        std::vector<std::string> out;
        if (r.ok()) {
            for (const auto& e : *r)
                out.push_back(e.draft_id);
        }
        return out;
    }
    std::optional<std::string> latest_undo(const std::vector<std::string>& accounts) {
        auto r = scheduled::read_latest_undo_send(db_, accounts);
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message());
        if (!r.ok() || !*r)
            return std::nullopt;
        return (*r)->account_id + "/" + (*r)->draft_id;
    }
    void add_draft(const std::string& account, const std::string& id, const std::string& subject) {
        exec("INSERT INTO drafts (account_id, id, data) VALUES ('" + account + "', '" + id +
             "', json_object('id', '" + id + "', 'subject', '" + subject + "'))");
    }
    void add_notice(const std::string& account, const std::string& draft,
                    const std::string& notice) {
        exec("INSERT INTO expired_schedule_notices (account_id, draft_id, notice_id) VALUES ('" +
             account + "', '" + draft + "', '" + notice + "')");
    }
    std::optional<std::pair<std::string, std::string>> notice(const std::string& account = "a") {
        auto r = scheduled::expired_schedule_notice(db_, account);
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message());
        return r.ok() ? std::move(r).value() : std::nullopt;
    }
};

TEST_F(ScheduledRowsTest, EntriesAreStoredAsCompactJsonWithTheirDueTime) {
    struct Case {
        ScheduledSend entry;
        std::string text;
    };
    ScheduledSend failed = entry("d2", -5, kLater, ScheduledState::Failed);
    failed.error = "Gmail said \"no\"";
    const Case cases[] = {
        {entry("d1", 1700000000000, kUndo),
         R"({"accountId":"a","draftId":"d1","at":1700000000000,"kind":"undo-send","state":"scheduled"})"},
        {failed,
         R"({"accountId":"a","draftId":"d2","at":-5,"kind":"send-later","state":"failed","error":"Gmail said \"no\""})"},
        {entry("d3", 7, kLater, ScheduledState::OutcomeUnknown),
         R"({"accountId":"a","draftId":"d3","at":7,"kind":"send-later","state":"outcome-unknown"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry.draft_id);
        save(c.entry);
        auto stmt = db_.prepare("SELECT at, data FROM scheduled_sends WHERE draft_id = ?1");
        ASSERT_TRUE(stmt.ok());
        ASSERT_TRUE(stmt->bind_all(c.entry.draft_id).ok());
        ASSERT_TRUE(*stmt->step());
        EXPECT_EQ(stmt->int64(0), c.entry.at);
        EXPECT_EQ(stmt->text(1), c.text);
        EXPECT_EQ(stored(c.entry.draft_id), c.entry);
    }
}

TEST_F(ScheduledRowsTest, ListsRunByDueTimeThenFirstSave) {
    save(entry("x", 20));
    save(entry("y", 10));
    save(entry("c", 20));
    save(entry("w", 1, kLater, ScheduledState::Scheduled, "b"));
    EXPECT_EQ(listed(), (std::vector<std::string>{"y", "x", "c"}));
    // A rewritten entry keeps its first place among equal times.
    save(entry("x", 20, kLater, ScheduledState::Failed));
    EXPECT_EQ(listed(), (std::vector<std::string>{"y", "x", "c"}));
    save(entry("c", 5));
    EXPECT_EQ(listed(), (std::vector<std::string>{"c", "y", "x"}));
    EXPECT_EQ(listed("b"), (std::vector<std::string>{"w"}));
    EXPECT_TRUE(listed("c").empty());

    ASSERT_TRUE(scheduled::delete_scheduled(db_, "a", "y").ok());
    ASSERT_TRUE(scheduled::delete_scheduled(db_, "a", "y").ok());
    ASSERT_TRUE(scheduled::delete_scheduled(db_, "b", "x").ok());
    EXPECT_EQ(listed(), (std::vector<std::string>{"c", "x"}));
}

TEST_F(ScheduledRowsTest, AnUnreadableEntryFailsEveryReadThatMeetsIt) {
    save(entry("good", 10, kUndo));
    for (const char* text :
         {"{", R"({"accountId":"a","draftId":"bad","at":1,"kind":"now","state":"scheduled"})",
          R"({"accountId":"a","draftId":"bad","at":1,"kind":"undo-send","state":"scheduled"} x)"}) {
        SCOPED_TRACE(text);
        exec("DELETE FROM scheduled_sends WHERE draft_id = 'bad'");
        auto insert = db_.execute(
            "INSERT INTO scheduled_sends (account_id, draft_id, at, data) VALUES ('a', 'bad', 1, "
            "?1)",
            std::string(text));
        ASSERT_TRUE(insert.ok());
        auto list = scheduled::read_scheduled(db_, "a");
        ASSERT_FALSE(list.ok());
        EXPECT_EQ(list.error().kind(), "store.json");
        auto latest = scheduled::read_latest_undo_send(db_, {"a"});
        ASSERT_FALSE(latest.ok());
        EXPECT_EQ(latest.error().kind(), "store.json");
        // Another account's reads never meet it.
        EXPECT_EQ(latest_undo({"b"}), std::nullopt);
        EXPECT_TRUE(listed("b").empty());
        EXPECT_EQ(stored("good"), entry("good", 10, kUndo));
    }
}

TEST_F(ScheduledRowsTest, SavingWithdrawsTheDraftsNoticeAndDeletingDoesNot) {
    EXPECT_EQ(notice(), std::nullopt);
    add_draft("a", "d", "Lunch");
    add_draft("a", "e", "Plans");
    add_draft("b", "d", "Other");
    add_notice("b", "d", "n0");
    add_notice("a", "d", "n1");
    add_notice("a", "e", "n2");
    EXPECT_EQ(notice(), std::make_optional(std::pair<std::string, std::string>{"n1", "Lunch"}));

    save(entry("e", 10));
    ASSERT_TRUE(scheduled::delete_scheduled(db_, "a", "d").ok());
    EXPECT_EQ(notice(), std::make_optional(std::pair<std::string, std::string>{"n1", "Lunch"}));
    save(entry("d", 10));
    EXPECT_EQ(notice(), std::nullopt);
    EXPECT_EQ(notice("b"), std::make_optional(std::pair<std::string, std::string>{"n0", "Other"}));

    // A notice goes with its draft.
    add_notice("a", "e", "n3");
    EXPECT_EQ(notice(), std::make_optional(std::pair<std::string, std::string>{"n3", "Plans"}));
    exec("DELETE FROM drafts WHERE account_id = 'a' AND id = 'e'");
    EXPECT_EQ(notice(), std::nullopt);
    EXPECT_EQ(*db_.query_int("SELECT count(*) FROM expired_schedule_notices"),
              std::optional<std::int64_t>(1));
}

TEST_F(ScheduledRowsTest, TheLatestUndoSendIsTheNewestStillWaiting) {
    save(entry("u1", 300, kUndo));
    save(entry("u2", 100, kUndo, ScheduledState::Sending));
    save(entry("l1", 100, kLater));
    save(entry("u3", 200, kUndo, ScheduledState::Scheduled, "b"));
    save(entry("u4", 100, kUndo, ScheduledState::Failed));

    EXPECT_EQ(latest_undo({}), std::nullopt);
    EXPECT_EQ(latest_undo({"a"}), "a/u1");
    EXPECT_EQ(latest_undo({"b"}), "b/u3");
    EXPECT_EQ(latest_undo({"a", "b"}), "b/u3");
    EXPECT_EQ(latest_undo({"A", "b "}), std::nullopt);
    // A rewrite keeps the entry's first place.
    save(entry("u1", 50, kUndo));
    EXPECT_EQ(latest_undo({"b", "a"}), "b/u3");
    save(entry("u3", 200, kUndo, ScheduledState::Sending, "b"));
    EXPECT_EQ(latest_undo({"a", "b"}), "a/u1");
    EXPECT_EQ(latest_undo({"b"}), std::nullopt);
}

TEST_F(ScheduledRowsTest, AClaimTakesADueScheduledEntryOnce) {
    struct Case {
        const char* what;
        std::optional<ScheduledState> state;  // none: no entry
        std::int64_t now;
        bool claimed;
    };
    const Case cases[] = {
        {"no entry", std::nullopt, 100, false},
        {"due exactly now", ScheduledState::Scheduled, 100, true},
        {"overdue", ScheduledState::Scheduled, 5000, true},
        {"one millisecond early", ScheduledState::Scheduled, 99, false},
        {"already sending", ScheduledState::Sending, 100, false},
        {"failed", ScheduledState::Failed, 100, false},
        {"outcome unknown", ScheduledState::OutcomeUnknown, 100, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        exec("DELETE FROM scheduled_sends");
        ScheduledSend before = entry("d", 100, kUndo, c.state.value_or(ScheduledState::Scheduled));
        before.error = "earlier";
        if (c.state)
            save(before);
        auto r = scheduled::claim_scheduled(db_, "a", "d", c.now);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(*r, c.claimed);
        if (!c.state) {
            EXPECT_EQ(stored("d"), std::nullopt);
            continue;
        }
        ScheduledSend after = before;
        if (c.claimed)
            after.state = ScheduledState::Sending;
        EXPECT_EQ(stored("d"), after);
        EXPECT_FALSE(*scheduled::claim_scheduled(db_, "a", "d", c.now));
    }
    // Claims are per account.
    exec("DELETE FROM scheduled_sends");
    save(entry("d", 100));
    EXPECT_FALSE(*scheduled::claim_scheduled(db_, "b", "d", 100));
    EXPECT_EQ(stored("d")->state, ScheduledState::Scheduled);
}

TEST_F(ScheduledRowsTest, SettlingEndsAClaimOnly) {
    ScheduledSend failed = entry("d", 100, kUndo, ScheduledState::Failed);
    failed.error = "boom";
    save(failed);
    EXPECT_FALSE(*scheduled::settle_scheduled(db_, "a", "d", ScheduledState::Scheduled, "x"));
    EXPECT_EQ(stored("d"), failed);
    EXPECT_FALSE(*scheduled::settle_scheduled(db_, "a", "none", ScheduledState::Failed, "x"));
    EXPECT_EQ(stored("none"), std::nullopt);

    ScheduledSend sending = failed;
    sending.state = ScheduledState::Sending;
    save(sending);
    ASSERT_TRUE(*scheduled::settle_scheduled(db_, "a", "d", ScheduledState::OutcomeUnknown,
                                             std::string("lost")));
    ScheduledSend unknown = failed;
    unknown.state = ScheduledState::OutcomeUnknown;
    unknown.error = "lost";
    EXPECT_EQ(stored("d"), unknown);
    EXPECT_FALSE(*scheduled::settle_scheduled(db_, "a", "d", ScheduledState::Failed, "again"));

    // Settling back to scheduled with no text clears the error; the entry can be claimed again.
    save(sending);
    ASSERT_TRUE(
        *scheduled::settle_scheduled(db_, "a", "d", ScheduledState::Scheduled, std::nullopt));
    EXPECT_EQ(stored("d"), entry("d", 100, kUndo));
    EXPECT_TRUE(*scheduled::claim_scheduled(db_, "a", "d", 100));
}

TEST_F(ScheduledRowsTest, ACancelNeverTakesAClaimedEntry) {
    using S = ScheduledState;
    struct Case {
        std::optional<ScheduledKind> kind;  // none: no entry
        S state;
        bool undo_only;
        CancelOutcome outcome;
    };
    const Case cases[] = {
        {std::nullopt, S::Scheduled, false, CancelOutcome::NotScheduled},
        {std::nullopt, S::Scheduled, true, CancelOutcome::Started},
        {kUndo, S::Scheduled, true, CancelOutcome::Cancelled},
        {kUndo, S::Sending, true, CancelOutcome::Started},
        {kUndo, S::Failed, true, CancelOutcome::Started},
        {kUndo, S::OutcomeUnknown, true, CancelOutcome::Started},
        {kLater, S::Scheduled, true, CancelOutcome::Started},
        {kUndo, S::Scheduled, false, CancelOutcome::Cancelled},
        {kLater, S::Scheduled, false, CancelOutcome::Cancelled},
        {kLater, S::Failed, false, CancelOutcome::Cancelled},
        {kLater, S::OutcomeUnknown, false, CancelOutcome::Cancelled},
        {kLater, S::Sending, false, CancelOutcome::Started},
        {kUndo, S::Sending, false, CancelOutcome::Started},
    };
    for (const auto& c : cases) {
        const ScheduledSend before = entry("d", 100, c.kind.value_or(kUndo), c.state);
        SCOPED_TRACE(std::string(parvex_model::operation::wire_name(before.kind)) + " " +
                     std::string(parvex_model::operation::wire_name(c.state)) +
                     (c.undo_only ? " undo" : " cancel") + (c.kind ? "" : " (none)"));
        exec("DELETE FROM scheduled_sends");
        if (c.kind)
            save(before);
        auto r = scheduled::cancel_scheduled(db_, "a", "d", c.undo_only);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(*r, c.outcome);
        const bool kept = c.kind && c.outcome != CancelOutcome::Cancelled;
        EXPECT_EQ(stored("d"), kept ? std::optional(before) : std::nullopt);
    }
}

TEST_F(ScheduledRowsTest, ASaveFromOutsideDeliveryNeverReplacesAClaim) {
    const ScheduledSend later = entry("d", 900);
    ASSERT_TRUE(scheduled::save_unless_sending(db_, entry("d", 100)).ok());
    ASSERT_TRUE(scheduled::save_unless_sending(db_, later).ok());
    EXPECT_EQ(stored("d"), later);

    ASSERT_TRUE(*scheduled::claim_scheduled(db_, "a", "d", 900));
    auto r = scheduled::save_unless_sending(db_, entry("d", 5000, kUndo));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), StoreError{StoreError::Refused{"This send has already started."}});
    EXPECT_EQ(r.error().kind(), "store.refused");
    EXPECT_EQ(stored("d")->state, ScheduledState::Sending);
    EXPECT_EQ(stored("d")->at, 900);

    // Once settled, a save goes through again.
    ASSERT_TRUE(*scheduled::settle_scheduled(db_, "a", "d", ScheduledState::Failed, "x"));
    ASSERT_TRUE(scheduled::save_unless_sending(db_, later).ok());
    EXPECT_EQ(stored("d"), later);

    // An entry that does not read cannot have been claimed: a new save replaces it.
    exec("UPDATE scheduled_sends SET data = '{' WHERE draft_id = 'd'");
    ASSERT_TRUE(scheduled::save_unless_sending(db_, later).ok());
    EXPECT_EQ(stored("d"), later);
}

// The engine's own transactions save entries with the table function: it holds the same guard,
// and a refused save changes nothing, the draft's notice included.
TEST_F(ScheduledRowsTest, TheTableSaveNeverReplacesAClaimEither) {
    add_draft("a", "d", "Hello");
    save(entry("d", 100));
    ASSERT_TRUE(*scheduled::claim_scheduled(db_, "a", "d", 100));
    add_notice("a", "d", "n1");
    for (auto state : {ScheduledState::Scheduled, ScheduledState::Sending}) {
        auto r = scheduled::save_scheduled(db_, entry("d", 5000, kUndo, state));
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), StoreError{StoreError::Refused{"This send has already started."}});
    }
    EXPECT_EQ(stored("d"), entry("d", 100, kLater, ScheduledState::Sending));
    EXPECT_EQ(notice(), (std::pair<std::string, std::string>{"n1", "Hello"}));

    ASSERT_TRUE(*scheduled::settle_scheduled(db_, "a", "d", ScheduledState::Scheduled, {}));
    save(entry("d", 5000, kUndo));
    EXPECT_EQ(stored("d"), entry("d", 5000, kUndo));
}

TEST_F(ScheduledRowsTest, StartUpRepairMarksEveryInterruptedSendOrNothing) {
    add_draft("a", "s1", "One");
    add_notice("a", "s1", "n1");
    save(entry("s1", 10, kUndo, ScheduledState::Sending));
    save(entry("s2", 10, kLater, ScheduledState::Scheduled));
    save(entry("s3", 10, kLater, ScheduledState::Sending, "b"));
    ScheduledSend failed = entry("s4", 10, kLater, ScheduledState::Failed);
    failed.error = "boom";
    save(failed);
    exec(
        "INSERT INTO operations (account_id, id, kind, state, draft_id, payload) VALUES "
        "('a', 'o1', 'send', 'sending', 's1', '{\"n\":1}'), "
        "('b', 'o2', 'send', 'sending', 's3', '{}'), "
        "('a', 'o3', 'send', 'pending', 's2', '{}'), "
        "('a', 'o4', 'labels', 'sending', NULL, '{}')");
    // One entry that does not read stops the whole repair inside its transaction.
    exec(
        "INSERT INTO scheduled_sends (account_id, draft_id, at, data) VALUES ('b', 'bad', 1, "
        "'[]')");
    auto failed_run = sql::in_transaction(db_, "BEGIN IMMEDIATE",
                                          [&] { return scheduled::mark_interrupted_sends(db_); });
    ASSERT_FALSE(failed_run.ok());
    EXPECT_EQ(failed_run.error().kind(), "store.json");
    EXPECT_EQ(*db_.query_text("SELECT state FROM operations WHERE id = 'o1'"),
              std::optional<std::string>("sending"));
    EXPECT_EQ(stored("s1")->state, ScheduledState::Sending);
    exec("DELETE FROM scheduled_sends WHERE draft_id = 'bad'");

    auto run = sql::in_transaction(db_, "BEGIN IMMEDIATE",
                                   [&] { return scheduled::mark_interrupted_sends(db_); });
    ASSERT_TRUE(run.ok());
    EXPECT_EQ(*run, 4);
    auto states = db_.prepare("SELECT id, state FROM operations ORDER BY rowid");
    ASSERT_TRUE(states.ok());
    std::vector<std::pair<std::string, std::string>> ops;
    while (*states->step())
        ops.emplace_back(states->text(0), states->text(1));
    EXPECT_EQ(ops, (std::vector<std::pair<std::string, std::string>>{{"o1", "outcome-unknown"},
                                                                     {"o2", "outcome-unknown"},
                                                                     {"o3", "pending"},
                                                                     {"o4", "sending"}}));
    ScheduledSend s1 = entry("s1", 10, kUndo, ScheduledState::OutcomeUnknown);
    s1.error = std::string(scheduled::kInterruptedText);
    EXPECT_EQ(stored("s1"), s1);
    ScheduledSend s3 = entry("s3", 10, kLater, ScheduledState::OutcomeUnknown, "b");
    s3.error = std::string(scheduled::kInterruptedText);
    EXPECT_EQ(stored("s3", "b"), s3);
    EXPECT_EQ(stored("s2"), entry("s2", 10));
    EXPECT_EQ(stored("s4"), failed);
    // Its saves withdraw the repaired drafts' notices, like every save.
    EXPECT_EQ(notice(), std::nullopt);

    EXPECT_EQ(*scheduled::mark_interrupted_sends(db_), 0);
}

class ScheduledTest : public testing::StoreFixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StoreFixture::SetUp());
        add_account("a");
    }
    ScheduledSend entry(std::string draft, std::int64_t at,
                        ScheduledKind kind = ScheduledKind::SendLater,
                        ScheduledState state = ScheduledState::Scheduled) {
        return ScheduledSend{"a", std::move(draft), at, kind, state, std::nullopt};
    }
    ScheduledState state_of(const std::string& draft) {
        return ok(store().draft_schedule("a", draft).get()).value().state;
    }
};

TEST_F(ScheduledTest, ClaimSettleAndCancelFollowTheEntryState) {
    EXPECT_FALSE(ok(store().claim_scheduled("a", "d", 0).get()));
    EXPECT_EQ(ok(store().cancel_scheduled("a", "d", false).get()), CancelOutcome::NotScheduled);
    EXPECT_EQ(ok(store().cancel_scheduled("a", "d", true).get()), CancelOutcome::Started);

    ASSERT_TRUE(store().save_scheduled(entry("d", 1000)).get().ok());
    ASSERT_TRUE(store().save_scheduled(entry("early", 500)).get().ok());
    auto listed = ok(store().scheduled("a").get());
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].draft_id, "early");

    EXPECT_FALSE(ok(store().claim_scheduled("a", "d", 999).get()));
    EXPECT_FALSE(ok(store().settle_scheduled("a", "d", ScheduledState::Failed, "x").get()));
    EXPECT_TRUE(ok(store().claim_scheduled("a", "d", 1000).get()));
    EXPECT_FALSE(ok(store().claim_scheduled("a", "d", 1000).get()));
    // A claimed entry is neither cancelled nor replaced by a save.
    EXPECT_EQ(ok(store().cancel_scheduled("a", "d", false).get()), CancelOutcome::Started);
    auto replaced = store().save_scheduled(entry("d", 5000)).get();
    ASSERT_FALSE(replaced.ok());
    EXPECT_TRUE(replaced.error().is<StoreError::Refused>());
    EXPECT_EQ(state_of("d"), ScheduledState::Sending);

    EXPECT_TRUE(ok(store().settle_scheduled("a", "d", ScheduledState::Failed, "boom").get()));
    EXPECT_FALSE(ok(store().claim_scheduled("a", "d", 2000).get()));
    EXPECT_EQ(ok(store().cancel_scheduled("a", "d", false).get()), CancelOutcome::Cancelled);

    ASSERT_TRUE(store().save_scheduled(entry("u", 10, ScheduledKind::UndoSend)).get().ok());
    EXPECT_EQ(ok(store().cancel_scheduled("a", "early", true).get()), CancelOutcome::Started);
    EXPECT_EQ(ok(store().cancel_scheduled("a", "u", true).get()), CancelOutcome::Cancelled);
}

TEST_F(ScheduledTest, AnUnreadableEntryOfAnotherDraftDoesNotBlockThisOne) {
    ASSERT_TRUE(store().save_scheduled(entry("good", 10)).get().ok());
    ASSERT_TRUE(store()
                    .blocking_atomic([](Connection& db) {
                        return db.execute(
                            "INSERT INTO scheduled_sends VALUES ('a', 'bad', 1, '{')");
                    })
                    .ok());
    EXPECT_TRUE(ok(store().claim_scheduled("a", "good", 10).get()));
    EXPECT_TRUE(
        ok(store().settle_scheduled("a", "good", ScheduledState::Scheduled, std::nullopt).get()));
    EXPECT_EQ(ok(store().cancel_scheduled("a", "good", false).get()), CancelOutcome::Cancelled);
    auto list = store().scheduled("a").get();
    ASSERT_FALSE(list.ok());
    EXPECT_TRUE(list.error().is<StoreError::Json>());
}

TEST_F(ScheduledTest, StartUpRepairMarksInterruptedDeliveries) {
    EXPECT_EQ(ok(store().mark_interrupted_sends().get()), 0);
    ASSERT_TRUE(store().save_scheduled(entry("d", 10)).get().ok());
    ASSERT_TRUE(ok(store().claim_scheduled("a", "d", 10).get()));
    ASSERT_TRUE(store()
                    .blocking_atomic([](Connection& db) {
                        return db.execute(
                            "INSERT INTO operations VALUES ('a', 'o', 'send', "
                            "'sending', 'd', NULL, '{}')");
                    })
                    .ok());
    EXPECT_EQ(ok(store().mark_interrupted_sends().get()), 2);
    auto e = ok(store().draft_schedule("a", "d").get()).value();
    EXPECT_EQ(e.state, ScheduledState::OutcomeUnknown);
    EXPECT_EQ(e.error, std::optional<std::string>(std::string(scheduled::kInterruptedText)));
}

}  // namespace scheduled_cases
}  // namespace
}  // namespace parvex_store
