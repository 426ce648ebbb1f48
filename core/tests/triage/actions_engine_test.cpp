// Every triage action applied locally and undone: on the demo mailbox (no Gmail) and on a Gmail
// account whose changes then travel to the Gmail double.
#include "double_fixture.hpp"
#include "parvex_model/snooze.hpp"

// Named rather than anonymous: its using-directives must not meet another file's in a unity batch.
namespace triage_actions_engine_test {

using namespace triage_test;
namespace triage = parvex_core::triage;
using parvex_core::actions::bulk::Notices;
using parvex_core::actions::bulk::PendingBulk;
using parvex_core::actions::bulk::ThreadMetadata;
using parvex_model::mail::Message;

using StrList = std::vector<std::string>;
using Labels = std::vector<StrList>;

constexpr const char* kDemo = "demo";

Message demo_message(std::string id, StrList labels, std::int64_t date,
                     std::string email = "ann@example.org") {
    Message m;
    m.id = std::move(id);
    m.from = "Ann";
    m.email = std::move(email);
    m.to = "me@example.com";
    m.date = date;
    m.body = "Hello.";
    m.labels = std::move(labels);
    m.list_unsubscribe = "";
    m.content_version = parvex_model::mail::kCurrentContentVersion;
    return m;
}

class TriageActionsTest : public TriageDoubleTest {
  public:
    std::shared_ptr<Session> demo;

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(TriageDoubleTest::SetUp());
        ASSERT_TRUE(store->ensure_account(kDemo, "demo@example.com", "demo").get().ok());
        demo = install(kDemo, "demo@example.com", "demo");
        ASSERT_TRUE(demo);
    }

    // A demo conversation of two messages with the labels given.
    std::string demo_thread(const std::string& id, StrList first, StrList second) {
        Thread t;
        t.id = id;
        t.subject = "Subject " + id;
        t.snippet = "Hello.";
        t.body_hydrated = true;
        t.messages = {demo_message(id + "-1", first, 1'700'000'000'000),
                      demo_message(id + "-2", second, 1'700'000'100'000)};
        t = parvex_model::labels::change_labels(t, {}, {});
        auto put = store->blocking_atomic([t](parvex_store::Connection& db) {
            return parvex_store::mailbox::put_thread(db, kDemo, t);
        });
        EXPECT_TRUE(put.ok()) << (put.ok() ? "" : put.error().message());
        return id;
    }

    Thread demo_stored(const std::string& id) {
        auto t = store->thread(kDemo, id).get();
        EXPECT_TRUE(t.ok() && *t);
        return t.ok() && *t ? **t : Thread{};
    }

    static StrList message_labels(const Thread& t, std::size_t i) {
        auto l = t.messages.at(i).effective_labels(t.labels);
        std::sort(l.begin(), l.end());
        return l;
    }

    // Changes every conversation of the account's undo entry back, as the undo action does.
    void undo(const std::string& account) {
        auto entry = engine->undo_entry(account);
        ASSERT_TRUE(entry);
        auto s = account == kDemo ? demo : session;
        std::vector<triage::BatchChange> changes;
        for (const auto& [before, after] : entry->changes) {
            auto current = store->thread(account, before.id).get();
            ASSERT_TRUE(current.ok() && *current);
            triage::BatchChange c{**current, before, triage::payload::StoredAfter{}, {}, {}, true};
            for (const auto& m : parvex_model::labels::message_changes(**current, before)) {
                c.add.insert(c.add.end(), m.add.begin(), m.add.end());
                c.remove.insert(c.remove.end(), m.remove.begin(), m.remove.end());
            }
            changes.push_back(std::move(c));
        }
        auto lock = run(s->mailbox_lock.lock());
        auto applied = run(triage::apply_batch(*engine, *s, changes));
        ASSERT_TRUE(applied.ok());
        EXPECT_EQ(applied->applied, changes.size());
        if (account != kDemo) {
            lock.unlock();
            auto sent = run(triage::send_batch(*engine, s, {applied->operation_ids, 0},
                                               std::make_shared<triage::BulkProgress>()));
            ASSERT_TRUE(sent.ok());
        }
        engine->set_undo(account, std::nullopt);
    }
};

struct ActionCase {
    const char* name;
    std::function<parvex_core::EngineResult<PendingBulk>(TriageActionsTest&, std::string)> act;
    StrList first;   // labels of the first message afterwards (sorted)
    StrList second;  // and of the second
    const char* undo_label;
};

