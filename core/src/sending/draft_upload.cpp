// Uploading a local draft to Gmail: a new Gmail draft, or the content of the linked one replaced.
// The pending entry with the upload's token is saved before the request, so a Gmail draft made
// by an upload whose answer was lost is recognised later by its X-Parvex-Draft-ID header.
#include "parvex_core/sending/draft_sync.hpp"
#include "parvex_core/triage/payload.hpp"

#include <parvex_gmail/sync.hpp>
#include <parvex_mime/base64.hpp>
#include <parvex_mime/raw.hpp>
#include <parvex_store/awaitable.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>

// g++ 12 wrongly pairs the inlined delete of Asio's coroutine frames with a plain new here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace parvex_core::draft_sync {

using parvex_gmail::GmailError;
using parvex_gmail::GmailErrorKind;
using parvex_model::draft_sync::DraftSyncPending;

namespace {

constexpr std::uint32_t kUploadContext = 0x000000;
constexpr std::uint32_t kUploadCost = 10;

// Whether Gmail cannot have applied a failed upload: it never left, or Gmail refused it.
bool certainly_not_applied(const GmailError& e) {
    if (!e.maybe_sent)
        return true;
    if (!e.status)
        return false;
    switch (*e.status) {
        case 400:
        case 401:
        case 403:
        case 404:
        case 413:
        case 429:
            return true;
        default:
            return false;
    }
}

// The ids of Gmail's answer: the draft's and its message's, both non-empty texts.
std::optional<std::pair<std::string, std::string>> saved_ids(const nlohmann::json& answer) {
    if (!answer.is_object())
        return std::nullopt;
    auto id = answer.find("id");
    auto message = answer.find("message");
    if (id == answer.end() || !id->is_string() || message == answer.end() ||
        !message->is_object())
        return std::nullopt;
    auto message_id = message->find("id");
    if (message_id == message->end() || !message_id->is_string())
        return std::nullopt;
    auto a = id->get<std::string>();
    auto b = message_id->get<std::string>();
    if (a.empty() || b.empty())
        return std::nullopt;
    return std::pair{std::move(a), std::move(b)};
}

}  // namespace

Task<DraftSyncOutcome> DraftSyncRun::upload(DraftSyncState& state, Draft draft,
                                            std::optional<DraftLink> link) {
    if (link) {
        // Changed in Gmail since the last sync: the Gmail side wins the next scan, nothing is sent.
        auto fetching = client_->get_draft(link->remote_id, kUploadContext);
        auto fetched = co_await std::move(fetching);
        if (!fetched.ok())
            co_return DraftSyncOutcome::failed(EngineError(std::move(fetched).error()));
        if (!*fetched || (*fetched)->message_id != link->remote_message_id)
            co_return DraftSyncOutcome::done();
    }
    auto checking = enabled();
    auto on = co_await std::move(checking);
    if (!on.is_done())
        co_return on;
    auto reading = local(draft.id);
    auto found = co_await std::move(reading);
    if (!found.outcome.is_done())
        co_return found.outcome;
    if (!found.draft)
        co_return DraftSyncOutcome::done();
    auto asking = reserved(draft.id);
    auto r = co_await std::move(asking);
    if (!r.outcome.is_done())
        co_return r.outcome;
    if (r.reserved)
        co_return DraftSyncOutcome::done();

    std::vector<std::vector<std::uint8_t>> blobs;
    const auto attachments =
        draft.attachments.value_or(std::vector<parvex_model::draft::DraftAttachment>{});
    for (const auto& a : attachments) {
        auto loading = parvex_store::co_call(engine_->store().attachment(session_->account_id, a));
        auto loaded = co_await std::move(loading);
        if (!loaded.ok())
            co_return DraftSyncOutcome::failed(EngineError(std::move(loaded).error()));
        blobs.push_back(std::move(loaded).value());
    }

    DraftSyncPending pending{draft.id, link ? std::optional(link->remote_id) : std::nullopt,
                             triage::payload::new_operation_id(), draft};
    auto held_scan = std::move(state.scan);
    state.scan.reset();
    state.pending.push_back(pending);
    {
        auto saving = save(state);
        auto saved = co_await std::move(saving);
        if (!saved.is_done())
            co_return saved;
    }

    // Everything from here is one attempt: a failure is settled below.
    std::optional<GmailError> failure;
    std::optional<std::pair<std::string, std::string>> ids;
    std::vector<parvex_mime::raw::RawAttachment> raw;
    for (std::size_t i = 0; i < attachments.size(); ++i) {
        raw.push_back(parvex_mime::raw::RawAttachment{
            attachments[i].name, attachments[i].content_type,
            std::string_view(reinterpret_cast<const char*>(blobs[i].data()), blobs[i].size())});
    }
    const std::string sender = draft.from ? *draft.from : session_->email;
    auto built = parvex_mime::raw::build(draft, sender, std::nullopt, std::nullopt, raw, true);
    if (!built.ok()) {
        failure = parvex_gmail::drafts::invalid(std::string(parvex_mime::display_text(built.error())));
    } else {
        const std::string bytes = std::string(kDraftTokenHeader) + ": " + pending.token + "\r\n" +
                                  std::move(built).value();
        nlohmann::json message = {{"raw", parvex_mime::base64::encode_url(bytes)}};
        if (draft.thread_id)
            message["threadId"] = *draft.thread_id;
        const nlohmann::json body = {{"message", std::move(message)}};
        const std::string method = link ? "PUT" : "POST";
        const std::string path =
            link ? "users/me/drafts/" + parvex_gmail::sync::path_segment(link->remote_id)
                 : std::string("users/me/drafts");
        auto posting =
            client_->post_once_method(method, path, body.dump(), kUploadCost, kUploadContext);
        auto posted = co_await std::move(posting);
        if (!posted.ok()) {
            failure = std::move(posted).error();
        } else {
            auto answer = GmailClient::read_json_limited<nlohmann::json>(
                std::move(posted).value(), parvex_gmail::client::kDefaultLimit, true);
            if (!answer.ok()) {
                failure = std::move(answer).error();
            } else {
                ids = saved_ids(*answer);
                if (!ids) {
                    failure = parvex_gmail::drafts::invalid(std::string(kOmittedDraftIdText));
                    failure->maybe_sent = true;
                }
            }
        }
    }

    if (ids) {
        state.scan = std::move(held_scan);
        std::erase_if(state.pending,
                      [&](const DraftSyncPending& p) { return p.token == pending.token; });
        std::erase_if(state.links, [&](const DraftLink& l) { return l.local_id == draft.id; });
        state.links.push_back(DraftLink{draft.id, ids->first, ids->second, draft});
        auto saving = save(state);
        co_return co_await std::move(saving);
    }
    // Failed: the pending entry stays only when Gmail may have made the draft, so that a later
    // scan ties it to this upload; the scan is dropped and the next pass starts a new one.
    if (certainly_not_applied(*failure))
        std::erase_if(state.pending,
                      [&](const DraftSyncPending& p) { return p.token == pending.token; });
    auto saving = save(state);
    auto saved = co_await std::move(saving);
    if (!saved.is_done())
        co_return saved;
    co_return DraftSyncOutcome::failed(EngineError(std::move(*failure)));
}

}  // namespace parvex_core::draft_sync
