// Saving drafts under the version rule, reading them (as stored or in the composer's HTML form),
// syncing them with Gmail now, and discarding them.
#include <parvex_core/sending/draft_sync.hpp>
#include <parvex_core/sending/reconcile.hpp>
#include <parvex_mime/compose.hpp>
#include <parvex_mime/composer.hpp>
#include <parvex_protocol/drafts.hpp>
#include <parvex_store/awaitable.hpp>
#include <parvex_store/drafts.hpp>
#include <parvex_store/operations.hpp>
#include <parvex_store/scheduled.hpp>

#include "compose_common.hpp"
#include "drafts_internal.hpp"

namespace parvex_rpc::rpc::compose {

namespace {

using parvex_model::draft::Draft;
namespace pd = parvex_protocol::drafts;

constexpr std::string_view kUneditable =
    "This draft has formatting this version of Parvex can't edit. Update Parvex to edit it.";
constexpr std::string_view kCancelFirst = "Cancel scheduled delivery before discarding.";
constexpr std::string_view kUnknownOutcome =
    "Send outcome is unknown. Check Gmail Sent before discarding this draft.";
constexpr std::string_view kChangedBeforeDiscard =
    "This draft changed elsewhere. Reload it before discarding.";

// The edit check of an html-format draft: its HTML must be text, and a text body must say the
// same words as that HTML.
bool versions_html_editable(const nlohmann::json& draft) {
    if (!draft.is_object())
        return true;
    auto format = draft.find("format");
    if (format == draft.end() || !format->is_string() || format->get_ref<const std::string&>() != "html")
        return true;
    auto html = draft.find("html");
    if (html == draft.end() || !html->is_string())
        return false;
    auto body = draft.find("body");
    if (body == draft.end() || !body->is_string())
        return true;
    return parvex_mime::compose::same_text(
        parvex_mime::compose::html_to_plain(html->get_ref<const std::string&>()),
        body->get_ref<const std::string&>());
}

RpcError versions_uneditable() { return RpcError::user(std::string(kUneditable), protocol::kUneditable); }

// A send that may still reach Gmail or be found in Sent keeps its draft. One of unknown outcome
// that is no longer looked up never settles: the user, told to check Sent, may discard it.
bool versions_in_flight(const std::optional<parvex_model::operation::Operation>& op,
                        std::int64_t now) {
    using parvex_model::operation::SendState;
    if (!op)
        return false;
    if (op->state == SendState::Sending)
        return true;
    return op->state == SendState::OutcomeUnknown &&
           parvex_core::delivery::outcome_still_looked_up(*op, now);
}

}  // namespace

Task<RpcResult<nlohmann::json>> draft_save(MailRpc& rpc, nlohmann::json params) {
    auto gate = rpc.compose_params<pd::DraftSaveParams>(params);
    auto p = co_await std::move(gate);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    if (p->expected_updated_at && *p->expected_updated_at < 0)
        co_return parvex_base::Err{RpcError::invalid()};
    if (!versions_html_editable(p->draft))
        co_return parvex_base::Err{versions_uneditable()};
    if (auto r = params::record(p->draft, pd::kDraftKeys); !r.ok())
        co_return parvex_base::Err{std::move(r).error()};
    if (params::value_bytes(p->draft) > pd::kDraftByteLimit)
        co_return parvex_base::Err{RpcError::invalid_params(std::string(pd::kDraftTooLarge))};
    auto read = parvex_model::draft::read_draft(p->draft);
    if (!read.ok() || read->id.empty())
        co_return parvex_base::Err{RpcError::invalid_params(std::string(pd::kDraftTooLarge))};
    Draft draft = std::move(read).value();
    if (auto b = params::bounded(draft.id, 512); !b.ok())
        co_return parvex_base::Err{std::move(b).error()};
    const std::string account = p->account_id;
    auto loading = draft_by_id(rpc, account, draft.id);
    auto stored = co_await std::move(loading);
    if (!stored.ok())
        co_return parvex_base::Err{std::move(stored).error()};
    if (auto v = compare_version(*stored, p->expected_updated_at); !v.ok())
        co_return parvex_base::Err{std::move(v).error()};
    const std::string id = draft.id;
    auto saving = rpc.engine().save_draft(account, std::move(draft), *p->expected_updated_at);
    auto saved = co_await std::move(saving);
    if (!saved.ok())
        co_return parvex_base::Err{RpcError::from(saved.error())};
    rpc.engine().draft_edited(account, id);
    nlohmann::json out = nlohmann::json::object();
    out["draft"] = parvex_model::draft::draft_value(*saved);
    co_return detail::with_stamp_for(rpc, account, std::move(out));
}

Task<RpcResult<nlohmann::json>> draft_get(MailRpc& rpc, nlohmann::json params, bool get) {
    auto gate = rpc.compose_params<pd::DraftGetParams>(params);
    auto p = co_await std::move(gate);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    if (auto c = actions::checked(p->draft_id, 1024, true); !c.ok())
        co_return parvex_base::Err{std::move(c).error()};
    if (p->format && *p->format != "html")
        co_return parvex_base::Err{RpcError::invalid()};
    const std::string account = p->account_id;
    auto loading = draft_by_id(rpc, account, p->draft_id);
    auto stored = co_await std::move(loading);
    nlohmann::json out = nlohmann::json::object();
    if (!stored.ok()) {
        if (get)
            co_return parvex_base::Err{std::move(stored).error()};
        out["draft"] = nullptr;
        co_return detail::with_stamp_for(rpc, account, std::move(out));
    }
    // The conversion is not stored: the version stays, so the client saves it against that.
    Draft draft = p->format ? parvex_mime::composer::html_draft(*stored) : std::move(stored).value();
    out["draft"] = parvex_model::draft::draft_value(draft);
    co_return detail::with_stamp_for(rpc, account, std::move(out));
}

Task<RpcResult<nlohmann::json>> draft_sync(MailRpc& rpc, nlohmann::json params) {
    std::string account;
    {
        // The account lock only while the account is resolved: an account switch need not wait
        // for a sync with Gmail.
        auto locking = rpc.request_lock().shared();
        auto guard = co_await std::move(locking);
        auto gate = rpc.account_params<parvex_protocol::AccountParams>(params);
        auto p = co_await std::move(gate);
        if (!p.ok())
            co_return parvex_base::Err{std::move(p).error()};
        account = rpc.account_id();
    }
    auto syncing = parvex_core::draft_sync::sync_drafts(rpc.engine_handle(), account);
    auto failure = co_await std::move(syncing);
    if (!failure.ok())
        co_return parvex_base::Err{RpcError::from(failure.error())};
    nlohmann::json out = nlohmann::json::object();
    out["accountId"] = account;
    out["revision"] = rpc.shared().revision();
    out["error"] = *failure ? nlohmann::json(**failure) : nlohmann::json(nullptr);
    out["errorDetails"] = *failure ? nlohmann::json("Error") : nlohmann::json(nullptr);
    co_return out;
}

Task<RpcResult<nlohmann::json>> draft_delete(MailRpc& rpc, nlohmann::json params) {
    using parvex_store::Connection;
    auto gate = rpc.compose_params<pd::DraftVersionParams>(params);
    auto p = co_await std::move(gate);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    const std::string account = p->account_id;
    const std::string id = p->draft_id;
    const auto expected = p->expected_updated_at;
    auto checking = versioned(rpc, account, id, expected);
    auto checked = co_await std::move(checking);
    if (!checked.ok())
        co_return parvex_base::Err{std::move(checked).error()};
    auto& engine = rpc.engine();

    auto scheduled_job = [a = account](Connection& db) {
        return parvex_store::scheduled::read_scheduled(db, a);
    };
    auto reading = parvex_store::co_with(engine.store(), scheduled_job);
    auto scheduled = co_await std::move(reading);
    if (!scheduled.ok())
        co_return parvex_base::Err{RpcError::internal(scheduled.error().message())};
    for (const auto& entry : *scheduled) {
        if (entry.draft_id == id)
            co_return parvex_base::Err{RpcError::user(std::string(kCancelFirst), protocol::kConflict)};
    }
    auto found = engine.session(account);
    if (!found.ok())
        co_return parvex_base::Err{RpcError::from(found.error())};
    auto session = std::move(found).value();

    enum class Refusal : std::uint8_t { None, Gone, Scheduled, InFlight, Changed };
    // The checks that the locked run repeats, and then the deletion (`expected` set).
    auto guarded = [a = account, d = id, now = engine.now()](
                       Connection& db, std::optional<std::int64_t> version)
        -> parvex_store::StoreResult<Refusal> {
        PARVEX_TRY(op, parvex_store::operations::read_send_operation(db, a, d));
        if (versions_in_flight(op, now))
            return Refusal::InFlight;
        if (version) {
            PARVEX_TRY(stored, parvex_store::drafts::read_draft(db, a, d));
            if (!stored)
                return Refusal::Gone;  // already gone: the discard is done
            if (stored->updated_at != *version)
                return Refusal::Changed;
        }
        PARVEX_TRY(entry, parvex_store::scheduled::draft_schedule(db, a, d));
        if (entry)
            return Refusal::Scheduled;
        if (version)
            PARVEX_TRY_VOID(parvex_store::drafts::delete_draft(db, a, d));
        return Refusal::None;
    };
    auto refused = [](Refusal r) -> std::optional<RpcError> {
        switch (r) {
            case Refusal::Scheduled:
                return RpcError::from(parvex_core::EngineError::user_facing(std::string(kCancelFirst)));
            case Refusal::InFlight:
                return RpcError::from(parvex_core::EngineError::user_facing(std::string(kUnknownOutcome)));
            case Refusal::Changed:
                return RpcError::from(
                    parvex_core::EngineError::user_facing(std::string(kChangedBeforeDiscard)));
            case Refusal::None:
            case Refusal::Gone:
                break;
        }
        return std::nullopt;
    };
    auto first_job = [guarded](Connection& db) { return guarded(db, std::nullopt); };
    auto first_reading = parvex_store::co_with(engine.store(), first_job);
    auto first = co_await std::move(first_reading);
    if (!first.ok())
        co_return parvex_base::Err{RpcError::from(parvex_core::EngineError(std::move(first).error()))};
    if (auto e = refused(*first))
        co_return parvex_base::Err{std::move(*e)};

    auto locking = session->mailbox_lock.lock();
    auto lock = co_await std::move(locking);
    auto delete_job = [guarded, v = *expected](Connection& db) { return guarded(db, v); };
    auto deleting = parvex_store::co_atomic(engine.store(), delete_job);
    auto outcome = co_await std::move(deleting);
    if (!outcome.ok())
        co_return parvex_base::Err{RpcError::from(parvex_core::EngineError(std::move(outcome).error()))};
    if (auto e = refused(*outcome))
        co_return parvex_base::Err{std::move(*e)};
    if (*outcome == Refusal::None)
        engine.changed(account);
    nlohmann::json out = nlohmann::json::object();
    out["accountId"] = account;
    out["revision"] = rpc.shared().revision();
    co_return out;
}

}  // namespace parvex_rpc::rpc::compose
