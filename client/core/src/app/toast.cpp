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

bool MailApp::overlay_open() const {
    const auto& layers = window_facts.open_layers;
    const bool dialog = std::any_of(layers.begin(), layers.end(), [](const std::string& name) {
        return name == kDialogLayer || name == kSheetLayer;
    });
    return dialog || (drawer.open && connected);
}

std::optional<std::string> MailApp::notice_key() const {
    switch (shown_notice()) {
        case NoticeKind::None:
            return std::nullopt;
        case NoticeKind::Disconnected:
            return "disconnected:" + notices.engine_stopped + ":" +
                   debug_form(notices.loss_details);
        case NoticeKind::QuitSending:
            return "quit:sending";
        case NoticeKind::Local:
            return "local:" + *notices.local + ":" + debug_form(notices.details);
        case NoticeKind::Send: {
            const Snapshot* shown = notice_snapshot();
            const auto* send = shown ? send_of(*shown) : nullptr;
            if (!send)
                return std::nullopt;
            return "send:" + send->account_id + ":" + send->draft_id + ":" + shown->notice_id;
        }
        case NoticeKind::Discard:
            return "discard:" + notices.discard->account + ":" +
                   std::to_string(notices.discard->sequence);
        case NoticeKind::Action:
            return "action:" + notices.action->account + ":" +
                   std::to_string(notices.action->sequence);
        case NoticeKind::Engine: {
            const Snapshot* shown = notice_snapshot();
            if (!shown || shown->notice.empty())
                return std::nullopt;
            return "notice:" + shown->account_id + ":" + shown->notice_id;
        }
    }
    return std::nullopt;
}

bool MailApp::notice_drawn() {
    const NoticeKind kind = shown_notice();
    const auto key = notice_key();
    if (overlay_open()) {
        if (!notices.overlay_key)
            notices.overlay_key.emplace(key);
    } else {
        notices.overlay_key.reset();
    }
    const bool send_toast = key && (key->starts_with("send:") || *key == "quit:sending");
    const bool discard_toast = key && key->starts_with("discard:");
    const bool new_to_overlay =
        !notices.overlay_key ||
        (!discard_toast && (!*notices.overlay_key || *notices.overlay_key != key));
    const Snapshot* shown = notice_snapshot();
    const bool quiet_engine = kind == NoticeKind::Engine &&
                              (account_action() != nullptr || !shown || shown->notice.empty());
    const bool visible = kind != NoticeKind::None && !quiet_engine &&
                         (!notices.overlay_key || send_toast || new_to_overlay);
    const std::optional<std::string> drawn = visible ? key : std::nullopt;
    if (drawn != notices.drawn_key) {
        sync_toast_pause();  // the time so far counts for the toast that was showing
        notices.drawn_key = drawn;
    }
    return visible;
}

