#include "../support/gmail_fixture.hpp"

#include <parvex_store/scheduled.hpp>

#include <functional>

// Named rather than anonymous: its using-directives must not meet another file's in a unity batch.
namespace background_tick_test {

using namespace parvex_core;
using namespace parvex_core::engine;
using parvex_core::testing::GmailFixture;
using parvex_core::testing::kAccount;
using parvex_model::operation::ScheduledSend;
using parvex_model::operation::ScheduledState;
namespace gd = parvex_tools::gmail_double;

// Records which of the other subsystems' jobs the tick started.
class RecordingHooks final : public EngineHooks {
  public:
    Task<EngineResult<bool>> deliver_one(std::shared_ptr<Engine> e, std::shared_ptr<Session>,
                                         ScheduledSend entry) override {
        note("deliver:" + entry.draft_id);
        if (entry.draft_id == "fails")
            co_return parvex_base::Err{
                EngineError(parvex_gmail::GmailError::make(parvex_gmail::GmailErrorKind::Server))};
        if (entry.draft_id == "unknown") {
            auto r = e->store().blocking_atomic([entry](parvex_store::Connection& db) {
                auto copy = entry;
                copy.state = ScheduledState::OutcomeUnknown;
                return parvex_store::scheduled::save_scheduled(db, copy);
            });
            (void)r;
        }
        co_return true;
    }
    Task<EngineResult<void>> reconcile_sends(std::shared_ptr<Engine>, std::shared_ptr<Session>,
                                             std::shared_ptr<GmailClient>) override {
        note("reconcile");
        co_return EngineResult<void>{};
    }
    Task<EngineResult<void>> fetch_identities(std::shared_ptr<Engine>, std::string) override {
        note("identities");
        co_return EngineResult<void>{};
    }
    Task<EngineResult<std::optional<std::string>>> sync_drafts(std::shared_ptr<Engine>,
                                                               std::string,
                                                               std::uint64_t) override {
        note("drafts");
        co_return EngineResult<std::optional<std::string>>{std::nullopt};
    }
    Task<EngineResult<std::vector<Thread>>> replied_reminders(std::shared_ptr<Engine>,
                                                             std::shared_ptr<Session>) override {
        note("replied");
        if (auto kind = replied_fails.load())
            co_return parvex_base::Err{EngineError(parvex_gmail::GmailError::make(*kind))};
        co_return EngineResult<std::vector<Thread>>{std::vector<Thread>{}};
    }
    // Makes the account's tick fail part-way with a Gmail error of this kind.
    std::atomic<std::optional<parvex_gmail::GmailErrorKind>> replied_fails{std::nullopt};
    Task<EngineResult<void>> modify_for(std::shared_ptr<Engine>, std::string, std::string thread,
                                        std::vector<parvex_model::labels::LabelChange> changes,
                                        std::int64_t, std::string notice) override {
        note("return:" + thread + ":" + changes.at(0).add.at(0) + ":" + notice);
        co_return EngineResult<void>{};
    }
    void start_sending_pending(std::shared_ptr<Engine>, std::shared_ptr<Session>) override {
        note("send-pending");
        if (after_turn)
            after_turn();
    }
    Task<void> schedule_avatars(std::shared_ptr<Engine>, std::shared_ptr<Session>) override {
        note("avatars");
        co_return;
    }

    // Runs right after a successful sync turn of the tick (set before the tick starts).
    std::function<void()> after_turn;

    std::vector<std::string> take() {
        std::lock_guard lock(mu_);
        return std::exchange(calls_, {});
    }
    bool saw(const std::string& call) {
        std::lock_guard lock(mu_);
        return std::find(calls_.begin(), calls_.end(), call) != calls_.end();
    }

  private:
    void note(std::string call) {
        std::lock_guard lock(mu_);
        calls_.push_back(std::move(call));
    }
    std::mutex mu_;
    std::vector<std::string> calls_;
};

struct TickTest : GmailFixture {
    std::shared_ptr<RecordingHooks> recorder = std::make_shared<RecordingHooks>();
    TickTest() { hooks_override = recorder; }

