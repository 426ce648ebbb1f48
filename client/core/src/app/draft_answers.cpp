// Answers to draft requests: whether the engine's copy may replace what the user sees, and what
// the user is told when it may not.
#include <nlohmann/json.hpp>

#include "json_values.hpp"
#include "parvex_client/app/decode.hpp"
#include "parvex_client/app/mail_app.hpp"
#include "parvex_protocol/replies.hpp"
#include "parvex_protocol/snapshot.hpp"

namespace parvex_client::app {
namespace {

using Applied = parvex_base::Result<void, std::string>;

const std::string* string_key(const nlohmann::json& v, const char* key) {
    if (!v.is_object())
        return nullptr;
    auto it = v.find(key);
    return it != v.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

}  // namespace

parvex_base::Result<std::optional<model::DraftResumeResult>, std::string>
MailApp::saved_draft_answer(const nlohmann::json& result, const std::string& draft_id) {
    auto answer = decode<model::DraftResumeResult>(result);
    if (!answer.ok())
        return parvex_base::Err{std::move(answer).error()};
    std::optional<std::string> expected;
    if (composer && composer->draft_id == draft_id)
        expected = composer->account_id;
    else
        expected = account_id;
    if (!expected || answer->account_id != *expected)
        return std::optional<model::DraftResumeResult>{};
    if (!answer->draft || answer->draft->id == draft_id) {
        if (account_id && *account_id == answer->account_id)
            max_revision = std::max(max_revision, answer->revision);
        return std::optional<model::DraftResumeResult>(std::move(answer).value());
    }
    return parvex_base::Err{std::string("Recovery returned a different draft.")};
}

Applied MailApp::apply_draft_answer(Intent& intent, const nlohmann::json& result,
                                    bool& follow_ups) {
    if (auto* create = intent.get<Intent::ComposeDraft>()) {
        auto answer = decode<model::DraftResult>(result);
        if (!answer.ok())
            return parvex_base::Err{std::move(answer).error()};
        std::optional<ReopenedDiscard> reopened;
        if (reopened_discard && reopened_discard->number == create->number)
            reopened = std::exchange(reopened_discard, std::nullopt);
        if (answer->account_id != create->account_id)
            return {};
        if (account_id == answer->account_id)
            max_revision = std::max(max_revision, answer->revision);
        const bool awaited = create->number == draft_generation && !connection.switch_transition &&
                             composer && composer->sync == composer::SyncState::Creating;
        if (awaited) {
            complete_reply(answer->draft, create->keep_baseline);
        } else if (!hidden_drafts.contains(answer->draft.id)) {
            std::optional<std::pair<std::string, std::uint64_t>> named;
            if (create->open_draft_id)
                named.emplace(*create->open_draft_id, create->open_edits.value_or(0));
            if (accepts_draft_replacement(create->number, named)) {
                const bool same_version =
                    reopened && reopened->updated_at == answer->draft.version();
                const bool keep =
                    create->keep_baseline || (reopened && reopened->keep_baseline && same_version);
                install_draft_in(answer->account_id, answer->draft, keep);
                if (reopened && !same_version && composer)
                    composer->status =
                        "This draft changed on another device while discarded. This is its "
                        "latest version.";
            } else {
                notices.status =
                    "The requested draft is in Drafts. Your current editor was "
                    "preserved.";
                refresh();
            }
        }
        if (qa_wait) {
            complete_qa_draft(create->number);
        } else if (automation.ready_pending) {
            automation.ready_pending = false;
            ports_.platform.automation_ready(std::nullopt);
        }
        share_draft_created(create->number, answer->draft.id);
        return {};
    }

    if (auto* settings_intent = intent.get<Intent::ComposerSettings>()) {
        auto answer = decode<parvex_protocol::replies::SettingsResult>(result);
        if (!answer.ok())
            return parvex_base::Err{std::move(answer).error()};
        if (composer && composer->draft_id == settings_intent->draft_id &&
            composer->account_id == settings_intent->account_id &&
            composer->settings_requests == settings_intent->session) {
            composer->settings.identities =
                answer->identities.value_or(std::vector<parvex_protocol::snapshot::SendIdentity>{});
            composer->settings.snippets =
                answer->preferences ? answer->preferences->snippets
                                    : std::vector<parvex_protocol::snapshot::MailSnippet>{};
            composer->settings.loaded = true;
        }
        return {};
    }

    if (auto* resume = intent.get<Intent::ResumeDraft>()) {
        auto answer = saved_draft_answer(result, resume->draft_id);
        if (!answer.ok())
            return parvex_base::Err{std::move(answer).error()};
        if (!answer.value()) {
            follow_ups = false;
            return {};
        }
        if (composer && composer->draft_id == resume->draft_id) {
            auto& engine = answer.value()->draft;
            const model::Draft current = composer->current_draft();
            switch (model::draft_recovery(composer->loaded, current, engine ? &*engine : nullptr)) {
                case model::DraftRecovery::SameAsCurrent:
                    composer->loaded = *engine;
                    composer->saved_edits = composer->edits;
                    composer->engine_copy.reset();
                    composer->sync = composer::SyncState::Idle;
                    composer->status = "Saved · draft recovered";
                    save_draft();
                    break;
                case model::DraftRecovery::SameAsKnown:
                    composer->loaded = *engine;
                    composer->engine_copy.reset();
                    composer->sync = composer::SyncState::Idle;
                    composer->status = "Unsaved changes · connection restored";
                    save_draft();
                    break;
                case model::DraftRecovery::Diverged:
                    composer->status = engine ? "Saved draft changed elsewhere. Your text is "
                                                "preserved below."
                                              : "Saved draft is missing. Your text is preserved "
                                                "below.";
                    composer->sync = engine ? composer::SyncState::Conflict
                                            : composer::SyncState::Failed;
                    composer->engine_copy = engine;
                    break;
            }
            finish_safe_close();
        }
        return {};
    }

    if (auto* recovered = intent.get<Intent::RecoveredCopy>()) {
        auto answer = decode<model::DraftResult>(result);
        if (!answer.ok())
            return parvex_base::Err{std::move(answer).error()};
        if (!composer || composer->draft_id != recovered->draft_id ||
            composer->account_id != answer->account_id)
            return {};
        model::Draft fresh = std::move(answer->draft);
        // The new draft takes over the extra members of the old one.
        for (const auto& [key, value] : composer->loaded.extra)
            fresh.extra[key] = value;
        composer->draft_id = fresh.id;
        composer->loaded = fresh;
        composer->content.id = fresh.id;
        composer->baseline.reset();
        ++composer->edits;
        composer->save_in_flight = false;
        composer->engine_copy.reset();
        composer->sync = composer::SyncState::Idle;
        composer->status = "Saving recovered copy…";
        save_draft();
        return {};
    }

    if (auto* save = intent.get<Intent::SaveDraft>()) {
        auto answer = decode<model::DraftResult>(result);
        if (!answer.ok())
            return parvex_base::Err{std::move(answer).error()};
        std::optional<std::string> expected =
            composer ? std::optional<std::string>(composer->account_id) : account_id;
        if (!expected || answer->account_id != *expected || answer->draft.id != save->draft_id) {
            follow_ups = false;
            return {};
        }
        if (composer && composer->draft_id == save->draft_id) {
            composer->loaded = answer->draft;
            composer->saved_edits = save->edits;
            composer->save_in_flight = false;
            const bool newer = !composer->revision_saved();
            if (!composer->body.restarted)
                composer->status = newer ? std::string("Unsaved changes")
                                         : std::string(draft_saved_status(composer->loaded));
            if (newer)
                save_draft();
        }
        composer_saved();
        finish_safe_close();
        refresh();
        return {};
    }

    if (auto* discard = intent.get<Intent::DiscardDrafts>()) {
        const std::string* answered = string_key(result, "accountId");
        if (discard->untouched || (answered && (!account_id || *answered != *account_id))) {
            hidden_drafts.erase(discard->draft_id);
        } else if (auto hidden = hidden_drafts.find(discard->draft_id);
                   hidden != hidden_drafts.end()) {
            hidden->second = whole_member(result, "revision");
            if (reader.draft_marker == discard->draft_id)
                reader.draft_marker.reset();
        }
        refresh();
        return {};
    }

    if (auto* undo = intent.get<Intent::UndoSend>()) {
        if (account_id != undo->account_id || connection.switch_transition) {
            follow_ups = false;
            return {};
        }
        if (result.is_object() && result.contains("draft") && result["draft"].is_null()) {
            report_error("The send can no longer be undone. Check Sent and Drafts.");
            refresh();
            follow_ups = false;
            return {};
        }
        auto answer = decode<model::DraftResult>(result);
        if (!answer.ok())
            return parvex_base::Err{std::move(answer).error()};
        if (snapshot) {
            const auto names =
                [&](const std::optional<parvex_protocol::snapshot::ScheduledSend>& s) {
                    return s && s->account_id == answer->account_id &&
                           s->draft_id == answer->draft.id;
                };
            if (names(snapshot->undo_send) || names(snapshot->pending_send)) {
                auto changed = std::make_shared<Snapshot>(*snapshot);
                if (names(changed->undo_send))
                    changed->undo_send.reset();
                if (names(changed->pending_send))
                    changed->pending_send.reset();
                snapshot = std::move(changed);
            }
        }
        if (!composer)
            install_draft_in(answer->account_id, answer->draft, false);
        else
            notices.status = "Send cancelled. The restored message is in Drafts.";
        refresh();
        return {};
    }

    if (auto* edit = intent.get<Intent::EditScheduled>()) {
        if (account_id != edit->account_id || connection.switch_transition) {
            follow_ups = false;
            return {};
        }
        open_draft(edit->draft_id);
        refresh_after_mutation(result);
        return {};
    }

    if (auto* unsub = intent.get<Intent::UnsubscribeDraft>()) {
        auto answer = decode<model::DraftResult>(result);
        if (!answer.ok())
            return parvex_base::Err{std::move(answer).error()};
        if (account_id != answer->account_id)
            return {};
        model::Draft draft = std::move(answer->draft);
        draft.to = unsub->to;
        draft.subject = unsub->subject;
        draft.html = composer::text_html(unsub->text);
        draft.body = unsub->text;
        draft.format = "html";
        model::DraftResult filled{answer->account_id, answer->revision, draft};
        if (accepts_draft_replacement(unsub->number, filled)) {
            install_draft_in(answer->account_id, draft, false);
            draft_changed();
        } else {
            parvex_protocol::drafts::DraftSaveParams params;
            params.account_id = answer->account_id;
            params.draft = composer::saved_draft(draft);
            params.expected_updated_at = draft.version();
            request("draft.save", params, Intent::DetachDraft{answer->account_id, false});
        }
        return {};
    }

    if (auto* detach = intent.get<Intent::DetachDraft>()) {
        if (detach->detached) {
            if (auto taken = std::exchange(connection.detached_composer, std::nullopt)) {
                if (taken->quick_reply)
                    quick_replies.erase(*taken->quick_reply);
            }
        } else if (account_id == detach->account_id) {
            notices.status =
                "Unsubscribe message saved in Drafts. Your current editor was preserved.";
            refresh();
        }
        return {};
    }
    return {};
}

}  // namespace parvex_client::app
