#include "../support/gmail_fixture.hpp"

#include <parvex_store/cache.hpp>

// Named rather than anonymous: its using-directives must not meet another file's in a unity batch.
namespace mailbox_content_test {

using namespace parvex_core;
using namespace parvex_core::engine;
using parvex_core::testing::GmailFixture;
using parvex_core::testing::kAccount;
using parvex_model::cache::OfflineRange;
using parvex_model::mail::ContentState;
namespace gd = parvex_tools::gmail_double;

struct ContentTest : GmailFixture {
    // Conversations stored from metadata only, as the backfill stores them.
    std::vector<std::string> stored_without_content(int n) {
        std::vector<std::string> threads;
        for (int i = 0; i < n; ++i)
            threads.push_back(thread_of(add("Conversation " + std::to_string(i))));
        for (int i = 0; i < 20; ++i) {
            auto r = run(engine->load_history(std::string(kAccount)));
            EXPECT_TRUE(r.ok()) << r.error().message();
            if (stored_ids().size() == static_cast<std::size_t>(n))
                break;
        }
        for (const auto& id : threads) {
            auto t = stored(id);
            EXPECT_TRUE(t && needs_content(*t)) << id;
        }
        return threads;
    }
    EngineResult<void> ensure(const std::string& id, bool urgent) {
        return run_paced(engine->ensure_thread_content(std::string(kAccount), id, urgent));
    }
    std::size_t full_reads(const std::string& id) {
        std::size_t n = 0;
        for (const auto& r : server.requests_to("users/me/threads/" + id)) {
            if (r.param("format") != "metadata")
                ++n;
        }
        return n;
    }
};

TEST_F(ContentTest, MissingContentIsDownloadedOnceAndAnnounced) {
    const auto ids = stored_without_content(1);
    auto rx = engine->subscribe();
    ASSERT_TRUE(ensure(ids[0], true).ok());
    auto t = stored(ids[0]);
    ASSERT_TRUE(t);
    EXPECT_FALSE(needs_content(*t));
    EXPECT_TRUE(t->body_hydrated.value_or(false));
    EXPECT_EQ(t->messages[0].body.find("Hello there."), 0u);
    bool changed_event = false;
    while (auto e = rx.try_recv())
        changed_event = changed_event || std::holds_alternative<Changed>(**e);
    EXPECT_TRUE(changed_event);
    EXPECT_EQ(full_reads(ids[0]), 1u);
    // Complete now: no further read.
    ASSERT_TRUE(ensure(ids[0], true).ok());
    EXPECT_EQ(full_reads(ids[0]), 1u);
    // Unknown account, and an id that is not stored.
    EXPECT_EQ(run(engine->ensure_thread_content("nobody", ids[0], true)).error().error_kind(),
              "engine.unknown_account");
    EXPECT_TRUE(ensure("not-stored", true).ok());
}

TEST_F(ContentTest, APrefetchGivesWayToPausedDownloadsAnUrgentReadDoesNot) {
    const auto ids = stored_without_content(1);
    ASSERT_TRUE(run(engine->set_cache_settings(std::string(kAccount), OfflineRange::of_days(90),
                                               true))
                    .ok());
    server.clear_requests();
    auto prefetch = ensure(ids[0], false);
    ASSERT_FALSE(prefetch.ok());
    EXPECT_EQ(prefetch.error().error_kind(), "gmail.cancelled");
    EXPECT_EQ(full_reads(ids[0]), 0u);
    EXPECT_TRUE(needs_content(*stored(ids[0])));
    ASSERT_TRUE(ensure(ids[0], true).ok());
    EXPECT_FALSE(needs_content(*stored(ids[0])));
}

TEST_F(ContentTest, AConversationWhoseContentAlwaysFailsDoesNotBlockTheOthers) {
    const auto ids = stored_without_content(4);
    const auto& bad = ids.back();  // the newest: first in the content step's order
    server.inject(gd::Fault::of(gd::Fault::Kind::MalformedJson)
                      .on("GET", "users/me/threads/" + bad)
                      .count(0));
    auto first = run_paced(engine->hydrate_pending_bodies(session));
    ASSERT_FALSE(first.ok()) << server.requests_to("users/me/threads/" + bad).size();
    const auto next = session->backfill.backfill_next_at.get();
    ASSERT_TRUE(next);
    EXPECT_LE(*next, clock->wall() + 30'000);
    EXPECT_GT(*next, clock->wall());
    // The next step leaves the failing one aside for its back-off and completes the rest.
    auto second = run_paced(engine->hydrate_pending_bodies(session));
    ASSERT_TRUE(second.ok()) << second.error().message();
    EXPECT_TRUE(*second);
    for (const auto& id : ids) {
        EXPECT_EQ(needs_content(*stored(id)), id == bad) << id;
    }
    // After its back-off it is tried again.
    const auto reads = full_reads(bad);
    manual->advance(std::chrono::minutes(6));
    auto third = run_paced(engine->hydrate_pending_bodies(session));
    EXPECT_FALSE(third.ok());
    EXPECT_EQ(full_reads(bad), reads + 1);
}

TEST_F(ContentTest, GmailLabelsOfTheDownloadDoNotReplaceStoredOnes) {
    const auto ids = stored_without_content(1);
    auto t = *stored(ids[0]);
    // A local label change not yet on Gmail.
    t.labels.push_back("STARRED");
    for (auto& m : t.messages) {
        if (m.labels)
            m.labels->push_back("STARRED");
    }
    ASSERT_TRUE(store->blocking_atomic([&](parvex_store::Connection& db) {
                         return parvex_store::mailbox::merge_threads(
                             db, kAccount, std::vector<parvex_model::mail::Thread>{t});
                     }).ok());
    ASSERT_TRUE(ensure(ids[0], true).ok());
    const auto after = *stored(ids[0]);
    const auto& labels = after.messages[0].effective_labels(after.labels);
    EXPECT_NE(std::find(labels.begin(), labels.end(), "STARRED"), labels.end());
}

TEST_F(ContentTest, MissingConversationsAreRememberedForTenMinutes) {
    auto missing = run(engine->fetch_missing_thread(std::string(kAccount), "ffff0000"));
    ASSERT_TRUE(missing.ok());
    EXPECT_FALSE(*missing);
    EXPECT_EQ(server.requests_to("users/me/threads/ffff0000").size(), 1u);
    EXPECT_FALSE(run(engine->fetch_missing_thread(std::string(kAccount), "ffff0000")).value());
    EXPECT_EQ(server.requests_to("users/me/threads/ffff0000").size(), 1u);
    manual->advance(std::chrono::minutes(10));
    EXPECT_FALSE(run(engine->fetch_missing_thread(std::string(kAccount), "ffff0000")).value());
    EXPECT_EQ(server.requests_to("users/me/threads/ffff0000").size(), 2u);

    const auto real = thread_of(add("Found later"));
    auto found = run(engine->fetch_missing_thread(std::string(kAccount), real));
    ASSERT_TRUE(found.ok());
    ASSERT_TRUE(*found);
    EXPECT_EQ((*found)->id, real);
    EXPECT_TRUE(stored(real).has_value());

    // Once stored, a later fetch (a read that waited for this one) answers from the store.
    const auto asked = server.requests_to("users/me/threads/" + real).size();
    auto again = run(engine->fetch_missing_thread(std::string(kAccount), real));
    ASSERT_TRUE(again.ok());
    ASSERT_TRUE(*again);
    EXPECT_EQ(server.requests_to("users/me/threads/" + real).size(), asked);
}

}  // namespace mailbox_content_test
