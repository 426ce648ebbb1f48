// The action toast's life (created by an undoable triage request, tied to its answer and then to
// the engine's own notice), Undo of actions and of sends, and the discarded drafts held for their
// undo window.
#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

#include "json_values.hpp"
#include "parvex_client/app/mail_app.hpp"
#include "parvex_protocol/accounts.hpp"
#include "parvex_protocol/drafts.hpp"
#include "parvex_protocol/snapshot.hpp"
#include "parvex_protocol/triage.hpp"

namespace parvex_client::app {
namespace {

using notices::ActionNotice;

constexpr std::string_view kUndoGone = "This Undo is no longer available.";

std::optional<std::string> string_member(const nlohmann::json* v, const char* key) {
    if (v == nullptr || !v->is_object())
        return std::nullopt;
    auto it = v->find(key);
    if (it == v->end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

bool has_member(const nlohmann::json* v, const char* key) {
    return v != nullptr && v->is_object() && v->contains(key);
}

// A change that completed in full: an empty `failed` list and no background job.
bool full_success(const nlohmann::json* v) {
    if (v == nullptr || !v->is_object())
        return false;
    auto failed = v->find("failed");
    return failed != v->end() && failed->is_array() && failed->empty() &&
           !v->contains("operationId");
}

}  // namespace

// ---- the action notice ----

bool MailApp::begin_action_notice(std::uint64_t id, std::string_view method,
                                  const nlohmann::json& params) {
    if (!params.is_object())
        return false;
    auto ids = params.find("threadIds");
    if (ids == params.end() || !ids->is_array() || ids->empty() ||
        ids->size() > notices::kUndoToastLimit)
        return false;
    const Snapshot* shown = notice_snapshot();
    auto account = params.find("accountId");
    if (shown == nullptr || account == params.end() || !account->is_string() ||
        account->get<std::string>() != shown->account_id)
        return false;
    bool restore = list.folder == "Spam" || list.folder == "Trash";
    if (!restore) {
        if (const Snapshot* rows = current_list_snapshot()) {
            restore = std::any_of(rows->rows.begin(), rows->rows.end(), [&](const auto& row) {
                const bool targeted = std::any_of(ids->begin(), ids->end(), [&](const auto& t) {
                    return t.is_string() && t.template get<std::string>() == row.id;
                });
                return targeted && std::any_of(row.labels.begin(), row.labels.end(),
                                               [](const std::string& label) {
                                                   return label == "SPAM" || label == "TRASH";
                                               });
            });
        }
    }
    const auto action = params.find("action");
    const std::string_view action_name = action != params.end() && action->is_string()
                                             ? action->get_ref<const std::string&>()
                                             : std::string_view();
    auto text = notices::action_copy(method, action_name, ids->size(), restore);
    if (!text)
        return false;
    ActionNotice notice;
    notice.count = ids->size();
    notice.account = shown->account_id;
    notice.text = std::string(*text);
    notice.baseline_notice_id = shown->notice_id;
    notice.phase = ActionNotice::Pending{id, false};
    notice.sequence = notices.next_sequence();
    notices.action = std::move(notice);
    clear_local_notice();
    return true;
}

void MailApp::clear_local_notice() {
    if (!notices.local)
        return;
    notices.local.reset();
    notices.details.reset();
    const Snapshot* shown = notice_snapshot();
    notices.status = shown ? shown->notice : std::string();
}

const notices::ActionNotice* MailApp::account_action() const {
    const Snapshot* shown = notice_snapshot();
    if (shown == nullptr || !notices.action || notices.action->account != shown->account_id)
        return nullptr;
    if (shown->error && !shown->notice.empty() &&
        notices.action->baseline_notice_id != shown->notice_id)
        return nullptr;
    return &*notices.action;
}

void MailApp::action_answered(std::uint64_t id, const nlohmann::json* value) {
    auto& notice = notices.action;
    if (!notice)
        return;
    if (auto* pending = notice->pending(); pending && pending->request == id) {
        const bool full = full_success(value);
        if (!pending->undo_requested) {
            if (!full) {
                notice.reset();  // failures, a background job or an error: no Undo to offer
                return;
            }
            sync_toast_pause();
            notice->phase = ActionNotice::Answered{string_member(value, "undoId"), std::nullopt,
                                                   whole_member(*value, "revision").value_or(0)};
            notice->elapsed = {};
            reconcile_action_notice();
            return;
        }
        // Undo was asked for while the action waited for its answer.
        const bool same_account =
            account_id && notice->account == *account_id && !changing_account();
        if (value == nullptr || !same_account) {
            notice.reset();
            return;
        }
        auto undo_id = string_member(value, "undoId");
        if (!undo_id) {
            notice.reset();
            if (full)
                report_error(kUndoGone);
            return;
        }
        list.provisional.clear();
        parvex_protocol::triage::UndoParams params;
        params.account_id = notice->account;
        params.undo_id = std::move(undo_id);
        auto sent = dispatch_request("mail.undo", params, Intent::Mutation{});
        if (!notices.action)
            return;
        if (sent && full) {
            notices.action->phase = ActionNotice::Undoing{false, 0, *sent};
            return;
        }
        notices.action.reset();
        if (!sent && full)
            report_error(kUndoGone);
        return;
    }
    if (auto* undoing = notice->undoing();
        undoing && !undoing->answered && undoing->request == id) {
        if (value == nullptr) {
            notice.reset();
            return;
        }
        const bool ok_false = value->is_object() && value->contains("ok") &&
                              (*value)["ok"].is_boolean() && !(*value)["ok"].get<bool>();
        if (!ok_false || has_member(value, "total")) {
            sync_toast_pause();
            notice->phase =
                ActionNotice::Undoing{true, whole_member(*value, "revision").value_or(0), id};
            notice->elapsed = {};
            reconcile_action_notice();
            return;
        }
        notice.reset();
        report_error(kUndoGone);
    }
}

void MailApp::reconcile_action_notice() {
    auto& notice = notices.action;
    const Snapshot* shown = notice_snapshot();
    if (!notice || shown == nullptr)
        return;
    if (notice->account != shown->account_id) {
        notice.reset();
        return;
    }
    if (notice->pending())
        return;
    if (const auto* undoing = notice->undoing()) {
        if (undoing->answered && shown->revision >= undoing->revision)
            notice.reset();
        return;
    }
    auto* answered = notice->answered();
    if (answered == nullptr)
        return;
    if (answered->notice_id) {
        if (shown->notice_id != *answered->notice_id)
            notice.reset();
        return;
    }
    const bool engine_shows_it = answered->undo_id && shown->current_undo_id == answered->undo_id &&
                                 shown->notice_can_undo && !shown->error &&
                                 !shown->notice.empty() &&
                                 shown->notice_id != notice->baseline_notice_id;
    if (engine_shows_it) {
        const std::string notice_id = shown->notice_id;
        if (notice->hidden) {
            clear_engine_notice(notice_id);
            if (!notices.action)
                return;
        }
        notices.action->answered()->notice_id = notice_id;
        return;
    }
    if (shown->revision >= answered->revision)
        notice.reset();
}

void MailApp::clear_engine_notice(const std::string& notice_id) {
    if (!account_id)
        return;
    parvex_protocol::accounts::NoticeClearParams params;
    params.account_id = *account_id;
    params.notice_id = notice_id;
    request("mail.notice.clear", params, Intent::Mutation{});
}

void MailApp::dismiss_notice() {
    const Snapshot* shown = notice_snapshot();
    if (shown == nullptr)
        return;
    if (shown_notice() != notices::NoticeKind::Action || !notices.action) {
        const std::string notice_id = shown->notice_id;
        const std::string account = shown->account_id;
        clear_engine_notice(notice_id);
        if (notices.action && notices.action->awaiting_answer())
            return;
        // A hidden suppressor keeps the dismissed notice off screen until the engine moves on.
        ActionNotice suppressor;
        suppressor.account = account;
        suppressor.baseline_notice_id = notice_id;
        suppressor.phase = ActionNotice::Answered{std::nullopt, notice_id,
                                                  std::numeric_limits<std::uint64_t>::max()};
        suppressor.sequence = notices.next_sequence();
        suppressor.hidden = true;
        notices.action = std::move(suppressor);
        return;
    }
    notices.action->hidden = true;
    if (const auto* answered = notices.action->answered(); answered && answered->notice_id)
        clear_engine_notice(*answered->notice_id);
}

bool MailApp::undo_notice() {
    const Snapshot* shown = notice_snapshot();
    if (shown == nullptr || notices.local || shown->undo_send || shown->pending_send)
        return false;
    const bool engine_undo = shown->notice_can_undo && !shown->notice.empty();
    const bool action_toast = shown_notice() == notices::NoticeKind::Action && notices.action;
    parvex_protocol::triage::UndoParams params;
    params.account_id = shown->account_id;
    if (!action_toast) {
        if (!engine_undo)
            return false;
        params.notice_id = std::optional<std::string>(shown->notice_id);
    } else if (auto* pending = notices.action->pending()) {
        pending->undo_requested = true;  // goes out with the answer
        return true;
    } else if (const auto* answered = notices.action->answered(); answered && answered->undo_id) {
        params.undo_id = answered->undo_id;
    } else if (answered && !answered->undo_id && answered->notice_id == shown->notice_id &&
               engine_undo) {
        params.notice_id = std::optional<std::string>(shown->notice_id);
    } else {
        return true;
    }
    const std::string notice_text = shown->notice;
    const std::string notice_id = shown->notice_id;
    const std::string account = shown->account_id;
    list.provisional.clear();  // rows hidden by the triage come back at once
    auto sent = dispatch_request("mail.undo", params, Intent::Mutation{});
    if (!sent)
        return true;
    if (action_toast && notices.action) {
        notices.action->phase = ActionNotice::Undoing{false, 0, *sent};
    } else if (!(notices.action && notices.action->awaiting_answer())) {
        ActionNotice notice;
        notice.account = account;
        notice.text = notice_text;
        notice.baseline_notice_id = notice_id;
        notice.phase = ActionNotice::Undoing{false, 0, *sent};
        notice.sequence = notices.next_sequence();
        notices.action = std::move(notice);
    }
    return true;
}

void MailApp::undo_pending_send(const std::string& account, const std::string& draft) {
    if (!account_id)
        return;
    const bool in_flight = std::any_of(intents.begin(), intents.end(), [&](const auto& e) {
        const auto* undo = e.second.template get<Intent::UndoSend>();
        return undo && undo->account_id == *account_id;
    });
    const Snapshot* shown = notice_snapshot();
    if (in_flight || shown == nullptr)
        return;
    const auto& held = shown->undo_send ? shown->undo_send : shown->pending_send;
    if (!held || held->account_id != account || held->draft_id != draft)
        return;
    parvex_protocol::drafts::DeliveryUndoParams params;
    params.account_id = account;
    params.draft_id = draft;
    params.notice_id = shown->notice_id;
    request("delivery.undo", params, Intent::UndoSend{*account_id, draft});
}

bool MailApp::undo_shown_toast() {
    if (const Snapshot* shown = notice_snapshot()) {
        const auto& held = shown->undo_send ? shown->undo_send : shown->pending_send;
        if (held) {
            undo_pending_send(held->account_id, held->draft_id);
            return true;
        }
    }
    if (discard_undo() == 1) {
        undo_discard();
        return true;
    }
    if (shown_notice() == notices::NoticeKind::Action && undo_notice())
        return true;
    if (!account_id)
        return false;
    list.provisional.clear();
    parvex_protocol::triage::UndoParams params;
    params.account_id = *account_id;
    request("mail.undo", params, Intent::Mutation{});
    return true;
}

// ---- discarded drafts ----

void MailApp::discard_later(const std::string& account, const std::string& draft_account,
                            const std::string& draft_id, std::int64_t expected_updated_at,
                            std::optional<bool> untouched) {
    if (notices.discard && notices.discard->account != account)
        commit_discards();
    sync_toast_pause();
    const std::uint64_t sequence = notices.next_sequence();
    const Snapshot* current = snapshot.get();
    const std::string notice_id =
        current && current->account_id == account ? current->notice_id : std::string();
    if (!notices.discard)
        notices.discard = notices::DiscardNotice{account, notice_id, {}, {}, sequence};
    notices.discard->sequence = sequence;
    notices.discard->notice_id = notice_id;
    notices.discard->elapsed = {};
    hidden_drafts.insert_or_assign(draft_id, std::nullopt);
    auto& drafts = notices.discard->drafts;
    auto same = std::find_if(drafts.begin(), drafts.end(),
                             [&](const auto& d) { return d.draft_id == draft_id; });
    if (same != drafts.end()) {
        same->expected_updated_at = std::max(same->expected_updated_at, expected_updated_at);
        same->untouched = untouched;
    } else {
        drafts.push_back({draft_account, draft_id, expected_updated_at, untouched});
    }
    clear_local_notice();
    rebuild_list_preview();
    redraw();
}

bool MailApp::commit_discards() {
    auto discard = std::exchange(notices.discard, std::nullopt);
    if (!discard)
        return false;
    if (connected && account_id && *account_id == discard->account) {
        for (const auto& draft : discard->drafts) {
            parvex_protocol::drafts::DraftVersionParams params;
            params.account_id = draft.account;
            params.draft_id = draft.draft_id;
            params.expected_updated_at = draft.expected_updated_at;
            (void)dispatch_request("draft.delete", params,
                                   Intent::DiscardDrafts{draft.draft_id, false});
        }
        redraw();
        return true;
    }
    // Not connected, or another account is current: the drafts come back undeleted.
    for (const auto& draft : discard->drafts)
        hidden_drafts.erase(draft.draft_id);
    rebuild_list_preview();
    redraw();
    return false;
}

void MailApp::undo_discard() {
    auto discard = std::exchange(notices.discard, std::nullopt);
    if (!discard)
        return;
    for (const auto& draft : discard->drafts)
        hidden_drafts.erase(draft.draft_id);
    rebuild_list_preview();
    auto from_composer = std::find_if(discard->drafts.rbegin(), discard->drafts.rend(),
                                      [](const auto& d) { return d.untouched.has_value(); });
    if (from_composer != discard->drafts.rend() && !composer) {
        const std::uint64_t before = draft_generation;
        open_draft_in(from_composer->account, from_composer->draft_id, false);
        if (draft_generation != before)
            reopened_discard = ReopenedDiscard{from_composer->draft_id, draft_generation,
                                               from_composer->expected_updated_at,
                                               from_composer->untouched.value_or(false)};
    }
    redraw();
}

const notices::DiscardNotice* MailApp::shown_discard() const {
    if (shown_notice() != notices::NoticeKind::Discard || !notices.drawn_key ||
        !notices.drawn_key->starts_with("discard:"))
        return nullptr;
    return notices.discard ? &*notices.discard : nullptr;
}

int MailApp::discard_undo() const {
    if (shown_notice() != notices::NoticeKind::Discard)
        return 2;
    return notices.drawn_key && notices.drawn_key->starts_with("discard:") ? 1 : 0;
}

}  // namespace parvex_client::app
