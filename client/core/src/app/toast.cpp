// What the toast shows for the notice shown now, and its buttons.
#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/rpc/errors.hpp"
#include "parvex_protocol/snapshot.hpp"
#include "parvex_protocol/triage.hpp"

namespace parvex_client::app {
namespace {

using notices::NoticeKind;
using toast::ToastModel;
using toast::ToastTone;

constexpr std::string_view kEngineStoppedToast = "Parvex's mail engine stopped.";
constexpr std::string_view kQuitSending = "Finishing send before quitting…";

// The debug form of an optional text: None or Some("…").
std::string debug_form(const std::optional<std::string>& text) {
    return text ? "Some(\"" + *text + "\")" : "None";
}

const parvex_protocol::snapshot::ScheduledSend* send_of(const Snapshot& s) {
    if (s.undo_send)
        return &*s.undo_send;
    if (s.pending_send)
        return &*s.pending_send;
    return nullptr;
}

// "Sending in 5s", "Demo message saves to Sent in 5s", or "Waiting to send…".
std::string send_text(const Snapshot& s, const parvex_protocol::snapshot::ScheduledSend& send,
                      std::int64_t now_ms) {
    const std::int64_t left = send.at - now_ms;
    const std::int64_t seconds = left > 0 ? (left + 999) / 1000 : 0;
    if (seconds == 0)
        return "Waiting to send…";
    if (s.mode == "demo")
        return "Demo message saves to Sent in " + std::to_string(seconds) + "s";
    return "Sending in " + std::to_string(std::min<std::int64_t>(seconds, 20)) + "s";
}

}  // namespace

std::optional<std::string> MailApp::notice_key() const {
    switch (shown_notice()) {
        case NoticeKind::None:
            return std::nullopt;
        case NoticeKind::Disconnected:
            return "disconnected:" + std::string(kEngineStoppedToast) + ":" +
                   debug_form(notices.loss_details);
        case NoticeKind::QuitWhileSending:
            return "quit:sending";
        case NoticeKind::Local:
            return "local:" + *notices.local + ":" + debug_form(notices.status_details);
        case NoticeKind::PendingSend: {
            const auto* send = snapshot ? send_of(*snapshot) : nullptr;
            if (!send)
                return std::nullopt;
            return "send:" + send->account_id + ":" + send->draft_id + ":" + snapshot->notice_id;
        }
        case NoticeKind::DiscardUndo: {
            std::string key = "discard:";
            key += notices.discards.begin()->second.account_id;
            for (const auto& [id, discard] : notices.discards)
                key += ":" + id;
            return key;
        }
        case NoticeKind::ActionUndo:
            return "action:" + notices.action->account_id + ":" +
                   std::to_string(notices.action->request_id);
        case NoticeKind::Engine:
            if (!snapshot || snapshot->notice.empty())
                return std::nullopt;
            return "notice:" + snapshot->account_id + ":" + snapshot->notice_id;
    }
    return std::nullopt;
}

std::optional<ToastModel> MailApp::toast_presentation() const {
    const NoticeKind kind = shown_notice();
    if (kind == NoticeKind::None)
        return std::nullopt;
    ToastModel model;
    model.key = notice_key();
    switch (kind) {
        case NoticeKind::Disconnected:
            model.text = std::string(kEngineStoppedToast);
            model.error = true;
            model.actions = {toast::copy_details_action(), toast::restart_engine_action()};
            break;
        case NoticeKind::QuitWhileSending:
            model.text = std::string(kQuitSending);
            model.tone = ToastTone::Progress;
            return model;
        case NoticeKind::Local:
            model.text = rpc::user_error_message(*notices.local);
            model.error = true;
            model.actions = {toast::copy_details_action(), toast::dismiss_action()};
            break;
        case NoticeKind::PendingSend: {
            const auto* send = snapshot ? send_of(*snapshot) : nullptr;
            if (!send)
                return std::nullopt;
            const auto wall = ports_.clock.wall_now().time_since_epoch();
            model.text =
                send_text(*snapshot, *send,
                          std::chrono::duration_cast<std::chrono::milliseconds>(wall).count());
            model.tone = ToastTone::Progress;
            model.actions = {toast::undo_send_action()};
            return model;
        }
        case NoticeKind::DiscardUndo: {
            const auto n = notices.discards.size();
            model.text = n == 1 ? "Draft discarded" : "Drafts discarded";
            model.count = n;
            model.show_count = n > 1;
            model.actions = {toast::undo_action(), toast::dismiss_action()};
            return model;
        }
        case NoticeKind::ActionUndo: {
            using Phase = notices::ActionNotice::Phase;
            const auto& action = *notices.action;
            const bool undoing = action.phase == Phase::UndoSent ||
                                 (action.phase == Phase::Awaiting && action.undo_requested);
            if (undoing) {
                model.text = "Undoing…";
                model.count = 1;
            } else if (snapshot && !snapshot->notice.empty()) {
                model.text = snapshot->notice;
                model.count = snapshot->notice_count.value_or(0);
            } else {
                return std::nullopt;  // nothing to say until the engine names the change
            }
            model.show_count = model.count > 1;
            const bool can_undo = (action.phase == Phase::Awaiting && !action.undo_requested) ||
                                  (action.phase == Phase::Answered &&
                                   (action.undo_id || (snapshot && snapshot->notice_can_undo)));
            if (can_undo && !undoing)
                model.actions.push_back(toast::undo_action());
            model.actions.push_back(toast::dismiss_action());
            return model;
        }
        case NoticeKind::Engine:
            if (!snapshot || snapshot->notice.empty() ||
                toast_layer.dismissed_notice == snapshot->notice_id)
                return std::nullopt;
            model.error = snapshot->error;
            model.text =
                snapshot->error ? rpc::user_error_message(snapshot->notice) : snapshot->notice;
            model.count = snapshot->notice_count.value_or(0);
            model.show_count = model.count > 1;
            if (snapshot->notice_can_undo && !snapshot->error)
                model.actions.push_back(toast::undo_action());
            if (snapshot->error)
                model.actions.push_back(toast::copy_details_action());
            model.actions.push_back(toast::dismiss_action());
            break;
        case NoticeKind::None:
            return std::nullopt;
    }
    if (model.error)
        model.tone = ToastTone::Error;
    return model;
}

void MailApp::toast_action_for(const std::optional<std::string>& key, toast::ToastActionKind kind) {
    if (key != notice_key())
        return;
    using Kind = toast::ToastActionKind;
    switch (kind) {
        case Kind::RestartEngine:
            restart_engine();
            break;
        case Kind::Dismiss:
            if (notices.local) {
                notices.local.reset();
                notices.status_details.reset();
                notices.status = snapshot ? snapshot->notice : std::string();
            } else {
                notices.action.reset();
                if (snapshot && account_id && !snapshot->notice.empty()) {
                    toast_layer.dismissed_notice = snapshot->notice_id;
                    request_json("mail.notice.clear",
                                 {{"accountId", *account_id}, {"noticeId", snapshot->notice_id}},
                                 Intent::Mutation{});
                }
            }
            break;
        case Kind::Undo:
            if (auto& action = notices.action) {
                using Phase = notices::ActionNotice::Phase;
                if (action->phase == Phase::Awaiting) {
                    action->undo_requested = true;
                } else if (action->phase == Phase::Answered) {
                    parvex_protocol::triage::UndoParams params;
                    params.account_id = action->account_id;
                    params.undo_id = action->undo_id;
                    if (!params.undo_id && snapshot)
                        params.undo_id = snapshot->current_undo_id;
                    action->phase = Phase::UndoSent;
                    request("mail.undo", params, Intent::Mutation{});
                }
            } else if (snapshot && account_id && snapshot->notice_can_undo) {
                parvex_protocol::triage::UndoParams params;
                params.account_id = *account_id;
                params.undo_id = snapshot->current_undo_id;
                request("mail.undo", params, Intent::Mutation{});
            }
            break;
        case Kind::CopyDetails:
            break;  // the view puts the details on the clipboard
    }
    redraw();
}

}  // namespace parvex_client::app
