// The bulk gate, the bookkeeping of optimistic list triages and the list preview, and the bulk
// jobs a snapshot lists. List windows, selection and bulk progress build on these.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_protocol/accounts.hpp"
#include "parvex_protocol/snapshot.hpp"

namespace parvex_client::app {
namespace {

constexpr std::size_t kBulkThreshold = 50;

bool refused_during_bulk(std::string_view method) {
    for (std::string_view m :
         {"mail.undo", "thread.label", "thread.triage", "thread.snooze", "thread.remind",
          "thread.removeLabels", "thread.cancelReminder", "account.select", "account.switch",
          "account.connect", "account.disconnect"}) {
        if (m == method)
            return true;
    }
    return false;
}

bool bulk_capable(std::string_view method) {
    return method == "thread.label" || method == "thread.triage" || method == "thread.snooze" ||
           method == "thread.removeLabels";
}

std::vector<std::string> thread_ids_of(const nlohmann::json& params) {
    std::vector<std::string> ids;
    auto it = params.find("threadIds");
    if (it == params.end() || !it->is_array())
        return ids;
    for (const auto& id : *it) {
        if (id.is_string())
            ids.push_back(id.get<std::string>());
    }
    return ids;
}

// The row with the pending field changes of its conversation applied.
void project_fields(parvex_protocol::snapshot::ThreadRow& row,
                    const std::map<std::uint64_t, notices::FieldTriage>& changes) {
    for (const auto& [id, triage] : changes) {
        if (std::find(triage.thread_ids.begin(), triage.thread_ids.end(), row.id) ==
            triage.thread_ids.end())
            continue;
        const auto& change = triage.change;
        switch (change.kind) {
            case notices::FieldChange::Kind::Label: {
                auto set_label = [&](std::vector<std::string>& labels) {
                    auto at = std::find(labels.begin(), labels.end(), change.label_id);
                    if (change.add && at == labels.end())
                        labels.push_back(change.label_id);
                    else if (!change.add && at != labels.end())
                        labels.erase(at);
                };
                set_label(row.labels);
                set_label(row.active_labels);
                if (change.label_id == "UNREAD")
                    row.unread = change.add;
                if (change.label_id == "STARRED")
                    row.starred = change.add;
                break;
            }
            case notices::FieldChange::Kind::Mute:
                row.muted = change.add;
                break;
            case notices::FieldChange::Kind::Inbox: {
                auto at = std::find(row.labels.begin(), row.labels.end(), "INBOX");
                if (change.add && at == row.labels.end())
                    row.labels.push_back("INBOX");
                else if (!change.add && at != row.labels.end())
                    row.labels.erase(at);
                break;
            }
        }
    }
}

}  // namespace

std::optional<Intent> MailApp::admit_paging_request(std::string_view method,
                                                    const nlohmann::json& params, Intent intent) {
    const bool bulk_active = bulk_running || !paging.bulk_jobs.empty() || bulk_intent_pending();
    if (bulk_active && refused_during_bulk(method) &&
        !(method == "account.select" && intent.is<Intent::SelectAccount>())) {
        request_failed(std::move(intent), "Wait for the current mailbox operation to finish.");
        redraw();
        return std::nullopt;
    }
    if (bulk_capable(method)) {
        auto ids = thread_ids_of(params);
        if (ids.size() > kBulkThreshold) {
            paging::PagingRequest bulk;
            bulk.kind = paging::PagingKind::Bulk;
            bulk.ids = std::move(ids);
            if (auto* from = intent.get<Intent::ThreadTriage>()) {
                bulk.position = from->position;
                bulk.from_thread_triage = *from;
            }
            bulk_running = true;
            notices.status = "Updating selected conversations…";
            return Intent(Intent::Paging{std::move(bulk)});
        }
    }
    return intent;
}

bool MailApp::bulk_intent_pending() const {
    return std::any_of(intents.begin(), intents.end(),
                       [](const auto& e) { return e.second.is_paging(paging::PagingKind::Bulk); });
}

parvex_base::Result<void, std::string> MailApp::apply_paging_response(
    const paging::PagingRequest& request, const nlohmann::json& result) {
    // The paging answers are applied by the list-window, selection and bulk-job code; until it
    // is in place an answer only settles what this file keeps: a finished bulk change refreshes.
    if (request.kind == paging::PagingKind::Bulk) {
        bulk_running = false;
        refresh_after_mutation(result);
    }
    if (request.kind == paging::PagingKind::ListWindow ||
        request.kind == paging::PagingKind::ListExtension)
        paging.window_in_flight = false;
    return {};
}

void MailApp::paging_request_failed(const Intent& intent) {
    const auto* p = intent.get<Intent::Paging>();
    if (p == nullptr)
        return;
    switch (p->request.kind) {
        case paging::PagingKind::ListWindow:
        case paging::PagingKind::ListExtension:
            paging.window_in_flight = false;
            break;
        case paging::PagingKind::Bulk:
            bulk_running = false;
            break;
        default:
            break;
    }
}

void MailApp::finish_list_triage(const SnapshotScope& scope,
                                 const std::vector<std::string>& triaged,
                                 const std::vector<std::string>& succeeded,
                                 std::uint64_t revision) {
    // The rows that did not change come back now; the changed ones stay hidden until a snapshot
    // at or past the answer's revision.
    for (const auto& id : triaged) {
        if (std::find(succeeded.begin(), succeeded.end(), id) == succeeded.end())
            list.provisional.erase(id);
    }
    for (auto& change : paging.list_triages) {
        if (change.scope == scope && change.ids == triaged) {
            change.answered = true;
            change.revision = revision;
            change.ids = succeeded;
        }
    }
    std::erase_if(paging.list_triages,
                  [](const paging::ListTriageChange& c) { return c.answered && c.ids.empty(); });
    rebuild_list_preview();
}

void MailApp::restore_list_triage_selection(const Intent::ListTriage& intent,
                                            std::optional<std::string> successor) {
    const auto& rows = rows_shown();
    const auto present = [&](const std::string& id) {
        return std::any_of(rows.begin(), rows.end(), [&](const auto& r) { return r.id == id; });
    };
    for (const auto& id : intent.thread_ids) {
        if (!list.provisional.contains(id) && present(id) && !list.checked.contains(id) &&
            intent.thread_ids.size() > 1)
            list.checked.insert(id);
    }
    if (successor && present(*successor) && !reader_shown && intent.thread_ids.size() == 1)
        selected = intent.thread_ids.front();
}

void MailApp::rebuild_list_preview() {
    // Settled field changes (answered, and the shown snapshot at or past their revision) go.
    if (snapshot) {
        std::erase_if(paging.field_triages, [&](const auto& entry) {
            const auto& t = entry.second;
            return t.answered && t.revision && *t.revision <= snapshot->revision;
        });
        std::erase_if(paging.list_triages, [&](const paging::ListTriageChange& c) {
            return c.answered && c.revision && *c.revision <= snapshot->revision;
        });
    }
    const bool hides = !list.provisional.empty() || !notices.discards.empty();
    if (!snapshot || (paging.field_triages.empty() && !hides)) {
        paging.preview.reset();
        return;
    }
    std::vector<parvex_protocol::snapshot::ThreadRow> rows;
    rows.reserve(snapshot->rows.size());
    for (const auto& row : snapshot->rows) {
        if (list.provisional.contains(row.id))
            continue;
        if (row.draft_only && row.id.starts_with(parvex_protocol::snapshot::kDraftRowPrefix) &&
            notices.discards.contains(
                row.id.substr(parvex_protocol::snapshot::kDraftRowPrefix.size())))
            continue;
        rows.push_back(row);
        project_fields(rows.back(), paging.field_triages);
    }
    paging.preview = std::move(rows);
}

void MailApp::poll_bulk_job(const std::string& operation_id) {
    if (!account_id)
        return;
    const bool pending = std::any_of(intents.begin(), intents.end(), [&](const auto& e) {
        const auto* p = e.second.template get<Intent::Paging>();
        return p && p->request.kind == paging::PagingKind::Operation &&
               p->request.operation_id == operation_id;
    });
    if (pending)
        return;
    paging::PagingRequest request;
    request.kind = paging::PagingKind::Operation;
    request.operation_id = operation_id;
    (void)dispatch_request("operation.get",
                           parvex_protocol::accounts::OperationParams{*account_id, operation_id},
                           Intent::Paging{std::move(request)});
}

void MailApp::reconcile_bulk_jobs(const Snapshot& incoming) {
    std::set<std::string> listed;
    for (const auto& op : incoming.bulk_operations)
        listed.insert(op.operation_id);
    std::erase_if(paging.known_running,
                  [&](const std::string& id) { return !listed.contains(id); });
    if (std::exchange(bulk_recheck, false)) {
        const auto before = paging.bulk_jobs.size();
        std::erase_if(paging.bulk_jobs,
                      [&](const auto& entry) { return !listed.contains(entry.first); });
        if (paging.bulk_jobs.size() != before) {
            bulk_running = false;
            report_error("Check your mailbox: the last change may not have finished.");
        }
    }
    for (const auto& op : incoming.bulk_operations) {
        if (op.account_id != incoming.account_id || paging.known_running.contains(op.operation_id))
            continue;
        const bool continued = paging.bulk_jobs.contains(op.operation_id);
        if (op.state == "running" || continued || bulk_running) {
            if (!continued)
                paging.bulk_jobs.emplace(
                    op.operation_id,
                    paging::BulkContinuation{op.operation_id, op.account_id, reader_generation});
            poll_bulk_job(op.operation_id);
        }
    }
    if (bulk_running && paging.bulk_jobs.empty() && !bulk_intent_pending()) {
        bulk_running = false;
        report_error("Check your selection: the last change may not have started.");
    }
}

}  // namespace parvex_client::app
