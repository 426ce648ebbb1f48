// The view's scope and the simplest moves these answers need: folders, the reader, and where the
// view goes after a triage. Navigation, row focus and opening conversations build on these.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_protocol/reads.hpp"
#include "parvex_protocol/snapshot.hpp"

namespace parvex_client::app {

SnapshotScope MailApp::list_scope() const {
    SnapshotScope scope;
    scope.folder = list.folder;
    scope.split = list.split;
    scope.query = search.active ? search.submitted : std::string();
    scope.account_id = account_id;
    scope.offset = list.window_start;
    scope.unread_only = search.unread_only;
    scope.starred_only = search.starred_only;
    scope.attachments_only = search.attachments_only;
    return scope;
}

bool MailApp::same_triage_view(const SnapshotScope& scope) const {
    SnapshotScope current = list_scope();
    current.offset = scope.offset;
    return current == scope;
}

const std::vector<parvex_protocol::snapshot::ThreadRow>& MailApp::rows_shown() const {
    static const std::vector<parvex_protocol::snapshot::ThreadRow> kNone;
    if (paging.preview)
        return paging.preview->rows;
    return snapshot ? snapshot->rows : kNone;
}

void MailApp::set_folder(std::string folder) {
    // Leaving the view: the search ends, the reader is parked and the folder's snapshot asked.
    search.active = false;
    search.query.clear();
    search.submitted.clear();
    search.return_folder.reset();
    search.unread_only = search.starred_only = search.attachments_only = false;
    ++search_generation;
    if (reader_shown)
        close_reader();
    clear_html();
    list.folder = std::move(folder);
    list.window_start = 0;
    list.clear_checked();
    ++list_generation;
    shortcut_block = false;
    refresh();
}

void MailApp::go_to_folder(std::string folder) {
    set_folder(std::move(folder));
}

void MailApp::change_split(std::string split) {
    list.split = std::move(split);
    list.window_start = 0;
    ++list_generation;
    if (!account_id)
        return;
    nlohmann::json params = {{"accountId", *account_id}, {"split", list.split}};
    request_json("split.select", std::move(params),
                 Intent::Split{list_scope(), snapshot_generation, account_id});
}

void MailApp::show_thread_with(std::string thread_id) {
    ++reader_generation;
    clear_html();
    conversation.thread.reset();
    conversation.revision = 0;
    selected = thread_id;
    reader_shown = true;
    if (!account_id)
        return;
    parvex_protocol::reads::ThreadReadParams params;
    params.account_id = *account_id;
    params.thread_id = thread_id;
    request("thread.read", params, Intent::Thread{thread_id, reader_generation, false});
}

void MailApp::close_reader() {
    reader_shown = false;
    conversation.thread.reset();
    ++reader_generation;
    clear_html();
}

void MailApp::clear_hover_target() {
    list.hovered.reset();
}

void MailApp::clear_html() {
    for (const auto& [key, body] : reader.bodies)
        ports_.bodies.remove(body.view);
    reader.bodies.clear();
    reader.prefetched.clear();
    reader.expanded.clear();
    reader.document_requests.clear();
    reader.prefetch_requests.clear();
    picker.reset();
}

void MailApp::refresh_reader() {
    if (!reader_shown || !selected || !account_id || !connected)
        return;
    const bool pending = std::any_of(intents.begin(), intents.end(), [&](const auto& e) {
        const auto* t = e.second.template get<Intent::Thread>();
        return t && t->thread_id == *selected && t->reader_generation == reader_generation;
    });
    if (pending)
        return;
    parvex_protocol::reads::ThreadReadParams params;
    params.account_id = *account_id;
    params.thread_id = *selected;
    request("thread.read", params, Intent::Thread{*selected, reader_generation, false});
}

void MailApp::hydrate_open_thread() {
    const auto* open = conversation.open_thread();
    if (!open || open->body_hydrated.value_or(false) || !connected ||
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
    parvex_protocol::reads::ThreadReadParams params;
    params.account_id = *account_id;
    params.thread_id = open->id;
    params.fetch_missing = true;
    request("thread.read", params,
            Intent::Hydrate{open->id, *account_id, missing->id, std::nullopt, reader_generation});
}

void MailApp::advance_after_triage(const std::vector<std::string>& done,
                                   const std::vector<std::string>& triaged,
                                   const triage::ConversationPosition& position) {
    (void)triaged;
    if (!selected || std::find(done.begin(), done.end(), *selected) == done.end())
        return;
    // The neighbour below, else the one above, else back to the list.
    const auto& next = position.next_id ? position.next_id : position.previous_id;
    if (next)
        show_thread_with(*next);
    else
        close_reader();
}

}  // namespace parvex_client::app
