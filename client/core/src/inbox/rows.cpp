#include "parvex_client/inbox/rows.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>

#include "../kit/utf8.hpp"
#include "parvex_client/kit/dates.hpp"
#include "parvex_client/rpc/errors.hpp"

namespace parvex_client::inbox {
namespace {

using icons::IconName;
using kit::Role;

// Full Unicode lower-casing of one code point, appended as UTF-8.
void append_lower(UChar32 c, std::string& out) {
    icu::UnicodeString one(c);
    one.toLower(icu::Locale::getRoot());
    one.toUTF8String(out);
}

std::string lower_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t from = i;
        const UChar32 c = kit::detail::next_utf8(text, i);
        if (c < 0)
            out.append(text.substr(from, i - from));
        else
            append_lower(c, out);
    }
    return out;
}

bool blank(std::string_view text) {
    return rpc::trim_unicode(text).empty();
}

std::string without_line_feeds(std::string_view text) {
    std::string out(text);
    std::replace(out.begin(), out.end(), '\n', ' ');
    return out;
}

bool names_inbox(const std::vector<std::string>& labels) {
    return std::find(labels.begin(), labels.end(), "INBOX") != labels.end();
}

}  // namespace

SkeletonBars skeleton_bars(std::uint64_t index) {
    const auto r = [index](std::uint64_t k) {
        return static_cast<double>((k * (index % 7)) % 7) / 6.0;
    };
    SkeletonBars bars;
    bars.sender_width = r(5) * 56 + 64;
    bars.subject = r(3) * 0.16 + 0.22;
    bars.excerpt = r(2) * 0.2 + 0.25;
    bars.second_line = r(3) * 0.35 + 0.5;
    return bars;
}

std::vector<TextRange> highlight_ranges(std::string_view text,
                                        const std::vector<std::string>& terms) {
    std::vector<TextRange> ranges;
    if (std::all_of(terms.begin(), terms.end(), [](const auto& t) { return t.empty(); }))
        return ranges;

    // The lower-cased copy, and for each of its bytes the input character it came from.
    std::string copy;
    std::vector<TextRange> source;
    copy.reserve(text.size());
    source.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t from = i;
        const UChar32 c = kit::detail::next_utf8(text, i);
        const std::size_t before = copy.size();
        if (c < 0)
            copy.append(text.substr(from, i - from));
        else
            append_lower(c, copy);
        source.insert(source.end(), copy.size() - before, TextRange{from, i});
    }

    for (const auto& term : terms) {
        if (term.empty())
            continue;
        const std::string needle = lower_text(term);
        if (needle.empty())
            continue;
        for (std::size_t at = copy.find(needle); at != std::string::npos;
             at = copy.find(needle, at + needle.size())) {
            ranges.push_back({source[at].start, source[at + needle.size() - 1].end});
        }
    }
    std::sort(ranges.begin(), ranges.end(), [](const TextRange& a, const TextRange& b) {
        return a.start != b.start ? a.start < b.start : a.end < b.end;
    });
    std::vector<TextRange> merged;
    for (const auto& r : ranges) {
        if (!merged.empty() && r.start <= merged.back().end)
            merged.back().end = std::max(merged.back().end, r.end);
        else
            merged.push_back(r);
    }
    return merged;
}

ChipBudget chip_budget(double text_width, bool has_preview) {
    double budget = has_preview ? text_width * 0.62 : text_width;
    budget = budget - std::min(budget * 0.4, 120.0) - 8;
    const double fit = std::floor(std::max((budget + 4) / 44, 0.0));
    return {budget, static_cast<std::size_t>(std::min(fit, 3.0))};
}

std::optional<std::string_view> excluded_label(std::string_view folder) {
    constexpr std::string_view kPrefix = "label:";
    if (!folder.starts_with(kPrefix) || folder.size() <= kPrefix.size())
        return std::nullopt;
    return folder.substr(kPrefix.size());
}

std::vector<LabelChip> label_chips(const std::vector<std::string>& ids, std::size_t count,
                                   std::optional<std::string_view> excluded,
                                   const std::vector<MailLabel>* labels) {
    std::vector<LabelChip> chips;
    if (!labels || count == 0)
        return chips;
    for (const auto& id : ids) {
        if (chips.size() >= count)
            break;
        if (excluded && id == *excluded)
            continue;
        const auto found = std::find_if(labels->begin(), labels->end(), [&](const MailLabel& l) {
            return l.id == id && l.type == parvex_protocol::snapshot::LabelType::User;
        });
        if (found == labels->end())
            continue;
        const auto slash = found->name.rfind('/');
        chips.push_back({id,
                         slash == std::string::npos ? found->name : found->name.substr(slash + 1),
                         found->color});
    }
    return chips;
}

std::optional<std::string> row_preview(const ThreadRow& row) {
    std::string text = without_line_feeds(row.excerpt ? *row.excerpt : row.snippet);
    if (blank(text))
        return std::nullopt;
    return text;
}

std::int64_t shown_date(const ThreadRow& row, bool inbox) {
    if (inbox && row.reminded_at)
        return std::max(*row.reminded_at, row.date);
    return row.date;
}

