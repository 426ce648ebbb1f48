// The conversation list's rows as data: what a thread row, a draft row and a placeholder row show,
// derived from the row record, the list's geometry and the state of the list around it (cursor,
// checked rows, hover, the open row menu). The views draw exactly these records and compare them
// to touch their widgets only when something changed.
//
// Also the small pieces the rows are put together from: search-match ranges, label chips and
// their budget, the placeholder bars, the done form of a row's first action, dates and the
// accessible labels. All pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "parvex_client/icons/icon_name.hpp"
#include "parvex_client/inbox/metrics.hpp"
#include "parvex_client/kit/roles.hpp"
#include "parvex_protocol/labels.hpp"
#include "parvex_protocol/rows.hpp"

namespace parvex_client::kit::dates {
class DateLabels;
}

namespace parvex_client::inbox {

using parvex_protocol::snapshot::DraftRow;
using parvex_protocol::snapshot::MailLabel;
using parvex_protocol::snapshot::ThreadRow;

// ---- placeholder rows --------------------------------------------------------------------------

// The bars of the placeholder drawn for row `index` while its row is not loaded: the same index
// always looks the same, neighbours differ. Widths in px or as fractions of their group.
struct SkeletonBars {
    double sender_width = 64;  // 64 to 120 px
    double subject = 0.22;     // of the middle group: 22 % to 38 %
    double excerpt = 0.25;     // 25 % to 45 %
    double second_line = 0.5;  // two-line rows: of the column, 50 % to 85 %
    friend bool operator==(const SkeletonBars&, const SkeletonBars&) = default;
};
SkeletonBars skeleton_bars(std::uint64_t index);

// ---- search matches ----------------------------------------------------------------------------

// A byte range [start, end) of a text, on character boundaries.
struct TextRange {
    std::size_t start = 0;
    std::size_t end = 0;
    friend bool operator==(const TextRange&, const TextRange&) = default;
};

// Every case-insensitive occurrence of a non-empty term (full Unicode lower-casing of text and
// terms; a character that lower-cases to several still maps back to the whole character), sorted
// and merged where ranges overlap or touch.
std::vector<TextRange> highlight_ranges(std::string_view text,
                                        const std::vector<std::string>& terms);

// ---- label chips -------------------------------------------------------------------------------

// The room for chips beside a subject and how many fit (at most 3).
struct ChipBudget {
    double width = 0;
    std::size_t count = 0;
    friend bool operator==(const ChipBudget&, const ChipBudget&) = default;
};
ChipBudget chip_budget(double text_width, bool has_preview);

struct LabelChip {
    std::string id;
    std::string text;  // the last "/" segment of the label's name
    std::optional<parvex_protocol::snapshot::LabelColor> color;
    friend bool operator==(const LabelChip&, const LabelChip&) = default;
};

// The label id a label view leaves off its rows' chips: the id after "label:" in a folder name
// longer than 6 characters.
std::optional<std::string_view> excluded_label(std::string_view folder);
// Up to `count` chips: the row's label ids in order, without `excluded`, kept when the directory
// holds a user label of that id.
std::vector<LabelChip> label_chips(const std::vector<std::string>& ids, std::size_t count,
                                   std::optional<std::string_view> excluded,
                                   const std::vector<MailLabel>* labels);

// ---- row facts ---------------------------------------------------------------------------------

// The excerpt when present, else the snippet, with line feeds as blanks; none when blank.
std::optional<std::string> row_preview(const ThreadRow& row);
// The date the row is listed by: in the Inbox a later `remindedAt` replaces `date`.
std::int64_t shown_date(const ThreadRow& row, bool inbox);
bool returned_by_reminder(const ThreadRow& row, bool inbox);
// Received mail that is out of the Inbox and not snoozed.
bool done_mark(const ThreadRow& row);
bool reminder_mark(const ThreadRow& row);

// The form of the done action: 0 "Mark Done" (archive), 1 "Mark Not Done" (not-done), 2 "Move
// to Inbox" (restore).
enum class DoneForm : std::uint8_t { kDone = 0, kNotDone = 1, kRestore = 2 };
// The form for conversations of a view. In a search: restore when there is at least one target and
// every one is a loaded row (none: null) that is neither draft-only nor has active messages.
DoneForm done_action(std::string_view folder, std::string_view query,
                     const std::vector<const ThreadRow*>& targets);
// A row's own form: the view's, except that a row with the done mark in a plain view is not-done.
DoneForm row_done_form(DoneForm view_form, const ThreadRow& row);
std::string_view done_label(DoneForm form);
std::string_view done_keys(DoneForm form);
std::string_view done_triage_action(DoneForm form);

// Today's rows show their time, older ones their month and day.
std::string row_date_text(std::int64_t shown, std::int64_t now_ms,
                          const kit::dates::DateLabels& dates);
// "{}From {}. {}. {}. {}": "Unread. ", the sender (or "Draft to …"), subject, date, snippet.
std::string row_accessibility_label(const ThreadRow& row, std::string_view date_text);

// How a row is filled, strongest first.
enum class RowFill : std::uint8_t {
    kNone,
    kCanvas,
    kMenuTarget,
    kCursor,
    kChecked,
    kCheckedCursor
};
RowFill row_fill(bool checked, bool cursor, bool menu_target, bool translucent);
// The palette role of a fill (none for kNone).
std::optional<kit::Role> fill_role(RowFill fill);

// ---- thread rows -------------------------------------------------------------------------------

struct RowAction {
    std::string id;  // "archive", "snooze", "star", "discard"
    std::string label;
    std::optional<std::string> keys;
    icons::IconName icon = icons::IconName::kDone;
    std::optional<kit::Role> tint;
    friend bool operator==(const RowAction&, const RowAction&) = default;
};
std::vector<RowAction> row_actions(const ThreadRow& row, DoneForm form);

// What a row is drawn among.
struct RowContext {
    RowMetrics metrics;
    std::optional<std::string> cursor;  // the conversation the list's cursor or the reader is on
    const std::set<std::string>* checked = nullptr;
    bool select_mode = false;
    std::optional<std::string> hovered;
    std::optional<std::string> keyboard_focused;  // the row holding keyboard focus
    std::optional<std::string> menu_target;       // the row the open row menu belongs to
    const std::vector<MailLabel>* labels = nullptr;
    std::string folder;
    std::string query;         // the search in force: in a search the done form is per row
    bool translucent = false;  // the surface opacity is below 1
    DoneForm view_form = DoneForm::kDone;
    std::int64_t now_ms = 0;
    const kit::dates::DateLabels* dates = nullptr;
};

struct ThreadRowView {
    std::string id;
    bool live = true;
    bool narrow = false;
    float height = 36;
    float date_width = 128;
    RowFill fill = RowFill::kCanvas;
    bool hover_fill = true;  // neither cursor nor checked: the hover fill shows under the pointer
    kit::Role text_role = kit::Role::kRowSecondaryText;
    bool unread = false;
    bool cursor = false;
    bool checked = false;
    bool selected = false;  // the accessible selected state

