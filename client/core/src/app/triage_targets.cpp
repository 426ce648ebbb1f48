// Triage targets and successor: which conversations an action applies to, the optimistic change
// of the list (rows leave at once, a pointer-started triage animates them out), where the list or
// the reader goes afterwards, and the checks that an action started from a row still applies.
#include <algorithm>
#include <initializer_list>

#include <nlohmann/json.hpp>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_protocol/snapshot.hpp"
#include "parvex_protocol/triage.hpp"

namespace parvex_client::app {
namespace {

using parvex_protocol::snapshot::AfterTriage;
using parvex_protocol::snapshot::ThreadRow;
using triage::AdvanceTarget;
using triage::ConversationPosition;
using triage::TriageDestination;

constexpr std::size_t kListTriageLimit = 50;

bool is_draft_id(std::string_view id) {
    return id.starts_with(parvex_protocol::snapshot::kDraftRowPrefix);
}

bool names(const std::vector<std::string>& ids, std::string_view id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The actions that make their conversations leave the reader's list.
bool removes_conversation(std::string_view action) {
    for (std::string_view a :
         {"archive", "restore", "trash", "spam", "not-spam", "mute", "unmute", "not-done"}) {
        if (a == action)
            return true;
    }
    return false;
}

std::optional<std::size_t> row_index(const std::vector<ThreadRow>& rows,
                                     const std::optional<std::string>& id) {
    if (!id)
        return std::nullopt;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].id == *id)
            return i;
    }
    return std::nullopt;
}

}  // namespace

bool MailApp::same_triage_view(const SnapshotScope& scope) const {
    SnapshotScope current = list_scope();
    current.offset = scope.offset;
    return current == scope;
}

// ---- targets ----

std::vector<std::string> MailApp::target_ids() const {
    if (!reader_shown && !current_list_snapshot())
        return {};
    if (!reader_shown && (list.check_mode || !list.checked.empty())) {
        // `checked` is ordered by bytes already.
        std::vector<std::string> ids;
        for (const auto& id : list.checked) {
            if (!is_draft_id(id))
                ids.push_back(id);
        }
        return ids;
    }
    if (auto id = action_thread_id())
        return {std::move(*id)};
    return {};
}

std::optional<std::string> MailApp::action_row_id() const {
    if (!reader_shown && (list.check_mode || !list.checked.empty())) {
        if (!current_list_snapshot() || list.checked.size() != 1)
            return std::nullopt;
        return *list.checked.begin();
    }
    if (list.command_row)
        return list.command_row;
    return effective_thread_id();
}

std::optional<std::string> MailApp::action_thread_id() const {
    auto id = action_row_id();
    if (id && id->size() > 5 && is_draft_id(*id))
        return std::nullopt;
    return id;
}

void MailApp::toggle_checked(const std::string& id) {
    if (is_draft_id(id))
        return;
    const auto cached = row_cache.find(id);
    if (list.checked.erase(id) > 0) {
        if (cached != row_cache.end())
            list.checked_summary.remove(cached->second.row);
    } else {
        list.checked.insert(id);
        if (cached != row_cache.end())
            list.checked_summary.add(cached->second.row);
    }
    list.check_mode = false;
    if (list.checked.empty())
        list.clear_checked();
    redraw();
}

// ---- where the current conversation stands and what follows it ----

ConversationPosition MailApp::triage_position() const {
    ConversationPosition position;
    position.index = list.window_start;
    if (!current_list_snapshot())
        return position;
    const auto& rows = rows_shown();
    const auto targets = target_ids();
    const auto remains = [&](const ThreadRow& row) {
        return !row.draft_only && !names(targets, row.id) && !list.provisional.contains(row.id);
    };
    const std::size_t i = row_index(rows, effective_thread_id()).value_or(0);
    for (std::size_t k = i; k-- > 0;) {
        if (remains(rows[k])) {
            position.previous_id = rows[k].id;
            break;
        }
    }
    for (std::size_t k = i + 1; k < rows.size(); ++k) {
        if (remains(rows[k])) {
            position.next_id = rows[k].id;
            break;
        }
    }
    position.index = list.window_start + i;
    return position;
}

