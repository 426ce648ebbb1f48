#include "../support/gmail_fixture.hpp"

#include <parvex_store/cache.hpp>

// Named rather than anonymous: its using-directives must not meet another file's in a unity batch.
namespace mailbox_backfill_test {

using namespace parvex_core;
using namespace parvex_core::engine;
using parvex_core::testing::GmailFixture;
using parvex_core::testing::kAccount;
using parvex_model::cache::BackfillCursor;
using parvex_model::cache::BackfillPhase;
using parvex_model::cache::CacheSettings;
using parvex_model::cache::OfflineRange;
namespace gd = parvex_tools::gmail_double;

struct BackfillTest : GmailFixture {
    std::optional<BackfillCursor> cursor() {
        auto r = store->blocking_with([](parvex_store::Connection& db) {
            return parvex_store::cache::backfill(db, kAccount);
        });
        EXPECT_TRUE(r.ok());
        return r.ok() ? *r : std::nullopt;
    }
    CacheSettings settings() {
        auto r = store->blocking_with([](parvex_store::Connection& db) {
            return parvex_store::cache::cache_settings(db, kAccount);
        });
        return r.ok() ? *r : CacheSettings{};
    }
    void set_settings(CacheSettings s) {
        ASSERT_TRUE(store->blocking_atomic([s](parvex_store::Connection& db) {
                             return parvex_store::cache::set_cache_settings(db, kAccount, s);
                         }).ok());
        session->backfill.downloads_paused->store(s.paused);
    }
    void set_cursor(std::optional<BackfillCursor> c) {
        ASSERT_TRUE(store->blocking_atomic([c](parvex_store::Connection& db) {
                             return parvex_store::cache::set_backfill(db, kAccount, c);
                         }).ok());
    }
    EngineResult<bool> step() { return run(engine->load_history(std::string(kAccount))); }
};

TEST_F(BackfillTest, WalksTheInboxThenTheRangeThenCompletes) {
    for (int i = 0; i < 7; ++i)
        add("Inbox " + std::to_string(i));
    for (int i = 0; i < 3; ++i)
        add("Archived " + std::to_string(i), {"STARRED"});

    ASSERT_TRUE(step().value());
    auto c = cursor();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->phase, BackfillPhase::Inbox);
    EXPECT_EQ(c->cutoff, clock->wall() - 90LL * 86'400'000);
    EXPECT_TRUE(c->page_token.has_value());
    auto listing = server.requests_to("users/me/threads").back();
    EXPECT_EQ(listing.param("q"), "in:inbox");
    EXPECT_EQ(listing.param("maxResults"), "5");
    EXPECT_EQ(stored_ids().size(), 5u);

    int steps = 1;
    while (cursor()->phase != BackfillPhase::Complete && steps < 20) {
        auto r = step();
        ASSERT_TRUE(r.ok()) << r.error().message();
        ++steps;
    }
    EXPECT_EQ(stored_ids().size(), 10u);
    // The range listing asks for mail after the cutoff in whole seconds, outside spam and trash.
    bool saw_range = false;
    for (const auto& r : server.requests_to("users/me/threads")) {
        if (r.param("q") == "after:" + std::to_string(cursor()->cutoff / 1000) + " -in:spam -in:trash")
            saw_range = true;
    }
    EXPECT_TRUE(saw_range);
    // Metadata reads only.
    for (const auto& r : server.requests_to("users/me/threads/*"))
        EXPECT_EQ(r.param("format"), "metadata");

    // A finished cursor sends no listing; the content step completes what lacks content.
    server.clear_requests();
    auto r = run_paced(engine->load_history(std::string(kAccount)));
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_TRUE(*r);
    EXPECT_TRUE(server.requests_to("users/me/threads").empty());
}

TEST_F(BackfillTest, NothingHappensWithoutAConnectionOrWhilePaused) {
    add("One");
    set_settings(CacheSettings{OfflineRange::of_days(30), true, false});
    EXPECT_FALSE(step().value());
    EXPECT_TRUE(server.requests().empty());
    set_settings(CacheSettings{OfflineRange::of_days(30), false, false});
    ASSERT_TRUE(session->set_gmail(nullptr, nullptr).ok());
    EXPECT_FALSE(step().value());
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(BackfillTest, CursorsFollowTheSettings) {
    add("One");
    // No cursor and 30 days: a fresh cursor with the cutoff 30 days back.
    set_settings(CacheSettings{OfflineRange::of_days(30), false, false});
    ASSERT_TRUE(step().ok());
    EXPECT_EQ(cursor()->range, OfflineRange::of_days(30));
    // An unfinished cursor for another range is replaced; a finished one stays.
    set_cursor(BackfillCursor{OfflineRange::of_days(90), 5, BackfillPhase::Range, "tok", {}});
    ASSERT_TRUE(step().ok());
    EXPECT_EQ(cursor()->range, OfflineRange::of_days(30));
    set_cursor(BackfillCursor{OfflineRange::of_days(90), 5, BackfillPhase::Complete, {}, {}});
    ASSERT_TRUE(step().ok());
    EXPECT_EQ(cursor()->range, OfflineRange::of_days(90));
    // All mail: cutoff 0 and no date in the search.
    set_cursor(std::nullopt);
    set_settings(CacheSettings{OfflineRange::all(), false, false});
    ASSERT_TRUE(step().ok());
    EXPECT_EQ(cursor()->cutoff, 0);
}

TEST_F(BackfillTest, AnAuthenticationFailurePausesUntilSignIn) {
    add("One");
    server.inject(gd::Fault::http(401).on("GET", "users/me/threads").count(0));
    server.inject(gd::Fault::oauth(400, "invalid_grant").on("POST", "/token").count(0));
    auto r = step();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().error_kind(), "gmail.authentication");
    EXPECT_TRUE(settings().paused);
    EXPECT_TRUE(settings().until_sign_in);
    EXPECT_EQ(session->backfill.backfill_error.get(), r.error().message());
    EXPECT_TRUE(session->backfill.downloads_paused->load());
    server.clear_faults();
    // Signing in again lifts the pause.
    const auto generation = session->backfill.cache_generation.load();
    EXPECT_TRUE(run(engine->resume_after_sign_in(std::string(kAccount))).value());
    EXPECT_FALSE(settings().paused);
    EXPECT_EQ(session->backfill.cache_generation.load(), generation + 1);
    EXPECT_FALSE(session->backfill.backfill_error.get());
    EXPECT_FALSE(run(engine->resume_after_sign_in(std::string(kAccount))).value());
}

TEST_F(BackfillTest, AServerFailureWaitsAMinute) {
    add("One");
    server.inject(gd::Fault::http(503).on("GET", "users/me/threads").count(0));
    auto r = step();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(session->backfill.backfill_next_at.get(), clock->wall() + 60'000);
    server.clear_faults();
    server.clear_requests();
    manual->advance(std::chrono::seconds(59));
    EXPECT_FALSE(step().value());
    EXPECT_TRUE(server.requests().empty());
    manual->advance(std::chrono::seconds(1));
    EXPECT_TRUE(step().ok());
    EXPECT_FALSE(server.requests().empty());
}

}  // namespace mailbox_backfill_test