    bool returned_by_reminder = false;
    std::optional<std::string> draft_recipients;  // the sender slot reads "Draft" (to …)
    std::string from;
    std::vector<TextRange> from_ranges;
    std::optional<std::string> count;

    std::string subject;
    kit::Role subject_role = kit::Role::kForeground;
    std::vector<TextRange> subject_ranges;
    std::optional<std::string> preview;
    std::vector<TextRange> preview_ranges;
    std::vector<LabelChip> chips;
    double chip_width = 0;

    bool attachment = false;
    bool done = false;
    bool reminder = false;
    bool starred = false;
    std::string date;
    kit::Role date_role = kit::Role::kRowSecondaryText;

    bool actions_shown = false;
    std::vector<RowAction> actions;
    std::string accessibility_label;
    friend bool operator==(const ThreadRowView&, const ThreadRowView&) = default;
};
ThreadRowView thread_row_view(const ThreadRow& row, const RowContext& context, bool live);

// ---- draft rows --------------------------------------------------------------------------------

struct DraftRowView {
    std::string id;
    bool scheduled_view = false;  // the Scheduled card, else the Drafts row
    std::string accessible_name;
    std::string subject;
    bool subject_muted = false;  // drawn in the row secondary text colour
    // Drafts row.
    std::string recipients;
    std::optional<std::string> preview;
    std::string date;
    // Scheduled card.
    std::string recipient_line;
    std::string status;
    kit::Role status_role = kit::Role::kAttention;
    std::string edit_label;  // "Edit" or "Undo Send"
    bool edit_disabled = false;
    bool cancel_disabled = false;
    std::optional<std::string> error;
    kit::Role error_role = kit::Role::kAttention;
    bool undo_current = false;
    friend bool operator==(const DraftRowView&, const DraftRowView&) = default;
};
// `undo_entry_matches`: the engine is connected with a snapshot applied, no account switch runs,
// the current account is the main snapshot's and its undo-send entry names this draft. Only a
// held-back send ("undo-send", still "scheduled") can then be taken back.
DraftRowView draft_row_view(const DraftRow& draft, bool scheduled_view, bool undo_entry_matches,
                            std::int64_t now_ms, const kit::dates::DateLabels& dates);

}  // namespace parvex_client::inbox
