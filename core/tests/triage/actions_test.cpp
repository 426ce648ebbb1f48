// Undo entries and their recording scope, the metadata of triage changes, partial-failure
// notices and refusals cleared by sender rules.
#include <gtest/gtest.h>

#include "parvex_core/triage/bulk.hpp"
#include "parvex_core/triage/recording.hpp"
#include "parvex_core/triage/rules.hpp"
#include "parvex_core/triage/undo.hpp"
#include "support.hpp"

// clang-format off
#include "parvex_base/async/detail/asio_begin.hpp"
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include "parvex_base/async/detail/asio_end.hpp"
// clang-format on

// Named rather than anonymous: its using-directives must not meet another file's in a unity batch.
namespace triage_actions_test {

using namespace triage_test;
using parvex_core::actions::bulk::partial_failure_notice;
using parvex_core::actions::bulk::ThreadMetadata;
using parvex_core::actions::rules::cleared_refusals;
using parvex_core::actions::undo::recording_undo;
using parvex_core::actions::undo::UndoEntry;
using parvex_core::actions::undo::UndoId;
using parvex_core::actions::undo::UndoTables;
using parvex_model::mail::Reminder;
using parvex_model::triage::SenderRule;
using parvex_model::triage::SenderRuleKind;

UndoEntry entry_of(std::string label) {
    Thread t = labelled("t1", {"m1"}, {"INBOX", "Label_1"});
    return UndoEntry{{{t, t}}, label, label};
}

TEST(TriageUndo, IdsComeFromOneCounterForAllAccounts) {
    UndoTables undo;
    EXPECT_EQ(undo.set("a", entry_of("Marked Done")), 1u);
    EXPECT_EQ(undo.set("b", entry_of("Moved to Trash")), 2u);
    EXPECT_EQ(undo.id("a"), 1u);
    EXPECT_EQ(undo.set("a", entry_of("Labels removed")), 3u) << "a replacement gets a new id";
    EXPECT_EQ(undo.id("a"), 3u);
    EXPECT_EQ(undo.entry("a")->label, "Labels removed");

    EXPECT_EQ(undo.set("a", std::nullopt), std::nullopt);
    EXPECT_EQ(undo.id("a"), std::nullopt) << "the old id no longer counts";
    EXPECT_EQ(undo.entry("a"), std::nullopt);
    EXPECT_EQ(undo.set("a", entry_of("Marked Done")), 4u);
    EXPECT_EQ(undo.id("nobody"), std::nullopt);
}

TEST(TriageUndo, PruningTakesDeletedLabelsOutOfTheEntry) {
    UndoTables undo;
    undo.prune_labels("a", {"Label_1"});  // no entry: nothing happens
    undo.set("a", entry_of("Marked Done"));
    undo.prune_labels("a", {});
    EXPECT_EQ(undo.entry("a"), entry_of("Marked Done"));
    undo.prune_labels("a", {"Label_1"});
    auto e = undo.entry("a");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->changes[0].first.labels, LabelIds{"INBOX"});
    EXPECT_EQ(*e->changes[0].second.messages[0].labels, LabelIds{"INBOX"});
}

parvex_base::async::Task<int> record_then_yield(UndoTables& undo, std::string account,
                                                bool remove_after) {
    undo.set(account, entry_of("Marked Done"));
    co_await boost::asio::post(co_await boost::asio::this_coro::executor,
                               boost::asio::use_awaitable);
    if (remove_after)
        undo.set(account, std::nullopt);
    co_return 7;
}

TEST(TriageUndo, EachRecordingScopeSeesOnlyItsOwnTask) {
    boost::asio::io_context io;  // one thread runs both tasks, interleaved
    UndoTables undo;
    undo.set("outside", entry_of("Marked Done"));  // id 1, outside any scope
    auto first = parvex_base::async::spawn(io.get_executor(),
                                           recording_undo(record_then_yield(undo, "a", false)));
    auto second = parvex_base::async::spawn(io.get_executor(),
                                            recording_undo(record_then_yield(undo, "b", false)));
    auto removed = parvex_base::async::spawn(io.get_executor(),
                                             recording_undo(record_then_yield(undo, "c", true)));
    auto quiet = parvex_base::async::spawn(
        io.get_executor(),
        recording_undo([]() -> parvex_base::async::Task<int> { co_return 1; }()));
    io.run();
    auto a = first.wait_blocking();
    auto b = second.wait_blocking();
    auto c = removed.wait_blocking();
    auto q = quiet.wait_blocking();
    ASSERT_TRUE(a.ok() && b.ok() && c.ok() && q.ok());
    EXPECT_EQ(a->first, 7);
    ASSERT_TRUE(a->second && b->second);
    EXPECT_NE(*a->second, *b->second);
    EXPECT_EQ(undo.id("a"), a->second);
    EXPECT_EQ(undo.id("b"), b->second);
    EXPECT_EQ(c->second, std::nullopt) << "the last write of the scope wins";
    EXPECT_EQ(q->second, std::nullopt);
    EXPECT_EQ(undo.id("outside"), 1u);
}

