// Storing a bulk change: transactions of at most 200 conversations, each all or nothing, and a
// failure that stops the batch where it is, with the caller told how far it got.
#include <algorithm>

#include "double_fixture.hpp"

// Named rather than anonymous: its using-directives must not meet another file's in a unity batch.
namespace triage_apply_batch_test {

using namespace triage_test;
namespace triage = parvex_core::triage;
using parvex_model::mail::Message;

class TriageApplyBatchTest : public TriageDoubleTest {
  public:
    static std::string id_of(std::size_t i) { return "bulk-" + std::to_string(i); }

    // `n` stored conversations of one Inbox message each, with the body given.
    void store_threads(std::size_t n, const std::string& body = "Hello.") {
        std::vector<Thread> threads;
        for (std::size_t i = 0; i < n; ++i) {
            Thread t;
            t.id = id_of(i);
            t.subject = "Subject " + t.id;
            t.snippet = "Hello.";
            t.body_hydrated = true;
            Message m;
            m.id = t.id + "-m";
            m.from = "Ann";
            m.email = "ann@example.org";
            m.to = "user@example.com";
            m.date = 1'700'000'000'000 + static_cast<std::int64_t>(i);
            m.body = body;
            m.labels = std::vector<std::string>{"INBOX"};
            m.list_unsubscribe = "";
            m.content_version = parvex_model::mail::kCurrentContentVersion;
            t.messages.push_back(std::move(m));
            threads.push_back(parvex_model::labels::change_labels(t, {}, {}));
        }
        auto put = store->blocking_atomic(
            [threads](parvex_store::Connection& db) -> parvex_store::StoreResult<void> {
                for (const auto& t : threads)
                    PARVEX_TRY_VOID(parvex_store::mailbox::put_thread(db, kAccount, t));
                return {};
            });
        ASSERT_TRUE(put.ok()) << put.error().message();
    }

    // Archiving each conversation; the one at `failing` (if any) writes a conversation the store
    // refuses, so its transaction fails.
    std::vector<triage::BatchChange> archive_all(std::size_t n,
                                                 std::optional<std::size_t> failing) {
        std::vector<triage::BatchChange> changes;
        for (std::size_t i = 0; i < n; ++i) {
            auto stored = store->thread(kAccount, id_of(i)).get();
            EXPECT_TRUE(stored.ok() && *stored);
            const Thread before = **stored;
            Thread after = parvex_model::labels::change_labels(before, {}, {"INBOX"});
            triage::BatchChange c{before, after, triage::payload::StoredAfter{}, {}, {"INBOX"},
                                  false};
            if (failing && i == *failing) {
                Thread refused = after;
                refused.messages.front().id.clear();
                c.stored = refused;
            }
            changes.push_back(std::move(c));
        }
        return changes;
    }

    std::size_t stored_operations() {
        auto ops = store->operations(kAccount).get();
        EXPECT_TRUE(ops.ok());
        return ops.ok() ? ops->size() : 0;
    }

    bool archived(std::size_t i) {
        auto t = store->thread(kAccount, id_of(i)).get();
        EXPECT_TRUE(t.ok() && *t);
        if (!t.ok() || !*t)
            return false;
        const auto& labels = (*t)->labels;
        return std::find(labels.begin(), labels.end(), "INBOX") == labels.end();
    }

