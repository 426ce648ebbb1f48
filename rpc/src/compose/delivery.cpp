// Handing a saved draft to delivery and taking it back: `delivery.queue` (after the undo-send
// delay), `delivery.schedule` (at a chosen time), `delivery.cancel` (any waiting entry, so the
// draft can be edited) and `delivery.undo` (an undo-send entry inside its delay, answering the
// draft). None talks to Gmail; the delivery worker sends entries when they come due, and once it
// has claimed one ("sending") nothing here can take it back.
#include <optional>
#include <string>
#include <utility>

#include <parvex_core/sending/schedule.hpp>
#include <parvex_protocol/drafts.hpp>
#include <parvex_store/awaitable.hpp>
#include <parvex_store/scheduled.hpp>

#include "compose_common.hpp"
#include "compose_files.hpp"
#include "parvex_rpc/mail_rpc.hpp"
#include "parvex_rpc/params.hpp"

namespace parvex_rpc::rpc::compose {

namespace {

using parvex_core::EngineError;
using parvex_store::scheduled::CancelOutcome;

constexpr std::string_view kDeliveryNoLongerScheduledText =
    "This message is no longer scheduled. Check Sent and Drafts.";
constexpr std::string_view kDeliveryStartedText = "Delivery has started and cannot be cancelled.";
constexpr std::string_view kUndoDraftGoneText = "This draft no longer exists.";
constexpr std::size_t kUndoNoticeIdLimit = 64;

nlohmann::json delivery_stamp(MailRpc& rpc, const std::string& account_id) {
    return nlohmann::json{{"accountId", account_id}, {"revision", rpc.shared().revision()}};
}

// The engine step of `delivery.cancel`: the entry goes unless delivery has claimed it.
Task<parvex_core::EngineResult<void>> delivery_cancel_scheduled(MailRpc& rpc,
                                                                std::string account_id,
                                                                std::string draft_id) {
    auto session = rpc.engine().session(account_id);
    if (!session.ok())
        co_return parvex_base::Err{std::move(session).error()};
    auto cancelling =
        parvex_store::co_call(rpc.engine().store().cancel_scheduled(account_id, draft_id, false));
    auto outcome = co_await std::move(cancelling);
    if (!outcome.ok())
        co_return parvex_base::Err{EngineError(std::move(outcome).error())};
    switch (*outcome) {
        case CancelOutcome::Cancelled:
            rpc.engine().changed(account_id);
            co_return parvex_core::EngineResult<void>{};
        case CancelOutcome::NotScheduled:
            co_return parvex_base::Err{EngineError::user_facing(std::string(kDeliveryNoLongerScheduledText))};
        case CancelOutcome::Started:
            break;
    }
    co_return parvex_base::Err{EngineError::user_facing(std::string(kDeliveryStartedText))};
}

// The engine step of `delivery.undo`: only an undo-send entry still waiting goes; the draft is
// then edited on this device again and answered.
Task<parvex_core::EngineResult<parvex_model::draft::Draft>> delivery_undo_send(
    MailRpc& rpc, std::string account_id, std::string draft_id) {
    auto session = rpc.engine().session(account_id);
    if (!session.ok())
        co_return parvex_base::Err{std::move(session).error()};
    auto cancelling =
        parvex_store::co_call(rpc.engine().store().cancel_scheduled(account_id, draft_id, true));
    auto outcome = co_await std::move(cancelling);
    if (!outcome.ok())
        co_return parvex_base::Err{EngineError(std::move(outcome).error())};
    if (*outcome != CancelOutcome::Cancelled)
        co_return parvex_base::Err{EngineError::user_facing(std::string(kDeliveryStartedText))};
    rpc.engine().changed(account_id);
    rpc.engine().draft_edited(account_id, draft_id);
    auto reading = parvex_store::co_call(rpc.engine().store().draft(account_id, draft_id));
    auto draft = co_await std::move(reading);
    if (!draft.ok())
        co_return parvex_base::Err{EngineError(std::move(draft).error())};
    if (!*draft)
        co_return parvex_base::Err{EngineError::user_facing(
            std::string(kUndoDraftGoneText))};
    co_return std::move(**draft);
}

}  // namespace

Task<RpcResult<nlohmann::json>> delivery_queue(MailRpc& rpc, nlohmann::json params) {
    using parvex_protocol::drafts::DraftVersionParams;
    auto gate = rpc.compose_params<DraftVersionParams>(params);
    auto p = co_await std::move(gate);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    auto checking = versioned(rpc, p->account_id, p->draft_id, p->expected_updated_at);
    auto stored = co_await std::move(checking);
    if (!stored.ok())
        co_return parvex_base::Err{std::move(stored).error()};
    auto queueing = parvex_core::delivery::queue_send(rpc.engine_handle(), p->account_id,
                                                      p->draft_id, *p->expected_updated_at);
    auto queued = co_await std::move(queueing);
    if (!queued.ok())
        co_return parvex_base::Err{RpcError::from(queued.error())};
    const std::uint64_t revision = rpc.shared().bump();
    co_return nlohmann::json{{"accountId", p->account_id}, {"revision", revision}, {"ok", true}};
}

Task<RpcResult<nlohmann::json>> delivery_schedule(MailRpc& rpc, nlohmann::json params) {
    using parvex_protocol::drafts::DeliveryScheduleParams;
    auto gate = rpc.compose_params<DeliveryScheduleParams>(params);
    auto p = co_await std::move(gate);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    auto checking = versioned(rpc, p->account_id, p->draft_id, p->expected_updated_at);
    auto stored = co_await std::move(checking);
    if (!stored.ok())
        co_return parvex_base::Err{std::move(stored).error()};
    // The time is compared with the clock inside the store transaction, not here.
    if (!p->at)
        co_return parvex_base::Err{RpcError::invalid_params(std::string(actions::kChooseFutureTime))};
    auto scheduling = parvex_core::delivery::save_schedule(
        rpc.engine_handle(), p->account_id, p->draft_id, *p->expected_updated_at, p->at, true);
    auto scheduled = co_await std::move(scheduling);
    if (!scheduled.ok())
        co_return parvex_base::Err{RpcError::from(scheduled.error())};
    co_return delivery_stamp(rpc, p->account_id);
}

Task<RpcResult<nlohmann::json>> delivery_cancel(MailRpc& rpc, nlohmann::json params) {
    using parvex_protocol::drafts::DraftIdParams;
    auto gate = rpc.compose_params<DraftIdParams>(params);
    auto p = co_await std::move(gate);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    // An empty id is allowed: it matches no entry.
    auto draft_id = actions::checked(p->draft_id, kDraftIdLimit, true);
    if (!draft_id.ok())
        co_return parvex_base::Err{std::move(draft_id).error()};
    auto cancelling = delivery_cancel_scheduled(rpc, p->account_id, *draft_id);
    auto cancelled = co_await std::move(cancelling);
    if (!cancelled.ok())
        co_return parvex_base::Err{RpcError::from(cancelled.error())};
    co_return delivery_stamp(rpc, p->account_id);
}

Task<RpcResult<nlohmann::json>> delivery_undo(MailRpc& rpc, nlohmann::json params) {
    using parvex_protocol::drafts::DeliveryUndoParams;
    auto gate = rpc.compose_params<DeliveryUndoParams>(params);
    auto p = co_await std::move(gate);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    auto draft_id = actions::checked(p->draft_id, kDraftIdLimit, true);
    if (!draft_id.ok())
        co_return parvex_base::Err{std::move(draft_id).error()};
    if (p->notice_id) {
        if (auto notice = actions::checked(*p->notice_id, kUndoNoticeIdLimit, true); !notice.ok())
            co_return parvex_base::Err{std::move(notice).error()};
    }
    auto undoing = delivery_undo_send(rpc, p->account_id, *draft_id);
    auto undone = co_await std::move(undoing);
    auto answer = delivery_stamp(rpc, p->account_id);
    if (undone.ok()) {
        answer["draft"] = parvex_base::json::to_value(*undone);
        co_return answer;
    }
    // A send that can no longer be taken back, or a draft gone meanwhile, is an answer without
    // a draft; only a failure of the engine itself is an error.
    if (undone.error().is<EngineError::UserFacing>()) {
        answer["draft"] = nullptr;
        co_return answer;
    }
    co_return parvex_base::Err{RpcError::from(undone.error())};
}

}  // namespace parvex_rpc::rpc::compose