std::optional<std::string> MailApp::triage_successor(const std::vector<std::string>& ids) const {
    if (!current_list_snapshot())
        return std::nullopt;
    const auto& rows = rows_shown();
    const auto current = row_index(rows, effective_thread_id());
    for (std::size_t k = current ? *current + 1 : 0; k < rows.size(); ++k) {
        const auto& row = rows[k];
        if (!row.draft_only && !names(ids, row.id) && !list.provisional.contains(row.id))
            return row.id;
    }
    return std::nullopt;
}

TriageDestination MailApp::triage_destination(const std::vector<std::string>& ids,
                                              const std::optional<std::string>& successor,
                                              const ConversationPosition& position) const {
    const bool reading = reader_shown;
    const AfterTriage preference =
        ids.size() == 1 && snapshot ? snapshot->preferences.after_triage : AfterTriage::Next;
    static const std::vector<ThreadRow> kNoRows;
    const Snapshot* current = current_list_snapshot();
    const auto& rows = current ? current->rows : kNoRows;
    const bool has_more = current && current->has_more;

    // j: the first loaded target, else where the position falls in the loaded window.
    std::size_t j = rows.size();
    for (std::size_t k = 0; k < rows.size(); ++k) {
        if (names(ids, rows[k].id)) {
            j = k;
            break;
        }
    }
    if (j == rows.size()) {
        j = position.index > list.window_start ? position.index - list.window_start : 0;
        j = std::min<std::uint64_t>(j, rows.size());
    }
    // Rows hidden provisionally only count as gone while reading.
    const auto remains = [&](const ThreadRow& row) {
        return !row.draft_only && !names(ids, row.id) &&
               !(reading && list.provisional.contains(row.id));
    };
    std::vector<std::string> remaining;
    std::size_t c = 0;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        if (!remains(rows[k]))
            continue;
        remaining.push_back(rows[k].id);
        if (k < j)
            ++c;
    }

    if (preference == AfterTriage::Previous) {
        for (std::size_t k = j; k-- > 0;) {
            const auto& row = rows[k];
            if (!row.draft_only && !names(ids, row.id) && !list.provisional.contains(row.id))
                return TriageDestination::row(row.id);
        }
        if (list.window_start > 0)
            return TriageDestination::resolve(position, AdvanceTarget::successor_or(successor),
                                              reading);
    } else if (preference == AfterTriage::List && reading) {
        if (c < remaining.size())
            return TriageDestination::list(remaining[c]);
        if (has_more)
            return TriageDestination::resolve(position, AdvanceTarget::list(), reading);
        if (!remaining.empty())
            return TriageDestination::list(remaining.back());
        if (list.window_start > 0)
            return TriageDestination::resolve(position, AdvanceTarget::list(), reading);
        return TriageDestination::list(std::nullopt);
    }

    if (!successor && (preference == AfterTriage::List || !reading) && has_more)
        return TriageDestination::resolve(position, AdvanceTarget::list(), reading);
    if (reading)
        return TriageDestination::row(successor);
    if (successor && names(remaining, *successor))
        return TriageDestination::row(successor);
    if (!remaining.empty())
        return TriageDestination::row(remaining[std::min(c, remaining.size() - 1)]);
    return TriageDestination::row(std::nullopt);
}

void MailApp::apply_triage_destination(const TriageDestination& destination,
                                       const ConversationPosition& position) {
    switch (destination.kind) {
        case TriageDestination::Kind::Row:
            if (reader_shown) {
                if (destination.id)
                    show_thread_with(*destination.id);
                else
                    resolve_triage_destination(position, AdvanceTarget::nearest(), true);
            } else {
                selected = destination.id;
                reveal_row(destination.id);
            }
            break;
        case TriageDestination::Kind::List:
            selected = destination.id;
            close_reader();
            break;
        case TriageDestination::Kind::Resolve:
            if (destination.target.kind == AdvanceTarget::Kind::List) {
                selected.reset();
                close_reader();
            }
            resolve_triage_destination(destination.position, destination.target,
                                       destination.reading);
            break;
    }
    redraw();
}

void MailApp::reveal_row(const std::optional<std::string>& id) {
    if (!current_list_snapshot())
        return;
    if (auto at = row_index(rows_shown(), id))
        paging.reveal = list.window_start + *at;
}

// ---- sending a triage ----

void MailApp::triage(std::string action) {
    triage_targets(std::move(action), target_ids());
}