bool returned_by_reminder(const ThreadRow& row, bool inbox) {
    return inbox && row.reminded_at && *row.reminded_at >= row.date;
}

bool done_mark(const ThreadRow& row) {
    return row.has_received_messages && !names_inbox(row.active_labels) && !row.snoozed_until;
}

bool reminder_mark(const ThreadRow& row) {
    return row.snoozed_until.has_value() || row.reminder.has_value();
}

DoneForm done_action(std::string_view folder, std::string_view query,
                     const std::vector<const ThreadRow*>& targets) {
    if (!blank(query)) {
        const bool all = !targets.empty() &&
                         std::all_of(targets.begin(), targets.end(), [](const ThreadRow* row) {
                             return row && !row->draft_only && !row->has_active_messages;
                         });
        return all ? DoneForm::kRestore : DoneForm::kDone;
    }
    if (folder == "Spam" || folder == "Trash")
        return DoneForm::kRestore;
    if (folder == "Archive")
        return DoneForm::kNotDone;
    return DoneForm::kDone;
}

DoneForm row_done_form(DoneForm view_form, const ThreadRow& row) {
    if (view_form != DoneForm::kDone)
        return view_form;
    return done_mark(row) ? DoneForm::kNotDone : DoneForm::kDone;
}

std::string_view done_label(DoneForm form) {
    switch (form) {
        case DoneForm::kNotDone:
            return "Mark Not Done";
        case DoneForm::kRestore:
            return "Move to Inbox";
        case DoneForm::kDone:
            break;
    }
    return "Mark Done";
}

std::string_view done_keys(DoneForm form) {
    return form == DoneForm::kNotDone ? "shift-e" : "e";
}

std::string_view done_triage_action(DoneForm form) {
    switch (form) {
        case DoneForm::kNotDone:
            return "not-done";
        case DoneForm::kRestore:
            return "restore";
        case DoneForm::kDone:
            break;
    }
    return "archive";
}

std::string row_date_text(std::int64_t shown, std::int64_t now_ms,
                          const kit::dates::DateLabels& dates) {
    const auto at = static_cast<double>(shown);
    if (dates.same_day(at, static_cast<double>(std::max<std::int64_t>(now_ms, 0))))
        return dates.stamp(at);
    return dates.date_label(false, at);
}

std::string row_accessibility_label(const ThreadRow& row, std::string_view date_text) {
    std::string sender;
    if (!row.draft)
        sender = row.from;
    else if (!row.draft->recipients.empty())
        sender = "Draft to " + row.draft->recipients;
    else
        sender = "Draft";
    std::string label = row.unread ? "Unread. " : "";
    label += "From " + sender + ". ";
    label += row.subject.empty() ? std::string("(No subject)") : row.subject;
    label += ". ";
    label += date_text;
    label += ". ";
    label += row.snippet;
    return label;
}

RowFill row_fill(bool checked, bool cursor, bool menu_target, bool translucent) {
    if (checked && cursor)
        return RowFill::kCheckedCursor;
    if (checked)
        return RowFill::kChecked;
    if (cursor)
        return RowFill::kCursor;
    if (menu_target)
        return RowFill::kMenuTarget;
    return translucent ? RowFill::kNone : RowFill::kCanvas;
}

std::optional<kit::Role> fill_role(RowFill fill) {
    switch (fill) {
        case RowFill::kNone:
            return std::nullopt;
        case RowFill::kCanvas:
            return Role::kCanvas;
        case RowFill::kMenuTarget:
            return Role::kRowHover;
        case RowFill::kCursor:
            return Role::kRowCursor;
        case RowFill::kChecked:
            return Role::kRowChecked;
        case RowFill::kCheckedCursor:
            return Role::kRowCheckedCursor;
    }
    return std::nullopt;
}

std::vector<RowAction> row_actions(const ThreadRow& row, DoneForm form) {
    std::vector<RowAction> actions;
    if (row.draft_only) {
        // A draft-only row without its draft record (the engine never sends one) offers nothing.
        if (row.draft)
            actions.push_back(
                {"discard", "Discard Draft", std::nullopt, IconName::kTrash, Role::kDiscard});
        return actions;
    }
    actions.push_back({"archive", std::string(done_label(form)), std::string(done_keys(form)),
                       IconName::kDone,
                       done_mark(row) ? std::optional<Role>(Role::kDone) : std::nullopt});
    actions.push_back({"snooze", "Remind Me", "h", IconName::kRemind,
                       reminder_mark(row) ? std::optional<Role>(Role::kReminder) : std::nullopt});
    actions.push_back({"star", row.starred ? "Unstar" : "Star", "s",
                       row.starred ? IconName::kStarFill : IconName::kStar,
                       row.starred ? std::optional<Role>(Role::kStar) : std::nullopt});
    return actions;
}

