// The composer's services the engine answers use: installing an answered draft, saving,
// finishing a close, recovering after a lost connection, and the delivery it waits for.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "parvex_client/app/decode.hpp"
#include "parvex_client/app/mail_app.hpp"
#include "parvex_protocol/drafts.hpp"
#include "parvex_protocol/snapshot.hpp"

namespace parvex_client::app {

bool MailApp::drop_untouched() {
    if (!composer || composer->dropping || !composer->untouched() || !account_id)
        return false;
    composer->dropping = true;
    parvex_protocol::drafts::DraftVersionParams params;
    params.account_id = composer->account_id;
    params.draft_id = composer->draft_id;
    params.expected_updated_at = composer->loaded.version();
    hidden_drafts.emplace(composer->draft_id, std::nullopt);
    request("draft.delete", params, Intent::DiscardDrafts{composer->draft_id, true});
    return true;
}

void MailApp::install_draft_in(const std::string& account, model::Draft draft, bool keep_baseline) {
    composer::Composer c;
    c.draft_id = draft.id;
    c.account_id = account;
    c.session = ++composer_sessions;
    c.loaded = draft;
    c.content = draft;
    if (keep_baseline)
        c.baseline = draft;
    composer = std::move(c);
    redraw();
}

void MailApp::complete_reply(model::Draft draft, bool keep_baseline) {
    if (!composer)
        return;
    // What the user typed while the draft was being created stays; the engine's draft gives the
    // id, the version and whatever the user left empty.
    const model::Draft typed = composer->content;
    model::Draft merged = draft;
    if (!typed.to.empty())
        merged.to = typed.to;
    if (!typed.subject.empty())
        merged.subject = typed.subject;
    if (!typed.body.empty()) {
        merged.body = typed.body;
        if (typed.html)
            merged.html = typed.html;
    }
    composer->draft_id = draft.id;
    composer->loaded = draft;
    composer->content = merged;
    composer->sync = composer::SyncState::Idle;
    if (keep_baseline)
        composer->baseline = draft;
    if (!model::same_draft_content(merged, draft)) {
        ++composer->edits;
        save_draft();
    }
}

void MailApp::save_draft() {
    if (!composer || !connected || composer->save_in_flight ||
        composer->sync == composer::SyncState::Creating ||
        composer->sync == composer::SyncState::Conflict || composer->account_id.empty())
        return;
    parvex_protocol::drafts::DraftSaveParams params;
    params.account_id = composer->account_id;
    params.draft = composer::saved_draft(composer->current_draft());
    params.expected_updated_at = composer->loaded.version();
    composer->save_in_flight = true;
    composer->saving = true;
    const std::string draft_id = composer->draft_id;
    const std::uint64_t edits = composer->edits;
    request("draft.save", params, Intent::SaveDraft{draft_id, edits});
}

void MailApp::finish_safe_close() {
    if (composer && composer->finishing && composer->saved()) {
        composer->finishing = false;
        if (composer->closing_after_save) {
            composer.reset();
            composer_closed();
        }
        quit_check();
    }
    keep_called_off_composer();
}

void MailApp::open_draft(std::optional<std::string> draft_id) {
    if (!account_id)
        return;
    const std::uint64_t number = ++draft_generation;
    composer::Composer c;
    c.account_id = *account_id;
    c.session = ++composer_sessions;
    c.sync = composer::SyncState::Creating;
    if (draft_id) {
        c.draft_id = *draft_id;
        composer = std::move(c);
        request("draft.get", draft_sync::resume_params(*account_id, *draft_id),
                Intent::ComposeDraft{*account_id, draft_id, std::nullopt, number, {}, false});
        return;
    }
    composer = std::move(c);
    parvex_protocol::drafts::DraftCreateParams params;
    params.account_id = *account_id;
    params.format = "html";
    request("draft.create", params,
            Intent::ComposeDraft{*account_id, std::nullopt, std::nullopt, number, {}, true});
}

void MailApp::resume_draft() {
    if (!composer || !connected || composer->draft_id.empty())
        return;
    if (composer->sync != composer::SyncState::Interrupted &&
        composer->sync != composer::SyncState::Failed && composer->saved())
        return;
    check_saved_draft("Checking saved draft…");
}

void MailApp::check_saved_draft(std::string status) {
    if (!composer)
        return;
    composer->sync = composer::SyncState::Checking;
    composer->status = std::move(status);
    request("draft.resume", draft_sync::resume_params(composer->account_id, composer->draft_id),
            Intent::ResumeDraft{composer->draft_id});
}

void MailApp::abandon_finishing(std::string text) {
    if (!composer || !composer->finishing)
        return;
    composer->finishing = false;
    composer->closing_after_save = false;
    composer->status = std::move(text);
    quit_pending = false;
}

void MailApp::reconcile_composer_delivery() {
    if (!composer || !composer->delivery || !snapshot)
        return;
    if (snapshot->revision < composer->delivery->max_revision)
        return;
    const auto& draft = composer->draft_id;
    const bool waiting = std::any_of(snapshot->scheduled.begin(), snapshot->scheduled.end(),
                                     [&](const auto& s) { return s.draft_id == draft; }) ||
                         (snapshot->pending_send && snapshot->pending_send->draft_id == draft) ||
                         (snapshot->undo_send && snapshot->undo_send->draft_id == draft);
    if (!waiting && !composer->delivery->unconfirmed)
        return;
    composer->delivery.reset();
    if (composer->queued) {
        composer.reset();
        composer_closed();
    } else {
        finish_safe_close();
    }
}

void MailApp::composer_saved() {
    if (!composer || !composer->pending_action || !composer->saved())
        return;
    const auto action = *std::exchange(composer->pending_action, std::nullopt);
    if (action == composer::PendingAction::Send) {
        nlohmann::json params = {{"accountId", composer->account_id},
                                 {"draftId", composer->draft_id},
                                 {"expectedUpdatedAt", composer->loaded.version()}};
        composer->sending = true;
        auto id = dispatch_json(
            "delivery.queue", std::move(params),
            Intent::Composer{composer::ComposerIntent{composer::ComposerIntent::Kind::Queue,
                                                      composer->draft_id, composer->session}});
        if (id && composer)
            composer->delivery = composer::DeliveryRequest{*id, max_revision, false};
    }
}

parvex_base::Result<void, std::string> MailApp::handle_composer_response(
    const composer::ComposerIntent& intent, const nlohmann::json& result) {
    using Kind = composer::ComposerIntent::Kind;
    if (!composer || composer->session != intent.session || composer->draft_id != intent.draft_id)
        return {};
    switch (intent.kind) {
        case Kind::Queue:
        case Kind::Schedule:
            composer->sending = false;
            composer->queued = true;
            refresh_after_mutation(result);
            reconcile_composer_delivery();
            release_pending_navigation();
            return {};
        case Kind::Attach:
        case Kind::RemoveAttachment: {
            auto answer = decode<model::DraftResult>(result);
            if (!answer.ok())
                return parvex_base::Err{std::move(answer).error()};
            composer->loaded = answer->draft;
            composer->content.attachments = answer->draft.attachments;
            composer->content.updated_at = answer->draft.updated_at;
            return {};
        }
        case Kind::Suggest:
        case Kind::Thumbnail:
            return {};
    }
    return {};
}

void MailApp::composer_request_failed(const composer::ComposerIntent& intent,
                                      const std::string& message) {
    if (!composer || composer->session != intent.session)
        return;
    composer->sending = false;
    composer->pending_action.reset();
    if (intent.kind == composer::ComposerIntent::Kind::Queue ||
        intent.kind == composer::ComposerIntent::Kind::Schedule)
        composer->delivery.reset();
    if (pending_share && intent.kind == composer::ComposerIntent::Kind::Attach)
        drop_share();
    composer->status = message;
    release_pending_navigation();
    redraw();
}

}  // namespace parvex_client::app
