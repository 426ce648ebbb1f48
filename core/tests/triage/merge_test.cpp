// What a read-back must show, and how Gmail's answers, read-backs and refusals are merged into
// stored conversations.
#include <gtest/gtest.h>

#include "parvex_mime/gmail.hpp"
#include "support.hpp"

// Named rather than anonymous: its using-directives must not meet another file's in a unity batch.
namespace triage_merge_test {

using namespace triage_test;
namespace payload = parvex_core::triage::payload;
using parvex_model::label_progress::Claim;
using parvex_model::mail::Reminder;
using payload::ExpectationGroup;

TEST(TriageExpectations, ConversationWideKeyCoversTheChangedMessages) {
    Thread before = labelled("t1", {"m1", "m2"}, {"INBOX"});
    auto replay = replay_of(before, {"Label_1"}, {"INBOX"});
    auto op = operation_of(replay);
    std::vector<Message> back{message("m3", LabelIds{}), message("m2", LabelIds{}),
                              message("m1", LabelIds{})};

    EXPECT_EQ(payload::expectations(op, replay, "*", back),
              (std::vector<ExpectationGroup>{
                  {"*", {{"m2", {"Label_1"}, {"INBOX"}}, {"m1", {"Label_1"}, {"INBOX"}}}}}))
        << "read-back order; a newer message gets no expectation";

    with_progress(op, [](LabelProgress& p) {
        p.claimed = Claim{{"X"}, {"Y"}, {{"m2", std::string("7")}}};
    });
    EXPECT_EQ(payload::expectations(op, replay, "*", back),
              (std::vector<ExpectationGroup>{{"*", {{"m2", {"X"}, {"Y"}}}}}))
        << "the claim says what was sent";

    with_progress(op, [](LabelProgress& p) { p.claimed->history.clear(); });
    EXPECT_EQ(payload::expectations(op, replay, "*", back)[0].expected.size(), 2u)
        << "an empty claimed history falls back to the messages before the change";
}

TEST(TriageExpectations, DegradedConversationsExpectEveryMessage) {
    Thread before = labelled("t1", {"m1"}, {"INBOX"});
    std::vector<Message> back{message("m1", LabelIds{}), message("m9", LabelIds{})};

    auto incomplete = replay_of(before, {}, {"INBOX"});
    incomplete.after.metadata_incomplete = true;
    EXPECT_EQ(
        payload::expectations(operation_of(incomplete), incomplete, "*", back)[0].expected.size(),
        2u);

    Thread big = labelled("t1", {"oversized-t1"}, {"INBOX"});
    auto placeholder = replay_of(big, {}, {"INBOX"});
    EXPECT_EQ(
        payload::expectations(operation_of(placeholder), placeholder, "*", back)[0].expected.size(),
        2u);

    auto plain = replay_of(before, {}, {"INBOX"});
    EXPECT_EQ(payload::expectations(operation_of(plain), plain, "*", back)[0].expected.size(), 1u);
}

TEST(TriageExpectations, PerMessageChangesAndMessageKeys) {
    Thread before = thread("t1", {"INBOX", "SPAM"},
                           {message("m1", LabelIds{"SPAM"}), message("m2", LabelIds{"INBOX"})});
    auto replay = replay_of(before, {"TRASH"}, {"INBOX"}, true);
    auto op = operation_of(replay);
    with_progress(op, [](LabelProgress& p) { p.claimed = Claim{{"Z"}, {}, {}}; });
    auto groups = payload::expectations(op, replay, "*", {});
    ASSERT_EQ(groups.size(), 2u) << "one group per entry, the claim ignored";
    EXPECT_EQ(groups[1], (ExpectationGroup{"m2", {{"m2", {"TRASH"}, {"INBOX"}}}}));

    with_progress(op, [](LabelProgress& p) {
        p.done.insert("m1");
        p.missed.insert("m2");
    });
    EXPECT_TRUE(payload::expectations(op, replay, "*", {}).empty());
    EXPECT_TRUE(payload::settles(op, replay, "*").empty());

    auto fresh = operation_of(replay);
    EXPECT_EQ(payload::settles(fresh, replay, "*"), (std::vector<std::string>{"m1", "m2"}));
    EXPECT_EQ(payload::settles(fresh, replay, "m2"), (std::vector<std::string>{"m2"}));
    EXPECT_EQ(payload::expectations(fresh, replay, "m2", {}),
              (std::vector<ExpectationGroup>{{"m2", {{"m2", {"TRASH"}, {"INBOX"}}}}}));
    EXPECT_EQ(payload::expectations(fresh, replay, "m7", {}),
              (std::vector<ExpectationGroup>{{"m7", {{"m7", {}, {}}}}}))
        << "a key without an entry expects nothing";
    EXPECT_EQ(payload::expectations(op, replay, "m7", {}),
              (std::vector<ExpectationGroup>{{"m7", {{"m7", {"Z"}, {}}}}}));

    auto whole = replay_of(before, {"TRASH"}, {"INBOX"});
    EXPECT_EQ(payload::settles(operation_of(whole), whole, "*"), std::vector<std::string>{"*"});
    EXPECT_EQ(payload::expectations(operation_of(whole), whole, "m1", {}),
              (std::vector<ExpectationGroup>{{"m1", {{"m1", {"TRASH"}, {"INBOX"}}}}}));
}

// ---------------------------------------------------------------------------------------------

parvex_mime::gmail::GmailMessage answer(std::string id, std::vector<std::string> labels,
                                        std::optional<std::string> history) {
    parvex_mime::gmail::GmailMessage g;
    g.id = std::move(id);
    g.label_ids = std::move(labels);
    g.history_id = std::move(history);
    return g;
}

TEST(TriageMerge, WithAnswerTakesAnsweredLabelsAndForgetsStaleHistory) {
    Thread stored = thread("t1", {"INBOX"}, {message("m1"), message("m2"), message("m3")});
    for (auto& m : stored.messages)
        m.history_id = "1";

    auto same = payload::with_answer(stored, {}, {});
    for (const auto& m : same.messages)
        EXPECT_EQ(m.labels, LabelIds{"INBOX"}) << "normalised even without an answer";

    std::vector<parvex_mime::gmail::GmailMessage> answered{answer("m1", {"STARRED"}, "9"),
                                                           answer("m9", {"X"}, "9")};
    std::vector<std::string> stale{"m1", "m2"};
    auto out = payload::with_answer(stored, answered, stale);
    ASSERT_EQ(out.messages.size(), 3u) << "an answered message that is not stored is not added";
    EXPECT_EQ(out.messages[0].labels, LabelIds{"STARRED"});
    EXPECT_EQ(out.messages[0].history_id, "9");
    EXPECT_EQ(out.messages[1].labels, LabelIds{"INBOX"});
    EXPECT_FALSE(out.messages[1].history_id);
    EXPECT_EQ(out.messages[2].history_id, "1");
    EXPECT_EQ(out.labels, (LabelIds{"STARRED", "INBOX"}));
}

TEST(TriageMerge, WithGmailLabels) {
    Thread stored = thread("t1", {"INBOX"}, {message("m1"), message("m2")});
    stored.messages[1].history_id = "4";
    Thread gmail = thread("t1", {"UNREAD"}, {message("m1"), message("m3", LabelIds{"INBOX"})});
    gmail.messages[0].history_id = "8";
    auto out = payload::with_gmail_labels(stored, gmail);
    ASSERT_EQ(out.messages.size(), 2u);
    EXPECT_EQ(out.messages[0].labels, LabelIds{"UNREAD"}) << "the Gmail conversation's labels";
    EXPECT_EQ(out.messages[0].history_id, "8");
    EXPECT_EQ(out.messages[1].labels, LabelIds{"INBOX"}) << "a message Gmail lacks stays";
    EXPECT_EQ(out.messages[1].history_id, "4");
}

TEST(TriageMerge, ThePlaceholderTakesTheLabelsOutsideSpamAndTrash) {
    Thread stored = labelled("t1", {"oversized-t1"}, {"INBOX"});
    Thread trashed = thread(
        "t1", {}, {message("g1", LabelIds{"TRASH", "A"}), message("g2", LabelIds{"TRASH", "B"})});
    EXPECT_EQ(payload::with_gmail_labels(stored, trashed).messages[0].labels,
              (LabelIds{"TRASH", "A", "B"}));
    Thread mixed = thread("t1", {},
                          {message("g1", LabelIds{"TRASH", "A"}),
                           message("g2", LabelIds{"INBOX", "B"}), message("g3", LabelIds{})});
    EXPECT_EQ(payload::with_gmail_labels(stored, mixed).messages[0].labels,
              (LabelIds{"INBOX", "B"}));
}

TEST(TriageMerge, OwnFieldsComeBackOnlyWhereTheChangeStillShows) {
    Thread before = labelled("t1", {"m1"}, {"INBOX"});
    before.muted = false;
    Thread after = before;
    after.muted = true;
    after.snoozed_until = 100;
    after.reminder = Reminder{100, parvex_model::mail::ReminderRule::Always, "m1", 5};
    LabelReplay replay{"t1", {}, {}, before, after, std::nullopt};

    Thread still = after;
    auto restored = payload::with_own_fields_restored(still, replay);
    EXPECT_EQ(restored.muted, false);
    EXPECT_FALSE(restored.snoozed_until) << "a snooze set where there was none is cleared";
    EXPECT_FALSE(restored.reminder);

    Thread later = after;
    later.muted = std::nullopt;  // unmuted since
    later.reminder->baseline_date = 6;
    restored = payload::with_own_fields_restored(later, replay);
    EXPECT_FALSE(restored.muted) << "a later unmute survives";
    EXPECT_TRUE(restored.reminder) << "a reminder changed since stays";
    EXPECT_EQ(restored.labels, later.labels);
}

TEST(TriageMerge, RollBackUndoesWhatGmailHasNotDone) {
    Thread before = labelled("t1", {"m1", "m2"}, {"INBOX", "UNREAD"});
    before.reminded_at = 42;
    auto replay = replay_of(before, {"Label_1"}, {"INBOX"});
    replay.after.muted = true;
    Thread current = replay.after;

    auto op = operation_of(replay);
    auto all = payload::rolled_back(current, op, replay);
    for (const auto& m : all.messages)
        EXPECT_EQ(*m.labels, (LabelIds{"UNREAD", "INBOX"}));
    EXPECT_FALSE(all.muted);
    EXPECT_EQ(all.reminded_at, 42) << "the reminded-at time the archive cleared comes back";

    with_progress(op, [](LabelProgress& p) { p.done.insert("m1"); });
    auto some = payload::rolled_back(current, op, replay);
    EXPECT_EQ(*some.messages[0].labels, (LabelIds{"UNREAD", "Label_1"}));
    EXPECT_EQ(*some.messages[1].labels, (LabelIds{"UNREAD", "INBOX"}));

    with_progress(op, [](LabelProgress& p) { p.done.insert("*"); });
    auto none = payload::rolled_back(current, op, replay);
    EXPECT_EQ(none.messages, current.messages);
    EXPECT_FALSE(none.muted) << "the own fields still come back";
}

}  // namespace triage_merge_test
