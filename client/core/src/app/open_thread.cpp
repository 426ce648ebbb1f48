// Opening, closing and re-reading the conversation in the reader, stepping the selection or the
// reader through the list with the keyboard, the conversation the user stands on, tearing down the
// rendered bodies when the reader changes, and marking an opened conversation read.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/rpc/errors.hpp"
#include "parvex_protocol/reads.hpp"
#include "parvex_protocol/search.hpp"
#include "parvex_protocol/snapshot.hpp"
#include "parvex_protocol/triage.hpp"

namespace parvex_client::app {
namespace {

using parvex_protocol::snapshot::MarkRead;
using parvex_protocol::snapshot::ThreadRow;

const ThreadRow* find_row(const std::vector<ThreadRow>& rows, const std::string& id) {
    auto it =
        std::find_if(rows.begin(), rows.end(), [&](const ThreadRow& r) { return r.id == id; });
    return it == rows.end() ? nullptr : &*it;
}

bool carries(const std::vector<std::string>& labels, std::string_view label) {
    return std::find(labels.begin(), labels.end(), label) != labels.end();
}

}  // namespace

// The network class "thread.read" asks attachments for: the system's cost now (0 without a
// watcher), none while the cost is not known yet. A class the engine was not told is told again.
std::optional<parvex_protocol::snapshot::Network> MailApp::network_class_now() {
    using parvex_protocol::snapshot::Network;
    const int cost = ports_.platform.network_cost().value_or(0);
    if (cost < 0 || cost > 2)
        return std::nullopt;
    if (network_sent != cost)
        network_sent = 255;
    return static_cast<Network>(cost);
}

void MailApp::show_thread_with(std::string thread_id, bool from_link, bool animate) {
    clear_hover_target();
    if (thread_id.starts_with(parvex_protocol::snapshot::kDraftRowPrefix))
        return;
    if (effective_thread_id() == thread_id) {
        if (!account_id)
            return;  // opening it again reads it again, without waiting for a send
    } else {
        if (held_by_send([thread_id, from_link, animate](MailApp& app) {
                app.show_thread_with(thread_id, from_link, animate);
            }))
            return;
        if (!account_id)
            return;
    }

    const bool was_open = reader_shown;
    if (!was_open && !rpc::trim_unicode(search.query).empty())
        remember_search();
    paging.session_complete = false;
    park_reader(thread_id);
    conversation.scroll_to_top = true;

    ++reader_generation;
    conversation.opening_motion =
        animate && !was_open ? std::optional<std::uint64_t>(reader_generation) : std::nullopt;
    selected = thread_id;
    reader_shown = true;
    drawer.dismiss();

    refresh_context();
    clear_html();
    conversation.thread.reset();
    conversation.revision = 0;
    link_thread = from_link ? std::optional<std::string>(thread_id) : std::nullopt;
    if (!from_link) {
        const bool remote_images = snapshot && snapshot->settings.load_remote_images;
        if (auto cached = reader.cache.get(*account_id, thread_id, remote_images))
            merge_thread_page(*cached, false);
    }
    ports_.window.focus(focus.main);

    parvex_protocol::reads::ThreadReadParams params;
    params.account_id = *account_id;
    params.thread_id = thread_id;
    params.defer_documents = true;
    const auto network = network_class_now();
    if (from_link)
        params.fetch_missing = true;
    else
        params.fetch_attachments = network;
    request("thread.read", params, Intent::Thread{thread_id, reader_generation, from_link});

    conversation.mark_read_task.reset();
    if (!from_link) {
        const MarkRead mark = snapshot ? snapshot->preferences.mark_read : MarkRead::Opened;
        if (mark == MarkRead::Delayed) {
            conversation.mark_read_task = conversation::MarkReadTask{
                thread_id, reader_generation, now() + conversation::kMarkReadDelay};
        } else if (mark == MarkRead::Opened && current_list_snapshot()) {
            const ThreadRow* row = find_row(rows_shown(), thread_id);
            if (row && row->unread)
                send_mark_read(thread_id);
        }
    }
    schedule_reader_warmup();
    redraw();
}

void MailApp::open_list_row_with(const std::string& id, bool animate) {
    if (current_list_snapshot()) {
        const ThreadRow* row = find_row(rows_shown(), id);
        if (row && row->draft_only && row->draft && !row->draft->id.empty()) {
            open_draft(row->draft->id);
            return;
        }
    }
    show_thread_with(id, false, animate);
}

void MailApp::close_reader() {
    if (held_by_send([](MailApp& app) { app.close_reader(); }))
        return;
    leave_quick_reply();
    reader_shown = false;
    ++list_generation;
    conversation.opening_motion.reset();
    reveal_row(selected);
    paging.window_recheck = true;
    refresh_context();
    clear_html();
    ports_.window.focus(focus.main);
    redraw();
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
    params.defer_documents = true;
    request("thread.read", params, Intent::Thread{*selected, reader_generation, false});
}

void MailApp::navigate(std::int64_t step) {
    clear_hover_target();
    if (changing_account() || modal_open() || (composer_inline() && !composer->queued))
        return;
    if (!current_list_snapshot())
        return;
    const auto& rows = rows_shown();
    std::vector<std::string> candidates;
    for (const auto& row : rows) {
        if (reader_shown && (row.draft_only || list.provisional.contains(row.id)))
            continue;
        candidates.push_back(row.id);
    }
    if (candidates.empty())
        return;
    if (!focused_row())
        ports_.window.focus(focus.main);

    const std::optional<std::string> current = effective_thread_id();
    std::optional<std::size_t> at;
    if (current) {
        auto it = std::find(candidates.begin(), candidates.end(), *current);
        if (it != candidates.end())
            at = static_cast<std::size_t>(it - candidates.begin());
    }
    const std::size_t last = candidates.size() - 1;

    // Past the loaded rows: the engine knows the neighbour.
    if (reader_shown && at &&
        ((step > 0 && *at == last && current_list_snapshot()->has_more) ||
         (step < 0 && *at == 0 && list.window_start > 0))) {
        ++list_generation;
        triage::ConversationPosition position;
        position.index = triage_position().index;
        if (step > 0)
            position.previous_id = current;
        else
            position.next_id = current;
        resolve_triage_destination(position, triage::AdvanceTarget::step(step > 0), true);
        return;
    }

    std::size_t target = 0;
    if (at) {
        const auto moved = static_cast<std::int64_t>(*at) + step;
        target = static_cast<std::size_t>(std::clamp<std::int64_t>(moved, 0, last));
    }
    if (reader_shown) {
        if (candidates[target] != current)
            show_thread_with(candidates[target]);
        return;
    }
    ++list_generation;
    selected = candidates[target];
    reveal_row(selected);
    paging.window_recheck = true;
    redraw();
}

std::optional<std::string> MailApp::effective_thread_id() const {
    if (reader_shown)
        return selected;
    if (!current_list_snapshot())
        return std::nullopt;
    const auto& rows = rows_shown();
    if (selected && find_row(rows, *selected))
        return selected;
    if (const auto& cursor = paging.list_layout.remembered_index;
        cursor && *cursor >= list.window_start && *cursor - list.window_start < rows.size())
        return rows[*cursor - list.window_start].id;
    return std::nullopt;
}

void MailApp::clear_html() {
    clear_reader_bodies();
    picker.reset();
    hide_html();
}

void MailApp::hide_html() {
    hide_reader_bodies();
    if (composer)
        composer->body.hide();
}

void MailApp::remember_search() {
    const std::string query(rpc::trim_unicode(search.query));
    if (!account_id || query.empty())
        return;
    request("search.remember", parvex_protocol::search::SearchQueryParams{*account_id, query},
            Intent::Mutation{});
}

void MailApp::send_mark_read(const std::string& thread_id) {
    if (!account_id)
        return;
    request("thread.markRead", parvex_protocol::triage::ThreadParams{*account_id, thread_id},
            Intent::Mutation{});
}

void MailApp::run_mark_read_task() {
    const auto task = std::exchange(conversation.mark_read_task, std::nullopt);
    if (!task || !reader_shown || reader_generation != task->reader_generation || !snapshot ||
        snapshot->preferences.mark_read != MarkRead::Delayed)
        return;
    const auto* open = conversation.open_thread();
    if (open && open->id == task->thread_id) {
        if (open_thread_unread())
            send_mark_read(task->thread_id);
    } else if (current_list_snapshot()) {
        const ThreadRow* row = find_row(rows_shown(), task->thread_id);
        if (row && row->unread)
            send_mark_read(task->thread_id);
    }
    redraw();
}

bool MailApp::open_thread_unread() const {
    const auto* open = conversation.open_thread();
    if (!open)
        return false;
    // A pending read or unread change of this conversation decides (the newest one).
    std::optional<bool> pending;
    for (const auto& [id, change] : paging.field_triages) {
        if (change.change.kind == notices::FieldChange::Kind::Label &&
            change.change.label_id == "UNREAD" && carries(change.thread_ids, open->id))
            pending = change.change.add;
    }
    if (pending)
        return *pending;
    if (carries(open->labels, "UNREAD"))
        return true;
    return std::any_of(open->messages.begin(), open->messages.end(), [&](const auto& message) {
        const auto& labels = message.labels ? *message.labels : open->labels;
        return carries(labels, "UNREAD") && !carries(labels, "SPAM") && !carries(labels, "TRASH");
    });
}

}  // namespace parvex_client::app
