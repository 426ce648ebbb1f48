// Navigation: the moves between views (folders and labels, inbox splits, accounts, parvex://
// links, one-shot actions), the rules that hold a move while the composer saves or a message is
// handed over, and whether the list in memory belongs to the view now shown.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/rpc/errors.hpp"
#include "parvex_protocol/reads.hpp"
#include "parvex_protocol/search.hpp"
#include "parvex_protocol/snapshot.hpp"
#include "parvex_protocol/splits.hpp"

namespace parvex_client::app {

SnapshotScope MailApp::list_scope() const {
    SnapshotScope scope;
    scope.folder = list.folder;
    scope.split = list.split;
    scope.query = search.query;  // as typed: the engine searches while the user types
    scope.account_id = account_id;
    scope.offset = list.window_start;
    scope.unread_only = search.unread_only;
    scope.starred_only = search.starred_only;
    scope.attachments_only = search.attachments_only;
    return scope;
}

const std::vector<parvex_protocol::snapshot::ThreadRow>& MailApp::rows_shown() const {
    static const std::vector<parvex_protocol::snapshot::ThreadRow> kNone;
    if (paging.preview)
        return paging.preview->rows;
    return snapshot ? snapshot->rows : kNone;
}

bool MailApp::changing_account() const {
    return connection.switch_transition || connection.sign_in.has_value();
}

namespace {

// The scope of the latest snapshot request: the one in flight, else the one shown.
const std::optional<SnapshotScope>& latest_list_request(const std::optional<SnapshotScope>& flight,
                                                        const std::optional<SnapshotScope>& shown) {
    return flight ? flight : shown;
}

}  // namespace

bool MailApp::restoring_search() const {
    const SnapshotScope current = list_scope();
    return std::any_of(intents.begin(), intents.end(), [&](const auto& entry) {
        const auto* s = entry.second.template get<Intent::Search>();
        return s && s->generation == search_generation && s->scope == current;
    });
}

// The rows in memory belong to the view now shown when the shown snapshot was asked for this
// view and no request for another view is on its way. (The latest request alone does not tell:
// right after a folder change it already names the new folder while the old folder's rows are
// still in memory.)
const Snapshot* MailApp::current_list_snapshot() const {
    if (!snapshot || !shown_scope)
        return nullptr;
    const SnapshotScope view = list_scope();
    SnapshotScope shown = *shown_scope;
    shown.offset = view.offset;  // a list window moves the rows without a new snapshot
    if (shown != view || (snapshot_request && *snapshot_request != view))
        return nullptr;
    if (changing_account() || connection.pending_view)
        return nullptr;
    if (restoring_search())
        return nullptr;
    if (search.active &&
        (search.submitted.empty() || search.submitted != rpc::trim_unicode(search.query)))
        return nullptr;
    return list_snapshot_shown();  // the preview while optimistic changes are pending
}

std::optional<std::pair<const Snapshot*, std::uint64_t>> MailApp::stale_list_snapshot() const {
    const auto& requested = latest_list_request(snapshot_request, shown_scope);
    if (!requested || !snapshot || current_list_snapshot() || connection.pending_view)
        return std::nullopt;
    if (requested->account_id != account_id || requested->folder == "Scheduled" ||
        requested->folder == "Drafts")
        return std::nullopt;
    return std::make_pair(snapshot.get(), requested->offset);
}

// ---- moves ----

std::optional<Navigation> MailApp::choose(Navigation navigation) {
    app_link_wait.reset();
    if (connection.pending_switch)
        connection.clear_pending_switch();
    if (composer)
        pending_navigation.clear();
    quick_reply_navigations.clear();
    return hold_for_send(std::move(navigation));
}

void MailApp::go_to(Navigation navigation) {
    auto chosen = choose(std::move(navigation));
    if (!chosen) {
        redraw();
        return;
    }
    if (connected && composer && composer->sync == composer::SyncState::Conflict &&
        !composer->save_in_flight) {
        report_error("Resolve the draft's conflict first.");
        if (!modal_open() && !picker)
            ports_.window.focus(focus.composer_body);
        redraw();
        return;
    }
    if (composer) {
        close_composer();
        if (composer) {
            // It saves first. A move away from a conversation it answers, or to a linked
            // conversation, waits for the close; any other move goes ahead at once.
            const auto* link = chosen->get<Navigation::Link>();
            if (composer_inline() || (link && link->link.thread_id)) {
                pending_navigation.clear();
                pending_navigation.navigation = std::move(*chosen);
                keep_called_off_composer();
                redraw();
                return;
            }
            pending_navigation.clear();
            pending_navigation.waiting = true;
        }
    }
    arrive_at(std::move(*chosen));
    keep_called_off_composer();
    redraw();
}

void MailApp::go_to_folder(std::string folder) {
    go_to(Navigation::folder(std::move(folder)));
}

void MailApp::go_back() {
    if (auto chosen = choose(Navigation::then([](MailApp& app) { app.close_reader(); })))
        arrive_at(std::move(*chosen));
    redraw();
}

void MailApp::arrive_at(Navigation navigation) {
    if (const auto* folder = navigation.get<Navigation::Folder>()) {
        set_folder(folder->name);
    } else if (const auto* split = navigation.get<Navigation::Split>()) {
        if (list.folder != "Inbox" || search.active)
            set_folder("Inbox");
        change_split(split->id);
    } else if (const auto* account = navigation.get<Navigation::Account>()) {
        begin_account_switch(account->id);
    } else if (const auto* link = navigation.get<Navigation::Link>()) {
        open_app_link(link->link);
    } else if (const auto* then = navigation.get<Navigation::Then>()) {
        if (then->action)
            then->action(*this);
    }
}

void MailApp::switch_account(std::string account) {
    clear_hover_target();
    choose_account(std::move(account));
}

void MailApp::choose_account(std::string account) {
    if (choose(Navigation::account(account)))
        begin_account_switch(std::move(account));
}

void MailApp::set_folder(std::string folder) {
    clear_hover_target();
    park_reader(std::nullopt);
    list.folder = std::move(folder);

    search.return_folder.reset();
    list.pending_filters.reset();
    search.filter_menu_open = false;
    thread_list.search_open = false;
    if (list.folder == "Scheduled" || list.folder == "Drafts")
        search.unread_only = search.starred_only = search.attachments_only = false;
    search.query.clear();
    search.submitted.clear();
    search.active = false;

    reader_shown = false;
    list.clear_checked();
    list.provisional.clear();
    paging.session_complete = false;
    drawer.dismiss();

    ++search_generation;
    if (account_id)
        request("search.cancel",
                parvex_protocol::search::SearchSequenceParams{*account_id, std::nullopt},
                Intent::Mutation{});

    list.window_start = 0;
    paging.reveal = 0;
    selected.reset();
    list.row_focus.clear();
    clear_html();
    conversation.thread.reset();
    ++reader_generation;
    shortcut_block = false;

    ports_.window.focus(focus.main);
    refresh();
    redraw();
}

void MailApp::change_split(std::string split) {
    clear_hover_target();
    park_reader(std::nullopt);
    ports_.window.focus(focus.main);
    reader_shown = false;
    conversation.thread.reset();
    clear_html();
    ++reader_generation;

    list.split = std::move(split);
    auto& strip = list.split_strip;
    strip.last_change_clicked = std::exchange(strip.click_mark, false);
    if (!strip.last_change_clicked)
        ++strip.keyboard_changes;

    list.pending_filters.reset();
    ++snapshot_generation;
    list.window_start = 0;
    paging.reveal = 0;
    selected.reset();
    list.clear_checked();
    list.provisional.clear();
    paging.session_complete = false;

    // No snapshot is asked for here: the answer refreshes the list while the view is the same.
    Intent::Split intent{list_scope(), snapshot_generation, account_id};
    if (account_id)
        (void)dispatch_request("split.select",
                               parvex_protocol::splits::SplitSelectParams{*account_id, list.split},
                               std::move(intent));
    redraw();
}

// ---- holding a move while a message is handed over ----

bool MailApp::composer_busy() const {
    // Handing the message over: waiting to save before the send, or the send itself.
    return composer && (composer->request_in_flight || composer->pending_action.has_value());
}

std::optional<Navigation> MailApp::hold_for_send(Navigation navigation) {
    if (composer_busy()) {
        pending_navigation.clear();
        pending_navigation.navigation = std::move(navigation);
        return std::nullopt;
    }
    if (account_id) {
        for (const auto& [key, reply] : quick_replies) {
            if (key.first == *account_id && reply.handing_over) {
                quick_reply_navigations.insert_or_assign(key, std::move(navigation));
                return std::nullopt;
            }
        }
    }
    return navigation;
}

bool MailApp::held_by_send(std::function<void(MailApp&)> action) {
    auto back = hold_for_send(Navigation::then(std::move(action)));
    return !back.has_value();
}

void MailApp::quick_reply_handed_over(const composer::QuickReplyKey& key) {
    if (auto reply = quick_replies.find(key); reply != quick_replies.end())
        reply->second.handing_over = false;
    auto held = quick_reply_navigations.find(key);
    if (held == quick_reply_navigations.end())
        return;
    Navigation navigation = std::move(held->second);
    quick_reply_navigations.erase(held);
    arrive_at(std::move(navigation));
    redraw();
}

void MailApp::composer_closed() {
    auto waiting = std::exchange(pending_navigation, {});
    if (waiting.navigation)
        arrive_at(std::move(*waiting.navigation));
}

// The composer's hand-over ended while it stays open: a move it held runs now, unless the
// composer still saves before it closes (the move then waits for the close).
void MailApp::release_pending_navigation() {
    if (!pending_navigation.navigation || composer_busy() || (composer && composer->closing))
        return;
    auto waiting = std::exchange(pending_navigation, {});
    arrive_at(std::move(*waiting.navigation));
}

// ---- accounts and links ----

void MailApp::begin_account_switch(std::string account) {
    if (account_id == account && !connection.switch_transition)
        return;  // already shown
    connection.pending_switch = std::move(account);
    connection.switch_started = now();
    cache_current_account_snapshot();
    continue_account_switch();
    redraw();
}

void MailApp::open_app_link(AppLink link) {
    if (snapshot && connect::needs_sign_in(*snapshot))
        return;  // the demo mailbox waits for a sign-in: links are not opened
    if (account_id != link.account_id) {
        const std::string account = link.account_id;
        app_link_wait = std::move(link);
        begin_account_switch(account);
        return;
    }
    if (link.thread_id)
        show_thread_with(*link.thread_id, true, false);
    else
        set_folder("Inbox");
}

void MailApp::continue_app_link() {
    if (!app_link_wait || changing_account() || !snapshot ||
        snapshot->account_id != app_link_wait->account_id)
        return;
    const AppLink link = *std::exchange(app_link_wait, std::nullopt);
    if (link.thread_id)
        show_thread_with(*link.thread_id, true, false);
}

// ---- leaving the open conversation ----

void MailApp::park_reader(const std::optional<std::string>& next) {
    if (!reader_shown || !selected || next == selected)
        return;  // nothing open, or the same conversation opens again
    leave_quick_reply();
    park_reader_bodies(next);
    remember_reader();
}

// ---- filling in the open conversation ----

void MailApp::hydrate_open_thread() {
    const auto* open = conversation.open_thread();
    if (!open || !reader_shown || open->body_hydrated.value_or(false) || !connected ||
        connection.switch_transition || hydration_failed || !account_id)
        return;
    const parvex_protocol::reader::MailMessage* missing = nullptr;
    for (const auto& m : open->messages) {
        if (m.content_state &&
            (*m.content_state == parvex_protocol::reader::ContentState::Deferred ||
             *m.content_state == parvex_protocol::reader::ContentState::Pending)) {
            missing = &m;
            break;
        }
    }
    if (!missing)
        return;
    const bool pending = std::any_of(intents.begin(), intents.end(), [&](const auto& e) {
        const auto* h = e.second.template get<Intent::Hydrate>();
        return h && h->thread_id == open->id && h->reader_generation == reader_generation;
    });
    if (pending)
        return;
    Intent::Hydrate intent{open->id, *account_id, missing->id, std::nullopt, reader_generation};
    (void)account_request("thread.read", std::move(intent),
                          account_parts::Hydration{open->id, std::nullopt, std::nullopt});
}

}  // namespace parvex_client::app