    parvex_core::EngineResult<triage::Applied> apply(const std::vector<triage::BatchChange>& c) {
        auto lock = run(session->mailbox_lock.lock());
        return run(triage::apply_batch(*engine, *session, c));
    }
};

TEST_F(TriageApplyBatchTest, EveryChangeIsStoredWithItsOperationInInputOrder) {
    store_threads(450);
    const auto changes = archive_all(450, std::nullopt);
    auto applied = apply(changes);
    ASSERT_TRUE(applied.ok()) << applied.error().message();
    EXPECT_EQ(applied->applied, 450u);
    ASSERT_EQ(applied->operation_ids.size(), 450u);
    auto ops = store->operations(kAccount).get();
    ASSERT_TRUE(ops.ok());
    ASSERT_EQ(ops->size(), 450u);
    for (std::size_t i = 0; i < 450; ++i) {
        EXPECT_EQ((*ops)[i].id, applied->operation_ids[i]);
        EXPECT_EQ((*ops)[i].payload.value("threadId", ""), id_of(i));
        // The payload is that of the whole change, as a single change records it.
        const auto& c = changes[i];
        parvex_model::labels::LabelReplay replay{c.before.id, c.add,   c.remove,
                                                 c.before,    c.after, std::nullopt};
        EXPECT_EQ((*ops)[i].payload, triage::payload::replay_payload(replay)) << i;
    }
    EXPECT_TRUE(archived(0));
    EXPECT_TRUE(archived(449));
}

// The second transaction (conversations 200-399) fails at its 101st conversation: the first 200
// stay stored with their operations, nothing of the second transaction is left half-written
// (neither the conversations before the failing one nor their operations), and the third is
// never written.
TEST_F(TriageApplyBatchTest, ALaterTransactionThatFailsLeavesNothingOfItselfAndStopsTheBatch) {
    store_threads(450);
    const auto changes = archive_all(450, 300);
    auto applied = apply(changes);
    ASSERT_TRUE(applied.ok()) << applied.error().message();
    EXPECT_EQ(applied->applied, 200u);
    EXPECT_EQ(applied->operation_ids.size(), 200u);
    EXPECT_EQ(stored_operations(), 200u);
    for (std::size_t i : {0u, 199u})
        EXPECT_TRUE(archived(i)) << i;
    for (std::size_t i : {200u, 299u, 300u, 399u, 400u, 449u})
        EXPECT_FALSE(archived(i)) << i;
}

// Conversations of about 700 KB: a transaction takes two of them (three would pass its byte
// bound), so the one at 4 fails the third transaction and the batch stops after four.
TEST_F(TriageApplyBatchTest, TransactionsAreCutByTheBytesOfTheirConversationsToo) {
    store_threads(7, std::string(700'000, 'x'));
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails);
        const auto changes = archive_all(7, fails ? std::optional<std::size_t>(4) : std::nullopt);
        auto applied = apply(changes);
        ASSERT_TRUE(applied.ok()) << applied.error().message();
        EXPECT_EQ(applied->applied, fails ? 4u : 7u);
        EXPECT_EQ(stored_operations(), fails ? 11u : 7u);
        for (std::size_t i = 0; i < 7; ++i)
            EXPECT_EQ(archived(i), !fails || i < 4) << i;
        if (!fails) {
            // Back in the Inbox for the second pass.
            auto back = store->blocking_atomic(
                [this](parvex_store::Connection& db) -> parvex_store::StoreResult<void> {
                    for (std::size_t i = 0; i < 7; ++i) {
                        PARVEX_TRY(t, parvex_store::mailbox::read_thread(db, kAccount, id_of(i)));
                        PARVEX_TRY_VOID(parvex_store::mailbox::put_thread(
                            db, kAccount, parvex_model::labels::change_labels(*t, {"INBOX"}, {})));
                    }
                    return {};
                });
            ASSERT_TRUE(back.ok()) << back.error().message();
        }
    }
}

TEST_F(TriageApplyBatchTest, AFirstTransactionThatFailsStoresNothingAndIsReported) {
    store_threads(250);
    const auto changes = archive_all(250, 150);
    auto applied = apply(changes);
    ASSERT_FALSE(applied.ok());
    EXPECT_TRUE(applied.error().is<parvex_store::StoreError>());
    EXPECT_EQ(stored_operations(), 0u);
    for (std::size_t i : {0u, 149u, 150u, 249u})
        EXPECT_FALSE(archived(i)) << i;
}

// Operations are made chunk by chunk while the chunk before is written; one that cannot be made
// (its payload holds text that is not UTF-8), even in the last chunk, still stops the whole batch
// before anything is stored.
TEST_F(TriageApplyBatchTest, AnOperationThatCannotBeMadeStoresNothingOfTheBatch) {
    store_threads(450);
    auto changes = archive_all(450, std::nullopt);
    changes[420].add.push_back(std::string("Label_\xff"));
    auto applied = apply(changes);
    ASSERT_FALSE(applied.ok());
    EXPECT_EQ(applied.error().error_kind(), "engine.user_facing");
    EXPECT_EQ(stored_operations(), 0u);
    for (std::size_t i : {0u, 199u, 200u, 420u, 449u})
        EXPECT_FALSE(archived(i)) << i;
}

}  // namespace triage_apply_batch_test
