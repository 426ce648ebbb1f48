// The composer's actions that wait for the draft to be saved (send, attach), the answers of its
// other requests (suggestions, thumbnails), and the delivery it waits for.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "parvex_client/app/decode.hpp"
#include "parvex_client/app/mail_app.hpp"
#include "parvex_protocol/snapshot.hpp"

namespace parvex_client::app {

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
        // A quick reply sent through the composer leaves its text area now.
        const auto carried = composer->quick_reply;
        clear_composer_quick_reply();
        composer.reset();
        if (carried)
            quick_reply_handed_over(*carried);
        composer_closed();
    } else {
        finish_safe_close();
    }
}

void MailApp::composer_saved() {
    if (!composer || !composer->pending_action || !composer->saved() || composer->request_in_flight)
        return;
    const auto action = *std::exchange(composer->pending_action, std::nullopt);
    using Kind = composer::ComposerIntent::Kind;
    auto intent = [&](Kind kind) {
        return Intent::Composer{
            composer::ComposerIntent{kind, composer->draft_id, composer->session}};
    };
    if (action == composer::PendingAction::Send) {
        nlohmann::json params = {{"accountId", composer->account_id},
                                 {"draftId", composer->draft_id},
                                 {"expectedUpdatedAt", composer->loaded.version()}};
        composer->request_in_flight = true;
        auto id = dispatch_json("delivery.queue", std::move(params), intent(Kind::Queue));
        if (id && composer)
            composer->delivery = composer::DeliveryRequest{*id, max_revision, false};
    } else if (action == composer::PendingAction::Schedule) {
        nlohmann::json params = {{"accountId", composer->account_id},
                                 {"draftId", composer->draft_id},
                                 {"expectedUpdatedAt", composer->loaded.version()},
                                 {"at", composer->pending_at.value_or(0)}};
        composer->pending_at.reset();
        composer->request_in_flight = true;
        auto id = dispatch_json("delivery.schedule", std::move(params), intent(Kind::Schedule));
        if (id && composer)
            composer->delivery = composer::DeliveryRequest{*id, max_revision, false};
    } else if (action == composer::PendingAction::Attach) {
        nlohmann::json params = {{"accountId", composer->account_id},
                                 {"draftId", composer->draft_id},
                                 {"expectedUpdatedAt", composer->loaded.version()},
                                 {"paths", std::exchange(composer->pending_paths, {})}};
        composer->request_in_flight = true;
        (void)dispatch_json("draft.attach", std::move(params), intent(Kind::Attach));
    } else if (action == composer::PendingAction::RemoveAttachment) {
        nlohmann::json params = {{"accountId", composer->account_id},
                                 {"draftId", composer->draft_id},
                                 {"expectedUpdatedAt", composer->loaded.version()},
                                 {"attachmentId", std::exchange(composer->pending_attachment, {})}};
        composer->request_in_flight = true;
        (void)dispatch_json("draft.removeAttachment", std::move(params),
                            intent(Kind::RemoveAttachment));
    }
    redraw();
}

parvex_base::Result<void, std::string> MailApp::handle_composer_response(
    const composer::ComposerIntent& intent, const nlohmann::json& result) {
    using Kind = composer::ComposerIntent::Kind;
    if (!composer || composer->session != intent.session || composer->draft_id != intent.draft_id)
        return {};
    switch (intent.kind) {
        case Kind::Queue:
        case Kind::Schedule:
            composer->request_in_flight = false;
            composer->queued = true;
            refresh_after_mutation(result);
            reconcile_composer_delivery();
            release_pending_navigation();
            return {};
        case Kind::Attach:
        case Kind::RemoveAttachment: {
            composer->request_in_flight = false;
            // The share's files are attached: its copies are no longer needed.
            if (intent.kind == Kind::Attach && pending_share && pending_share->attaching &&
                pending_share->draft_id == intent.draft_id)
                (void)drop_share();
            auto answer = decode<model::DraftResult>(result);
            if (!answer.ok())
                return parvex_base::Err{std::move(answer).error()};
            composer->loaded = answer->draft;
            composer->content.attachments = answer->draft.attachments;
            load_composer_thumbnails();
            release_pending_navigation();
            finish_safe_close();
            return {};
        }
        case Kind::Suggest: {
            const auto& input = composer->input(intent.field);
            if (input.focus != window_focus || input.text != intent.text)
                return {};
            const auto* contacts =
                result.is_object() && result.contains("contacts") ? &result["contacts"] : nullptr;
            if (!contacts || !contacts->is_array())
                return parvex_base::Err{std::string("invalid type: expected a list of contacts")};
            std::vector<composer::Suggestion> rows;
            for (const auto& c : *contacts) {
                if (!c.is_object() || !c.contains("name") || !c.contains("email") ||
                    !c.contains("completed") || !c["name"].is_string() || !c["email"].is_string() ||
                    !c["completed"].is_string())
                    return parvex_base::Err{std::string("invalid suggestion")};
                rows.push_back({c["name"].get<std::string>(), c["email"].get<std::string>(),
                                c["completed"].get<std::string>()});
            }
            composer->suggestions =
                composer::SuggestionList{intent.field, intent.text, std::move(rows)};
            composer->highlighted_suggestion = 0;
            redraw();
            return {};
        }
        case Kind::Thumbnail: {
            if (result.is_object() && result.contains("path") && result["path"].is_string())
                composer->thumbnails[intent.text] = result["path"].get<std::string>();
            redraw();
            return {};
        }
    }
    return {};
}

void MailApp::composer_request_failed(const composer::ComposerIntent& intent,
                                      const std::string& message) {
    if (!composer || composer->session != intent.session)
        return;
    using Kind = composer::ComposerIntent::Kind;
    if (intent.kind != Kind::Suggest && intent.kind != Kind::Thumbnail) {
        composer->request_in_flight = false;
        composer->pending_action.reset();
    }
    if (intent.kind == Kind::Queue || intent.kind == Kind::Schedule)
        composer->delivery.reset();
    if (intent.kind == Kind::Attach && pending_share && pending_share->attaching &&
        pending_share->draft_id == intent.draft_id)
        (void)drop_share();
    composer->status = message;
    release_pending_navigation();
    redraw();
}

}  // namespace parvex_client::app