void MailApp::triage_targets(std::string action, std::vector<std::string> ids) {
    if (ids.empty())
        return;
    const bool list_current = current_list_snapshot() != nullptr;
    const auto& rows = rows_shown();
    const bool all_loaded =
        list_current && std::all_of(ids.begin(), ids.end(), [&](const std::string& id) {
            return row_index(rows, id).has_value();
        });
    const bool list_triage = !reader_shown && ids.size() <= kListTriageLimit && connected &&
                             all_loaded && view_drops_after(action);

    const SnapshotScope scope = list_scope();
    const std::optional<std::string> focused = effective_thread_id();
    const ConversationPosition position = triage_position();
    const std::optional<std::string> successor = triage_successor(ids);
    const bool removal = removes_conversation(action);
    const bool advance_now =
        removal && ids.size() == 1 && connected && reader_shown && successor.has_value();
    const bool focus_targeted = focused && names(ids, *focused);

    std::optional<TriageDestination> destination;
    if (list_triage && focus_targeted)
        destination = triage_destination(ids, successor, position);
    // Made from the rows as drawn now: the request's field change may hide them at once.
    std::vector<list::RowExit> exits;
    if (list_triage && list.pointer_command && !appearance.reduce_motion)
        exits = row_exits(ids, scope);

    Intent intent;
    if (list_triage) {
        Intent::ListTriage change;
        change.scope = scope;
        change.account_id = account_id;
        change.thread_ids = ids;
        if (focus_targeted)
            change.focus = focused;
        change.list_generation = list_generation;
        if (destination && destination->kind == TriageDestination::Kind::Resolve)
            change.advance = triage::ListTriageAdvance{destination->position, destination->target,
                                                       destination->reading, list_generation};
        intent = std::move(change);
    } else if (removal) {
        intent = Intent::ThreadTriage{
            ids, position, successor,
            advance_now ? std::optional<SnapshotScope>(scope) : std::nullopt, reader_generation};
    } else {
        intent = Intent::Mutation{};
    }
    if (!account_id)
        return;
    const auto sent = dispatch_request(
        "thread.triage", parvex_protocol::triage::TriageParams{*account_id, ids, action},
        std::move(intent));
    if (!sent) {
        redraw();  // refused: nothing changes here
        return;
    }

    if (list_triage) {
        ports_.window.focus(focus.main);
        if (!destination)
            selected = focused;
        const Instant at = now();
        std::erase_if(list.exits, [&](const list::RowExit& exit) { return exit.finished(at); });
        list.exits.insert(list.exits.end(), std::make_move_iterator(exits.begin()),
                          std::make_move_iterator(exits.end()));
        paging.list_triages.push_back(paging::ListTriageChange{*sent, scope, ids});
        rebuild_list_preview();
        drop_checked(ids);
        if (destination && destination->kind != TriageDestination::Kind::Resolve)
            apply_triage_destination(*destination, position);
        paging.window_recheck = true;
    } else if (advance_now) {
        const TriageDestination next = triage_destination(ids, successor, position);
        list.provisional.insert(ids.begin(), ids.end());
        rebuild_list_preview();
        apply_triage_destination(next, position);
    }
    redraw();
}

void MailApp::drop_checked(const std::vector<std::string>& ids) {
    bool removed = false;
    for (const auto& id : ids) {
        if (list.checked.erase(id) == 0)
            continue;
        removed = true;
        if (auto cached = row_cache.find(id); cached != row_cache.end())
            list.checked_summary.remove(cached->second.row);
    }
    if (removed && list.checked.empty())
        list.clear_checked();
}

