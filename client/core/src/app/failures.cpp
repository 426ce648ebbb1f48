// Failed requests: each Intent undoes or settles what it started, then the error is reported
// when it still matters.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "app_log.hpp"
#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/rpc/errors.hpp"
#include "parvex_protocol/snapshot.hpp"

namespace parvex_client::app {
namespace {

std::optional<std::int64_t> code_of(std::string_view error) {
    auto v = nlohmann::json::parse(error.begin(), error.end(), nullptr, false);
    if (v.is_discarded() || !v.is_object())
        return std::nullopt;
    auto code = v.find("code");
    if (code == v.end() || !code->is_number_integer())
        return std::nullopt;
    return code->get<std::int64_t>();
}

// A message of this file, wrapped so that the details view keeps the engine's technical text.
std::string wrapped(std::string_view message, std::string_view error) {
    return rpc::mapped_error(message, rpc::error_details_option(error).value_or(""));
}

}  // namespace

void MailApp::report_error(std::string_view error_text) {
    notices.status = rpc::user_error_message(error_text);
    notices.local = notices.status;  // shown as the local notice's toast until dismissed
    notices.details.reset();
    if (connected)
        notices.details = rpc::error_details_option(error_text);
}

void MailApp::report_delivery_problem(const std::string& account, const std::string& message) {
    if (snapshot && account != snapshot->account_id) {
        for (const auto& a : snapshot->accounts) {
            if (a.id == account) {
                report_error(a.email + ": " + message);
                return;
            }
        }
    }
    report_error(message);
}

void MailApp::request_failed(Intent intent, std::string error) {
    std::string report = error;
    if (fail_early(intent, error))
        return;
    if (fail_reader_or_paging(intent, error, report))
        return;
    if (fail_by_kind(intent, error, report))
        return;
    report_error(report);
}

// Stage 2: kinds settled before everything else. True when the call ends here.
bool MailApp::fail_early(const Intent& intent, const std::string& error) {
    if (const auto* quick = intent.get<Intent::QuickReply>();
        quick && quick->quick_reply.kind == composer::QuickReplyIntent::Kind::Discard) {
        const auto& key = quick->quick_reply.key;
        hidden_drafts.erase(quick->quick_reply.draft_id);
        auto reply = quick_replies.find(key);
        if (reply != quick_replies.end())
            reply->second.discarding = false;
        if (draft_sync::stale_or_missing(error) &&
            begin_quick_reply_reconcile(key, quick->quick_reply.draft_id, true)) {
            redraw();
            return true;
        }
        if (reply != quick_replies.end())
            reply->second.closing = false;
        redraw();
        return false;
    }
    if (const auto* discard = intent.get<Intent::DiscardDrafts>()) {
        const auto code = code_of(error);
        if (discard->untouched) {
            hidden_drafts.erase(discard->draft_id);
        } else if (code != std::optional<std::int64_t>(-32004)) {
            hidden_drafts.erase(discard->draft_id);
            rebuild_list_preview();
            refresh();
            if (!code)
                report_error(wrapped("Couldn't confirm the discard. Check Drafts.", error));
            else if (*code == -32009)
                report_error(
                    wrapped("Draft not discarded. It changed after you discarded it.", error));
            else
                report_error(
                    wrapped("Draft not discarded. " + rpc::user_error_message(error), error));
        } else {
            // Already gone: it stays hidden until a snapshot past what is known now.
            hidden_drafts[discard->draft_id] = max_revision;
            list.provisional.erase(std::string(parvex_protocol::snapshot::kDraftRowPrefix) +
                                   discard->draft_id);
            rebuild_list_preview();
            refresh();
        }
        continue_account_connection();
        continue_account_switch();
        quit_check();
        redraw();
        return true;
    }
    if (intent.is<Intent::Frontmost>()) {
        frontmost_sent.reset();  // the next tick reports again
        return true;
    }
    if (intent.is<Intent::Network>()) {
        if (network_failures < 255)
            ++network_failures;
        if (network_failures <= 2)
            network_sent = 255;
        return true;
    }
    if (const auto* callback = intent.get<Intent::Callback>()) {
        if (callback->slot) {
            if (auto f = callback->slot->take())
                f(*this, CallbackOutcome{nullptr, error});
        }
        return true;
    }
    if (intent.is<Intent::SelectAccount>() && connection.restore_account) {
        connection.restore_error = error;
        refresh();
        return true;
    }
    return false;
}

// Stage 3: reader and paging pre-checks. True when the call ends here.
bool MailApp::fail_reader_or_paging(const Intent& intent, const std::string& error,
                                    std::string& report) {
    if (const auto* p = intent.get<Intent::Paging>()) {
        const auto& request = p->request;
        if (request.kind == paging::PagingKind::EarlierMessages) {
            return !(request.generation == reader_generation && selected && reader_shown &&
                     !connection.switch_transition);
        }
        if (request.kind == paging::PagingKind::MessagePage ||
            request.kind == paging::PagingKind::Print) {
            if (request.generation != reader_generation)
                return true;
            if (code_of(error) == std::optional<std::int64_t>(-32012))
                report = rpc::mapped_error(request.kind == paging::PagingKind::Print
                                               ? "This conversation is too long to print from "
                                                 "Parvex."
                                               : "This message is too long to show in full here.",
                                           "RPC -32012");
        }
        return false;
    }
    if (const auto* doc = intent.get<Intent::Document>()) {
        (void)doc;
        return false;
    }
    if (const auto* thumb = intent.get<Intent::Thumbnail>()) {
        (void)thumb;
        return false;
    }
    const auto open_thread = [&]() -> std::optional<std::string> {
        return reader_shown ? selected : std::nullopt;
    };
    if (const auto* removal = intent.get<Intent::LabelRemoval>()) {
        refresh();
        return !(connected && !connection.switch_transition &&
                 same_triage_view(removal->removal.scope) &&
                 removal->removal.list_generation == list_generation);
    }
    if (const auto* selection = intent.get<Intent::LabelSelection>()) {
        refresh();
        return !(connected && !connection.switch_transition &&
                 same_triage_view(selection->removal.scope) &&
                 selection->reader_generation == reader_generation &&
                 selection->list_generation == list_generation &&
                 selection->reader_shown == reader_shown &&
                 selection->open_thread == open_thread());
    }
    if (const auto* neighbours = intent.get<Intent::LabelNeighbors>()) {
        refresh();
        return !(connected && !connection.switch_transition &&
                 same_triage_view(neighbours->removal.scope) &&
                 neighbours->reader_generation == reader_generation &&
                 neighbours->list_generation == list_generation &&
                 neighbours->reader_shown == reader_shown &&
                 neighbours->open_thread == open_thread());
    }
    if (const auto* search_intent = intent.get<Intent::Search>()) {
        if (search_intent->generation != search_generation || search_intent->scope != list_scope())
            return true;
        refresh();
        return false;
    }
    if (const auto* snap = intent.get<Intent::Snapshot>()) {
        return !(snap->generation == snapshot_generation && snap->scope.account_id == account_id);
    }
    if (const auto* unsub = intent.get<Intent::Unsubscribe>()) {
        return !(account_id == unsub->account_id && unsub->reader_generation == reader_generation);
    }
    if (const auto* thread = intent.get<Intent::Thread>()) {
        if (thread->reader_generation == reader_generation && selected == thread->thread_id) {
            reader_shown = false;
            conversation.thread.reset();
            ++reader_generation;
            clear_html();
        }
    }
    return false;
}

// Stage 5: what each kind undoes. True when the call ends here (without the report of stage 6,
// unless the kind reported itself).
bool MailApp::fail_by_kind(Intent& intent, const std::string& error, std::string& report) {
    const std::string message = rpc::user_error_message(error);

    if (intent.is<Intent::Warm>() || intent.is<Intent::SystemSync>())
        return true;
    if (const auto* doc = intent.get<Intent::Document>()) {
        if (doc->reader_generation == reader_generation) {
            document_request_failed(*doc, error);
            return true;
        }
        if (doc->prefetch)
            return true;
    }
    if (const auto* list_triage = intent.get<Intent::ListTriage>()) {
        finish_list_triage(list_triage->scope, list_triage->thread_ids, {}, max_revision);
        restore_list_triage_selection(list_triage->scope, list_triage->focus,
                                      list_triage->list_generation, list_triage->thread_ids);
        refresh();
        return false;
    }
    if (const auto* split = intent.get<Intent::Split>();
        split && split->generation == snapshot_generation && split->scope == list_scope()) {
        refresh();
        return false;
    }
    if (const auto* thread_triage = intent.get<Intent::ThreadTriage>();
        thread_triage && thread_triage->scope && same_triage_view(*thread_triage->scope)) {
        for (const auto& id : thread_triage->thread_ids)
            list.provisional.erase(id);
        rebuild_list_preview();
        refresh();
        return false;
    }
    if (const auto* hydrate = intent.get<Intent::Hydrate>();
        hydrate && hydrate->reader_generation == reader_generation && reader_shown &&
        selected == hydrate->thread_id) {
        kAppLog.warn("thread_body_hydration_failed",
                     {{"category", "app"}, {"thread_id", hydrate->thread_id}});
        hydration_failed = true;
        redraw();
        return true;
    }
    if (const auto* undo = intent.get<Intent::UndoSend>()) {
        if (account_id != undo->account_id || connection.switch_transition)
            return true;
        return false;
    }
    if (const auto* edit = intent.get<Intent::EditScheduled>()) {
        if (account_id != edit->account_id || connection.switch_transition)
            return true;
        return false;
    }
    if (const auto* query = intent.get<Intent::LabelQuery>()) {
        if (account_id != query->account_id || connection.switch_transition)
            return true;
        auto open = query->picker.lock();
        return !(open && open->label_query_failed(query->query, query->sequence, message));
    }
    if (const auto* name = intent.get<Intent::LabelName>()) {
        if (account_id != name->account_id || connection.switch_transition)
            return true;
        if (name->edit.kind == LabelEdit::Kind::Delete) {
            removed_labels = name->edit.label_ids;
            sidebar.refuse_label(name->account_id, name->edit.name);
        }
        refresh();
        return false;
    }
    if (const auto* create = intent.get<Intent::PickerLabelCreate>()) {
        if (account_id != create->account_id || connection.switch_transition)
            return true;
        if (auto open = create->picker.lock()) {
            open->status = message;
            if (open->label_state && !open->closed) {
                open->creating = false;
                open->error = message;
            }
            ++open->redraws;
        }
        return false;
    }
    if (const auto* remind = intent.get<Intent::RemindOrSnooze>();
        remind && account_id != remind->account_id)
        return true;
    if (intent.is<Intent::Connect>()) {
        if (connect::unanswered(error))
            poll_account_connection();
        else
            fail_account_connection(error);
        return true;
    }
    if (intent.is<Intent::ConnectionPoll>()) {
        notices.status = "Checking account connection again… " + message;
        connection_unconfirmed();
        return true;
    }
    if (intent.is<Intent::CancelSignIn>()) {
        account_connection_cancel_failed(error);
        return true;
    }

    // Every other kind.
    if (connection.sign_in && !connection.sign_in->started)
        fail_account_connection("Account connection not started. " + message);
    paging_request_failed(intent);
    const bool finish_pending =
        composer_finishing() ||
        (composer && (composer->pending_action || composer->request_in_flight));
    quit_pending = false;
    quit_problem_sequence.reset();
    quit_waits_for_snapshot = false;

    if (const auto* detach = intent.get<Intent::DetachDraft>(); detach && detach->detached) {
        connection.clear_pending_switch();
        if (auto parked = std::exchange(connection.detached_composer, std::nullopt);
            parked && !composer)
            composer = std::move(parked->composer);
        report_error(wrapped(
            "Couldn't save your draft before switching. Your edits are preserved. " + message,
            error));
        if (announced_revision > max_revision)
            refresh();
        redraw();
        return true;
    }
    if (intent.is<Intent::AccountSwitch>()) {
        connection.clear_switch_transition();
        settings_panel.pending_account_switch = false;
        settings_panel.switching_account = false;
        settings_panel.redraw();
        if (connected && announced_revision > max_revision)
            refresh();
    } else {
        connection.clear_pending_switch();
    }

    if (const auto* create = intent.get<Intent::ComposeDraft>()) {
        if (pending_share && pending_share->requested == create->number)
            (void)drop_share();
        if (reopened_discard && reopened_discard->number == create->number) {
            reopened_discard.reset();
            report_error(draft_sync::stale_or_missing(error)
                             ? wrapped("Draft not restored. It was sent or deleted on another "
                                       "device.",
                                       error)
                             : error);
            return true;
        }
        if (create->number == draft_generation && composer &&
            composer->sync == composer::SyncState::Creating) {
            composer->sync = composer::SyncState::Failed;
            composer->engine_copy.reset();
            composer->closing = false;
            composer->status = "Draft creation failed. Your edits remain here. " + message;
        }
        return false;
    }
    if (const auto* save = intent.get<Intent::SaveDraft>()) {
        if (composer && composer->draft_id == save->draft_id) {
            composer->save_in_flight = false;
            abandon_finishing("Not saved. " + message);
            if (draft_sync::stale_or_missing(error) &&
                composer->sync == composer::SyncState::Idle) {
                check_saved_draft("Checking saved draft…");
                if (finish_pending)
                    report_error(wrapped(
                        "The saved draft changed elsewhere. Check your message, then try again.",
                        error));
                return true;
            }
        }
        return false;
    }
    if (const auto* comp = intent.get<Intent::Composer>()) {
        composer_request_failed(comp->composer, message);
        return false;
    }
    if (const auto* quick = intent.get<Intent::QuickReply>()) {
        quick_reply_request_failed(quick->quick_reply, error);
        return false;
    }
    if (const auto* set = intent.get<Intent::Settings>()) {
        settings_request_failed(set->settings, message);
        return false;
    }
    const auto recovery_draft = [&]() -> const std::string* {
        if (const auto* r = intent.get<Intent::ResumeDraft>())
            return &r->draft_id;
        if (const auto* r = intent.get<Intent::RecoveredCopy>())
            return &r->draft_id;
        return nullptr;
    }();
    if (recovery_draft && composer && composer->draft_id == *recovery_draft) {
        composer->save_in_flight = false;
        if (composer->sync == composer::SyncState::Checking) {
            composer->sync = composer::SyncState::Failed;
            composer->engine_copy.reset();
        }
        composer->status = "Recovery failed. " + message;
        report_error(error);
    }
    (void)report;
    return false;
}

}  // namespace parvex_client::app
