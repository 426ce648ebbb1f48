// The notices' services: optimistic field changes, the Undo toast's action and the
// account-switch guard.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "json_values.hpp"
#include "parvex_client/app/answer_rules.hpp"
#include "parvex_client/app/mail_app.hpp"
#include "parvex_protocol/accounts.hpp"
#include "parvex_protocol/drafts.hpp"
#include "parvex_protocol/snapshot.hpp"
#include "parvex_protocol/triage.hpp"

namespace parvex_client::app {
namespace {

std::vector<std::string> ids_of(const nlohmann::json& params) {
    std::vector<std::string> ids;
    if (auto it = params.find("threadIds"); it != params.end() && it->is_array()) {
        for (const auto& id : *it) {
            if (id.is_string())
                ids.push_back(id.get<std::string>());
        }
    } else if (auto one = params.find("threadId"); one != params.end() && one->is_string()) {
        ids.push_back(one->get<std::string>());
    }
    return ids;
}

std::string account_of(const nlohmann::json& params) {
    auto it = params.find("accountId");
    return it != params.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The rows a field change takes out of a view: archiving in the Inbox, removing the folder's
// label, unmuting in Muted.
bool leaves_view(const notices::FieldChange& change, const SnapshotScope& scope) {
    using Kind = notices::FieldChange::Kind;
    if (change.kind == Kind::Inbox && !change.add)
        return scope.folder == "Inbox";
    if (change.kind == Kind::Mute && !change.add)
        return scope.folder == "Muted";
    if (change.kind == Kind::Label && !change.add)
        return scope.folder == "label:" + change.label_id ||
               (change.label_id == "STARRED" && scope.folder == "Starred");
    return false;
}

constexpr std::size_t kUndoToastLimit = 50;

}  // namespace

void MailApp::begin_field_triage(std::uint64_t id, std::string_view method,
                                 const nlohmann::json& params) {
    auto change = notices::FieldChange::from_request(method, params);
    if (!change)
        return;
    notices::FieldTriage triage;
    triage.request_id = id;
    triage.account_id = account_of(params);
    triage.change = *change;
    triage.thread_ids = ids_of(params);
    triage.scope = list_scope();
    if (leaves_view(*change, triage.scope)) {
        for (const auto& thread : triage.thread_ids)
            list.provisional.insert(thread);
    }
    paging.field_triages.insert_or_assign(id, std::move(triage));
    rebuild_list_preview();
}

void MailApp::finish_field_triage(std::uint64_t id, const Intent& intent,
                                  const nlohmann::json* value) {
    (void)intent;
    auto it = paging.field_triages.find(id);
    if (it == paging.field_triages.end())
        return;
    if (value == nullptr) {
        // Rolled back: the rows show their engine state again.
        for (const auto& thread : it->second.thread_ids)
            list.provisional.erase(thread);
        paging.field_triages.erase(it);
        rebuild_list_preview();
        report_error("Some messages could not be updated");
        return;
    }
    it->second.answered = true;
    it->second.revision = whole_member(*value, "revision");
    if (!it->second.revision)
        it->second.revision = max_revision;
    rebuild_list_preview();
}

void MailApp::supersede_field_triage(std::uint64_t id, const Intent& intent,
                                     const std::vector<std::string>& lost) {
    auto it = paging.field_triages.find(id);
    std::optional<std::pair<SnapshotScope, std::vector<std::string>>> same_list;
    if (it != paging.field_triages.end()) {
        if (intent.is<Intent::ListTriage>())
            same_list.emplace(it->second.scope, it->second.thread_ids);
        trim_superseded(it->second.thread_ids, lost);
        if (it->second.thread_ids.empty())
            paging.field_triages.erase(it);
    }
    if (same_list) {
        for (auto other = paging.field_triages.begin(); other != paging.field_triages.end();) {
            if (other->second.scope == same_list->first &&
                other->second.thread_ids == same_list->second)
                trim_superseded(other->second.thread_ids, lost);
            other = other->second.thread_ids.empty() ? paging.field_triages.erase(other)
                                                     : std::next(other);
        }
    }
}

bool MailApp::begin_action_notice(std::uint64_t id, std::string_view method,
                                  const nlohmann::json& params) {
    const std::string account = account_of(params);
    auto ids = ids_of(params);
    if (!account_id || account != *account_id || ids.empty() || ids.size() > kUndoToastLimit)
        return false;
    notices::ActionNotice notice;
    notice.account_id = account;
    notice.thread_ids = std::move(ids);
    notice.method = std::string(method);
    if (auto action = params.find("action"); action != params.end() && action->is_string())
        notice.action = action->get<std::string>();
    else
        notice.action = method == "thread.removeLabels" ? "removeLabels" : "label";
    notice.request_id = id;
    notices.action = std::move(notice);
    return true;
}

void MailApp::action_answered(std::uint64_t id, const nlohmann::json* value) {
    auto& notice = notices.action;
    if (!notice || notice->phase != notices::ActionNotice::Phase::Awaiting ||
        notice->request_id != id)
        return;
    if (value == nullptr) {
        notice.reset();
        return;
    }
    if (value->is_object()) {
        if (auto u = value->find("undoId"); u != value->end() && u->is_string())
            notice->undo_id = u->get<std::string>();
        notice->revision = whole_member(*value, "revision");
    }
    if (notice->undo_requested) {
        // The user asked for Undo before the answer came: it goes out now.
        if (notice->undo_id) {
            parvex_protocol::triage::UndoParams params;
            params.account_id = notice->account_id;
            params.undo_id = notice->undo_id;
            notice->phase = notices::ActionNotice::Phase::UndoSent;
            request("mail.undo", params, Intent::Mutation{});
        } else {
            notice.reset();
            report_error("This Undo is no longer available.");
        }
        return;
    }
    notice->phase = notices::ActionNotice::Phase::Answered;
}

void MailApp::reconcile_action_notice() {
    if (!snapshot)
        return;
    auto& notice = notices.action;
    if (notice && notice->phase == notices::ActionNotice::Phase::Answered && notice->revision &&
        snapshot->revision > *notice->revision && notice->account_id == snapshot->account_id &&
        !snapshot->notice_can_undo)
        notice.reset();
}

void MailApp::sync_toast_pause() {
    notices.advance(now());
    notices.paused = notices.hover || !window_active;
}

notices::NoticeKind MailApp::shown_notice() const {
    using notices::NoticeKind;
    // Also after the lost session cleared `had_snapshot`: the mailbox still shown must say that
    // the engine is gone and offer to restart it (the start-up screen draws no toast).
    if (!connected)
        return NoticeKind::Disconnected;
    if (connected && quit_pending && snapshot && snapshot->sending_in_flight.value_or(false))
        return NoticeKind::QuitWhileSending;
    if (notices.local)
        return NoticeKind::Local;
    if (snapshot && (snapshot->pending_send || snapshot->undo_send))
        return NoticeKind::PendingSend;
    if (!notices.discards.empty())
        return NoticeKind::DiscardUndo;
    if (notices.action)
        return NoticeKind::ActionUndo;
    if (notices.sync_notice && notices.sync_notice->remaining.count() > 0)
        return NoticeKind::Engine;
    return NoticeKind::None;
}

bool MailApp::can_switch_account() {
    // Drafts being saved, sends being handed over and discards in flight hold a switch.
    if (composer && (composer->save_in_flight || composer->request_in_flight))
        return false;
    return std::none_of(intents.begin(), intents.end(), [](const auto& e) {
        return e.second.template is<Intent::SaveDraft>() ||
               e.second.template is<Intent::DetachDraft>();
    });
}

void MailApp::continue_account_switch() {
    if (!connection.pending_switch || connection.switch_transition || !can_switch_account())
        return;
    if (commit_discards() || drop_untouched())
        return;
    const std::string target = *std::exchange(connection.pending_switch, std::nullopt);
    reader.warmup = reader::ReaderWarmup::fresh();
    (void)reset_account_keeping_text(target, false);
}

bool MailApp::commit_discards() {
    if (!account_id || notices.discards.empty())
        return false;
    bool sent = false;
    for (auto it = notices.discards.begin(); it != notices.discards.end();) {
        if (it->second.account_id != *account_id) {
            ++it;
            continue;
        }
        parvex_protocol::drafts::DraftVersionParams params;
        params.account_id = it->second.account_id;
        params.draft_id = it->second.draft_id;
        params.expected_updated_at = it->second.updated_at;
        hidden_drafts.emplace(it->second.draft_id, std::nullopt);
        request("draft.delete", params, Intent::DiscardDrafts{it->second.draft_id, false});
        it = notices.discards.erase(it);
        sent = true;
    }
    if (sent)
        rebuild_list_preview();
    return sent;
}

void MailApp::cache_current_account_snapshot() {
    if (!snapshot || !account_id)
        return;
    connection.views[*account_id] =
        connect::CachedAccountView{snapshot, shown_scope.value_or(list_scope()), list.folder};
    std::erase_if(connection.views, [&](const auto& entry) {
        return std::none_of(snapshot->accounts.begin(), snapshot->accounts.end(),
                            [&](const auto& a) { return a.id == entry.first; });
    });
}

bool MailApp::draft_awaits_an_account() const {
    return composer && composer->account_id.empty();
}

bool MailApp::label_removal_holds_list() const {
    return std::any_of(intents.begin(), intents.end(), [&](const auto& e) {
        const auto* r = e.second.template get<Intent::LabelRemoval>();
        return r && same_triage_view(r->removal.scope) &&
               r->removal.list_generation == list_generation &&
               r->removal.search == search.submitted;
    });
}

parvex_base::Result<void, std::string> MailApp::label_removal_result(
    const notices::LabelRemoval& removal, const nlohmann::json& result) {
    (void)removal;
    if (result.is_object()) {
        if (auto failed = result.find("failed");
            failed != result.end() && failed->is_array() && !failed->empty())
            report_error("Some messages could not be updated");
    }
    refresh_after_mutation(result);
    return {};
}

void MailApp::send_label_removal(const notices::LabelRemoval& removal,
                                 std::optional<std::string> neighbour) {
    (void)neighbour;
    if (!account_id)
        return;
    parvex_protocol::triage::RemoveLabelsParams params;
    params.account_id = *account_id;
    params.thread_ids = removal.targets;
    params.label_ids = removal.labels;
    request("thread.removeLabels", params, Intent::LabelRemoval{removal});
}

bool MailApp::accepts_draft_replacement(std::uint64_t number,
                                        const model::DraftResult& answer) const {
    // The open composer is only replaced by the draft it is waiting for.
    if (!composer)
        return true;
    return number == draft_generation && composer->account_id == answer.account_id &&
           (composer->draft_id == answer.draft.id || composer->untouched());
}

void MailApp::finish_pending_quit() {
    quit_check();
}

}  // namespace parvex_client::app