// One exit per loaded target row. A row's own day heading leaves with it only when its whole
// group leaves; when the leaving rows are the top of the view, the heading of the row that moves
// up to the top collapses with the last exit anchored onto it.
std::vector<list::RowExit> MailApp::row_exits(const std::vector<std::string>& ids,
                                              const SnapshotScope& scope) const {
    const auto& rows = rows_shown();
    const auto& headings = paging.list_layout.day_headings;
    const Snapshot* shown = list_snapshot_shown();
    const bool reaches_end = !(shown && shown->has_more);
    const Instant at = now();
    const auto heading_at = [&](std::size_t k) -> const std::string* {
        auto it = headings.find(list.window_start + k);
        return it == headings.end() ? nullptr : &it->second;
    };

    std::vector<list::RowExit> fresh;
    for (std::size_t p = 0; p < rows.size(); ++p) {
        if (!names(ids, rows[p].id))
            continue;
        list::RowExit exit;
        exit.row = rows[p];
        exit.scope = scope;
        exit.started = at;
        for (std::size_t k = p + 1; k < rows.size() && !exit.anchor; ++k) {
            if (!names(ids, rows[k].id))
                exit.anchor = rows[k].id;
        }
        for (std::size_t k = p; !exit.anchor && k-- > 0;) {
            if (!names(ids, rows[k].id)) {
                exit.anchor = rows[k].id;
                exit.anchor_above = true;
            }
        }
        if (const std::string* own = heading_at(p)) {
            std::size_t end = p + 1;
            while (end < rows.size() && !heading_at(end))
                ++end;
            const bool group_known = end < rows.size() || reaches_end;
            bool all_leave = group_known;
            for (std::size_t k = p; all_leave && k < end; ++k)
                all_leave = names(ids, rows[k].id);
            if (all_leave)
                exit.heading = *own;
        }
        fresh.push_back(std::move(exit));
    }

    if (list.window_start == 0) {
        std::size_t first_staying = 0;
        while (first_staying < rows.size() && names(ids, rows[first_staying].id))
            ++first_staying;
        const std::string* moving =
            first_staying > 0 && first_staying < rows.size() ? heading_at(first_staying) : nullptr;
        if (moving) {
            for (auto it = fresh.rbegin(); it != fresh.rend(); ++it) {
                if (!it->anchor_above && it->anchor == rows[first_staying].id) {
                    it->following_heading = *moving;
                    break;
                }
            }
        }
    }
    return fresh;
}

void MailApp::advance_after_triage(const std::vector<std::string>& changed,
                                   const std::vector<std::string>& targets,
                                   const std::optional<std::string>& successor,
                                   const ConversationPosition& position) {
    list.provisional.insert(changed.begin(), changed.end());
    drop_checked(changed);
    rebuild_list_preview();
    if (reader_shown && selected && names(changed, *selected))
        apply_triage_destination(triage_destination(targets, successor, position), position);
    redraw();
}

Intent MailApp::triage_intent(std::vector<std::string> ids) const {
    auto position = triage_position();
    auto successor = triage_successor(ids);
    return Intent::ThreadTriage{std::move(ids), std::move(position), std::move(successor),
                                std::nullopt, reader_generation};
}

// ---- actions started from a row ----

bool MailApp::list_row_action_is_current(const SnapshotScope& scope, const std::string& id) const {
    return scope == list_scope() && current_list_snapshot() &&
           row_index(rows_shown(), id).has_value();
}

bool MailApp::list_draft_action_is_current(const SnapshotScope& scope,
                                           const std::string& draft_id) const {
    return scope == list_scope() && snapshot &&
           std::any_of(snapshot->drafts.begin(), snapshot->drafts.end(),
                       [&](const auto& draft) { return draft.id == draft_id; });
}

void MailApp::discard_list_draft(const SnapshotScope& scope, const std::string& draft_id,
                                 std::int64_t updated_at) {
    if (scope != list_scope() || !current_list_snapshot())
        return;
    const auto& rows = rows_shown();
    const bool as_row = std::any_of(rows.begin(), rows.end(), [&](const ThreadRow& row) {
        return row.draft_only && row.draft && row.draft->id == draft_id &&
               row.draft->updated_at == updated_at;
    });
    const bool as_draft = std::any_of(
        snapshot->drafts.begin(), snapshot->drafts.end(),
        [&](const auto& draft) { return draft.id == draft_id && draft.updated_at == updated_at; });
    if ((!as_row && !as_draft) || hidden_drafts.contains(draft_id))
        return;
    for (const auto& [key, reply] : quick_replies) {
        if (reply.draft_id == draft_id && reply.has_unsaved_or_inflight()) {
            report_error("This reply is still saving. Try again in a moment.");
            redraw();
            return;
        }
    }
    if (!account_id)
        return;
    discard_later(*account_id, *account_id, draft_id, updated_at, std::nullopt);
}

}  // namespace parvex_client::app
