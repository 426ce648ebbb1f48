// The quick replies' draft calls as the engine answers and failures settle them.
#include <nlohmann/json.hpp>

#include "parvex_client/app/decode.hpp"
#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/rpc/errors.hpp"
#include "parvex_protocol/drafts.hpp"

namespace parvex_client::app {
namespace {

using composer::QuickReplyIntent;
using composer::QuickReplyState;

}  // namespace

parvex_base::Result<void, std::string> MailApp::handle_quick_reply_response(
    const QuickReplyIntent& intent, const nlohmann::json& result) {
    auto it = quick_replies.find(intent.key);
    if (it == quick_replies.end())
        return {};
    auto& reply = it->second;
    switch (intent.kind) {
        case QuickReplyIntent::Kind::Create:
        case QuickReplyIntent::Kind::Save: {
            auto answer = decode<model::DraftResult>(result);
            if (!answer.ok())
                return parvex_base::Err{std::move(answer).error()};
            reply.saving = false;
            reply.draft_id = answer->draft.id;
            reply.engine_copy = answer->draft;
            reply.state = QuickReplyState::Saved;
            return {};
        }
        case QuickReplyIntent::Kind::Check: {
            auto answer = saved_draft_answer(result, intent.draft_id);
            if (!answer.ok())
                return parvex_base::Err{std::move(answer).error()};
            if (!answer.value())
                return {};
            const auto& engine = answer.value()->draft;
            if (engine && reply.engine_copy &&
                model::same_draft_content(*engine, *reply.engine_copy)) {
                reply.state = QuickReplyState::Saved;
                reply.engine_copy = engine;
            } else if (engine && engine->body == reply.text) {
                reply.state = QuickReplyState::Saved;
                reply.engine_copy = engine;
            } else {
                reply.state = QuickReplyState::Conflict;
                reply.engine_copy = engine;
            }
            return {};
        }
        case QuickReplyIntent::Kind::Discard:
            quick_replies.erase(it);
            refresh_after_mutation(result);
            return {};
    }
    return {};
}

void MailApp::quick_reply_request_failed(const QuickReplyIntent& intent) {
    auto it = quick_replies.find(intent.key);
    if (it == quick_replies.end())
        return;
    it->second.saving = false;
    it->second.discarding = false;
    if (it->second.state == QuickReplyState::Creating)
        it->second.state = QuickReplyState::NoDraft;
    if (it->second.state == QuickReplyState::Checking)
        it->second.state = QuickReplyState::WaitingCheck;
}

void MailApp::promote_quick_reply_conflict() {
    // A quick reply in conflict moves into the composer when none is open, keeping its text.
    if (composer)
        return;
    for (auto it = quick_replies.begin(); it != quick_replies.end(); ++it) {
        if (it->second.state != QuickReplyState::Conflict || !it->second.draft_id)
            continue;
        model::Draft local;
        local.id = *it->second.draft_id;
        local.thread_id = it->first.second;
        local.body = it->second.text;
        local.html = composer::text_html(it->second.text);
        local.format = "html";
        const auto engine_copy = it->second.engine_copy;
        const std::string account = it->first.first;
        quick_replies.erase(it);
        install_draft_in(account, local, false);
        if (composer) {
            composer->loaded = engine_copy.value_or(local);
            composer->sync = engine_copy ? composer::SyncState::Conflict
                                         : composer::SyncState::Failed;
            composer->engine_copy = engine_copy;
            composer->status = "Conflict. Your edits remain here; save a copy or reload saved.";
        }
        redraw();
        return;
    }
}

void MailApp::flush_quick_reply_inner(const composer::QuickReplyKey& key) {
    auto it = quick_replies.find(key);
    if (it == quick_replies.end() || it->second.saving)
        return;
    auto& reply = it->second;
    if (!reply.draft_id) {
        parvex_protocol::drafts::DraftCreateParams params;
        params.account_id = key.first;
        params.thread_id = std::optional<std::string>(key.second);
        params.mode = std::optional<std::string>("reply");
        params.format = "html";
        reply.saving = true;
        reply.state = QuickReplyState::Creating;
        request("draft.create", params,
                Intent::QuickReply{QuickReplyIntent{QuickReplyIntent::Kind::Create, key, {}}});
        return;
    }
    model::Draft draft = reply.engine_copy.value_or(model::Draft{});
    draft.id = *reply.draft_id;
    draft.body = reply.text;
    draft.html = composer::text_html(reply.text);
    draft.format = "html";
    parvex_protocol::drafts::DraftSaveParams params;
    params.account_id = key.first;
    params.draft = composer::saved_draft(draft);
    if (reply.engine_copy)
        params.expected_updated_at = reply.engine_copy->version();
    reply.saving = true;
    request("draft.save", params,
            Intent::QuickReply{QuickReplyIntent{QuickReplyIntent::Kind::Save, key, draft.id}});
}

void MailApp::check_quick_reply(const composer::QuickReplyKey& key) {
    auto it = quick_replies.find(key);
    if (it == quick_replies.end() || !it->second.draft_id)
        return;
    it->second.state = QuickReplyState::Checking;
    request("draft.resume", draft_sync::resume_params(key.first, *it->second.draft_id),
            Intent::QuickReply{
                QuickReplyIntent{QuickReplyIntent::Kind::Check, key, *it->second.draft_id}});
}

bool MailApp::begin_quick_reply_reconcile(const composer::QuickReplyKey& key,
                                          const std::string& draft_id) {
    auto it = quick_replies.find(key);
    if (it == quick_replies.end() || it->second.state != QuickReplyState::Saved ||
        it->second.draft_id != draft_id)
        return false;
    check_quick_reply(key);
    return true;
}

void MailApp::discard_quick_reply_draft(const composer::QuickReplyKey& key) {
    auto it = quick_replies.find(key);
    if (it == quick_replies.end() || it->second.state != QuickReplyState::Saved ||
        it->second.saving || it->second.discarding || !it->second.draft_id)
        return;
    auto& reply = it->second;
    reply.discarding = true;
    hidden_drafts.emplace(*reply.draft_id, std::nullopt);
    parvex_protocol::drafts::DraftVersionParams params;
    params.account_id = key.first;
    params.draft_id = *reply.draft_id;
    if (reply.engine_copy)
        params.expected_updated_at = reply.engine_copy->version();
    request("draft.delete", params,
            Intent::QuickReply{
                QuickReplyIntent{QuickReplyIntent::Kind::Discard, key, *reply.draft_id}});
}

}  // namespace parvex_client::app