    Engine::Problems tick() { return run(engine->background_tick(clock->wall())); }
    std::size_t turns() { return server.requests_to("users/me/history").size() +
                                 server.requests_to("users/me/threads").size(); }
    bool has(const std::vector<std::string>& calls, const std::string& c) {
        return std::find(calls.begin(), calls.end(), c) != calls.end();
    }
    void schedule(const std::string& draft, std::int64_t at,
                  ScheduledState state = ScheduledState::Scheduled) {
        ScheduledSend e;
        e.account_id = std::string(kAccount);
        e.draft_id = draft;
        e.at = at;
        e.state = state;
        ASSERT_TRUE(store->blocking_atomic([e](parvex_store::Connection& db) {
                             return parvex_store::scheduled::save_scheduled(db, e);
                         }).ok());
    }
};

TEST_F(TickTest, SyncTurnsFollowTheDueRule) {
    add("One");
    tick();  // never synced: due at once
    EXPECT_TRUE(recorder->saw("send-pending"));
    // Catch up fully, then the next turn is 30 s after the last success.
    for (int i = 0; i < 5 && !session->sync_status().last_success; ++i)
        tick();
    ASSERT_TRUE(session->sync_status().last_success);
    server.clear_requests();
    manual->advance(std::chrono::seconds(29));
    tick();
    EXPECT_EQ(server.requests_to("users/me/history").size(), 0u);
    manual->advance(std::chrono::seconds(1));
    tick();
    EXPECT_EQ(server.requests_to("users/me/history").size(), 1u);

    // With the window in front, 9.75 s after the last attempt.
    engine->frontmost.store(true);
    server.clear_requests();
    manual->advance(std::chrono::milliseconds(9'000));
    tick();
    EXPECT_EQ(server.requests_to("users/me/history").size(), 0u);
    manual->advance(std::chrono::milliseconds(750));
    tick();
    EXPECT_EQ(server.requests_to("users/me/history").size(), 1u);

    // The back-off wins even over a due snooze and the front.
    session->sync.with([&](background::SyncStatus& st) { st.retry_at = clock->wall() + 60'000; });
    server.clear_requests();
    manual->advance(std::chrono::seconds(30));
    tick();
    EXPECT_EQ(server.requests_to("users/me/history").size(), 0u);
}

TEST_F(TickTest, ARateLimitedTurnEndsTheAccountsTick) {
    add("One");
    server.inject(gd::Fault::http(429).on("GET", "users/me/threads").count(0));
    recorder->take();
    EXPECT_TRUE(tick().empty());
    const auto calls = recorder->take();
    EXPECT_FALSE(has(calls, "identities"));
    EXPECT_FALSE(has(calls, "replied"));
    EXPECT_FALSE(has(calls, "avatars"));
}

TEST_F(TickTest, DeliveriesContinuePastAFailureAndItIsReported) {
    const auto at = clock->wall();
    schedule("fails", at - 10);
    schedule("works", at - 5);
    schedule("later", at + 60'000);
    schedule("unknown", at - 1);
    auto rx = engine->subscribe();
    const auto problems = tick();
    const auto calls = recorder->take();
    EXPECT_TRUE(has(calls, "deliver:fails"));
    EXPECT_TRUE(has(calls, "deliver:works"));
    EXPECT_TRUE(has(calls, "deliver:unknown"));
    EXPECT_FALSE(has(calls, "deliver:later"));
    // One delivery left a send of unknown outcome: it is looked up in the same tick.
    EXPECT_TRUE(has(calls, "reconcile"));
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].second,
              "Background mail check failed: Gmail is temporarily unavailable.");
    bool noticed = false;
    while (auto e = rx.try_recv()) {
        if (auto* n = std::get_if<Notice>(&**e))
            noticed = noticed || (n->is_error && n->message == problems[0].second);
    }
    EXPECT_TRUE(noticed);
    // The sync turn still ran in the same tick.
    EXPECT_TRUE(has(calls, "send-pending"));
}

TEST_F(TickTest, AnIdleDemoAccountCostsNothing) {
    auto demo = install("demo", "demo@example.com", "demo");
    ASSERT_TRUE(demo);
    auto ensured = store->blocking_atomic([](parvex_store::Connection& db) {
        return parvex_store::ensure_account(db, "demo", "demo@example.com", "demo");
    });
    ASSERT_TRUE(ensured.ok());
    engine->set_active(std::vector<std::string>{std::string(kAccount)});
    Engine::Problems problems;
    recorder->take();
    auto r = run(engine->tick_locked("demo", "demo", clock->wall(), problems, demo));
    EXPECT_TRUE(r.ok());
    EXPECT_TRUE(recorder->take().empty());
}

TEST_F(TickTest, DueRemindersReturnOnlyWhenTheirRuleAllows) {
    const auto thread = thread_of(add("Remind me"));
    while (!session->sync_status().last_success)
        tick();
    const auto at = clock->wall();
    auto stored_thread = *stored(thread);
    stored_thread.reminder = parvex_model::mail::Reminder{at - 1,
                                                           parvex_model::mail::ReminderRule::IfNoReply,
                                                           std::nullopt, 0};
    ASSERT_TRUE(store->blocking_atomic([&](parvex_store::Connection& db) {
                         return parvex_store::mailbox::merge_threads(
                             db, kAccount, std::vector<parvex_model::mail::Thread>{stored_thread});
                     }).ok());
    recorder->take();
    // A turn that is not due yet did not catch up in this tick: the if-no-reply reminder waits.
    // (The due reminder forces a turn, so make the back-off hold it back.)
    session->sync.with([&](background::SyncStatus& st) { st.retry_at = at + 60'000; });
    tick();
    EXPECT_FALSE(has(recorder->take(), "return:" + thread + ":INBOX:Reminder returned to Inbox"));
    session->sync.with([&](background::SyncStatus& st) { st.retry_at.reset(); });
    tick();
    EXPECT_TRUE(has(recorder->take(), "return:" + thread + ":INBOX:Reminder returned to Inbox"));
}

TEST_F(TickTest, DraftSyncFollowsThePreferenceAndItsSpacing) {
    tick();
    EXPECT_FALSE(recorder->saw("drafts"));
    auto r = store->blocking_atomic([](parvex_store::Connection& db)
                                        -> parvex_store::StoreResult<void> {
        PARVEX_TRY(p, parvex_store::preferences::preferences(db, kAccount));
        p.sync_drafts = true;
        return parvex_store::preferences::save_preferences(db, kAccount, p);
    });
    ASSERT_TRUE(r.ok());
    recorder->take();
    tick();
    EXPECT_TRUE(recorder->saw("drafts"));
    recorder->take();
    manual->advance(std::chrono::seconds(10));
    tick();
    EXPECT_FALSE(recorder->saw("drafts"));
    manual->advance(std::chrono::seconds(20));
    tick();
    EXPECT_TRUE(recorder->saw("drafts"));
}

TEST_F(TickTest, AClosedWorkWindowStopsEverythingAfterTheTurn) {
    const auto thread = thread_of(add("One"));
    // Every later step would run: draft sync on, identities never fetched, a turn that ran.
    auto r =
        store->blocking_atomic([](parvex_store::Connection& db) -> parvex_store::StoreResult<void> {
            PARVEX_TRY(p, parvex_store::preferences::preferences(db, kAccount));
            p.sync_drafts = true;
            return parvex_store::preferences::save_preferences(db, kAccount, p);
        });
    ASSERT_TRUE(r.ok());
    // The window closes while the turn runs; the turn itself ends well.
    recorder->after_turn = [this] { engine->work_limit()->close(); };
    recorder->take();
    tick();
    EXPECT_EQ(recorder->take(), std::vector<std::string>{"send-pending"});
    EXPECT_TRUE(stored(thread).has_value());
}

TEST_F(TickTest, AnAccountWhoseTickFailsIsToldAndListed) {
    struct Case {
        parvex_gmail::GmailErrorKind kind;
        std::optional<std::string> told;  // none: dropped without a word
    };
    const Case cases[] = {
        {parvex_gmail::GmailErrorKind::Server,
         "Background mail check failed: Gmail is temporarily unavailable."},
        {parvex_gmail::GmailErrorKind::Stopped, std::nullopt},
    };
    for (const auto& c : cases) {
        recorder->replied_fails.store(c.kind);
        auto rx = engine->subscribe();
        const auto problems = tick();
        ASSERT_TRUE(recorder->saw("replied"));
        recorder->take();
        std::vector<std::string> notices;
        while (auto e = rx.try_recv()) {
            if (auto* n = std::get_if<Notice>(&**e)) {
                EXPECT_TRUE(n->is_error);
                EXPECT_EQ(n->account_id, std::string(kAccount));
                notices.push_back(n->message);
            }
        }
        if (c.told) {
            ASSERT_EQ(problems.size(), 1u);
            EXPECT_EQ(problems[0], std::make_pair(std::string(kAccount), *c.told));
            EXPECT_EQ(notices, std::vector<std::string>{*c.told});
        } else {
            EXPECT_TRUE(problems.empty());
            EXPECT_TRUE(notices.empty());
        }
    }
}

TEST_F(TickTest, NoAccountWorkWhileASignInRuns) {
    add("One");
    {
        auto signing_in = engine->sign_in_gate.try_acquire();
        ASSERT_TRUE(signing_in);
        recorder->take();
        EXPECT_TRUE(tick().empty());
        EXPECT_TRUE(recorder->take().empty());
        EXPECT_EQ(server.requests().size(), 0u);
    }
    // The probe gave the permit back, and with the sign-in over the work runs again.
    EXPECT_TRUE(engine->sign_in_gate.try_acquire().has_value());
    tick();
    EXPECT_TRUE(recorder->saw("send-pending"));
    EXPECT_TRUE(recorder->saw("replied"));
}

TEST_F(TickTest, ATickThatFindsTheLockHeldDoesNothing) {
    auto held = engine->tick_lock.try_lock();
    ASSERT_TRUE(held);
    tick();
    EXPECT_TRUE(recorder->take().empty());
    EXPECT_EQ(server.requests().size(), 0u);
}

}  // namespace background_tick_test