ThreadRowView thread_row_view(const ThreadRow& row, const RowContext& context, bool live) {
    const RowMetrics& m = context.metrics;
    ThreadRowView v;
    v.id = row.id;
    v.live = live;
    v.narrow = m.narrow;
    v.height = m.item_height();
    v.date_width = m.date_width;
    v.cursor = context.cursor && *context.cursor == row.id;
    const bool any_checked = context.checked && !context.checked->empty();
    v.checked = any_checked && context.checked->contains(row.id);
    const bool hovered = live && context.hovered && *context.hovered == row.id;
    const bool focused = context.keyboard_focused && *context.keyboard_focused == row.id;
    const bool menu_target = context.menu_target && *context.menu_target == row.id;
    v.fill = row_fill(v.checked, v.cursor, menu_target, context.translucent);
    v.hover_fill = !v.cursor && !v.checked;
    v.text_role = v.cursor || v.checked ? Role::kRowSecondaryTextSelected : Role::kRowSecondaryText;
    v.unread = row.unread;
    v.selected = context.select_mode || any_checked ? v.checked : v.cursor;

    v.returned_by_reminder = returned_by_reminder(row, m.inbox);
    if (row.draft)
        v.draft_recipients = row.draft->recipients;
    v.from = row.from;
    v.from_ranges = highlight_ranges(row.from, row.highlights);
    if (row.message_count >= 2)
        v.count = std::to_string(row.message_count);

    v.subject = row.subject.empty() ? std::string("(No subject)") : row.subject;
    v.subject_role = row.draft_only && blank(row.subject) ? v.text_role : Role::kForeground;
    v.subject_ranges = highlight_ranges(v.subject, row.highlights);
    v.preview = row_preview(row);
    if (v.preview)
        v.preview_ranges = highlight_ranges(*v.preview, row.highlights);
    const ChipBudget budget = chip_budget(m.text_width, v.preview.has_value());
    v.chip_width = budget.width;
    v.chips = label_chips(row.labels, budget.count, excluded_label(context.folder), context.labels);

    v.attachment = row.has_attachments;
    v.done = done_mark(row);
    v.reminder = reminder_mark(row);
    v.starred = row.starred;
    if (context.dates)
        v.date = row_date_text(shown_date(row, m.inbox), context.now_ms, *context.dates);
    v.date_role = row.unread ? Role::kKeycapText : v.text_role;

    v.actions_shown = live && (hovered || focused) && !context.select_mode && !any_checked;
    if (v.actions_shown)
        v.actions =
            row_actions(row, row_done_form(blank(context.query)
                                               ? context.view_form
                                               : done_action(context.folder, context.query, {&row}),
                                           row));
    if (live)
        v.accessibility_label = row_accessibility_label(row, v.date);
    return v;
}

DraftRowView draft_row_view(const DraftRow& draft, bool scheduled_view, bool undo_entry_matches,
                            std::int64_t now_ms, const kit::dates::DateLabels& dates) {
    using parvex_protocol::snapshot::ScheduledKind;
    using parvex_protocol::snapshot::ScheduledState;
    DraftRowView v;
    v.id = draft.id;
    v.scheduled_view = scheduled_view;
    v.subject = draft.subject.empty() ? std::string("(No subject)") : draft.subject;
    v.accessible_name = "Draft. " + v.subject + ". To " +
                        (draft.to.empty() ? std::string("No recipient") : draft.to);
    v.subject_muted = !scheduled_view && blank(draft.subject);
    v.recipients = draft.recipients;
    const std::string preview = without_line_feeds(draft.body);
    if (!blank(preview))
        v.preview = preview;
    const auto at = static_cast<double>(draft.updated_at);
    v.date = dates.same_day(at, static_cast<double>(std::max<std::int64_t>(now_ms, 0)))
                 ? dates.stamp(at)
                 : dates.date_label(false, at);

    if (!draft.to.empty())
        v.recipient_line = draft.to;
    else if (draft.cc && !draft.cc->empty())
        v.recipient_line = *draft.cc;
    else
        v.recipient_line = "Bcc recipients";

    const auto& s = draft.scheduled;
    if (s) {
        switch (s->state) {
            case ScheduledState::Scheduled:
                v.status_role = Role::kRowSecondaryText;
                v.status = s->kind == ScheduledKind::UndoSend
                               ? std::string("Undo Send pending")
                               : dates.schedule_label(static_cast<double>(s->at));
                break;
            case ScheduledState::Sending:
                v.status = "Sending…";
                break;
            case ScheduledState::Failed:
                v.status = "Delivery failed";
                break;
            case ScheduledState::OutcomeUnknown:
                v.status = "Check Sent";
                break;
        }
        v.undo_current = s->state == ScheduledState::Scheduled &&
                         s->kind == ScheduledKind::UndoSend && undo_entry_matches;
        v.edit_disabled =
            s->state == ScheduledState::Sending || s->state == ScheduledState::OutcomeUnknown;
        v.cancel_disabled = s->state == ScheduledState::Sending;
        if (s->state != ScheduledState::Sending && s->error) {
            v.error = *s->error;
            v.error_role =
                s->state == ScheduledState::Scheduled ? Role::kRowSecondaryText : Role::kAttention;
        }
    }
    v.edit_label = v.undo_current ? "Undo Send" : "Edit";
    return v;
}

}  // namespace parvex_client::inbox
