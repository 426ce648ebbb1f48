// Loading drafts and the version rule of the compose handlers.
#include "compose_common.hpp"

#include <utility>

#include <parvex_protocol/drafts.hpp>
#include <parvex_store/awaitable.hpp>

#include "parvex_rpc/mail_rpc.hpp"
#include "parvex_rpc/params.hpp"

namespace parvex_rpc::rpc::compose {

Task<RpcResult<parvex_model::draft::Draft>> draft_by_id(MailRpc& rpc, std::string account_id,
                                                        std::string draft_id) {
    auto session = rpc.engine().session(account_id);
    if (!session.ok())
        co_return parvex_base::Err{RpcError::from(session.error())};
    auto reading = parvex_store::co_call(rpc.engine().store().drafts(account_id));
    auto drafts = co_await std::move(reading);
    if (!drafts.ok())
        co_return parvex_base::Err{RpcError::from(parvex_core::EngineError(std::move(drafts).error()))};
    for (auto& draft : *drafts) {
        if (draft.id == draft_id)
            co_return std::move(draft);
    }
    co_return parvex_base::Err{
        RpcError::user(std::string(kDraftNotFoundText), protocol::kNotFound)};
}

Task<RpcResult<parvex_model::draft::Draft>> versioned(MailRpc& rpc, std::string account_id,
                                                      std::string draft_id,
                                                      std::optional<std::int64_t> expected) {
    auto id = actions::checked(std::move(draft_id), kDraftIdLimit, true);
    if (!id.ok())
        co_return parvex_base::Err{std::move(id).error()};
    auto loading = draft_by_id(rpc, std::move(account_id), std::move(id).value());
    auto draft = co_await std::move(loading);
    if (!draft.ok())
        co_return parvex_base::Err{std::move(draft).error()};
    if (!expected)
        co_return parvex_base::Err{
            RpcError::invalid_params(std::string(parvex_protocol::drafts::kVersionRequired))};
    if (*expected < 0)
        co_return parvex_base::Err{RpcError::invalid()};
    if (*expected != draft->updated_at)
        co_return parvex_base::Err{
            RpcError::user(std::string(kDraftChangedText), protocol::kConflict)};
    co_return std::move(draft).value();
}

}  // namespace parvex_rpc::rpc::compose
