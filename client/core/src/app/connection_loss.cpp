// Losing the engine: everything that waited for answers is dropped, the user's unsent work is
// kept, and the window says what is no longer saved or confirmed.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "parvex_client/app/mail_app.hpp"

namespace parvex_client::app {

void MailApp::connection_lost(std::string text, std::optional<std::string> details) {
    // 1: optimistic list changes come back (and the field changes of unanswered calls, whose
    // answers will not come).
    paging.list_triages.clear();
    for (const auto& [id, change] : paging.field_triages) {
        for (const auto& thread : change.thread_ids)
            list.provisional.erase(thread);
    }
    paging.field_triages.clear();
    for (const auto& [id, intent] : intents) {
        if (const auto* triage = intent.get<Intent::ThreadTriage>()) {
            for (const auto& thread : triage->thread_ids)
                list.provisional.erase(thread);
        }
    }
    rebuild_list_preview();

    // 2: notices; discards that were never confirmed are counted for the next session.
    notices.action.reset();
    if (auto discard = std::exchange(notices.discard, std::nullopt))
        lost_discards += static_cast<std::uint32_t>(discard->drafts.size());
    const bool user_discard_pending =
        std::any_of(intents.begin(), intents.end(), [](const auto& e) {
            const auto* d = e.second.template get<Intent::DiscardDrafts>();
            return d && !d->untouched;
        });
    if (user_discard_pending)
        discard_unconfirmed = true;

    // 3-5
    reader.warmup = reader::ReaderWarmup::fresh();
    if (auto parked = std::exchange(connection.detached_composer, std::nullopt);
        parked && !composer)
        composer = std::move(parked->composer);
    connected = false;
    had_snapshot = false;
    engine_lost = true;

    // 6: a switch under way is resumed by the first snapshot after a restart.
    for (const auto& [id, intent] : intents) {
        if (const auto* sw = intent.get<Intent::AccountSwitch>(); sw && !sw->account_id.empty()) {
            connection.restore_account = sw->account_id;
            break;
        }
    }

    // 7
    if (connection.switch_transition && !connection.sign_in_started()) {
        connection.clear_switch_transition();
        settings_panel.pending_account_switch = false;
        settings_panel.switching_account = false;
        settings_panel.redraw();
    } else {
        connection.clear_pending_switch();
    }

    // 8-10
    preserve_interrupted_document_choices();
    intents.clear();
    hidden_drafts.clear();
    rebuild_list_preview();
    reader.document_requests.clear();
    context.redraw();

    // 11: quick replies wait to be checked against the engine's copy.
    for (auto& [key, reply] : quick_replies) {
        reply.saving = false;
        reply.discarding = false;
        reply.unsettled = false;
        using State = composer::QuickReplyState;
        if (reply.state == State::Creating) {
            reply.state = State::WaitingCheck;
            reply.engine_copy.reset();
        } else if (reply.state == State::Saved || reply.state == State::Checking) {
            reply.state = State::WaitingCheck;
        }
    }

    // 12: the open composer.
    if (composer) {
        composer->pending_action.reset();
        composer->save_in_flight = false;
        composer->request_in_flight = false;
        composer->deleting = false;
        composer->closing = false;
        const bool failed_without_copy =
            composer->sync == composer::SyncState::Failed && !composer->engine_copy;
        if (!failed_without_copy) {
            composer->engine_copy.reset();
            composer->sync = composer::SyncState::Interrupted;
            composer->status = composer->delivery
                                   ? "Delivery unconfirmed until the mail engine restarts."
                                   : "Not saved until the mail engine restarts.";
        }
    }

    // 13-15
    drop_dead_share();
    announced_revision = 0;
    quit_pending = false;
    quit_problem_sequence.reset();
    quit_waits_for_snapshot = false;
    notices.details.reset();
    notices.loss_details = std::move(details);
    notices.status = std::move(text);

    // 16-17
    settings_panel.disconnected();
    if (connection.sign_in && !connection.sign_in->started) {
        fail_account_connection("Restart the mail engine before signing in.");
    } else if (connection.sign_in) {
        connection.sign_in->interrupted = true;
        settings_panel.begin_account_transition();
        connection_unreachable();
    }
    redraw();
}

void MailApp::restart_engine() {
    if (auto refused = ports_.bridge.restart()) {
        report_error(*refused);
    } else {
        notices.status = "Restarting mail engine…";
        notices.details.reset();
    }
    redraw();
}

}  // namespace parvex_client::app
