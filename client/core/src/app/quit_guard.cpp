// The quit guard's question: must quitting wait? A quit waits for sends, draft saves and
// mailbox writes to be answered, and for everything that would lose the user's work.
#include <algorithm>

#include "parvex_client/app/mail_app.hpp"

namespace parvex_client::app {
namespace {

// Requests that create, save or delete drafts.
bool draft_request(const Intent& i) {
    return i.is<Intent::ComposeDraft>() || i.is<Intent::QuickReply>() ||
           i.is<Intent::RecoveredCopy>() || i.is<Intent::DiscardDrafts>() ||
           i.is<Intent::UnsubscribeDraft>() || i.is<Intent::DetachDraft>() ||
           i.is<Intent::SaveDraft>();
}

// Requests that change the mailbox.
bool mailbox_write(const Intent& i) {
    return i.is<Intent::Mutation>() || i.is<Intent::Split>() || i.is<Intent::ListTriage>() ||
           i.is<Intent::LabelRemoval>() || i.is<Intent::LabelSelection>() ||
           i.is<Intent::LabelName>() || i.is<Intent::PickerLabelCreate>() ||
           i.is<Intent::UndoSend>() || i.is<Intent::EditScheduled>() ||
           i.is<Intent::RemindOrSnooze>() || i.is<Intent::ThreadTriage>();
}

}  // namespace

bool MailApp::quit_has_pending_work() const {
    // A sign-in (unless it only waits for an engine that does not answer), an account
    // change, a composer set aside for a switch.
    if (connection.sign_in) {
        if (connection.sign_in->phase.kind != connect::ConnectionPhase::Kind::Unreachable)
            return true;
    } else if (connection.switch_transition) {
        return true;
    }
    if (connection.pending_switch || connection.detached_composer)
        return true;
    // Bulk changes.
    if (bulk_pending())
        return true;
    // Mail being sent, or a snapshot asked for to learn whether a held send went out.
    if (connected && snapshot_sending())
        return true;
    if (connected && (quit_waits_for_snapshot || awaiting_send_refresh) &&
        std::any_of(intents.begin(), intents.end(),
                    [](const auto& e) { return e.second.template is<Intent::Snapshot>(); }))
        return true;
    // Draft requests and mailbox writes in flight; a send or schedule handed over.
    if (std::any_of(intents.begin(), intents.end(), [](const auto& e) {
            const auto& i = e.second;
            if (draft_request(i) || mailbox_write(i))
                return true;
            const auto* c = i.template get<Intent::Composer>();
            return c && (c->composer.kind == composer::ComposerIntent::Kind::Queue ||
                         c->composer.kind == composer::ComposerIntent::Kind::Schedule);
        }))
        return true;
    // Settings not yet saved.
    if (settings_panel.unsaved || settings_panel.save_pending || settings_panel.save_wanted ||
        settings_panel.queued_operation || settings_panel.operation ||
        (!connection.sign_in && settings_panel.switching_account))
        return true;
    // The open composer and the quick replies.
    if (composer && (composer->save_in_flight || composer->request_in_flight || composer->closing ||
                     composer->pending_action || !composer->saved()))
        return true;
    return std::any_of(quick_replies.begin(), quick_replies.end(),
                       [](const auto& entry) { return entry.second.has_unsaved_or_inflight(); });
}

}  // namespace parvex_client::app