// ---------------------------------------------------------------------------------------------

TEST(TriageMetadata, AppliesOnlyTheGivenFields) {
    Thread t = labelled("t1", {"m1"}, {"INBOX"});
    t.snoozed_until = 10;
    t.reminded_at = 20;
    t.muted = true;
    t.reminder = Reminder{10, parvex_model::mail::ReminderRule::IfNoReply, "m1", 3};

    Thread same = t;
    ThreadMetadata{}.apply(same);
    EXPECT_EQ(same, t);

    Thread cleared = t;
    ThreadMetadata::clearing_timers().apply(cleared);
    EXPECT_FALSE(cleared.snoozed_until);
    EXPECT_FALSE(cleared.reminder);
    EXPECT_EQ(cleared.reminded_at, 20);
    EXPECT_EQ(cleared.muted, true);

    ThreadMetadata set;
    set.reminded_at = 30;
    set.muted.emplace(std::nullopt);
    set.snoozed_until = std::optional<std::int64_t>(99);
    Thread changed = t;
    set.apply(changed);
    EXPECT_EQ(changed.reminded_at, 30);
    EXPECT_FALSE(changed.muted);
    EXPECT_EQ(changed.snoozed_until, 99);
    EXPECT_EQ(changed.reminder, t.reminder);
    EXPECT_EQ(changed.labels, t.labels);
}

TEST(TriageNotices, PartialFailure) {
    struct Case {
        std::uint64_t done, failed;
        const char* text;
    };
    const Case cases[] = {
        {0, 1, "That conversation couldn't be restored."},
        {0, 3, "None of those 3 conversations could be restored."},
        {1, 2, "1 conversation restored; 2 couldn't be."},
        {4, 1, "4 conversations restored; 1 couldn't be."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(partial_failure_notice(c.done, c.failed, "restored"), c.text);
}

TEST(TriageRules, ClearedRefusals) {
    Thread before = thread("t1", {"INBOX"},
                           {message("m1", LabelIds{"INBOX"}, "spam@bad.example"),
                            message("m2", LabelIds{"INBOX"}, "friend@good.example")});
    auto replay = replay_of(before, {"SPAM"}, {"INBOX"}, true);
    auto refused = [&](std::string id, SendState state, std::string refused_id, bool cleared,
                       bool sender_rule = true) {
        auto op = operation_of(replay, state, std::move(id));
        with_progress(op, [&](LabelProgress& p) {
            p.sender_rule = sender_rule;
            p.refused = refused_id;
            p.refusal_cleared = cleared;
        });
        return op;
    };
    std::vector<Operation> ops{
        refused("match", SendState::Failed, "m1", false),
        refused("pending", SendState::Pending, "m1", false),
        refused("confirmed", SendState::Confirmed, "m1", false),
        refused("unknown", SendState::OutcomeUnknown, "m1", false),
        refused("already", SendState::Failed, "m1", true),
        refused("not-in-before", SendState::Failed, "m9", false),
        refused("other-sender", SendState::Failed, "m2", false),
        refused("no-rule-mark", SendState::Failed, "m1", false, false),
        refused("match-2", SendState::Failed, "m1", false),
    };
    SenderRule rule{SenderRuleKind::Domain, "bad.example"};
    auto out = cleared_refusals(ops, rule);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].id, "match");
    EXPECT_EQ(out[1].id, "match-2");
    EXPECT_TRUE(LabelProgress::of(out[0]).refusal_cleared);
    EXPECT_EQ(out[0].payload["threadId"], "t1") << "the replay's keys stay";
    EXPECT_TRUE(cleared_refusals(out, rule).empty()) << "a second call finds nothing to clear";
    EXPECT_TRUE(cleared_refusals(ops, SenderRule{SenderRuleKind::Address, "x@y.example"}).empty());
}

}  // namespace triage_actions_test
