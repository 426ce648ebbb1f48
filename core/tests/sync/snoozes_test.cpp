#include "../support/engine_fixture.hpp"

#include <parvex_store/budget.hpp>
#include <parvex_store/mailbox.hpp>
#include <parvex_store/preferences.hpp>

// Named rather than anonymous: its using-directives must not meet another file's in a unity batch.
namespace sync_snoozes_test {

using namespace parvex_core;
using namespace parvex_core::engine;
using parvex_core::testing::EngineFixture;
using parvex_model::mail::Thread;

class RecordingChanges final : public EngineHooks {
  public:
    Task<EngineResult<void>> apply_change_with_metadata(std::shared_ptr<Engine>,
                                                        std::shared_ptr<Session>, Thread before,
                                                        Thread after, std::uint32_t) override {
        changes.emplace_back(std::move(before), std::move(after));
        co_return EngineResult<void>{};
    }
    std::vector<std::pair<Thread, Thread>> changes;
};

Thread snoozed(const std::string& id, std::vector<std::string> labels) {
    Thread t;
    t.id = id;
    t.subject = id;
    parvex_model::mail::Message m;
    m.id = id + "-m";
    m.from = "A";
    m.email = "a@example.org";
    m.to = "b@example.org";
    m.date = 1;
    m.body = "x";
    m.labels = labels;
    t.messages = {m};
    t.labels = std::move(labels);
    t.snoozed_until = 9'999'999'999'999;
    t.reminder = parvex_model::mail::Reminder{9'999'999'999'999,
                                              parvex_model::mail::ReminderRule::Always, {}, 0};
    return t;
}

struct SnoozesTest : EngineFixture {
    std::shared_ptr<RecordingChanges> recorder = std::make_shared<RecordingChanges>();
    std::shared_ptr<Session> s;

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(open_store());
        auto c = config();
        c.hooks = recorder;
        engine = Engine::make(rt, *store, c);
        ASSERT_TRUE(store->blocking_atomic([](parvex_store::Connection& db) {
                             return parvex_store::ensure_account(db, "g", "g@example.com", "gmail");
                         }).ok());
        s = install("g", "g@example.com", "gmail");
        ASSERT_TRUE(s);
    }
    void with_snooze_label() {
        s->backfill.labels.set({parvex_model::labels::MailLabel{
            "Label_S", "Parvex/Snoozed", parvex_model::labels::LabelType::User, std::nullopt}});
    }
    void put(std::vector<Thread> ts) {
        ASSERT_TRUE(store->blocking_atomic([&](parvex_store::Connection& db) {
                             return parvex_store::mailbox::merge_threads(db, "g", ts);
                         }).ok());
    }
    Thread read(const std::string& id) {
        return *store->blocking_with([&](parvex_store::Connection& db) {
                   return parvex_store::mailbox::read_thread(db, "g", id);
               })
                    .value();
    }
    EngineResult<void> reconcile(std::vector<std::string> written,
                                 std::map<std::string, Thread> before = {}) {
        return run(engine->reconcile_snoozes(s, std::move(written), std::move(before)));
    }
};

TEST_F(SnoozesTest, BackInTheInboxEndsTheSnooze) {
    with_snooze_label();
    put({snoozed("inbox-with-label", {"INBOX", "Label_S"}), snoozed("inbox", {"INBOX"}),
         snoozed("spam", {"INBOX", "SPAM"}), snoozed("quiet", {"Label_S"})});
    ASSERT_TRUE(reconcile({"inbox-with-label", "inbox", "spam", "quiet"}).ok());
    // Still carrying the snooze label: the change goes to Gmail through the label-change path.
    ASSERT_EQ(recorder->changes.size(), 1u);
    EXPECT_EQ(recorder->changes[0].first.id, "inbox-with-label");
    EXPECT_FALSE(recorder->changes[0].second.snoozed_until);
    EXPECT_FALSE(recorder->changes[0].second.reminder);
    // Without the label: cleared locally only.
    EXPECT_FALSE(read("inbox").snoozed_until);
    EXPECT_FALSE(read("inbox").reminder);
    // INBOX only on a message in Spam, or no INBOX at all: the snooze stays.
    EXPECT_TRUE(read("spam").snoozed_until);
    EXPECT_TRUE(read("quiet").snoozed_until);
}

TEST_F(SnoozesTest, TheLabelTakenOffElsewhereEndsTheSnoozeLocally) {
    with_snooze_label();
    auto before = snoozed("moved", {"Label_S"});
    put({snoozed("moved", {"Label_1"})});
    ASSERT_TRUE(reconcile({"moved"}, {{"moved", before}}).ok());
    EXPECT_FALSE(read("moved").snoozed_until);
    EXPECT_TRUE(recorder->changes.empty());
    // Incomplete metadata keeps the snooze whatever the labels say.
    auto cut = snoozed("cut", {"INBOX"});
    cut.metadata_incomplete = true;
    put({cut});
    ASSERT_TRUE(reconcile({"cut"}).ok());
    EXPECT_TRUE(read("cut").snoozed_until);
}

TEST_F(SnoozesTest, ADeletedSnoozeLabelEndsEverySnoozeOnce) {
    put({snoozed("a", {"Label_1"}), snoozed("b", {"STARRED"})});
    ASSERT_TRUE(store->blocking_atomic([](parvex_store::Connection& db) {
                         return parvex_store::budget::set_preference(db, "snooze-label-deleted:g",
                                                                     "true");
                     }).ok());
    ASSERT_TRUE(reconcile({}).ok());
    EXPECT_FALSE(read("a").snoozed_until);
    EXPECT_FALSE(read("b").snoozed_until);
    auto flag = store->blocking_with([](parvex_store::Connection& db) {
        return parvex_store::budget::preference(db, "snooze-label-deleted:g");
    });
    EXPECT_EQ(flag->value(), "false");
}

}  // namespace sync_snoozes_test
