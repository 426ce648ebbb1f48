// Loading drafts and the version rule of the compose handlers.
#include "compose_common.hpp"

#include <utility>

#include <parvex_protocol/drafts.hpp>
#include <parvex_store/awaitable.hpp>
#include <parvex_store/drafts.hpp>

#include "parvex_rpc/mail_rpc.hpp"
#include "parvex_rpc/params.hpp"

namespace parvex_rpc::rpc::compose {

Task<RpcResult<parvex_model::draft::Draft>> draft_by_id(MailRpc& rpc, std::string account_id,
                                                        std::string draft_id) {
    auto& engine = rpc.engine();
    if (auto session = engine.session(account_id); !session.ok())
        co_return parvex_base::Err{RpcError::from(session.error())};
    // The one row by its key: same answer as a walk over every draft, without parsing the rest
    // (so one unreadable draft does not make the account's other drafts unreachable).
    auto job = [a = std::move(account_id),
                d = std::move(draft_id)](parvex_store::Connection& db) {
        return parvex_store::drafts::read_draft(db, a, d);
    };
    auto reading = parvex_store::co_with(engine.store(), job);
    auto found = co_await std::move(reading);
    if (!found.ok())
        co_return parvex_base::Err{RpcError::from(parvex_core::EngineError(std::move(found).error()))};
    if (!*found)
        co_return parvex_base::Err{
            RpcError::user(std::string(kDraftNotFoundText), protocol::kNotFound)};
    co_return std::move(**found);
}

RpcResult<void> compare_version(const parvex_model::draft::Draft& stored,
                                std::optional<std::int64_t> expected) {
    if (!expected)
        return parvex_base::Err{
            RpcError::invalid_params(std::string(parvex_protocol::drafts::kVersionRequired))};
    if (*expected < 0)
        return parvex_base::Err{RpcError::invalid()};
    if (*expected != stored.updated_at)
        return parvex_base::Err{
            RpcError::user(std::string(kDraftChangedText), protocol::kConflict)};
    return {};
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
    if (auto compared = compare_version(*draft, expected); !compared.ok())
        co_return parvex_base::Err{std::move(compared).error()};
    co_return std::move(draft).value();
}

}  // namespace parvex_rpc::rpc::compose
