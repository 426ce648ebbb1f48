#include "../support/engine_fixture.hpp"

#include "parvex_core/budget/stored_cooldown.hpp"

#include <parvex_store/budget.hpp>

// Named rather than anonymous: its using-directives must not meet another file's in a unity batch.
namespace engine_sessions_test {

using namespace parvex_core;
using namespace parvex_core::engine;
using parvex_core::testing::EngineFixture;
using parvex_core::testing::kStartWall;
using parvex_model::pacing::SavedCooldown;

// A token source that is never asked for a token in these tests.
std::shared_ptr<OAuthTokens> idle_tokens(parvex_base::async::Runtime& rt) {
    auto made = OAuthTokens::make(
        rt.executor(), "x", parvex_gmail::oauth::GoogleClient{"x.apps.googleusercontent.com", ""},
        parvex_gmail::oauth::Auth{"x.apps.googleusercontent.com", {}},
        std::make_shared<parvex_gmail::oauth::MemoryVault>(), "http://127.0.0.1:1/token");
    EXPECT_TRUE(made.ok());
    return made.ok() ? *made : nullptr;
}

struct SessionsTest : EngineFixture {
    void save_cooldown(const std::string& account, SavedCooldown c) {
        auto r = store->blocking_atomic([&](parvex_store::Connection& db) {
            return parvex_store::budget::save_cooldown(db, account, c);
        });
        ASSERT_TRUE(r.ok());
    }
    void set_metadata(const std::string& key, const std::string& value) {
        auto r = store->blocking_atomic([&](parvex_store::Connection& db) {
            return parvex_store::budget::set_preference(db, key, value);
        });
        ASSERT_TRUE(r.ok());
    }
    std::vector<EngineEvent> drain(parvex_base::async::Broadcast<EngineEvent>::Receiver& rx) {
        std::vector<EngineEvent> out;
        while (auto e = rx.try_recv()) {
            if (e->ok())
                out.push_back(**e);
        }
        return out;
    }
};

TEST_F(SessionsTest, InstallingTwiceKeepsTheFirstSession) {
    auto a = install("gmail:a@example.com", "a@example.com", "gmail");
    ASSERT_TRUE(a);
    auto b = install("gmail:a@example.com", "other@example.com", "demo");
    ASSERT_TRUE(b);
    EXPECT_EQ(a, b);
    EXPECT_EQ(b->email, "a@example.com");
    EXPECT_EQ(b->mode, "gmail");
    ASSERT_TRUE(install("demo", "demo@example.com", "demo"));
    ASSERT_TRUE(install("Zeta", "z@example.com", "demo"));
    EXPECT_EQ(engine->accounts(),
              (std::vector<std::string>{"Zeta", "demo", "gmail:a@example.com"}));
    EXPECT_EQ(engine->session("nobody").error().message(), "Unknown account.");
}

TEST_F(SessionsTest, SavedCooldownIsRestoredWithinItsLimits) {
    struct Case {
        const char* account;
        std::optional<std::string> row;  // raw stored text
        std::optional<SavedCooldown> saved;
        std::int64_t expected_until;  // 0: none
    };
    const Case cases[] = {
        {"none", std::nullopt, std::nullopt, 0},
        {"ends-later", std::nullopt, SavedCooldown{kStartWall + 90'000, 60'000, false},
         kStartWall + 60'000},
        {"daily", std::nullopt, SavedCooldown{kStartWall + 300'000, 3'600'000, true},
         kStartWall + 300'000},
        {"passed", std::nullopt, SavedCooldown{kStartWall - 1, 60'000, false}, 0},
        {"negative", std::nullopt, SavedCooldown{kStartWall + 90'000, -5, false}, 0},
        {"array", std::string("[1700000030000,30000,false]"), std::nullopt, kStartWall + 30'000},
        {"extra-members",
         std::string(R"({"x":1,"until":1700000010000,"durationMs":10000,"dailyLimit":false})"),
         std::nullopt, kStartWall + 10'000},
        {"empty-object", std::string("{}"), std::nullopt, 0},
        {"null", std::string("null"), std::nullopt, 0},
        {"truncated", std::string(R"({"until":1700000010000,)"), std::nullopt, 0},
        {"no-daily-limit", std::string(R"({"until":1700000010000,"durationMs":10000})"),
         std::nullopt, 0},
    };
    for (const auto& c : cases) {
        if (c.saved)
            save_cooldown(c.account, *c.saved);
        if (c.row)
            set_metadata(std::string("request-defer:") + c.account, *c.row);
        auto s = install(c.account, "x@example.com", "gmail");
        ASSERT_TRUE(s);
        EXPECT_EQ(s->requests->cooldown_until(), c.expected_until) << c.account;
    }
}

TEST_F(SessionsTest, StoredCooldownSavesOneRowAndMapsStoreErrors) {
    budget::StoredCooldown stored("gmail:a@example.com", *store);
    ASSERT_TRUE(stored.save(SavedCooldown{1, 2, false}).ok());
    ASSERT_TRUE(stored.save(SavedCooldown{10, 20, true}).ok());
    auto loaded = stored.load();
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(*loaded, (SavedCooldown{10, 20, true}));
    auto text = store->blocking_with([](parvex_store::Connection& db) {
        return parvex_store::budget::preference(db, "request-defer:gmail:a@example.com");
    });
    EXPECT_EQ(text->value(), R"({"until":10,"durationMs":20,"dailyLimit":true})");

    auto e = budget::storage(parvex_store::StoreError{parvex_store::StoreError::Closed{}});
    EXPECT_EQ(e.kind, parvex_gmail::GmailErrorKind::Invalid);
    EXPECT_EQ(e.message, "The mailbox storage is closed.");
    EXPECT_FALSE(e.status);
    EXPECT_FALSE(e.retry_at);
}

TEST_F(SessionsTest, ConnectionBindsOneMailbox) {
    auto s = install("gmail:a@example.com", "a@example.com", "gmail");
    ASSERT_TRUE(s);
    auto tokens = idle_tokens(rt);
    auto client = engine->client(tokens, s->requests);
    ASSERT_TRUE(client.ok());
    s->set_unavailable("Signed out.");
    ASSERT_TRUE(s->set_gmail(*client, tokens).ok());
    EXPECT_TRUE(s->connected());
    EXPECT_EQ(s->gmail(), *client);
    EXPECT_FALSE(s->unavailable());
    EXPECT_EQ((*client)->bound_account(), "gmail:a@example.com");
    // The same client again is fine.
    EXPECT_TRUE(s->set_gmail(*client, tokens).ok());

    // A client bound to another mailbox is refused and changes nothing.
    auto other = install("gmail:b@example.com", "b@example.com", "gmail");
    ASSERT_TRUE(other);
    other->set_unavailable("Why.");
    auto r = other->set_gmail(*client, tokens);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "This connection belongs to another mailbox.");
    EXPECT_EQ(r.error().error_kind(), "gmail.authentication");
    EXPECT_FALSE(other->connected());
    EXPECT_EQ(other->unavailable(), "Why.");

    // Disconnecting clears the reason too.
    s->set_unavailable("Later.");
    ASSERT_TRUE(s->set_gmail(nullptr, nullptr).ok());
    EXPECT_FALSE(s->connected());
    EXPECT_FALSE(s->tokens());
    EXPECT_FALSE(engine->unavailable_reason("gmail:a@example.com"));
    EXPECT_FALSE(engine->unavailable_reason("nobody"));
}

TEST_F(SessionsTest, ReadersAndDeletedWhileRead) {
    auto s = install("demo", "demo@example.com", "demo");
    ASSERT_TRUE(s);
    auto first = s->reading({"t1", "t2"});
    {
        auto second = s->reading({"t1"});
        s->record_deleted_while_read({"t1", "t3"});
        EXPECT_TRUE(s->deleted_while_read("t1"));
        EXPECT_FALSE(s->deleted_while_read("t3"));  // nobody was reading it
    }
    // One reader of t1 remains: it stays recorded.
    EXPECT_TRUE(s->being_read("t1"));
    EXPECT_TRUE(s->deleted_while_read("t1"));
    first.release();
    EXPECT_FALSE(s->being_read("t1"));
    EXPECT_FALSE(s->being_read("t2"));
    EXPECT_FALSE(s->deleted_while_read("t1"));
}

TEST_F(SessionsTest, LabelDeletionLog) {
    auto s = install("demo", "demo@example.com", "demo");
    ASSERT_TRUE(s);
    const auto mark = s->labels_deleted();
    s->begin_deleting({"L1", "L1", "L2"});
    EXPECT_EQ(s->deleting_labels(), (std::set<std::string>{"L1", "L2"}));
    EXPECT_EQ(*engine->deleting_labels("demo"), (std::set<std::string>{"L1", "L2"}));
    s->end_deleting({"L1", "L2"});
    EXPECT_EQ(s->deleting_labels(), (std::set<std::string>{"L1"}));
    s->record_deleted_label("L2");
    s->record_deleted_label("L9");
    EXPECT_EQ(s->labels_deleted_since(mark), (std::set<std::string>{"L2", "L9"}));
    EXPECT_EQ(s->labels_deleted_since(s->labels_deleted()), std::set<std::string>{});
    EXPECT_EQ(engine->deleting_labels("nobody").error().message(), "Unknown account.");
}

TEST_F(SessionsTest, OverlappingSendsAreAnnouncedOnceEachWay) {
    auto rx = engine->subscribe();
    {
        auto a = engine->begin_active_send("one");
        auto b = engine->begin_active_send("two");
        EXPECT_EQ(drain(rx), (std::vector<EngineEvent>{Changed{"one"}}));
        {
            auto gone = std::move(a);
        }
        EXPECT_TRUE(drain(rx).empty());
    }
    EXPECT_EQ(drain(rx), (std::vector<EngineEvent>{Changed{"two"}}));
    EXPECT_EQ(engine->active_sends(), 0u);
}

TEST_F(SessionsTest, BatchGuardCountsDownAndWakesEveryWaiter) {
    auto s = install("demo", "demo@example.com", "demo");
    ASSERT_TRUE(s);
    auto w1 = s->batch_done.register_waiter();
    auto w2 = s->batch_done.register_waiter();
    {
        auto batch = s->begin_sending_batch();
        EXPECT_EQ(s->sending_batches.load(), 1u);
    }
    EXPECT_EQ(s->sending_batches.load(), 0u);
    EXPECT_TRUE(w1.notified());
    EXPECT_TRUE(w2.notified());
}

TEST_F(SessionsTest, NoticesProblemsAndDemoDeliveries) {
    // Without a subscriber notices vanish quietly.
    engine->tell("demo", "Lost.");
    auto rx = engine->subscribe();
    engine->tell("demo", "Background mail check failed: x");
    engine->tell_undo("demo", "Sending\u2026", std::nullopt);
    engine->tell_undo("demo", "Marked Done", 7);
    EXPECT_EQ(drain(rx),
              (std::vector<EngineEvent>{
                  Notice{std::nullopt, std::nullopt, "demo", "Background mail check failed: x", true},
                  Notice{std::nullopt, std::nullopt, "demo", "Sending\u2026", false},
                  Notice{std::nullopt, 7, "demo", "Marked Done", false}}));

    engine->record_delivery_problem("demo", "First.");
    engine->record_delivery_problem("demo", "Second.");
    EXPECT_EQ(engine->delivery_problem(), (DeliveryProblem{"demo", "Second.", 2}));

    EXPECT_FALSE(engine->take_demo_delivery());
    engine->queue_demo_delivery(DemoDelivery::Refuse);
    engine->queue_demo_delivery(DemoDelivery::Unconfirmed);
    EXPECT_EQ(engine->take_demo_delivery(), DemoDelivery::Refuse);
    EXPECT_EQ(engine->take_demo_delivery(), DemoDelivery::Unconfirmed);
    EXPECT_FALSE(engine->take_demo_delivery());
}

TEST_F(SessionsTest, DraftSyncResetAndUndoEntries) {
    auto s = install("demo", "demo@example.com", "demo");
    ASSERT_TRUE(s);
    auto rx = engine->subscribe();
    engine->reset_draft_sync("demo", true);
    EXPECT_TRUE(drain(rx).empty());  // no recorded error: nothing to announce
    s->sync.with([](background::SyncStatus& st) {
        st.draft_error = "Could not sync drafts.";
        st.draft_failures = 3;
        st.draft_retry_at = 5;
    });
    engine->reset_draft_sync("demo", true);
    EXPECT_EQ(drain(rx), (std::vector<EngineEvent>{Changed{"demo"}}));
    auto st = s->sync_status();
    EXPECT_EQ(st.draft_generation, 2u);
    EXPECT_EQ(st.draft_failures, 0u);
    EXPECT_FALSE(st.draft_retry_at);
    EXPECT_FALSE(st.draft_error);
    EXPECT_FALSE(engine->take_wake_request());  // a demo account does not wake the tick
    engine->reset_draft_sync("nobody", true);

    parvex_model::mail::Thread before;
    before.id = "t";
    before.labels = {"INBOX", "Label_1"};
    auto after = before;
    after.labels = {"Label_1"};
    EXPECT_EQ(engine->set_undo("demo", actions::undo::UndoEntry{{{before, after}}, "Done", ""}),
              1u);
    EXPECT_EQ(engine->set_undo("other", actions::undo::UndoEntry{{}, "Done", ""}), 2u);
    EXPECT_EQ(engine->undo_id("demo"), 1u);
    engine->prune_undo_labels("demo", {"Label_1"});
    EXPECT_EQ(engine->undo_entry("demo")->changes[0].second.labels, std::vector<std::string>{});
    EXPECT_FALSE(engine->set_undo("demo", std::nullopt));
    EXPECT_FALSE(engine->undo_id("demo"));
    EXPECT_FALSE(engine->undo_entry("demo"));
    EXPECT_EQ(engine->set_undo("demo", actions::undo::UndoEntry{}), 3u);
}

}  // namespace engine_sessions_test