TEST_F(TriageActionsTest, EveryBulkActionIsAppliedLocallyAndUndone) {
    auto modify = [](StrList add, StrList remove, const char* one) {
        return [=](TriageActionsTest& f, std::string id) {
            return f.run(triage::begin_modify_many(f.engine, kDemo, {id}, add, remove, one,
                                                   "many", "changed", false));
        };
    };
    const std::vector<ActionCase> cases = {
        {"done", modify({}, {"INBOX"}, "Marked Done"), {"UNREAD"}, {"UNREAD"}, "Marked Done"},
        {"trash",
         modify({"TRASH"}, {"INBOX"}, "Moved to Trash"),
         {"TRASH", "UNREAD"},
         {"TRASH", "UNREAD"},
         "Moved to Trash"},
        {"spam",
         modify({"SPAM"}, {"INBOX"}, "Marked as spam"),
         {"SPAM", "UNREAD"},
         {"SPAM", "UNREAD"},
         "Marked as spam"},
        {"label",
         modify({"Label_1"}, {}, "Label added"),
         {"INBOX", "Label_1", "UNREAD"},
         {"INBOX", "Label_1", "UNREAD"},
         "Label added"},
        {"read",
         modify({}, {"UNREAD"}, "Marked as read"),
         {"INBOX"},
         {"INBOX"},
         "Marked as read"},
        {"mute",
         [](TriageActionsTest& f, std::string id) {
             return f.run(triage::begin_set_muted(f.engine, kDemo, {id}, true));
         },
         {"UNREAD"},
         {"UNREAD"},
         "Conversation muted"},
        {"snooze",
         [](TriageActionsTest& f, std::string id) {
             return f.run(triage::begin_snooze_many(f.engine, kDemo, {id}, f.wall() + 3'600'000));
         },
         {"UNREAD", "local-parvex-snoozed"},
         {"UNREAD", "local-parvex-snoozed"},
         "Conversation snoozed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto id = demo_thread(std::string("t-") + c.name, {"INBOX", "UNREAD"}, {"INBOX", "UNREAD"});
        const Thread original = demo_stored(id);
        auto bulk = c.act(*this, id);
        ASSERT_TRUE(bulk.ok()) << bulk.error().message();
        EXPECT_EQ(bulk->applied, 1u);
        EXPECT_TRUE(bulk->operation_ids.empty()) << "the demo mailbox stores no operation";
        ASSERT_TRUE(bulk->undo_id);
        EXPECT_EQ(engine->undo_id(kDemo), bulk->undo_id);
        EXPECT_EQ(engine->undo_entry(kDemo)->label, c.undo_label);
        auto changed = demo_stored(id);
        EXPECT_EQ(message_labels(changed, 0), c.first);
        EXPECT_EQ(message_labels(changed, 1), c.second);

        undo(kDemo);
        auto back = demo_stored(id);
        EXPECT_EQ(message_labels(back, 0), message_labels(original, 0));
        EXPECT_EQ(message_labels(back, 1), message_labels(original, 1));
        EXPECT_EQ(back.muted, original.muted);
        EXPECT_EQ(back.snoozed_until, original.snoozed_until);
        EXPECT_EQ(back.reminder, original.reminder);
    }
    EXPECT_TRUE(operations().empty());
}

TEST_F(TriageActionsTest, SnoozeRecordsItsReminderAndRefusesThePast) {
    auto id = demo_thread("t-snooze", {"INBOX"}, {"INBOX", "UNREAD"});
    const std::int64_t until = wall() + 60'000;
    auto bulk = run(triage::begin_snooze_many(engine, kDemo, {id}, until));
    ASSERT_TRUE(bulk.ok());
    auto t = demo_stored(id);
    EXPECT_EQ(t.snoozed_until, until);
    ASSERT_TRUE(t.reminder);
    EXPECT_EQ(t.reminder->at, until);
    EXPECT_EQ(t.reminder->baseline_message_id, "t-snooze-2");
    EXPECT_TRUE(parvex_model::snooze::snooze_label_id(run(engine->directory(demo)).value()))
        << "the demo mailbox made its snooze label";

    auto past = run(triage::begin_snooze_many(engine, kDemo, {id}, wall()));
    ASSERT_FALSE(past.ok());
    EXPECT_EQ(past.error().message(), "Choose a future date and time.");
}

TEST_F(TriageActionsTest, RestoreAndNotDoneWordTheirNotices) {
    auto trashed = demo_thread("t-trash", {"TRASH"}, {"TRASH"});
    auto archived = demo_thread("t-archived", {}, {"UNREAD"});
    auto restored = run(triage::begin_restore_many(engine, kDemo, {trashed}));
    ASSERT_TRUE(restored.ok());
    EXPECT_EQ(std::get<Notices>(restored->kind).one, "Moved to Inbox");
    EXPECT_EQ(message_labels(demo_stored(trashed), 0), StrList{"INBOX"});

    auto plain = run(triage::begin_restore_many(engine, kDemo, {archived}));
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(std::get<Notices>(plain->kind).one, "Marked Not Done");

    // Not done: messages in Spam or Trash keep their labels; all of them in there: skipped.
    auto mixed = demo_thread("t-mixed", {"SPAM"}, {});
    auto not_done = run(triage::begin_not_done_many(engine, kDemo, {mixed, trashed + "-x"}));
    ASSERT_TRUE(not_done.ok());
    auto t = demo_stored(mixed);
    EXPECT_EQ(message_labels(t, 0), StrList{"SPAM"});
    EXPECT_EQ(message_labels(t, 1), StrList{"INBOX"});
    ASSERT_EQ(not_done->targets.size(), 2u);
    EXPECT_FALSE(not_done->targets[1].index) << "not stored";
    auto all_trash = demo_thread("t-all-trash", {"TRASH"}, {"TRASH"});
    auto skipped = run(triage::begin_not_done_many(engine, kDemo, {all_trash}));
    ASSERT_TRUE(skipped.ok());
    EXPECT_EQ(skipped->applied, 0u);
    EXPECT_FALSE(skipped->undo_id);
}

TEST_F(TriageActionsTest, RepeatedAndMissingConversationsGetNoChange) {
    auto a = demo_thread("t-a", {"INBOX"}, {"INBOX"});
    auto first = run(triage::begin_modify_many(engine, kDemo, {a}, {}, {"INBOX"}, "Marked Done",
                                               "Marked Done", "marked Done", false));
    ASSERT_TRUE(first.ok());
    ASSERT_TRUE(engine->undo_id(kDemo));

    auto bulk = run(triage::begin_modify_many(engine, kDemo, {a, "nope", a}, {"STARRED"}, {},
                                              "Starred", "Starred", "starred", false));
    ASSERT_TRUE(bulk.ok());
    ASSERT_EQ(bulk->targets.size(), 2u);
    EXPECT_EQ(bulk->targets[0].index, 0u);
    EXPECT_FALSE(bulk->targets[1].index);
    EXPECT_EQ(bulk->applied, 1u);
    EXPECT_EQ(engine->undo_entry(kDemo)->label, "Starred") << "one change: the `one` notice";

    auto none = run(triage::begin_modify_many(engine, kDemo, {"nope"}, {"STARRED"}, {},
                                              "Starred", "Starred", "starred", false));
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(none->applied, 0u);
    EXPECT_FALSE(none->undo_id);
    EXPECT_FALSE(engine->undo_id(kDemo)) << "a notices action that changed nothing clears it";
}

// More conversations than one connection reads at a time, with repeats and unknown ids among
// them: each id gets one target in first-seen order, and the changes follow that order.
TEST_F(TriageActionsTest, ABulkOverManyConversationsKeepsOrderRepeatsAndUnknownIds) {
    StrList input;
    StrList distinct;
    for (int i = 0; i < 30; ++i) {
        input.push_back(demo_thread("t-many-" + std::to_string(i), {"INBOX"}, {"INBOX"}));
        distinct.push_back(input.back());
        if (i % 7 == 3) {
            input.push_back("t-unknown-" + std::to_string(i));
            distinct.push_back(input.back());
        }
        if (i % 5 == 4)
            input.push_back("t-many-" + std::to_string(i / 2));
    }
    auto bulk = run(triage::begin_modify_many(engine, kDemo, input, {"STARRED"}, {}, "Starred",
                                              "Starred", "starred", false));
    ASSERT_TRUE(bulk.ok());
    EXPECT_EQ(bulk->applied, 30u);
    ASSERT_EQ(bulk->targets.size(), distinct.size());
    std::size_t next_index = 0;
    for (std::size_t i = 0; i < distinct.size(); ++i) {
        const auto& target = bulk->targets[i];
        SCOPED_TRACE(distinct[i]);
        EXPECT_EQ(target.thread_id, distinct[i]);
        if (distinct[i].starts_with("t-unknown-")) {
            EXPECT_FALSE(target.index);
            continue;
        }
        ASSERT_EQ(target.index, next_index);
        EXPECT_EQ(bulk->thread_ids[next_index++], distinct[i]);
        auto stored = store->thread(kDemo, distinct[i]).get();
        ASSERT_TRUE(stored.ok() && *stored);
        const auto& labels = (*stored)->labels;
        EXPECT_NE(std::find(labels.begin(), labels.end(), "STARRED"), labels.end());
    }
}

TEST_F(TriageActionsTest, SingleChangesForReadStateAndReminders) {
    auto id = demo_thread("t-single", {"INBOX", "UNREAD"}, {"INBOX", "UNREAD"});
    auto events = engine->subscribe();
    auto read = run(triage::modify_for(engine, kDemo, id, {}, {"UNREAD"}, "Marked as read",
                                       ThreadMetadata{}, false, triage::kInteractiveContext));
    ASSERT_TRUE(read.ok());
    EXPECT_TRUE(*read);
    EXPECT_EQ(message_labels(demo_stored(id), 0), StrList{"INBOX"});
    bool noticed = false;
    bool changed = false;
    while (auto e = events.try_recv()) {
        if (!e->ok())
            continue;
        noticed |= std::holds_alternative<parvex_core::engine::Notice>(**e);
        changed |= std::holds_alternative<parvex_core::engine::Changed>(**e);
    }
    EXPECT_FALSE(noticed) << "marking read shows no notice";
    EXPECT_TRUE(changed);

    ThreadMetadata remind;
    remind.snoozed_until = std::optional<std::int64_t>(wall() + 1000);
    auto reminded = run(triage::modify_for(engine, kDemo, id, {}, {"INBOX"}, "Reminder set",
                                           remind, true, triage::kInteractiveContext));
    ASSERT_TRUE(reminded.ok());
    EXPECT_TRUE(engine->undo_id(kDemo));
    std::optional<std::uint64_t> told;
    while (auto e = events.try_recv())
        if (e->ok())
            if (auto* n = std::get_if<parvex_core::engine::Notice>(&**e))
                told = n->undo_id;
    EXPECT_EQ(told, engine->undo_id(kDemo));
    undo(kDemo);
    EXPECT_EQ(message_labels(demo_stored(id), 0), StrList{"INBOX"});
    EXPECT_FALSE(demo_stored(id).snoozed_until);

    auto missing = run(triage::modify_for(engine, kDemo, "nope", {}, {"UNREAD"}, "Marked as read",
                                          ThreadMetadata{}, true, triage::kInteractiveContext));
    ASSERT_TRUE(missing.ok());
    EXPECT_FALSE(*missing);
}

TEST_F(TriageActionsTest, AGmailBulkActionIsSentAndItsUndoToo) {
    std::vector<std::string> threads;
    for (int i = 0; i < 6; ++i)
        threads.push_back(seed("Gmail bulk " + std::to_string(i), 1));
    for (const auto& t : threads)
        load(t);
    auto bulk =
        run(triage::begin_modify_many(engine, triage_test::kAccount, threads, {"TRASH"}, {"INBOX"},
                                      "Moved to Trash", "Moved to Trash", "moved to Trash", true));
    ASSERT_TRUE(bulk.ok());
    EXPECT_EQ(bulk->operation_ids.size(), 6u);
    auto sent = run(triage::send_batch(*engine, session, {bulk->operation_ids, 0},
                                       std::make_shared<triage::BulkProgress>()));
    ASSERT_TRUE(sent.ok());
    for (const auto& t : threads)
        EXPECT_EQ(gmail_labels(t), (Labels{{"TRASH", "UNREAD"}}));

    undo(triage_test::kAccount);
    for (const auto& t : threads) {
        EXPECT_EQ(gmail_labels(t), (Labels{{"INBOX", "UNREAD"}}));
        EXPECT_EQ(sorted(stored(t).labels), (StrList{"INBOX", "UNREAD"}));
    }
    for (const auto& op : operations())
        EXPECT_EQ(op.state, SendState::Confirmed);
}

}  // namespace triage_actions_engine_test
