// The conversation list's rows as data: placeholders, search matches, label chips, marks, the done
// form of the first action, dates and accessible labels, and what a row shows among its list.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "inbox_support.hpp"
#include "parvex_client/inbox/rows.hpp"
#include "parvex_client/kit/dates.hpp"

namespace {

using namespace parvex_client::inbox;
using parvex_client::icons::IconName;
using parvex_client::kit::Role;
using parvex_protocol::snapshot::LabelType;

using inbox_test::kDay;
using inbox_test::kHour;
using inbox_test::kNow;
using inbox_test::utc;

ThreadRow row(std::string id) {
    ThreadRow r;
    r.id = std::move(id);
    r.subject = "Quarterly figures";
    r.snippet = "Numbers attached";
    r.from = "Ada";
    r.date = kNow - kHour;
    r.message_count = 1;
    r.active_labels = {"INBOX"};
    return r;
}

TEST(InboxSkeleton, BarsRepeatEverySevenIndexes) {
    const SkeletonBars zero = skeleton_bars(0);
    EXPECT_EQ(zero.sender_width, 64);
    EXPECT_DOUBLE_EQ(zero.subject, 0.22);
    EXPECT_DOUBLE_EQ(zero.excerpt, 0.25);
    EXPECT_DOUBLE_EQ(zero.second_line, 0.5);
    EXPECT_EQ(skeleton_bars(7), zero);
    EXPECT_EQ(skeleton_bars(7'000'000'007), zero);
    // Index 3: r(5) = 15 mod 7 / 6 = 1/6, r(3) = 9 mod 7 / 6 = 2/6, r(2) = 6/6.
    const SkeletonBars three = skeleton_bars(3);
    EXPECT_DOUBLE_EQ(three.sender_width, 64 + 56.0 / 6);
    EXPECT_DOUBLE_EQ(three.subject, 0.22 + 0.16 * 2 / 6);
    EXPECT_DOUBLE_EQ(three.excerpt, 0.45);
    EXPECT_NE(skeleton_bars(1), skeleton_bars(2));
    for (std::uint64_t i = 0; i < 14; ++i) {
        const auto b = skeleton_bars(i);
        EXPECT_GE(b.sender_width, 64);
        EXPECT_LE(b.sender_width, 120);
        EXPECT_LE(b.second_line, 0.85 + 1e-12);
    }
}

TEST(InboxHighlights, MatchesAreCaseInsensitiveAndMerged) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> terms;
        std::vector<TextRange> want;
    };
    const std::vector<Case> cases = {
        {"no terms", "Hello", {}, {}},
        {"only empty terms", "Hello", {"", ""}, {}},
        {"upper-case text", "HELLO world", {"hello"}, {{0, 5}}},
        {"every occurrence", "abab ab", {"ab"}, {{0, 4}, {5, 7}}},  // touching ones merge
        {"contained term", "reporting", {"reporting", "ing"}, {{0, 9}}},
        {"overlapping terms", "abcdef", {"abc", "cde"}, {{0, 5}}},
        {"accented capital", "ÉTÉ", {"é"}, {{0, 2}, {3, 5}}},
        // İ lower-cases to i + combining dot: a match on "i" covers the whole capital.
        {"longer lower-case form", "xİx", {"i"}, {{1, 3}}},
        {"no match", "Hello", {"z"}, {}},
        {"matches do not overlap", "aaa", {"aa"}, {{0, 2}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(highlight_ranges(c.text, c.terms), c.want) << c.name;
}

TEST(InboxChips, BudgetFollowsTheTextWidthAndPreview) {
    struct Case {
        double width;
        bool preview;
        std::size_t count;
    };
    const std::vector<Case> cases = {
        {300, true, 2},   // 186 − 74.4 − 8 = 103.6 → ⌊107.6 / 44⌋
        {300, false, 3},  // 300 − 120 − 8 = 172 → 4, capped
        {0, false, 0},
        {-50, false, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(chip_budget(c.width, c.preview).count, c.count) << c.width << " " << c.preview;
    EXPECT_NEAR(chip_budget(300, true).width, 103.6, 1e-9);
    // Remaining widths of 40, 84 and 128 px give one, two and three chips; 39 gives none.
    const auto width_for = [](double remaining) { return (remaining + 8) / 0.6; };
    EXPECT_EQ(chip_budget(width_for(40), false).count, 1u);
    EXPECT_EQ(chip_budget(width_for(84), false).count, 2u);
    EXPECT_EQ(chip_budget(width_for(128), false).count, 3u);
    EXPECT_EQ(chip_budget(width_for(39), false).count, 0u);
}

TEST(InboxChips, UserLabelsInOrderWithoutTheViewsOwn) {
    const std::vector<MailLabel> labels = {
        {"L1", "Work/Projects/Apollo", LabelType::User, std::nullopt},
        {"L2", "Family", LabelType::User, parvex_protocol::snapshot::LabelColor{"#ff0000", "#fff"}},
        {"INBOX", "Inbox", LabelType::System, std::nullopt},
        {"L3", "Travel", LabelType::User, std::nullopt},
    };
    const std::vector<std::string> ids = {"INBOX", "L1", "missing", "L2", "L3"};
    auto chips = label_chips(ids, 3, std::nullopt, &labels);
    ASSERT_EQ(chips.size(), 3u);
    EXPECT_EQ(chips[0].text, "Apollo");  // the last segment only
    EXPECT_EQ(chips[1].text, "Family");
    EXPECT_TRUE(chips[1].color.has_value());
    EXPECT_EQ(chips[2].id, "L3");
    EXPECT_EQ(label_chips(ids, 1, std::nullopt, &labels).size(), 1u);
    EXPECT_TRUE(label_chips(ids, 3, std::nullopt, nullptr).empty());

    // In the label view of L2 that label is never a chip.
    EXPECT_EQ(excluded_label("label:L2"), std::optional<std::string_view>("L2"));
    EXPECT_EQ(excluded_label("label:"), std::nullopt);
    EXPECT_EQ(excluded_label("Inbox"), std::nullopt);
    chips = label_chips(ids, 3, excluded_label("label:L2"), &labels);
    ASSERT_EQ(chips.size(), 2u);
    EXPECT_EQ(chips[1].id, "L3");
}

TEST(InboxRowFacts, MarksDatesAndPreviews) {
    ThreadRow r = row("t");
    EXPECT_FALSE(done_mark(r));
    r.has_received_messages = true;
    EXPECT_FALSE(done_mark(r));  // still in the Inbox
    r.active_labels = {"Label_1"};
    EXPECT_TRUE(done_mark(r));
    r.snoozed_until = kNow + kDay;
    EXPECT_FALSE(done_mark(r));
    EXPECT_TRUE(reminder_mark(r));

    // A reminder that fired after the last message dates the row in the Inbox only.
    ThreadRow back = row("b");
    back.date = kNow - 30 * kDay;
    back.reminded_at = kNow - kHour;
    EXPECT_EQ(shown_date(back, true), kNow - kHour);
    EXPECT_TRUE(returned_by_reminder(back, true));
    EXPECT_EQ(shown_date(back, false), kNow - 30 * kDay);
    EXPECT_FALSE(returned_by_reminder(back, false));

    ThreadRow p = row("p");
    p.snippet = "line one\nline two";
    EXPECT_EQ(row_preview(p), "line one line two");
    p.excerpt = "the excerpt";
    EXPECT_EQ(row_preview(p), "the excerpt");
    p.excerpt = "\n\n  ";
    EXPECT_EQ(row_preview(p), std::nullopt);

    EXPECT_EQ(row_date_text(kNow - kHour, kNow, utc()), "11:00");
    EXPECT_EQ(row_date_text(kNow - kDay, kNow, utc()), "Mar 13");
    // A clock before the epoch counts as 0: nothing is the same day as it.
    EXPECT_EQ(row_date_text(kNow, -5, utc()), "Mar 14");
}

TEST(InboxRowFacts, DoneFormsOfViewsAndRows) {
    ThreadRow plain = row("a");
    ThreadRow received = row("b");
    received.has_received_messages = true;
    received.active_labels = {};
    ThreadRow active = row("c");
    active.has_active_messages = true;
    ThreadRow draft = row("d");
    draft.draft_only = true;

    struct Case {
        const char* folder;
        const char* query;
        std::vector<const ThreadRow*> targets;
        DoneForm want;
    };
    const std::vector<Case> cases = {
        {"Inbox", "", {&plain}, DoneForm::kDone},
        {"Archive", "", {&plain}, DoneForm::kNotDone},
        {"Spam", "", {&plain}, DoneForm::kRestore},
        {"Trash", "", {}, DoneForm::kRestore},
        {"Inbox", "ada", {&plain, &received}, DoneForm::kRestore},
        {"Spam", "ada", {&plain, &active}, DoneForm::kDone},
        {"Inbox", "ada", {&draft}, DoneForm::kDone},
        {"Inbox", "ada", {nullptr}, DoneForm::kDone},  // not a loaded row
        {"Inbox", "ada", {}, DoneForm::kDone},
        {"Archive", "  ", {&plain}, DoneForm::kNotDone},  // a blank query is no search
    };
    for (const auto& c : cases)
        EXPECT_EQ(done_action(c.folder, c.query, c.targets), c.want) << c.folder << "/" << c.query;

    EXPECT_EQ(row_done_form(DoneForm::kDone, received), DoneForm::kNotDone);
    EXPECT_EQ(row_done_form(DoneForm::kDone, plain), DoneForm::kDone);
    EXPECT_EQ(row_done_form(DoneForm::kRestore, received), DoneForm::kRestore);
    EXPECT_EQ(done_triage_action(DoneForm::kNotDone), "not-done");
    EXPECT_EQ(done_keys(DoneForm::kNotDone), "shift-e");
    EXPECT_EQ(done_keys(DoneForm::kRestore), "e");
}

TEST(InboxRowFacts, AccessibilityLabels) {
    ThreadRow r = row("t");
    r.unread = true;
    EXPECT_EQ(row_accessibility_label(r, "11:00"),
              "Unread. From Ada. Quarterly figures. 11:00. Numbers attached");
    r.unread = false;
    r.subject.clear();
    r.draft = parvex_protocol::snapshot::RowDraft{"d1", 0, "Bob, Carol", ""};
    r.snippet = "a\nb";  // the snippet, line feeds kept
    EXPECT_EQ(row_accessibility_label(r, "Mar 3"),
              "From Draft to Bob, Carol. (No subject). Mar 3. a\nb");
    r.draft->recipients.clear();
    EXPECT_EQ(row_accessibility_label(r, "Mar 3"), "From Draft. (No subject). Mar 3. a\nb");
}

TEST(InboxRowFacts, FillsByPrecedence) {
    struct Case {
        bool checked, cursor, menu, translucent;
        RowFill want;
    };
    const std::vector<Case> cases = {
        {true, true, true, true, RowFill::kCheckedCursor},
        {true, false, true, false, RowFill::kChecked},
        {false, true, true, false, RowFill::kCursor},
        {false, false, true, true, RowFill::kMenuTarget},
        {false, false, false, true, RowFill::kNone},
        {false, false, false, false, RowFill::kCanvas},
    };
    for (const auto& c : cases)
        EXPECT_EQ(row_fill(c.checked, c.cursor, c.menu, c.translucent), c.want);
    EXPECT_EQ(fill_role(RowFill::kNone), std::nullopt);
    EXPECT_EQ(fill_role(RowFill::kMenuTarget), Role::kRowHover);
}

RowContext row_context(const std::set<std::string>* checked = nullptr) {
    RowContext c;
    c.metrics = row_metrics(false, 1000, false, true);
    c.checked = checked;
    c.folder = "Inbox";
    c.now_ms = kNow;
    c.dates = &utc();
    return c;
}

TEST(InboxThreadRow, UnreadRowWithPreviewAndCount) {
    ThreadRow r = row("t");
    r.unread = true;
    r.message_count = 3;
    r.highlights = {"figures"};
    const auto v = thread_row_view(r, row_context(), true);
    EXPECT_EQ(v.height, 36);
    EXPECT_EQ(v.count, "3");
    EXPECT_EQ(v.preview, "Numbers attached");
    EXPECT_EQ(v.subject_ranges, (std::vector<TextRange>{{10, 17}}));
    EXPECT_EQ(v.date, "11:00");
    EXPECT_EQ(v.date_role, Role::kKeycapText);
    EXPECT_EQ(v.fill, RowFill::kCanvas);
    EXPECT_FALSE(v.actions_shown);
    EXPECT_EQ(v.accessibility_label,
              "Unread. From Ada. Quarterly figures. 11:00. Numbers attached");

    r.message_count = 1;
    r.unread = false;
    EXPECT_EQ(thread_row_view(r, row_context(), true).count, std::nullopt);
    EXPECT_EQ(thread_row_view(r, row_context(), true).date_role, Role::kRowSecondaryText);
}

TEST(InboxThreadRow, HoverActionsFollowSelection) {
    ThreadRow r = row("t");
    r.starred = true;
    std::set<std::string> checked;
    RowContext c = row_context(&checked);
    c.hovered = "t";
    auto v = thread_row_view(r, c, true);
    ASSERT_TRUE(v.actions_shown);
    ASSERT_EQ(v.actions.size(), 3u);
    EXPECT_EQ(v.actions[0].label, "Mark Done");
    EXPECT_EQ(v.actions[2].label, "Unstar");
    EXPECT_EQ(v.actions[2].icon, IconName::kStarFill);
    EXPECT_EQ(v.actions[2].tint, Role::kStar);

    // A checked row (or any row while one is checked) shows none, even under the pointer; its
    // accessible selected state follows the checked state.
    checked.insert("t");
    v = thread_row_view(r, c, true);
    EXPECT_FALSE(v.actions_shown);
    EXPECT_TRUE(v.selected);
    EXPECT_EQ(v.fill, RowFill::kChecked);
    EXPECT_EQ(v.text_role, Role::kRowSecondaryTextSelected);
    checked = {"other"};
    v = thread_row_view(r, c, true);
    EXPECT_FALSE(v.actions_shown);
    EXPECT_FALSE(v.selected);
    checked.clear();
    c.select_mode = true;
    EXPECT_FALSE(thread_row_view(r, c, true).actions_shown);
    c.select_mode = false;
    // Keyboard focus shows them too; a ghost never does.
    c.hovered.reset();
    c.keyboard_focused = "t";
    EXPECT_TRUE(thread_row_view(r, c, true).actions_shown);
    EXPECT_FALSE(thread_row_view(r, c, false).actions_shown);
    EXPECT_TRUE(thread_row_view(r, c, false).accessibility_label.empty());
}

TEST(InboxThreadRow, ActionsOfDoneFormsAndDrafts) {
    ThreadRow r = row("t");
    r.has_received_messages = true;
    r.active_labels = {};
    RowContext c = row_context();
    c.hovered = "t";
    auto v = thread_row_view(row("plain"), c, true);
    c.hovered = "plain";
    EXPECT_EQ(thread_row_view(row("plain"), c, true).actions[0].label, "Mark Done");
    c.hovered = "t";
    c.view_form = DoneForm::kDone;  // received mail out of the Inbox: not done
    EXPECT_EQ(thread_row_view(r, c, true).actions[0].label, "Mark Not Done");
    EXPECT_EQ(thread_row_view(r, c, true).actions[0].keys, "shift-e");
    EXPECT_EQ(thread_row_view(r, c, true).actions[0].tint, Role::kDone);
    c.view_form = DoneForm::kRestore;
    EXPECT_EQ(thread_row_view(r, c, true).actions[0].label, "Move to Inbox");
    EXPECT_EQ(thread_row_view(r, c, true).actions[0].keys, "e");

    ThreadRow d = row("draft:1");
    d.draft_only = true;
    d.subject = "  ";
    d.draft = parvex_protocol::snapshot::RowDraft{"1", kNow, "", ""};
    v = thread_row_view(d, row_context(), true);
    EXPECT_EQ(v.subject_role, Role::kRowSecondaryText);
    EXPECT_EQ(v.draft_recipients, "");
    c.hovered = "draft:1";
    v = thread_row_view(d, c, true);
    ASSERT_EQ(v.actions.size(), 1u);
    EXPECT_EQ(v.actions[0].id, "discard");
    EXPECT_EQ(v.actions[0].label, "Discard Draft");
    d.draft.reset();
    EXPECT_TRUE(thread_row_view(d, c, true).actions.empty());
}

TEST(InboxThreadRow, TranslucentRowsHaveNoFillOfTheirOwn) {
    ThreadRow r = row("t");
    RowContext c = row_context();
    c.translucent = true;
    EXPECT_EQ(thread_row_view(r, c, true).fill, RowFill::kNone);
    c.menu_target = "t";
    EXPECT_EQ(thread_row_view(r, c, true).fill, RowFill::kMenuTarget);
    c.menu_target.reset();
    c.cursor = "t";
    const auto v = thread_row_view(r, c, true);
    EXPECT_EQ(v.fill, RowFill::kCursor);
    EXPECT_FALSE(v.hover_fill);
    EXPECT_TRUE(v.selected);
}

TEST(InboxThreadRow, ChipsAndReminderReturns) {
    const std::vector<MailLabel> labels = {{"L1", "One", LabelType::User, std::nullopt},
                                           {"L2", "Two", LabelType::User, std::nullopt},
                                           {"L3", "Three", LabelType::User, std::nullopt}};
    ThreadRow r = row("t");
    r.labels = {"L1", "L2", "L3"};
    r.date = kNow - 40 * kDay;
    r.reminded_at = kNow - kHour;
    RowContext c = row_context();
    c.labels = &labels;
    c.metrics = row_metrics(false, 1000, false, true);  // text width 1000 − 56 − 160 − 136
    auto v = thread_row_view(r, c, true);
    EXPECT_EQ(v.chips.size(), 3u);
    EXPECT_TRUE(v.returned_by_reminder);
    EXPECT_EQ(v.date, "11:00");
    c.metrics = row_metrics(false, 1000, false, false);  // not the Inbox: the message date
    v = thread_row_view(r, c, true);
    EXPECT_FALSE(v.returned_by_reminder);
    EXPECT_EQ(v.date, "Feb 3");
    c.folder = "label:L2";
    v = thread_row_view(r, c, true);
    ASSERT_EQ(v.chips.size(), 2u);
    EXPECT_EQ(v.chips[1].id, "L3");
}

TEST(InboxDraftRow, ScheduledCardStates) {
    using parvex_protocol::snapshot::ScheduledKind;
    using parvex_protocol::snapshot::ScheduledSend;
    using parvex_protocol::snapshot::ScheduledState;
    DraftRow d;
    d.id = "d1";
    d.subject = "Plans";
    d.to = "bob@example.com";
    d.updated_at = kNow - kHour;

    struct Case {
        const char* name;
        ScheduledKind kind;
        ScheduledState state;
        std::optional<std::string> error;
        bool undo_entry;
        std::string status;
        Role status_role;
        std::string edit;
        bool edit_disabled, cancel_disabled;
        std::optional<std::string> error_line;
        Role error_role;
    };
    const std::vector<Case> cases = {
        {"undo pending", ScheduledKind::UndoSend, ScheduledState::Scheduled, std::nullopt, true,
         "Undo Send pending", Role::kRowSecondaryText, "Undo Send", false, false, std::nullopt,
         Role::kAttention},
        {"undo of another toast", ScheduledKind::UndoSend, ScheduledState::Scheduled, std::nullopt,
         false, "Undo Send pending", Role::kRowSecondaryText, "Edit", false, false, std::nullopt,
         Role::kAttention},
        {"sending", ScheduledKind::SendLater, ScheduledState::Sending, "boom", true, "Sending…",
         Role::kAttention, "Edit", true, true, std::nullopt, Role::kAttention},
        {"unknown outcome", ScheduledKind::SendLater, ScheduledState::OutcomeUnknown, std::nullopt,
         false, "Check Sent", Role::kAttention, "Edit", true, false, std::nullopt,
         Role::kAttention},
        {"failed", ScheduledKind::SendLater, ScheduledState::Failed, "Quota exceeded", false,
         "Delivery failed", Role::kAttention, "Edit", false, false, "Quota exceeded",
         Role::kAttention},
        {"scheduled with a note", ScheduledKind::UndoSend, ScheduledState::Scheduled, "retrying",
         false, "Undo Send pending", Role::kRowSecondaryText, "Edit", false, false, "retrying",
         Role::kRowSecondaryText},
    };
    for (const auto& c : cases) {
        d.scheduled = ScheduledSend{"acct", "d1", kNow + kDay, c.kind, c.state, c.error};
        const auto v = draft_row_view(d, true, c.undo_entry, kNow, utc());
        EXPECT_EQ(v.status, c.status) << c.name;
        EXPECT_EQ(v.status_role, c.status_role) << c.name;
        EXPECT_EQ(v.edit_label, c.edit) << c.name;
        EXPECT_EQ(v.edit_disabled, c.edit_disabled) << c.name;
        EXPECT_EQ(v.cancel_disabled, c.cancel_disabled) << c.name;
        EXPECT_EQ(v.error, c.error_line) << c.name;
        if (c.error_line) {
            EXPECT_EQ(v.error_role, c.error_role) << c.name;
        }
    }
    // A send-later draft shows its schedule label.
    d.scheduled = ScheduledSend{
        "acct",      "d1", kNow + kDay, ScheduledKind::SendLater, ScheduledState::Scheduled,
        std::nullopt};
    const auto later = draft_row_view(d, true, false, kNow, utc());
    EXPECT_EQ(later.status, utc().schedule_label(static_cast<double>(kNow + kDay)));
    EXPECT_EQ(later.status_role, Role::kRowSecondaryText);
}

TEST(InboxDraftRow, TextsOfEmptyDrafts) {
    DraftRow d;
    d.id = "d2";
    d.body = "\n\n";
    d.updated_at = kNow - kDay;
    auto v = draft_row_view(d, false, false, kNow, utc());
    EXPECT_EQ(v.subject, "(No subject)");
    EXPECT_TRUE(v.subject_muted);
    EXPECT_EQ(v.preview, std::nullopt);
    EXPECT_EQ(v.accessible_name, "Draft. (No subject). To No recipient");
    EXPECT_EQ(v.recipient_line, "Bcc recipients");
    EXPECT_EQ(v.date, "Mar 13");  // yesterday: month and day
    d.cc = "carol@example.com";
    EXPECT_EQ(draft_row_view(d, true, false, kNow, utc()).recipient_line, "carol@example.com");
    d.updated_at = kNow - kHour;
    d.body = "Hi\nthere";
    v = draft_row_view(d, false, false, kNow, utc());
    EXPECT_EQ(v.date, "11:00");
    EXPECT_EQ(v.preview, "Hi there");
    EXPECT_EQ(v.status, "");
    EXPECT_EQ(v.edit_label, "Edit");
}

}  // namespace
