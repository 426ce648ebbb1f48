#include "parvex_store/operations.hpp"

#include <gtest/gtest.h>

#include "../support/fixture.hpp"

namespace parvex_store {
namespace {

using parvex_model::operation::Operation;
using parvex_model::operation::OperationKind;
using parvex_model::operation::SendState;

class OperationsTest : public testing::StoreFixture {
  protected:
    void SetUp() override {
        StoreFixture::SetUp();
        add_account("a");
    }
    StoreResult<void> put(const Operation& op) {
        return store().blocking_atomic(
            [op](Connection& db) { return operations::put_operation(db, op); });
    }
    static Operation send(SendState state, std::optional<std::string> message_id = std::nullopt) {
        Operation op;
        op.id = "op";
        op.account_id = "a";
        op.kind = OperationKind::Send;
        op.state = state;
        op.draft_id = "d";
        op.message_id = std::move(message_id);
        return op;
    }
};

TEST_F(OperationsTest, SendStateChangesFollowTheAllowedPaths) {
    struct Case {
        SendState from;
        SendState to;
        bool allowed;
    };
    const Case cases[] = {
        {SendState::Pending, SendState::Confirmed, true},
        {SendState::Failed, SendState::Pending, true},
        {SendState::Sending, SendState::Pending, false},
        {SendState::Sending, SendState::OutcomeUnknown, true},
        {SendState::OutcomeUnknown, SendState::Failed, false},
        {SendState::OutcomeUnknown, SendState::Confirmed, true},
        {SendState::Confirmed, SendState::Failed, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from.wire_name()) + " -> " + std::string(c.to.wire_name()));
        ASSERT_TRUE(store()
                        .blocking_atomic(
                            [](Connection& db) { return db.execute("DELETE FROM operations"); })
                        .ok());
        ASSERT_TRUE(put(send(c.from)).ok());
        auto r = put(send(c.to));
        EXPECT_EQ(r.ok(), c.allowed);
        if (!c.allowed) {
            EXPECT_EQ(r.error(), StoreError{StoreError::RecordConflict{
                                     "Operation op was not changed: a send that is " +
                                     std::string(c.from.wire_name()) + " cannot become " +
                                     std::string(c.to.wire_name()) + "."}});
        }
    }
}

TEST_F(OperationsTest, FixedFieldsAndReceiptAreGuarded) {
    ASSERT_TRUE(put(send(SendState::Pending)).ok());
    Operation other_kind = send(SendState::Pending);
    other_kind.kind = OperationKind::Labels;
    EXPECT_EQ(put(other_kind).error().message(),
              "Operation op was not changed: its kind is fixed.");
    Operation other_draft = send(SendState::Pending);
    other_draft.draft_id.reset();
    EXPECT_EQ(put(other_draft).error().message(),
              "Operation op was not changed: its draft is fixed.");
    // A Message-ID may be set once.
    ASSERT_TRUE(put(send(SendState::Sending, "<1@x>")).ok());
    EXPECT_EQ(put(send(SendState::Sending, "<2@x>")).error().message(),
              "Operation op was not changed: its Message-ID is fixed.");
    Operation confirmed = send(SendState::Confirmed, "<1@x>");
    confirmed.payload = {{"receipt", {{"id", "m1"}}}};
    ASSERT_TRUE(put(confirmed).ok());
    Operation changed = confirmed;
    changed.payload = {{"receipt", {{"id", "m2"}}}};
    EXPECT_EQ(put(changed).error().message(),
              "Operation op was not changed: its receipt is fixed.");
    auto read = ok(store().blocking_with(
        [](Connection& db) { return operations::read_send_operation(db, "a", "d"); }));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, confirmed);
}

TEST_F(OperationsTest, AnUnknownStoredStateFailsTheRead) {
    ASSERT_TRUE(put(send(SendState::Pending)).ok());
    ASSERT_TRUE(store()
                    .blocking_with([](Connection& db) {
                        return db.exec(
                            "PRAGMA ignore_check_constraints=ON; UPDATE operations "
                            "SET state = 'lost'; PRAGMA ignore_check_constraints=OFF;");
                    })
                    .ok());
    auto r = store().blocking_with(
        [](Connection& db) { return operations::read_operation(db, "a", "op"); });
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), StoreError{StoreError::Config{"Unknown operation state lost"}});
}

TEST_F(OperationsTest, StoreMethodsListInFirstStoredOrderAndRefuseWholly) {
    EXPECT_TRUE(ok(store().operations("a").get()).empty());
    Operation labels;
    labels.id = "lab";
    labels.account_id = "a";
    labels.kind = OperationKind::Labels;
    labels.draft_id = "d";
    labels.payload = {{"threadId", "t"}};
    ASSERT_TRUE(store().put_operation(labels).get().ok());
    Operation sent = send(SendState::Sending, "<m@x>");
    ASSERT_TRUE(store().put_operation(send(SendState::Pending)).get().ok());
    ASSERT_TRUE(store().put_operation(sent).get().ok());
    labels.state = SendState::Failed;
    ASSERT_TRUE(store().put_operation(labels).get().ok());

    EXPECT_EQ(ok(store().operations("a").get()), (std::vector<Operation>{labels, sent}));
    EXPECT_EQ(ok(store().operation("a", "op").get()), std::optional(sent));
    EXPECT_EQ(ok(store().operation("a", "nope").get()), std::nullopt);
    EXPECT_EQ(ok(store().send_operation("a", "d").get()), std::optional(sent));
    EXPECT_EQ(ok(store().send_operation("a", "other").get()), std::nullopt);
    EXPECT_TRUE(ok(store().operations("b").get()).empty());

    Operation back = sent;
    back.state = SendState::Pending;
    auto refused = store().put_operation(back).get();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), "store.record_conflict");
    EXPECT_EQ(ok(store().operation("a", "op").get()), std::optional(sent));

    ASSERT_TRUE(store()
                    .blocking_with([](Connection& db) {
                        return db.exec(
                            "PRAGMA ignore_check_constraints=ON; UPDATE operations "
                            "SET state = 'lost' WHERE id = 'lab'; PRAGMA "
                            "ignore_check_constraints=OFF;");
                    })
                    .ok());
    EXPECT_FALSE(store().operations("a").get().ok());
    EXPECT_FALSE(store().operation("a", "lab").get().ok());
    EXPECT_TRUE(store().operation("a", "op").get().ok());
}

}  // namespace
}  // namespace parvex_store
