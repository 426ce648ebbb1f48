#include <gtest/gtest.h>

#include "../support/fixture.hpp"
#include "../support/threads.hpp"

namespace parvex_store {
namespace {

using parvex_model::cache::BackfillCursor;
using parvex_model::cache::BackfillResult;
using parvex_model::cache::CacheSettings;
using parvex_model::cache::OfflineRange;
using parvex_model::mail::Thread;
using testing::message;
using testing::thread;

class BackfillTest : public testing::StoreFixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StoreFixture::SetUp());
        add_account("a");
        ASSERT_TRUE(store().merge_threads("a", {thread("old", {message("m0", 10)})}).get().ok());
    }
    static BackfillResult page(OfflineRange range) {
        BackfillCursor cursor;
        cursor.range = range;
        cursor.cutoff = 1234;
        cursor.page_token = "next";
        return BackfillResult{{thread("new", {message("m1", 100)})}, {"old"}, cursor};
    }
    std::vector<std::string> stored_ids() {
        std::vector<std::string> out;
        for (const auto& t : ok(store().threads("a", true).get()))
            out.push_back(t.id);
        return out;
    }
};

TEST_F(BackfillTest, MatchingSettingsWriteThePageThenRemoveThenStoreTheCursor) {
    auto p = page(OfflineRange::of_days(90));
    // The fetched copy carries a removed id too: writes come before removals.
    p.threads.push_back(thread("old", {message("m0", 10)}));
    auto written = ok(store().apply_backfill("a", p).get());
    ASSERT_TRUE(written.has_value());
    ASSERT_EQ(written->size(), 2u);
    EXPECT_EQ((*written)[0].id, "new");
    EXPECT_EQ(stored_ids(), std::vector<std::string>{"new"});
    EXPECT_EQ(ok(store().backfill("a").get()), std::optional<BackfillCursor>{p.cursor});
}

TEST_F(BackfillTest, PageForOtherSettingsWritesNothing) {
    struct Case {
        const char* name;
        CacheSettings settings;
        OfflineRange page_range;
    };
    CacheSettings paused;
    paused.paused = true;
    CacheSettings thirty;
    thirty.range = OfflineRange::of_days(30);
    CacheSettings all;
    all.range = OfflineRange::all();
    const std::vector<Case> cases = {
        {"paused", paused, OfflineRange::of_days(90)},
        {"range grew", CacheSettings::defaults(), OfflineRange::of_days(30)},
        {"days against all", thirty, OfflineRange::all()},
        {"all against days", all, OfflineRange::of_days(365)},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(store().set_cache_settings("a", c.settings).get().ok()) << c.name;
        auto written = ok(store().apply_backfill("a", page(c.page_range)).get());
        EXPECT_FALSE(written.has_value()) << c.name;
        EXPECT_EQ(stored_ids(), std::vector<std::string>{"old"}) << c.name;
        EXPECT_FALSE(ok(store().backfill("a").get()).has_value()) << c.name;
    }
    // Both "all" match.
    ASSERT_TRUE(store().set_cache_settings("a", all).get().ok());
    EXPECT_TRUE(ok(store().apply_backfill("a", page(OfflineRange::all())).get()).has_value());
}

TEST_F(BackfillTest, EmptyPageStillStoresTheCursor) {
    BackfillResult empty;
    empty.cursor.range = OfflineRange::of_days(90);
    empty.cursor.cutoff = 77;
    auto written = ok(store().apply_backfill("a", empty).get());
    ASSERT_TRUE(written.has_value());
    EXPECT_TRUE(written->empty());
    EXPECT_EQ(ok(store().backfill("a").get()), std::optional<BackfillCursor>{empty.cursor});
    EXPECT_EQ(stored_ids(), std::vector<std::string>{"old"});
}

TEST_F(BackfillTest, OverlayRunsOncePerConversationOnlyWithPendingOperations) {
    auto calls = std::make_shared<int>(0);
    store().set_overlay([calls](const std::vector<mailbox::Operation>&, const Thread& in) {
        ++*calls;
        Thread out = in;
        out.labels.push_back("STARRED");
        return out;
    });
    auto p = page(OfflineRange::of_days(90));
    p.removed.clear();
    p.threads.push_back(thread("other", {message("m2", 200)}));
    ASSERT_TRUE(ok(store().apply_backfill("a", p).get()).has_value());
    EXPECT_EQ(*calls, 0);
    ASSERT_TRUE(store()
                    .blocking_atomic([](Connection& db) {
                        return db.execute(
                            "INSERT INTO operations VALUES ('a', 'op', 'labels', "
                            "'pending', NULL, NULL, '{}')");
                    })
                    .ok());
    auto written = ok(store().apply_backfill("a", p).get());
    EXPECT_EQ(*calls, 2);
    ASSERT_TRUE(written.has_value());
    ASSERT_EQ(written->size(), 2u);
    EXPECT_EQ((*written)[1].labels, (std::vector<std::string>{"INBOX", "STARRED"}));
    EXPECT_EQ(ok(store().thread("a", "new").get())->labels,
              (std::vector<std::string>{"INBOX", "STARRED"}));
}

}  // namespace
}  // namespace parvex_store
