#include "parvex_store/scheduled.hpp"

#include <gtest/gtest.h>

#include "../support/fixture.hpp"

namespace parvex_store {
namespace {

using parvex_model::operation::ScheduledKind;
using parvex_model::operation::ScheduledSend;
using parvex_model::operation::ScheduledState;
using scheduled::CancelOutcome;

class ScheduledTest : public testing::StoreFixture {
  protected:
    void SetUp() override {
        StoreFixture::SetUp();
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

}  // namespace
}  // namespace parvex_store
