// Bulk selection and jobs: the whole-view selection request, the statistics of any set of
// conversations for the commands that decide what to offer, and the bulk jobs the client follows
// from the accepted change through its polls to its end, reconciled with every snapshot.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_protocol/accounts.hpp"
#include "parvex_protocol/snapshot.hpp"

namespace parvex_client::app {
namespace {

using paging::PagingKind;
using paging::SelectionStats;
using parvex_protocol::snapshot::ThreadRow;

std::uint64_t stats_minus(std::uint64_t a, std::uint64_t b) {
    return a > b ? a - b : 0;
}

bool has_label(const std::vector<std::string>& labels, std::string_view label) {
    return std::find(labels.begin(), labels.end(), label) != labels.end();
}

// The key under which a field change claims the conversations not loaded: its label id, or for a
// mute or inbox change a zero byte and a name no label id can equal.
std::string claim_key(const notices::FieldChange& change) {
    using Kind = notices::FieldChange::Kind;
    switch (change.kind) {
        case Kind::Label:
            return change.label_id;
        case Kind::Mute:
            return std::string(1, '\0') + "muted";
        case Kind::Inbox:
            return std::string(1, '\0') + "inbox";
    }
    return {};
}

bool names(const notices::FieldTriage& triage, const std::string& id) {
    return std::find(triage.thread_ids.begin(), triage.thread_ids.end(), id) !=
           triage.thread_ids.end();
}

// The sums over the loaded rows of a requested set, as the engine counted them.
struct LoadedSums {
    std::uint64_t unread = 0;
    std::uint64_t starred = 0;
    std::uint64_t muted = 0;
    std::map<std::string, std::uint64_t> labels;
};

void correct_for_loaded_row(SelectionStats& stats, LoadedSums& sums, const ThreadRow& row,
                            const ThreadRow& projected) {
    sums.unread += row.unread;
    sums.starred += row.starred;
    sums.muted += row.muted;
    for (const auto& label : row.active_labels)
        ++sums.labels[label];
    stats.unread = stats_minus(stats.unread, row.unread) + projected.unread;
    stats.starred = stats_minus(stats.starred, row.starred) + projected.starred;
    stats.muted = stats_minus(stats.muted, row.muted) + projected.muted;
    std::set<std::string> labels(row.active_labels.begin(), row.active_labels.end());
    labels.insert(projected.active_labels.begin(), projected.active_labels.end());
    for (const auto& label : labels) {
        auto& count = stats.label_counts[label];
        count = stats_minus(count, has_label(row.active_labels, label) ? 1 : 0) +
                (has_label(projected.active_labels, label) ? 1 : 0);
    }
}

// A pending change that covers every conversation not loaded, applied to the engine's counts:
// what the engine counted for them is replaced by what the change makes of them.
void apply_to_not_loaded(SelectionStats& stats, const SelectionStats& base, const LoadedSums& sums,
                         const notices::FieldChange& change, std::uint64_t n) {
    using Kind = notices::FieldChange::Kind;
    const std::uint64_t set_count = change.add ? n : 0;
    switch (change.kind) {
        case Kind::Label: {
            if (change.label_id == "UNREAD")
                stats.unread =
                    stats_minus(stats.unread, stats_minus(base.unread, sums.unread)) + set_count;
            if (change.label_id == "STARRED")
                stats.starred =
                    stats_minus(stats.starred, stats_minus(base.starred, sums.starred)) + set_count;
            auto base_count = base.label_counts.find(change.label_id);
            auto loaded = sums.labels.find(change.label_id);
            const std::uint64_t not_loaded =
                stats_minus(base_count == base.label_counts.end() ? 0 : base_count->second,
                            loaded == sums.labels.end() ? 0 : loaded->second);
            auto& count = stats.label_counts[change.label_id];
            count = stats_minus(count, not_loaded) + set_count;
            break;
        }
        case Kind::Mute:
            stats.muted = stats_minus(stats.muted, stats_minus(base.muted, sums.muted)) + set_count;
            break;
        case Kind::Inbox:
            // Moving to the Inbox unmutes; taking out of it changes no count here.
            if (change.add)
                stats.muted = stats_minus(stats.muted, stats_minus(base.muted, sums.muted));
            break;
    }
}

}  // namespace

bool MailApp::bulk_pending() const {
    return paging.bulk_change_sent || !paging.bulk_jobs.empty() || bulk_intent_pending();
}

bool MailApp::bulk_intent_pending() const {
    return std::any_of(intents.begin(), intents.end(),
                       [](const auto& e) { return e.second.is_paging(PagingKind::Bulk); });
}

void MailApp::select_whole_view(std::optional<std::string> anchor) {
    ++list.selection_generation;
    const SnapshotScope scope = list_scope();
    std::optional<std::int64_t> from_position;
    if (anchor && anchor->size() >= 6 &&
        anchor->starts_with(parvex_protocol::snapshot::kDraftRowPrefix)) {
        // A draft row is no conversation of the engine's selection: start at its place instead.
        const auto& rows = rows_shown();
        auto at = std::find_if(rows.begin(), rows.end(),
                               [&](const ThreadRow& row) { return row.id == *anchor; });
        if (at != rows.end())
            from_position = static_cast<std::int64_t>(list.window_start) + (at - rows.begin());
        anchor.reset();
    }
    paging::PagingRequest wanted;
    wanted.kind = PagingKind::Selection;
    wanted.generation = list.selection_generation;
    wanted.view_key = view_key();
    if (!account_id)
        return;
    auto params = scope.selection_ids(*account_id);
    params.from_id = std::move(anchor);
    params.from_position = from_position;
    request("selection.ids", params, Intent::Paging{std::move(wanted)});
}

std::optional<ThreadRow> MailApp::field_triage_row(const std::string& thread_id) const {
    if (!snapshot || !account_id || snapshot->account_id != *account_id)
        return std::nullopt;
    for (const auto& row : snapshot->rows) {
        if (row.id == thread_id)
            return row;
    }
    return std::nullopt;
}

SelectionStats MailApp::stats_for_ids(const std::set<std::string>& ids) const {
    const auto& chosen = paging.selected;
    const bool same_set = chosen && chosen->ids.size() == ids.size() &&
                          std::all_of(chosen->ids.begin(), chosen->ids.end(),
                                      [&](const std::string& id) { return ids.contains(id); });
    if (same_set) {
        // The engine's counts for the whole selection, corrected where the client knows better.
        SelectionStats stats = chosen->stats;
        const SelectionStats base = stats;
        LoadedSums sums;
        std::vector<const std::string*> missing;
        for (const auto& id : ids) {
            auto row = field_triage_row(id);
            if (!row) {
                missing.push_back(&id);
                continue;
            }
            ThreadRow projected = *row;
            project_row_fields(projected);
            correct_for_loaded_row(stats, sums, *row, projected);
        }
        if (missing.empty())
            return stats;
        std::set<std::string> claimed;
        std::vector<const notices::FieldTriage*> accepted;
        for (auto it = paging.field_triages.rbegin(); it != paging.field_triages.rend(); ++it) {
            const auto& triage = it->second;
            if (!account_id || triage.account_id != *account_id || triage.thread_ids.empty())
                continue;
            if (std::none_of(missing.begin(), missing.end(),
                             [&](const std::string* id) { return names(triage, *id); }))
                continue;
            if (!claimed.insert(claim_key(triage.change)).second)
                continue;  // a newer change of the same field decides
            if (triage.answered && triage.revision && chosen->revision >= *triage.revision)
                continue;  // the engine's counts already include it
            if (std::all_of(missing.begin(), missing.end(),
                            [&](const std::string* id) { return names(triage, *id); }))
                accepted.push_back(&triage);
        }
        for (const auto* triage : accepted)
            apply_to_not_loaded(stats, base, sums, triage->change, missing.size());
        return stats;
    }

    // Counted from the rows the client holds.
    SelectionStats stats;
    const auto* open = reader_shown ? conversation.open_thread() : nullptr;
    for (const auto& id : ids) {
        if (auto row = field_triage_row(id)) {
            project_row_fields(*row);
            stats.unread += row->unread;
            stats.starred += row->starred;
            stats.important += row->important;
            stats.muted += row->muted;
            stats.spam += has_label(row->labels, "SPAM");
            for (const auto& label : row->active_labels)
                ++stats.label_counts[label];
            continue;
        }
        if (open == nullptr || open->id != id)
            continue;
        auto projected = projected_open_thread();
        if (!projected)
            continue;
        const auto& labels = projected->labels;
        stats.unread += open_thread_unread(*projected);
        stats.starred += has_label(labels, "STARRED");
        stats.important += has_label(labels, "IMPORTANT");
        stats.muted += projected->muted.value_or(false);
        stats.spam += has_label(labels, "SPAM");
        for (const auto& label : labels)
            ++stats.label_counts[label];
    }
    return stats;
}

SelectionStats MailApp::target_stats() const {
    if (!list.checked.empty())
        return stats_for_ids(list.checked);
    if (selected)
        return stats_for_ids({*selected});
    return stats_for_ids({});
}

void MailApp::poll_bulk_job(const std::string& operation_id) {
    if (!connected)
        return;
    const bool pending = std::any_of(intents.begin(), intents.end(), [&](const auto& e) {
        const auto* p = e.second.template get<Intent::Paging>();
        return p && p->request.kind == PagingKind::Operation &&
               p->request.operation_id == operation_id;
    });
    if (pending || !account_id)
        return;
    paging::PagingRequest poll;
    poll.kind = PagingKind::Operation;
    poll.operation_id = operation_id;
    request("operation.get", parvex_protocol::accounts::OperationParams{*account_id, operation_id},
            Intent::Paging{std::move(poll)});
}

std::set<std::string> MailApp::whole_view_ids(const std::vector<ThreadRow>& rows) {
    std::set<std::string> ids;
    for (const auto& row : rows)
        ids.insert(row.id);
    return ids;
}

void MailApp::reconcile_checked(std::set<std::string>& trim, const std::set<std::string>& keep) {
    std::erase_if(trim, [&](const std::string& id) { return !keep.contains(id); });
}

void MailApp::reconcile_bulk_jobs(const Snapshot& incoming) {
    std::set<std::string> live;
    for (const auto& op : incoming.bulk_operations)
        live.insert(op.operation_id);
    reconcile_checked(paging.settled_jobs, live);

    // After a reconnection: jobs the engine no longer lists are lost.
    if (std::exchange(paging.reconcile_jobs, false)) {
        const auto before = paging.bulk_jobs.size();
        std::erase_if(paging.bulk_jobs,
                      [&](const auto& entry) { return !live.contains(entry.first); });
        if (paging.bulk_jobs.size() != before) {
            paging.bulk_change_sent = false;
            report_error("Check your mailbox: the last change may not have finished.");
        }
    }

    for (const auto& op : incoming.bulk_operations) {
        if (op.account_id != incoming.account_id || paging.settled_jobs.contains(op.operation_id))
            continue;
        const bool followed = paging.bulk_jobs.contains(op.operation_id);
        if (op.state != "running" && !followed && !paging.bulk_change_sent)
            continue;
        if (!followed) {
            paging.bulk_jobs.emplace(
                op.operation_id, paging::BulkContinuation{{}, {}, {}, reader_generation, false});
        }
        poll_bulk_job(op.operation_id);
    }

    if (paging.bulk_change_sent && paging.bulk_jobs.empty() && !bulk_intent_pending()) {
        paging.bulk_change_sent = false;
        report_error("Check your selection: the last change may not have started.");
    }
}

void MailApp::run_due_polls() {
    const Instant at = now();
    std::vector<paging::BulkRepoll> due;
    std::erase_if(paging.repolls, [&](const paging::BulkRepoll& r) {
        if (r.due > at)
            return false;
        due.push_back(r);
        return true;
    });
    for (const auto& r : due) {
        // The chain ends when the account changed or the job is no longer followed.
        if (account_id == r.account_id && paging.bulk_jobs.contains(r.operation_id))
            poll_bulk_job(r.operation_id);
    }
}

std::optional<Instant> MailApp::next_poll_due() const {
    std::optional<Instant> next;
    for (const auto& r : paging.repolls) {
        if (!next || r.due < *next)
            next = r.due;
    }
    return next;
}

}  // namespace parvex_client::app
