#include "parvex_store/draft_sync.hpp"

#include <gtest/gtest.h>

#include "../support/fixture.hpp"

namespace parvex_store {
namespace {

using parvex_model::draft_sync::DraftLink;
using parvex_model::draft_sync::DraftSyncPending;
using parvex_model::draft_sync::DraftSyncState;

parvex_model::draft::Draft baseline(const std::string& id) {
    parvex_model::draft::Draft d;
    d.id = id;
    d.updated_at = 1;
    return d;
}

DraftLink link(const std::string& local, const std::string& remote) {
    return DraftLink{local, remote, "msg-" + remote, baseline(local)};
}

const StoreError kInvalid{StoreError::Config{"Invalid draft sync state."}};

class DraftSyncTest : public testing::StoreFixture {
  protected:
    std::optional<std::string> stored() { return ok(store().preference("draft-sync:a").get()); }
    StoreResult<void> drop(std::string local) {
        return store().blocking_atomic(
            [local](Connection& db) { return draft_sync::drop_draft_link(db, "a", local); });
    }
};

TEST_F(DraftSyncTest, DefaultStateIsReadAndSavedAsARow) {
    EXPECT_EQ(ok(store().draft_sync_state("a").get()), DraftSyncState{});
    EXPECT_EQ(stored(), std::nullopt);
    ASSERT_TRUE(store().save_draft_sync_state("a", DraftSyncState{}).get().ok());
    EXPECT_EQ(stored(), std::optional<std::string>(R"({"links":[],"pending":[]})"));
}

TEST_F(DraftSyncTest, InvalidStatesAreNeitherSavedNorReturned) {
    DraftSyncState good;
    good.links = {link("l1", "r1")};
    ASSERT_TRUE(store().save_draft_sync_state("a", good).get().ok());
    EXPECT_EQ(ok(store().draft_sync_state("a").get()), good);
    const std::string good_text = *stored();

    DraftSyncState empty_token = good;
    empty_token.pending = {DraftSyncPending{"l2", std::nullopt, "", baseline("l2")}};
    DraftSyncState empty_remote = good;
    empty_remote.links.push_back(link("l3", ""));
    for (const auto& bad : {empty_token, empty_remote}) {
        auto r = store().save_draft_sync_state("a", bad).get();
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), kInvalid);
        EXPECT_EQ(stored(), std::optional(good_text));
    }

    for (const char* text :
         {"not json", "[]", R"({"links":[]})",
          R"({"links":[{"localId":"l","remoteId":"","remoteMessageId":"m","baseline":)"
          R"({"id":"l","to":"","subject":"","body":"","updatedAt":1}}],"pending":[]})"}) {
        ASSERT_TRUE(store().set_preference("draft-sync:a", text).get().ok());
        auto r = store().draft_sync_state("a").get();
        ASSERT_FALSE(r.ok()) << text;
        EXPECT_EQ(r.error(), kInvalid) << text;
        auto dropped = drop("l");
        ASSERT_FALSE(dropped.ok()) << text;
        EXPECT_EQ(dropped.error(), kInvalid);
        EXPECT_EQ(stored(), std::optional<std::string>(text));
    }
}

TEST_F(DraftSyncTest, DroppingALinkRemovesEveryLinkOfThatDraftOnly) {
    ASSERT_TRUE(drop("nobody").ok());
    EXPECT_EQ(stored(), std::optional<std::string>(R"({"links":[],"pending":[]})"));

    DraftSyncState state;
    state.links = {link("l1", "r1"), link("l2", "r2"), link("l1", "r3")};
    state.pending = {DraftSyncPending{"l1", std::string("r9"), "tok", baseline("l1")}};
    ASSERT_TRUE(store().save_draft_sync_state("a", state).get().ok());
    ASSERT_TRUE(drop("l1").ok());
    DraftSyncState expected = state;
    expected.links = {link("l2", "r2")};
    EXPECT_EQ(ok(store().draft_sync_state("a").get()), expected);

    // No match still rewrites the row in compact form, dropping unknown members.
    std::string text = *stored();
    text.insert(1, R"("extra":1, )");
    ASSERT_TRUE(store().set_preference("draft-sync:a", text).get().ok());
    ASSERT_TRUE(drop("none").ok());
    EXPECT_EQ(ok(store().draft_sync_state("a").get()), expected);
    EXPECT_EQ(stored()->find("extra"), std::string::npos);
}

}  // namespace
}  // namespace parvex_store
