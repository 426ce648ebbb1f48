// The thread list column: its model each frame, the list layout against the list drawn, the
// items of the virtual list, the row windows asked for as the list scrolls, the view filters and
// the search field's simplest forms.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/kit/dates.hpp"
#include "parvex_client/rpc/errors.hpp"
#include "parvex_protocol/search.hpp"
#include "parvex_protocol/snapshot.hpp"

namespace parvex_client::app {
namespace {

using parvex_protocol::snapshot::ThreadRow;

bool query_blank(std::string_view query) {
    return rpc::trim_unicode(query).empty();
}

// The list's identity for its layout: the view now shown (the search in force, not the typed
// text), so paging and typing never rebuild the list.
std::string list_key(const SnapshotScope& scope) {
    nlohmann::json key = nlohmann::json::array();
    key.push_back(scope.account_id ? nlohmann::json(*scope.account_id) : nlohmann::json(nullptr));
    key.push_back(scope.folder);
    key.push_back(scope.split);
    key.push_back(scope.query);
    key.push_back(scope.unread_only);
    key.push_back(scope.starred_only);
    key.push_back(scope.attachments_only);
    return key.dump();
}

}  // namespace

MailApp::ListDrawn MailApp::list_drawn() const {
    ListDrawn drawn;
    if (const Snapshot* current = current_list_snapshot()) {
        drawn.rows = &rows_shown();
        drawn.start = list.window_start;
        drawn.total = current->total;
        drawn.snapshot = current;
        return drawn;
    }
    if (const auto stale = stale_list_snapshot(); stale && stale->first) {
        drawn.rows = &stale->first->rows;
        drawn.start = stale->second;
        drawn.total = stale->first->total;
        drawn.snapshot = stale->first;
    }
    return drawn;
}

void MailApp::thread_list_upkeep() {
    // A window check left pending runs once nothing it waits for is in flight.
    if (paging.window_recheck && connected && current_list_snapshot()) {
        const bool waiting = std::any_of(intents.begin(), intents.end(), [](const auto& e) {
            if (e.second.template is<Intent::Snapshot>())
                return true;
            const auto* p = e.second.template get<Intent::Paging>();
            return p && (p->request.kind == paging::PagingKind::ListWindow ||
                         p->request.kind == paging::PagingKind::ListExtension);
        });
        if (!waiting)
            scroll_thread_window();
    }
    // The row menu closes once its targets or rows change.
    if (thread_list.row_menu) {
        const auto [targets, rows] = row_menu_actions(thread_list.row_menu->id);
        if (thread_list.row_menu->scope != list_scope() ||
            targets != thread_list.row_menu->targets || rows != thread_list.row_menu->rows) {
            thread_list.row_menu.reset();
            redraw();
        }
    }
    // Finished exits, and exits of another list, are let go of together.
    if (!list.exits.empty()) {
        const Instant at = now();
        const SnapshotScope scope = list_scope();
        const auto& rows = rows_shown();
        const bool running = std::any_of(list.exits.begin(), list.exits.end(), [&](const auto& e) {
            const bool gone = std::none_of(rows.begin(), rows.end(),
                                           [&](const ThreadRow& r) { return r.id == e.row.id; });
            return !e.finished(at) && e.scope == scope && gone;
        });
        if (!running)
            list.exits.clear();
    }
}

inbox::ThreadListModel MailApp::thread_list_model(const inbox::ColumnFacts& facts) const {
    inbox::ThreadListModel m;
    const Snapshot* current = current_list_snapshot();
    const ListDrawn drawn = list_drawn();
    const SnapshotScope scope = list_scope();
    const std::string& folder = list.folder;
    const bool draft_view = inbox::is_draft_view(folder);
    const bool searching = !query_blank(scope.query);

    m.full_screen = facts.full_screen;
    m.sidebar_fraction = inbox::sidebar_fraction(facts.window_width, facts.docked_openness);
    const bool narrow =
        inbox::narrow_layout(facts.window_width, facts.sidebar_width, m.sidebar_fraction);
    const bool inbox_flag = folder == "Inbox" && !searching;
    m.metrics = inbox::row_metrics(inbox::compact_density(snapshot.get()), facts.column_width,
                                   narrow, inbox_flag);

    const auto* labels = snapshot ? &snapshot->labels : nullptr;
    const std::uint64_t count = current ? current->total : 0;
    const std::string title = inbox::view_title(folder, scope.query, false, labels);
    m.title_bar = inbox::title_bar_content(list.check_mode, list.checked.size(), draft_view,
                                           thread_list.search_open, search.query,
                                           search.active ? search.submitted : std::string());
    m.list_body_shown = inbox::list_body_shown(thread_list.search_open, search.query,
                                               search.active ? search.submitted : std::string());

    inbox::NavigationInputs nav;
    nav.folder = folder;
    nav.split = list.split;
    nav.query = scope.query;
    nav.title = title;
    nav.count = count;
    nav.sidebar_shown = m.sidebar_fraction > 0;
    nav.total = count;
    nav.has_target = effective_thread_id().has_value() || !list.checked.empty();
    nav.splits = current ? &current->split_options : nullptr;
    m.navigation = inbox::navigation_view(nav);
    m.filter = inbox::filter_control_view(
        {search.unread_only, search.starred_only, search.attachments_only}, search.filter_menu_open,
        changing_account());

    const auto stats = target_stats();
    inbox::BulkInputs bulk;
    bulk.checked = list.checked.size();
    bulk.conversation_total = current ? current->conversation_total : count;
    bulk.unread = stats.unread;
    bulk.starred = stats.starred;
    bulk.muted = stats.muted;
    bulk.spam = stats.spam;
    std::vector<const ThreadRow*> targets;
    for (const auto& id : target_ids()) {
        const auto& rows = rows_shown();
        const auto found =
            std::find_if(rows.begin(), rows.end(), [&](const ThreadRow& r) { return r.id == id; });
        targets.push_back(found == rows.end() ? nullptr : &*found);
    }
    bulk.form = inbox::done_action(folder, scope.query, targets);
    bulk.menu = !list.bulk_menu        ? inbox::BulkMenu::kNone
                : *list.bulk_menu == 1 ? inbox::BulkMenu::kSelect
                                       : inbox::BulkMenu::kMore;
    bulk.sidebar_fraction = m.sidebar_fraction;
    m.bulk = inbox::bulk_bar_view(bulk);

    m.search_query = search.query;
    m.tint_search = !inbox::operator_ranges(search.query).empty();
    m.banner = paging.session_complete && count > 0;
    m.list_label = title + " conversations";
    m.total = drawn.total;
    m.window_start = drawn.start;

    // The list body.
    if (current) {
        if (current->total == 0) {
            m.body = inbox::ListBody::kEmpty;
        } else if (draft_view) {
            m.body = inbox::ListBody::kDrafts;
            const auto now_ms = facts.now_ms;
            for (const auto& draft : current->drafts) {
                if (hidden_drafts.contains(draft.id))
                    continue;
                const bool undo_entry =
                    connected && had_snapshot && !changing_account() && snapshot && account_id &&
                    *account_id == snapshot->account_id && snapshot->undo_send &&
                    snapshot->undo_send->draft_id == draft.id;
                m.drafts.push_back(inbox::draft_row_view(draft, folder == "Scheduled", undo_entry,
                                                         now_ms,
                                                         kit::dates::with_system_for_lists()));
            }
        } else {
            m.body = inbox::ListBody::kList;
        }
    } else if (drawn.snapshot && drawn.total > 0 && !draft_view) {
        m.body = inbox::ListBody::kStale;
    }
    if (m.body == inbox::ListBody::kEmpty && current) {
        inbox::EmptyInputs empty;
        empty.folder = folder;
        empty.split = list.split;
        empty.filters = {search.unread_only, search.starred_only, search.attachments_only};
        empty.search = searching;
        empty.mode = current->mode;
        empty.inbox_complete = current->cache_status.inbox_complete;
        empty.search_status = current->search_state.status;
        empty.next_page = current->search_state.next_page_token.has_value();
        empty.splits = &current->split_options;
        m.empty = inbox::empty_state(empty);
    }
    m.footer = inbox::paging_footer(draft_view, list.window_start, current != nullptr,
                                    current && current->has_more);
    if (m.sidebar_fraction <= 0)
        m.sync_problem = inbox::list_sync_problem(connected, notices.status, snapshot.get());
    return m;
}

inbox::SyncOps MailApp::sync_list_state(std::size_t item_count, list::LogicalTop top,
                                        const inbox::RowMetrics& metrics, std::int64_t now_ms) {
    const ListDrawn drawn = list_drawn();
    inbox::SyncInputs in;
    const SnapshotScope scope = list_scope();
    in.view_key = list_key(scope);
    in.item_count = item_count;
    in.top = top;
    in.total = drawn.total;
    if (drawn.rows) {
        in.rows = inbox::MeasuredKey{drawn.rows, drawn.snapshot ? drawn.snapshot->revision : 0,
                                     drawn.start, drawn.rows->size()};
    }
    in.metrics = metrics;
    in.scope = scope;
    thread_list.top = top;
    thread_list.layout.saved_top = top.index;
    const inbox::SyncOps ops = inbox::sync_list_state(thread_list.layout, in);
    auto& headings = paging.list_layout.day_headings;
    if (ops.reset)
        headings.clear();
    if (drawn.rows)
        inbox::update_groups(headings, drawn.start, *drawn.rows, drawn.total, metrics.inbox, now_ms,
                             kit::dates::with_system_for_lists());
    return ops;
}

inbox::RowContext MailApp::thread_row_context(const inbox::RowMetrics& metrics,
                                              std::int64_t now_ms) const {
    inbox::RowContext c;
    c.metrics = metrics;
    c.cursor = effective_thread_id();
    c.checked = &list.checked;
    c.select_mode = list.check_mode;
    c.hovered = list.hovered;
    if (window_facts.focus_visible)
        c.keyboard_focused = focused_row();
    if (thread_list.row_menu)
        c.menu_target = thread_list.row_menu->id;
    const ListDrawn drawn = list_drawn();
    if (drawn.snapshot)
        c.labels = &drawn.snapshot->labels;
    c.folder = list.folder;
    c.query = list_scope().query;
    c.translucent = appearance.colors.opacity < 1;
    c.view_form = inbox::done_action(list.folder, c.query, {});
    c.now_ms = now_ms;
    c.dates = &kit::dates::with_system_for_lists();
    return c;
}

inbox::ListItem MailApp::thread_list_item(std::size_t index,
                                          const inbox::RowContext& row_context) const {
    inbox::ListItem item;
    const ListDrawn drawn = list_drawn();
    const auto& headings = paging.list_layout.day_headings;
    if (const auto h = headings.find(index); h != headings.end())
        item.heading = h->second;
    item.last = drawn.total > 0 && index + 1 == drawn.total;
    const ThreadRow* row = nullptr;
    if (drawn.rows && index >= drawn.start && index - drawn.start < drawn.rows->size())
        row = &(*drawn.rows)[index - drawn.start];
    else if (current_list_snapshot())
        row = retained_row(index);
    if (row) {
        item.kind = inbox::ListItem::Kind::kRow;
        item.row = inbox::thread_row_view(*row, row_context, true);
    } else {
        item.kind = inbox::ListItem::Kind::kPlaceholder;
        item.bars = inbox::skeleton_bars(index);
    }
    return item;
}

void MailApp::scroll_thread_window() {
    paging.window_recheck = true;
    const Snapshot* current = current_list_snapshot();
    inbox::WindowCheckInputs in;
    in.reader_open = reader_shown;
    in.switching_account = changing_account();
    in.connected = connected;
    in.request_in_flight = std::any_of(intents.begin(), intents.end(), [](const auto& e) {
        if (e.second.template is<Intent::Snapshot>())
            return true;
        const auto* p = e.second.template get<Intent::Paging>();
        return p && (p->request.kind == paging::PagingKind::ListWindow ||
                     p->request.kind == paging::PagingKind::ListExtension);
    });
    in.has_list = current != nullptr;
    in.top_item = thread_list.top.index;
    in.viewport_height = thread_list.viewport_height;
    in.metrics = thread_list.layout.metrics;
    in.window_start = list.window_start;
    in.folder = list.folder;
    if (current) {
        in.total = current->total;
        in.load_more = inbox::load_more_action(list_scope().query, current->search_state.status,
                                               current->search_state.next_page_token.has_value(),
                                               current->cache_status.can_load_more);
    }
    const inbox::WindowCheck check = inbox::check_window(in);
    paging.window_recheck = check.retry;
    if (check.list_window) {
        paging::PagingRequest wanted;
        wanted.kind = paging::PagingKind::ListWindow;
        wanted.scope = list_scope();
        wanted.generation = snapshot_generation;
        wanted.offset = *check.list_window;
        const auto scope = *wanted.scope;
        const auto offset = wanted.offset;
        if (!account_request("list.window", Intent::Paging{std::move(wanted)},
                             account_parts::ListWindow{scope, offset}))
            paging.window_recheck = false;
        return;
    }
    if (check.send == inbox::LoadMore::kNone)
        return;
    paging::PagingRequest more;
    more.kind = paging::PagingKind::ListExtension;
    more.scope = list_scope();
    if (check.send == inbox::LoadMore::kSearchMore)
        (void)account_request("search.more", Intent::Paging{std::move(more)},
                              account_parts::SearchSequence{});
    else
        (void)account_request("cache.loadOlder", Intent::Paging{std::move(more)},
                              account_parts::AccountOnly{});
}

void MailApp::set_view_filters(bool unread, bool starred, bool attachments) {
    // Wait while a message is being handed to the engine; the change is made after it.
    if (!hold_for_send(Navigation::then([unread, starred, attachments](MailApp& app) {
            app.set_view_filters(unread, starred, attachments);
        })))
        return;

    const bool was_filtered = search.unread_only || search.starred_only || search.attachments_only;
    if (!was_filtered) {
        if (const Snapshot* current = current_list_snapshot()) {
            thread_list.return_point = inbox::ListReturnPoint{
                selected, list.window_start, thread_list.top, current->search_state.ids.size()};
        }
    }

    // The old filtered list goes: hover, reader, scroll position.
    clear_hover_target();
    park_reader(std::nullopt);
    reader_shown = false;
    conversation.thread.reset();
    ++reader_generation;
    clear_html();
    ++thread_list.view_generation;
    ++list_generation;
    ++thread_list.list_scroll_generation;
    search.filter_menu_open = false;
    search.unread_only = unread;
    search.starred_only = starred;
    search.attachments_only = attachments;
    list.window_start = 0;
    thread_list.scroll_request = list::LogicalTop{};
    ++thread_list.scroll_requests;
    thread_list.layout.restore.reset();

    bool restored = false;
    if (!unread && !starred && !attachments && thread_list.return_point) {
        const auto& back = *thread_list.return_point;
        selected = back.focused;
        list.window_start = back.window_start;
        thread_list.scroll_request = back.anchor;
        thread_list.layout.restore = inbox::RestoreSlot{list_scope(), back.anchor};
        restored = true;
    }

    list.clear_checked();
    thread_list.read_in_session.clear();
    paging.session_complete = false;

    if (!query_blank(search.query)) {
        (void)account_request(
            "search.set", Intent::Mutation{},
            account_parts::SearchQuery{search.query, unread, starred, attachments});
        if (restored && thread_list.return_point->result_count > 0 && account_id) {
            parvex_protocol::search::SearchSetParams params;
            params.account_id = *account_id;
            params.query = search.query;
            params.sequence = 0;
            const std::uint64_t wanted =
                std::min<std::uint64_t>(thread_list.return_point->result_count, 10'000);
            request("search.run", params,
                    Intent::Search{list_scope(), search_generation, wanted, 0});
        } else {
            run_search();
        }
    }
    refresh();
    redraw();
}

void MailApp::run_search() {
    const std::string query(rpc::trim_unicode(search.query));
    ++search_generation;
    if (query.empty()) {
        search.active = false;
        search.submitted.clear();
        (void)account_request("search.cancel", Intent::Mutation{}, account_parts::SearchSequence{});
        refresh();
        return;
    }
    if (!search.active)
        search.return_folder = list.folder;
    search.active = true;
    search.submitted = query;
    list.window_start = 0;
    (void)account_request("search.run", Intent::Search{list_scope(), search_generation, 0, 0},
                          account_parts::SearchQuery{query, search.unread_only, search.starred_only,
                                                     search.attachments_only});
    refresh();
    redraw();
}

}  // namespace parvex_client::app
