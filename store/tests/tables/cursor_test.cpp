#include "parvex_store/cursor.hpp"

#include <gtest/gtest.h>

#include "../support/fixture.hpp"

namespace parvex_store {
namespace {

class CursorTest : public testing::StoreFixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StoreFixture::SetUp());
        add_account("a");
    }
    void store_text(const std::string& text) {
        ASSERT_TRUE(store()
                        .blocking_atomic([text](Connection& db) {
                            return db.execute(
                                "INSERT INTO sync_cursors (account_id, data) VALUES ('a', ?1) ON "
                                "CONFLICT(account_id) DO UPDATE SET data = excluded.data",
                                text);
                        })
                        .ok());
    }
};

TEST_F(CursorTest, StoredTextsReadAsCursorsOrFailWithTheirKind) {
    EXPECT_EQ(ok(store().cursor("a").get()), parvex_model::sync::SyncCursor{});
    EXPECT_EQ(ok(store().last_sync("a").get()), std::nullopt);
    EXPECT_EQ(ok(store().last_sync("nobody").get()), std::nullopt);
    store_text(" {} ");
    EXPECT_EQ(ok(store().cursor("a").get()), parvex_model::sync::SyncCursor{});
    store_text(R"({"historyId":"9","unknownMember":[1]})");
    EXPECT_EQ(ok(store().cursor("a").get()).history_id, std::optional<std::string>("9"));
    for (const char* bad :
         {"null", "", R"({"historyId":"1"} x)", R"({"historyId":"1","historyId":"2"})"}) {
        store_text(bad);
        auto r = store().cursor("a").get();
        ASSERT_FALSE(r.ok()) << bad;
        EXPECT_TRUE(r.error().is<StoreError::Json>()) << bad;
    }
    store_text(R"({"pending":{"kind":"history","ids":[],"baseline":""}})");
    auto invalid = store().cursor("a").get();
    ASSERT_FALSE(invalid.ok());
    EXPECT_EQ(invalid.error(), StoreError{StoreError::Model{"Invalid sync cursor."}});
}

TEST_F(CursorTest, ApplySyncStoresTheCursorAndTime) {
    parvex_model::sync::SyncCursor c;
    c.history_id = "123";
    c.complete = true;
    ASSERT_TRUE(store().apply_sync("a", {}, {}, c, 555).get().ok());
    EXPECT_EQ(ok(store().cursor("a").get()), c);
    EXPECT_EQ(ok(store().last_sync("a").get()), std::optional<std::int64_t>(555));
}

}  // namespace
}  // namespace parvex_store
