#include "../support/gmail_fixture.hpp"

#include <parvex_store/cache.hpp>
#include <parvex_store/cursor.hpp>

// Named rather than anonymous: its using-directives must not meet another file's in a unity batch.
namespace mailbox_cache_status_test {

using namespace parvex_core;
using namespace parvex_core::engine;
using parvex_core::testing::GmailFixture;
using parvex_core::testing::kAccount;
using parvex_model::cache::BackfillCursor;
using parvex_model::cache::BackfillPhase;
using parvex_model::cache::CacheSettings;
using parvex_model::cache::OfflineRange;
using Flags = parvex_store::list_rows::CacheFlags;

struct CacheStatusTest : GmailFixture {
    void put(const std::string& account, std::optional<CacheSettings> settings,
             std::optional<BackfillCursor> cursor) {
        ASSERT_TRUE(store->blocking_atomic([&](parvex_store::Connection& db)
                                               -> parvex_store::StoreResult<void> {
                         if (settings)
                             PARVEX_TRY_VOID(
                                 parvex_store::cache::set_cache_settings(db, account, *settings));
                         return parvex_store::cache::set_backfill(db, account, cursor);
                     }).ok());
    }
    CacheStatus status(std::shared_ptr<Session> s, Flags flags) {
        auto r = run(engine->cache_status_with_session_flags(std::move(s), flags));
        EXPECT_TRUE(r.ok());
        return r.ok() ? *r : CacheStatus{};
    }
};

TEST_F(CacheStatusTest, StatesAndMessages) {
    const BackfillCursor complete{OfflineRange::of_days(90), 0, BackfillPhase::Complete, {}, {}};
    const BackfillCursor inbox{OfflineRange::of_days(90), 0, BackfillPhase::Inbox, {}, {}};
    const BackfillCursor range{OfflineRange::of_days(90), 0, BackfillPhase::Range, {}, {}};
    struct Case {
        const char* name;
        std::optional<CacheSettings> settings;
        std::optional<BackfillCursor> cursor;
        Flags flags;
        std::function<void(Session&)> session_state;
        CacheStatus expected;
    };
    auto none = [](Session&) {};
    const Case cases[] = {
        {"complete", CacheSettings{}, complete, {}, none,
         {"complete", "Available offline: Inbox and the last 90 days", true, true}},
        {"all mail", CacheSettings{OfflineRange::all(), false, false},
         BackfillCursor{OfflineRange::all(), 0, BackfillPhase::Complete, {}, {}}, {}, none,
         {"complete", "Available offline: all mail except Spam and Trash", true, true}},
        {"paused until sign-in with an error", CacheSettings{OfflineRange::of_days(90), true, true},
         inbox, {},
         [](Session& s) { s.backfill.backfill_error.set("Google needs you to sign in again."); },
         {"paused", "Downloads paused until you sign in again.", false, true}},
        {"paused", CacheSettings{OfflineRange::of_days(90), true, false}, range, {}, none,
         {"paused", "Automatic downloads paused", true, true}},
        {"a problem", CacheSettings{}, range, {},
         [](Session& s) { s.backfill.backfill_error.set("Gmail is temporarily unavailable."); },
         {"paused", "Gmail is temporarily unavailable.", true, true}},
        {"retry time ahead", CacheSettings{}, range, {},
         [this](Session& s) { s.backfill.backfill_next_at.set(clock->wall() + 10'000); },
         {"paused", "Older downloads will resume after the retry time", true, false}},
        {"incomplete conversations", CacheSettings{}, complete, {true, false, false}, none,
         {"idle", "Offline history has conversations with incomplete content", true, true}},
        {"bodies still coming", CacheSettings{}, complete, {false, true, false}, none,
         {"idle", "Mail list downloaded \u00b7 downloading message contents", true, true}},
        {"downloading the inbox", CacheSettings{}, inbox, {},
         [](Session& s) { s.backfill.backfill_running.store(true); },
         {"downloading", "Downloading Inbox", false, false}},
        {"downloading older mail", CacheSettings{}, range, {},
         [](Session& s) { s.backfill.backfill_running.store(true); },
         {"downloading", "Downloading older mail", true, false}},
        {"no cursor yet", CacheSettings{}, std::nullopt, {}, none,
         {"idle", "Offline history incomplete", false, true}},
    };
    for (const auto& c : cases) {
        session->backfill.backfill_error.set(std::nullopt);
        session->backfill.backfill_next_at.set(std::nullopt);
        session->backfill.backfill_running.store(false);
        put(std::string(kAccount), c.settings, c.cursor);
        c.session_state(*session);
        EXPECT_EQ(status(session, c.flags), c.expected) << c.name;
    }

    // A demo account is complete without a cursor; it never loads more.
    auto demo = install("demo", "demo@example.com", "demo");
    ASSERT_TRUE(demo);
    EXPECT_EQ(status(demo, {}), (CacheStatus{"complete", "Demo mailbox", true, false}));
    // Busy while a sync or a triage batch holds the account's locks.
    put(std::string(kAccount), CacheSettings{}, complete);
    {
        auto held = session->mailbox_lock.try_lock();
        EXPECT_FALSE(status(session, {}).can_load_more);
    }
    EXPECT_TRUE(status(session, {}).can_load_more);
}

TEST_F(CacheStatusTest, SettingsChangesKeepOrDropThePauseForSignIn) {
    struct Case {
        const char* name;
        CacheSettings before;
        OfflineRange range;
        bool paused;
        bool until_sign_in;
        bool cursor_kept;
    };
    const Case cases[] = {
        {"new range while paused until sign-in", {OfflineRange::of_days(90), true, true},
         OfflineRange::of_days(30), true, true, false},
        {"same range, paused", {OfflineRange::of_days(90), true, true}, OfflineRange::of_days(90),
         true, false, true},
        {"same range, not paused", {OfflineRange::of_days(90), false, false},
         OfflineRange::of_days(90), false, false, true},
    };
    for (const auto& c : cases) {
        const BackfillCursor cursor{c.before.range, 0, BackfillPhase::Range, {}, {}};
        put(std::string(kAccount), c.before, cursor);
        session->backfill.backfill_error.set("old");
        const auto generation = session->backfill.cache_generation.load();
        ASSERT_TRUE(run(engine->set_cache_settings(std::string(kAccount), c.range, c.paused)).ok());
        auto stored = store->blocking_with([](parvex_store::Connection& db) {
            return parvex_store::cache::cache_settings(db, kAccount);
        });
        EXPECT_EQ(*stored, (CacheSettings{c.range, c.paused, c.until_sign_in})) << c.name;
        auto kept = store->blocking_with([](parvex_store::Connection& db) {
            return parvex_store::cache::backfill(db, kAccount);
        });
        EXPECT_EQ(kept->has_value(), c.cursor_kept) << c.name;
        EXPECT_EQ(session->backfill.cache_generation.load(), generation + 1) << c.name;
        EXPECT_EQ(session->backfill.downloads_paused->load(), c.paused) << c.name;
        EXPECT_FALSE(session->backfill.backfill_error.get()) << c.name;
    }
    // An invalid range is refused and changes nothing.
    const auto generation = session->backfill.cache_generation.load();
    auto bad = run(engine->set_cache_settings(std::string(kAccount), OfflineRange::of_days(7), false));
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().message(), "Invalid offline history preference.");
    EXPECT_EQ(session->backfill.cache_generation.load(), generation);
    EXPECT_EQ(run(engine->set_cache_settings("nobody", OfflineRange::all(), false)).error().message(),
              "Unknown account.");
}

}  // namespace mailbox_cache_status_test
