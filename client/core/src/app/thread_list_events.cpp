// What the user does in the thread list column: clicks, hovers and menus of rows, the buttons
// and menus of the title bar, the bands, and the commands they run on the action targets.
#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/rpc/errors.hpp"
#include "parvex_protocol/snapshot.hpp"

namespace parvex_client::app {
namespace {

using inbox::ListEvent;
using parvex_protocol::snapshot::ThreadRow;

// A still pointer must move this far from where hover was paused before a row is hovered again.
constexpr double kListHoverResume = 2.0;

const ThreadRow* find_row(const std::vector<ThreadRow>& rows, const std::string& id) {
    const auto found =
        std::find_if(rows.begin(), rows.end(), [&](const ThreadRow& r) { return r.id == id; });
    return found == rows.end() ? nullptr : &*found;
}

}  // namespace

std::pair<std::vector<std::string>, std::vector<inbox::MenuRow>> MailApp::row_menu_actions(
    const std::string& id) const {
    std::vector<std::string> targets;
    if ((list.check_mode || !list.checked.empty()) && !reader_shown)
        targets.assign(list.checked.begin(), list.checked.end());
    else
        targets.push_back(id);
    std::sort(targets.begin(), targets.end());
    const auto stats = stats_for_ids(std::set<std::string>(targets.begin(), targets.end()));
    const auto& rows = rows_shown();
    std::vector<const ThreadRow*> target_rows;
    for (const auto& t : targets)
        target_rows.push_back(find_row(rows, t));
    const ThreadRow* single = targets.size() == 1 ? target_rows.front() : nullptr;
    const auto form = inbox::done_action(list.folder, list_scope().query, target_rows);
    return {targets, inbox::row_menu_rows(single, form, targets.size(), stats.unread, stats.starred,
                                          stats.muted, stats.spam)};
}

std::optional<inbox::RowMenuModel> MailApp::row_menu_model() const {
    if (!thread_list.row_menu)
        return std::nullopt;
    const auto& menu = *thread_list.row_menu;
    return inbox::RowMenuModel{menu.id, menu.point, menu.rows};
}

void MailApp::run_list_command(std::string_view command, bool pointer) {
    list.pointer_command = pointer;
    const auto stats = target_stats();
    const auto targets = target_ids();
    const std::size_t n = targets.size();
    const auto every = [&](std::uint64_t count) { return n > 0 && count == n; };
    if (command == "done") {
        std::vector<const ThreadRow*> rows;
        for (const auto& id : targets)
            rows.push_back(find_row(rows_shown(), id));
        triage(std::string(
            inbox::done_triage_action(inbox::done_action(list.folder, list_scope().query, rows))));
    } else if (command == "not-done") {
        triage("not-done");
    } else if (command == "star") {
        triage(every(stats.starred) ? "unstar" : "star");
    } else if (command == "read") {
        triage(stats.unread > 0 ? "read" : "unread");
    } else if (command == "spam") {
        triage(every(stats.spam) ? "not-spam" : "spam");
    } else if (command == "trash") {
        triage("trash");
    } else if (command == "mute") {
        triage(every(stats.muted) ? "unmute" : "mute");
    } else if (command == "check-all") {
        select_whole_view(std::nullopt);
    } else if (command == "check-from-here") {
        select_whole_view(effective_thread_id());
    } else if (command == "filter-unread") {
        set_view_filters(!search.unread_only, search.starred_only, search.attachments_only);
    } else if (command == "filter-starred") {
        set_view_filters(search.unread_only, !search.starred_only, search.attachments_only);
    } else if (command == "filter-attachments") {
        set_view_filters(search.unread_only, search.starred_only, !search.attachments_only);
    } else if (command == "search") {
        (void)open_search();
    } else if (command == "snooze") {
        open_mailbox_time(false);
    }
    // The label pickers' commands (labels, move, remove all labels) belong to those pickers.
    list.pointer_command = false;
    redraw();
}

void MailApp::handle_list_event(const ListEvent& e) {
    using Kind = ListEvent::Kind;
    switch (e.kind) {
        case Kind::kRowClick: {
            const Snapshot* current = current_list_snapshot();
            if (e.scope != list_scope() || !current || !find_row(rows_shown(), e.id))
                return;
            ++thread_list.list_scroll_generation;
            if (e.pointer && e.shift) {
                const auto& rows = rows_shown();
                const auto from =
                    selected ? std::find_if(rows.begin(), rows.end(),
                                            [&](const ThreadRow& r) { return r.id == *selected; })
                             : rows.end();
                const auto to = std::find_if(rows.begin(), rows.end(),
                                             [&](const ThreadRow& r) { return r.id == e.id; });
                if (from != rows.end()) {
                    auto first = std::min(from, to);
                    const auto last = std::max(from, to);
                    for (auto it = first; it <= last; ++it) {
                        if (!list.checked.contains(it->id))
                            toggle_checked(it->id);
                    }
                    list.check_mode = false;
                } else {
                    toggle_checked(e.id);
                }
                selected = e.id;
            } else if (e.pointer && e.command) {
                toggle_checked(e.id);
                selected = e.id;
            } else if (list.check_mode || !list.checked.empty()) {
                toggle_checked(e.id);
                selected = e.id;
            } else {
                thread_list.read_in_session.clear();
                paging.session_complete = false;
                open_list_row_with(e.id, e.pointer);
            }
            redraw();
            return;
        }
        case Kind::kRowAction: {
            if (e.action == "discard") {
                if (const auto* row = find_row(rows_shown(), e.id); row && row->draft)
                    discard_list_draft(e.scope, row->draft->id, row->draft->updated_at);
                return;
            }
            if (!list_row_action_is_current(e.scope, e.id))
                return;
            if (e.action == "archive") {
                const auto* row = find_row(rows_shown(), e.id);
                if (!row)
                    return;
                const auto form = inbox::row_done_form(
                    inbox::done_action(list.folder, list_scope().query, {row}), *row);
                list.pointer_command = e.pointer;
                triage_targets(std::string(inbox::done_triage_action(form)), {e.id});
                list.pointer_command = false;
            } else if (e.action == "star") {
                toggle_row_star(e.scope, e.id);
            } else if (e.action == "snooze") {
                open_mailbox_time_for({e.id}, false, false);
            }
            return;
        }
        case Kind::kRowHover: {
            if (e.open && !list.hover_paused && hover_allowed()) {
                if (list.hovered != e.id) {
                    list.hovered = e.id;
                    if (!e.id.starts_with(parvex_protocol::snapshot::kDraftRowPrefix))
                        list.hover_warmup = e.id;
                }
                redraw();
            } else if (list.hovered == e.id) {
                list.hovered.reset();
                redraw();
            }
            return;
        }
        case Kind::kRowPointer: {
            window_facts.pointer = e.point;
            clear_menu_hover(false);
            if (!hover_allowed())
                return;
            if (list.hover_paused && list.hover_anchor &&
                std::hypot(e.point.x - list.hover_anchor->x, e.point.y - list.hover_anchor->y) <
                    kListHoverResume)
                return;
            list.hover_paused = false;
            list.hover_anchor.reset();
            if (list.hovered == e.id)
                return;
            list.hovered = e.id;
            list.hover_warmup = e.id;
            redraw();
            return;
        }
        case Kind::kRowMenu: {
            const bool full_composer = composer.has_value() && !composer_inline();
            if (full_composer || e.id.starts_with(parvex_protocol::snapshot::kDraftRowPrefix))
                return;
            if (e.scope != list_scope() || !current_list_snapshot() ||
                !find_row(rows_shown(), e.id))
                return;
            if ((list.check_mode || !list.checked.empty()) && !reader_shown &&
                !list.checked.contains(e.id)) {
                list.clear_checked();
                toggle_checked(e.id);
                selected = e.id;
            }
            auto [targets, rows] = row_menu_actions(e.id);
            thread_list.row_menu = inbox::ThreadListState::RowMenu{
                e.id, e.scope, e.point, std::move(targets), std::move(rows)};
            note_native_menu_opened();
            redraw();
            return;
        }
        case Kind::kRowMenuCommand: {
            thread_list.row_menu.reset();
            if ((!list.check_mode && list.checked.empty()) || reader_shown)
                list.command_row = e.id;
            else
                list.command_row.reset();
            run_list_command(e.action, e.pointer);
            list.command_row.reset();
            return;
        }
        case Kind::kRowMenuClosed:
            if (thread_list.row_menu) {
                thread_list.row_menu.reset();
                redraw();
            }
            return;
        case Kind::kDraftOpen: {
            const Snapshot* current = current_list_snapshot();
            if (e.scope != list_scope() || !current)
                return;
            const bool present = std::any_of(current->drafts.begin(), current->drafts.end(),
                                             [&](const auto& d) { return d.id == e.id; });
            if (present)
                open_draft(e.id);
            return;
        }
        case Kind::kDraftAction: {
            if (e.action == "discard") {
                if (const Snapshot* current = current_list_snapshot()) {
                    for (const auto& d : current->drafts) {
                        if (d.id == e.id)
                            discard_list_draft(e.scope, d.id, d.updated_at);
                    }
                }
                return;
            }
            if (!list_draft_action_is_current(e.scope, e.id) || !account_id)
                return;
            if (e.action == "cancel") {
                (void)account_request("delivery.cancel", Intent::Mutation{},
                                      account_parts::DraftId{e.id});
            } else if (e.action == "edit") {
                const bool undo =
                    snapshot && snapshot->undo_send && snapshot->undo_send->draft_id == e.id;
                if (undo)
                    (void)account_request("delivery.undo", Intent::UndoSend{*account_id, e.id},
                                          account_parts::DraftId{e.id});
                else
                    (void)account_request("delivery.cancel",
                                          Intent::EditScheduled{*account_id, e.id},
                                          account_parts::DraftId{e.id});
            }
            return;
        }
        case Kind::kScrolled:
            thread_list.top = e.top;
            thread_list.viewport_height = e.viewport;
            thread_list.layout.saved_top = e.top.index;
            scroll_thread_window();
            return;
        case Kind::kScrollKey:
        case Kind::kPointerLeft:
            clear_hover_target();
            redraw();
            return;
        case Kind::kCommand:
            if (e.bulk)
                list.bulk_menu.reset();
            thread_list.bulk_pointer = e.bulk && e.pointer;
            run_list_command(e.action, e.pointer);
            thread_list.bulk_pointer = false;
            return;
        case Kind::kSplit:
            list.split_strip.click_mark = e.pointer;
            change_split(e.id);
            redraw();
            return;
        case Kind::kBulkMenu: {
            const std::uint8_t menu = e.menu == inbox::BulkMenu::kSelect ? 1 : 2;
            if (list.bulk_menu == menu)
                list.bulk_menu.reset();
            else
                list.bulk_menu = menu;
            redraw();
            return;
        }
        case Kind::kBulkMenuChanged: {
            const std::uint8_t menu = e.menu == inbox::BulkMenu::kSelect ? 1 : 2;
            if (e.open)
                list.bulk_menu = menu;
            else if (list.bulk_menu == menu)
                list.bulk_menu.reset();
            redraw();
            return;
        }
        case Kind::kSelectNone:
            list.clear_checked();
            redraw();
            return;
        case Kind::kBulkClose:
            list.clear_checked();
            ports_.window.focus(focus.main);
            redraw();
            return;
        case Kind::kFilterMenu:
            search.filter_menu_open = !search.filter_menu_open;
            redraw();
            return;
        case Kind::kFilterMenuChanged:
            search.filter_menu_open = e.open;
            redraw();
            return;
        case Kind::kFilterClear:
            set_view_filters(false, false, false);
            return;
        case Kind::kReadAgain:
            thread_list.read_in_session.clear();
            paging.session_complete = false;
            resolve_triage_destination({}, {}, false);
            redraw();
            return;
        case Kind::kPage:
            ports_.window.focus(focus.main);
            ++thread_list.list_scroll_generation;
            selected.reset();
            list.window_start = inbox::page_start(list.window_start, e.next);
            refresh();
            redraw();
            return;
        case Kind::kSyncProblem: {
            if (const auto problem =
                    sync_problem::window_problem(connected, snapshot != nullptr, snapshot.get()))
                resolve_sync_problem(*problem);
            return;
        }
        case Kind::kCompose:
            open_draft(std::nullopt);
            return;
        case Kind::kSelectMode:
            list.check_mode = true;
            ports_.window.focus(focus.main);
            redraw();
            return;
        case Kind::kSearchOpen:
            (void)open_search();
            return;
        case Kind::kSearchClose:
            list.clear_checked();
            close_search();
            return;
        case Kind::kSearchTyped:
            search.query = e.action;
            search_panel_typed();
            return;
        case Kind::kSearchSubmit:
            run_search();
            return;
        case Kind::kSearchMore: {
            paging::PagingRequest more;
            more.kind = paging::PagingKind::ListExtension;
            more.scope = list_scope();
            (void)account_request("search.more", Intent::Paging{std::move(more)},
                                  account_parts::SearchSequence{});
            return;
        }
        case Kind::kUnmute: {
            auto targets = target_ids();
            if (!targets.empty())
                (void)account_request("thread.triage", Intent::Mutation{},
                                      account_parts::Triage{std::move(targets), "unmute"});
            return;
        }
    }
}

}  // namespace parvex_client::app
