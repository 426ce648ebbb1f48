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
    auto& triage = it->second;
    const auto roll_back = [&] {
        // The rows show their engine state again; the request's own error says why.
        for (const auto& thread : triage.thread_ids)
            list.provisional.erase(thread);
        paging.field_triages.erase(it);
        rebuild_list_preview();
    };
    const bool other_account = value != nullptr && value->is_object() &&
                               value->contains("accountId") &&
                               account_of(*value) != account_id.value_or(std::string());
    if (value == nullptr || !value->is_object() || !account_id || other_account) {
        roll_back();
        return;
    }
    // A change the engine runs as a background job settles with the job's outcome.
    if (value->contains("operationId") && !value->contains("succeeded") && !value->contains("ok"))
        return;
    std::optional<std::vector<std::string>> confirmed;
    if (auto succeeded = value->find("succeeded");
        succeeded != value->end() && succeeded->is_array()) {
        confirmed.emplace();
        for (const auto& t : *succeeded) {
            if (t.is_string())
                confirmed->push_back(t.get<std::string>());
        }
    } else if (auto ok = value->find("ok"); ok != value->end() && ok->is_boolean()) {
        if (ok->get<bool>())
            confirmed = triage.thread_ids;
    } else {
        roll_back();  // not an answer a change settles with
        return;
    }
    bool refused = !confirmed;
    std::vector<std::string> kept;
    for (const auto& thread : triage.thread_ids) {
        if (confirmed &&
            std::find(confirmed->begin(), confirmed->end(), thread) != confirmed->end()) {
            kept.push_back(thread);
        } else {
            refused = true;
            list.provisional.erase(thread);
        }
    }
    if (confirmed && confirmed->empty() && !triage.thread_ids.empty())
        refused = true;
    triage.thread_ids = std::move(kept);
    triage.answered = true;
    triage.revision = whole_member(*value, "revision");
    if (!triage.revision)
        triage.revision = max_revision;
    if (triage.thread_ids.empty())
        paging.field_triages.erase(it);
    rebuild_list_preview();
    if (refused)
        report_error("Some messages could not be updated");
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

void MailApp::sync_toast_pause() {
    notices.advance(now());
    notices.paused = notices.hovered || !window_active;
}

notices::NoticeKind MailApp::shown_notice() const {
    using notices::NoticeKind;
    // Also after the lost session cleared `had_snapshot`: the mailbox still shown must say that
    // the engine is gone and offer to restart it (the start-up screen draws no toast).
    if (!connected)
        return NoticeKind::Disconnected;
    if (quit_pending) {
        const bool sending = snapshot && (snapshot->sending_in_flight ? *snapshot->sending_in_flight
                                                                      : snapshot_sending());
        const bool snapshot_in_flight =
            quit_waits_for_snapshot &&
            std::any_of(intents.begin(), intents.end(),
                        [](const auto& e) { return e.second.template is<Intent::Snapshot>(); });
        if (sending || snapshot_in_flight)
            return NoticeKind::QuitSending;
    }
    if (notices.local)
        return NoticeKind::Local;
    const Snapshot* shown = notice_snapshot();
    if (shown == nullptr)
        return NoticeKind::None;
    if (shown->undo_send || shown->pending_send)
        return NoticeKind::Send;
    const notices::ActionNotice* action = account_action();
    if (action && action->hidden)
        action = nullptr;
    const notices::DiscardNotice* discard = nullptr;
    if (notices.discard && notices.discard->account == shown->account_id &&
        !(shown->error && !shown->notice.empty() && notices.discard->notice_id != shown->notice_id))
        discard = &*notices.discard;
    if (action && discard)
        return action->sequence > discard->sequence ? NoticeKind::Action : NoticeKind::Discard;
    if (action)
        return NoticeKind::Action;
    if (discard)
        return NoticeKind::Discard;
    return NoticeKind::Engine;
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