std::pair<notices::NoticeActions, ToastModel> MailApp::toast_presentation(bool visible) const {
    const NoticeKind kind = shown_notice();
    const Snapshot* shown = notice_snapshot();
    notices::NoticeActions actions;
    ToastModel model;
    model.key = notice_key();
    model.visible = visible;
    actions.key = model.key;
    if (kind == NoticeKind::QuitSending) {
        model.text = std::string(kQuitSending);
        model.tone = ToastTone::Progress;
        actions.copy_text = model.text;
        if (shown)
            actions.account = shown->account_id;
        return {std::move(actions), std::move(model)};
    }
    if (kind == NoticeKind::Discard) {
        const auto& discard = *notices.discard;
        const auto n = discard.drafts.size();
        model.text = n == 1 ? "Draft discarded" : "Drafts discarded";
        model.count = n;
        model.show_count = n > 1;
        model.actions = {toast::undo_action(), toast::dismiss_action()};
        actions.account = discard.account;
        actions.is_discard = true;
        actions.copy_text = model.text;
        return {std::move(actions), std::move(model)};
    }
    if (kind == NoticeKind::Action) {
        const auto& action = *notices.action;
        const auto* answered = action.answered();
        const bool engine_notice =
            answered && answered->notice_id && shown && *answered->notice_id == shown->notice_id;
        std::optional<std::uint64_t> count;
        if (action.shows_undoing()) {
            model.text = "Undoing…";
            count = 1;
        } else if (engine_notice) {
            model.text = shown->notice;
            count = shown->notice_count;
        } else {
            model.text = action.text;
            count = action.count;
        }
        model.count = count.value_or(0);
        model.show_count = count && *count > 1;
        const auto* pending = action.pending();
        const bool undo =
            (pending && !pending->undo_requested) || (answered && answered->undo_id) ||
            (answered && !answered->undo_id && engine_notice && shown->notice_can_undo);
        if (undo)
            model.actions.push_back(toast::undo_action());
        model.actions.push_back(toast::dismiss_action());
        actions.account = action.account;
        actions.copy_text = model.text;
        return {std::move(actions), std::move(model)};
    }
    // Disconnected, local, send and engine notices.
    const auto* send = shown ? send_of(*shown) : nullptr;
    const bool local = notices.local.has_value();
    if (!connected) {
        model.text = notices.engine_stopped;
        model.error = true;
    } else if (local) {
        model.text = rpc::user_error_message(*notices.local);
        model.error = true;
    } else if (shown && shown->error && !send) {
        model.text = rpc::user_error_message(shown->notice);
        model.error = true;
    } else if (send) {
        const auto wall = ports_.clock.wall_now().time_since_epoch();
        model.text = send_text(*shown, *send,
                               std::chrono::duration_cast<std::chrono::milliseconds>(wall).count());
    } else {
        model.text = notices.status;
    }
    if (connected && !local) {
        actions.copy_text =
            shown && shown->notice_details && !send ? *shown->notice_details : model.text;
    } else {
        const auto& details = connected ? notices.details : notices.loss_details;
        actions.copy_text = details ? *details : model.text;
    }
    if (connected && shown && !send && !local) {
        model.count = shown->notice_count.value_or(0);
        model.show_count = model.count > 1;
    }
    if (send && !model.error)
        model.actions.push_back(toast::undo_send_action());
    else if (connected && shown && !local && shown->notice_can_undo && !send)
        model.actions.push_back(toast::undo_action());
    if (model.error)
        model.actions.push_back(toast::copy_details_action());
    if (!connected)
        model.actions.push_back(toast::restart_engine_action());
    if (connected && (local || (shown && !send)))
        model.actions.push_back(toast::dismiss_action());
    // Undo Send acts on the send that was drawn, also under an error.
    if (send)
        actions.send.emplace(send->account_id, send->draft_id);
    if (shown)
        actions.account = shown->account_id;
    const bool copy = std::any_of(model.actions.begin(), model.actions.end(), [](const auto& a) {
        return a.kind == toast::ToastActionKind::CopyDetails;
    });
    model.tone =
        copy ? ToastTone::Error
             : (model.key && (model.key->starts_with("send:") || *model.key == "quit:sending")
                    ? ToastTone::Progress
                    : ToastTone::Neutral);
    return {std::move(actions), std::move(model)};
}

std::optional<std::string> MailApp::toast_action_for(const std::optional<std::string>& key,
                                                     toast::ToastActionKind kind) {
    if (key != notice_key() || !notices.actions || notices.actions->key != key)
        return std::nullopt;
    const notices::NoticeActions actions = *notices.actions;
    std::optional<std::string> copied;
    using Kind = toast::ToastActionKind;
    switch (kind) {
        case Kind::Undo:
            if (actions.is_discard)
                undo_discard();
            else if (actions.send)
                undo_pending_send(actions.send->first, actions.send->second);
            else
                (void)undo_notice();
            break;
        case Kind::CopyDetails:
            copied = actions.copy_text;
            break;
        case Kind::Dismiss:
            if (notices.local) {
                clear_local_notice();
            } else if (actions.is_discard) {
                commit_discards();
            } else if (actions.account == account_id) {
                dismiss_notice();
            }
            break;
        case Kind::RestartEngine:
            restart_engine();
            break;
    }
    redraw();
    return copied;
}

}  // namespace parvex_client::app
