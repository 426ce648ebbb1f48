// List window paging: the gate every mailbox change passes before it is sent, the entry of every
// paging answer, the list window and list extension answers, the retained row windows, and the
// view's identity for selection answers.
#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "parvex_client/app/decode.hpp"
#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/rpc/errors.hpp"
#include "parvex_protocol/replies.hpp"
#include "parvex_protocol/snapshot.hpp"

namespace parvex_client::app {
namespace {

using Applied = parvex_base::Result<void, std::string>;
using paging::PagingKind;

// Mailbox changes that wait while a bulk operation runs.
bool gated_during_bulk(std::string_view method) {
    static constexpr std::array<std::string_view, 11> kGated = {
        "mail.undo",          "thread.label",        "thread.triage",        "thread.snooze",
        "thread.remind",      "account.select",      "account.switch",       "account.connect",
        "account.disconnect", "thread.removeLabels", "thread.cancelReminder"};
    return std::find(kGated.begin(), kGated.end(), method) != kGated.end();
}

// Changes naming their conversations in `threadIds`, which become bulk changes when large.
bool names_thread_ids(std::string_view method) {
    return method == "thread.label" || method == "thread.triage" || method == "thread.snooze" ||
           method == "thread.removeLabels";
}

SnapshotScope at_offset_zero(SnapshotScope scope) {
    scope.offset = 0;
    return scope;
}

// The answer names the shown account: its `accountId` equals it, or it has none and no account
// is selected.
bool answers_shown_account(const nlohmann::json& result, const std::optional<std::string>& shown) {
    const nlohmann::json* account = nullptr;
    if (result.is_object()) {
        if (auto it = result.find("accountId"); it != result.end() && it->is_string())
            account = &*it;
    }
    if (account == nullptr)
        return !shown;
    return shown && account->get_ref<const std::string&>() == *shown;
}

}  // namespace

std::optional<Intent> MailApp::admit_paging_request(std::string_view method,
                                                    const nlohmann::json& params, Intent intent) {
    if (!gated_during_bulk(method))
        return intent;
    if (bulk_pending() && !intent.is<Intent::SelectAccount>()) {
        request_failed(std::move(intent), "Wait for the current mailbox operation to finish.");
        redraw();
        return std::nullopt;
    }
    if (!names_thread_ids(method))
        return intent;
    const auto ids = params.is_object() ? params.find("threadIds") : params.end();
    if (!params.is_object() || ids == params.end() || !ids->is_array() ||
        ids->size() <= paging::kBulkThreshold)
        return intent;

    paging::PagingRequest bulk;
    bulk.kind = PagingKind::Bulk;
    for (const auto& id : *ids) {
        if (id.is_string())
            bulk.ids.push_back(id.get<std::string>());
    }
    if (const auto* from = intent.get<Intent::ThreadTriage>()) {
        bulk.position = from->position;
        bulk.successor = from->successor;
        bulk.generation = from->reader_generation;
        bulk.advance = true;
        bulk.from_thread_triage = *from;
    } else {
        // Only a change of the open conversation moves the reader, so no position is needed.
        bulk.generation = reader_generation;
    }
    // Jobs that already ended are not to be taken for the new one.
    if (snapshot) {
        for (const auto& op : snapshot->bulk_operations) {
            if (op.state != "running")
                paging.settled_jobs.insert(op.operation_id);
        }
    }
    paging.bulk_change_sent = true;
    notices.status = "Updating selected conversations…";
    return Intent(Intent::Paging{std::move(bulk)});
}

Applied MailApp::apply_paging_response(const paging::PagingRequest& request,
                                       const nlohmann::json& result) {
    if (!answers_shown_account(result, account_id))
        return {};
    switch (request.kind) {
        case PagingKind::ListWindow:
            return apply_list_window(request, result);
        case PagingKind::ListExtension:
            // The extension only grows what the engine holds; the snapshot shows it.
            if (request.scope && *request.scope == list_scope())
                refresh();
            return {};
        case PagingKind::Selection:
            return apply_selection_answer(request, result);
        case PagingKind::Destination:
            return apply_destination_answer(request, result);
        case PagingKind::EarlierMessages:
            return apply_earlier_messages(request, result);
        case PagingKind::MessagePage:
            return apply_message_page(request, result);
        case PagingKind::Print:
            return apply_print_answer(request, result);
        case PagingKind::Bulk:
            return apply_bulk_change_answer(request, result);
        case PagingKind::Operation:
            return apply_operation_answer(request, result);
    }
    return {};
}

Applied MailApp::apply_list_window(const paging::PagingRequest& request,
                                   const nlohmann::json& result) {
    if (!request.scope || *request.scope != list_scope() ||
        request.generation != snapshot_generation || reader_shown || label_removal_holds_list())
        return {};
    auto decoded = decode<parvex_protocol::replies::ListWindow>(result);
    if (!decoded.ok())
        return parvex_base::Err{std::move(decoded).error()};
    auto& window = decoded.value();
    if (window.revision < max_revision)
        return {};

    // The scope the shown list was asked for; a snapshot request in flight takes its place.
    const std::optional<SnapshotScope>& asked = snapshot_request ? snapshot_request : shown_scope;
    const std::uint64_t offset = request.offset;
    const bool fits = asked && *asked == *request.scope && snapshot &&
                      snapshot->revision == window.revision && window.offset == offset &&
                      (offset == 0 || offset < window.total);
    if (!fits) {
        // The view changed under the window: ask for the whole view again where it now ends.
        if (offset < window.total)
            list.window_start = offset;
        else
            list.window_start = window.total == 0 ? 0
                                                  : (window.total - 1) / paging::kListWindowRows *
                                                        paging::kListWindowRows;
        refresh();
        paging.window_recheck = true;
        return {};
    }

    auto next = std::make_shared<Snapshot>(*snapshot);
    std::vector<parvex_protocol::snapshot::ThreadRow> replaced = std::move(next->rows);
    next->rows = std::move(window.rows);
    next->total = window.total;
    next->conversation_total = window.conversation_total;
    next->has_more = offset + next->rows.size() < window.total;
    snapshot = std::move(next);

    const SnapshotScope kept_scope = at_offset_zero(*request.scope);
    std::erase_if(paging.retained_windows, [&](const paging::RetainedWindow& w) {
        return w.scope != kept_scope || w.revision != window.revision;
    });
    paging.retained_windows.push_back(paging::RetainedWindow{
        kept_scope, std::move(replaced), window.revision, request.scope->offset});
    while (paging.retained_windows.size() > paging::kRetainedWindows)
        paging.retained_windows.pop_front();

    list.window_start = offset;
    shown_scope = list_scope();
    if (snapshot_request)
        snapshot_request = shown_scope;
    cache_current_account_snapshot();
    rebuild_list_preview();
    if (selected && std::none_of(snapshot->rows.begin(), snapshot->rows.end(),
                                 [&](const auto& row) { return row.id == *selected; }))
        selected.reset();
    schedule_reader_warmup();
    paging.window_recheck = true;
    redraw();
    return {};
}

void MailApp::paging_request_failed(const Intent& intent) {
    const auto* p = intent.get<Intent::Paging>();
    if (p == nullptr)
        return;
    switch (p->request.kind) {
        case PagingKind::ListWindow:
        case PagingKind::ListExtension:
            // Not asked again on every frame: the next scroll or answer checks again.
            paging.window_recheck = false;
            break;
        case PagingKind::Bulk:
            paging.bulk_change_sent = false;
            break;
        case PagingKind::Operation:
            // The next snapshot may pick the job up again.
            paging.settled_jobs.erase(p->request.operation_id);
            break;
        default:
            break;
    }
}

std::string MailApp::view_key() const {
    nlohmann::json key = nlohmann::json::array();
    key.push_back(account_id ? nlohmann::json(*account_id) : nlohmann::json(nullptr));
    key.push_back(list.folder);
    key.push_back(list.split);
    key.push_back(search.query);
    key.push_back(search.unread_only);
    key.push_back(search.starred_only);
    key.push_back(search.attachments_only);
    return key.dump();
}

bool MailApp::view_drops_after(std::string_view action) const {
    if ((action == "unstar" && search.starred_only) || (action == "read" && search.unread_only))
        return true;
    if (!rpc::trim_unicode(search.query).empty())
        return false;
    const std::string& folder = list.folder;
    const auto in = [&](std::initializer_list<std::string_view> folders) {
        return std::find(folders.begin(), folders.end(), folder) != folders.end();
    };
    if (action == "archive" || action == "mute")
        return in({"Inbox", "Snoozed", "Reminders"});
    if (action == "spam")
        return !in({"Spam", "Trash"});
    if (action == "trash")
        return folder != "Trash";
    if (action == "restore")
        return in({"Spam", "Trash", "Archive", "Snoozed", "Reminders"});
    if (action == "not-done")
        return in({"Muted", "Archive", "Snoozed", "Reminders"});
    if (action == "not-spam")
        return folder == "Spam";
    if (action == "unmute")
        return folder == "Muted";
    if (action == "unstar")
        return folder == "Starred";
    if (action == "other")
        return folder == "Inbox" && list.split == "Important";
    if (action == "important")
        return folder == "Inbox" && list.split == "Other";
    return false;
}

const parvex_protocol::snapshot::ThreadRow* MailApp::retained_row(std::uint64_t index) const {
    if (!snapshot)
        return nullptr;
    const SnapshotScope current = at_offset_zero(list_scope());
    for (auto it = paging.retained_windows.rbegin(); it != paging.retained_windows.rend(); ++it) {
        if (it->scope != current || it->revision != snapshot->revision || index < it->start ||
            index - it->start >= it->rows.size())
            continue;
        return &it->rows[index - it->start];
    }
    return nullptr;
}

}  // namespace parvex_client::app
