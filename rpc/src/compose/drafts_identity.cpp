// identity.refresh (the send identities read from Gmail again) and demo.nextDelivery (how the
// demo mailbox's next send ends).
#include <parvex_core/sending/draft_sync.hpp>
#include <parvex_protocol/drafts.hpp>

#include "drafts_internal.hpp"

namespace parvex_rpc::rpc::compose {

namespace {
constexpr std::string_view kDemoMailboxOnly = "Only a demo mailbox can do this.";
constexpr std::size_t kIdentityAnswerLimit = 100;
}  // namespace

Task<RpcResult<nlohmann::json>> identity_refresh(MailRpc& rpc, nlohmann::json params) {
    auto gate = rpc.account_params<parvex_protocol::AccountParams>(params);
    auto p = co_await std::move(gate);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    const std::string account = rpc.account_id();
    auto refreshing = parvex_core::draft_sync::refresh_identities(rpc.engine(), account);
    auto identities = co_await std::move(refreshing);
    if (!identities.ok())
        co_return parvex_base::Err{RpcError::from(identities.error())};
    nlohmann::json list = nlohmann::json::array();
    for (std::size_t i = 0; i < identities->size() && i < kIdentityAnswerLimit; ++i) {
        const auto& identity = (*identities)[i];
        list.push_back(nlohmann::json{{"email", identity.email},
                                      {"name", identity.name},
                                      {"isPrimary", identity.is_primary},
                                      {"isDefault", identity.is_default}});
    }
    auto [id, revision] = rpc.stamped();
    co_return nlohmann::json{{"accountId", id}, {"revision", revision}, {"identities", list}};
}

Task<RpcResult<nlohmann::json>> demo_next_delivery(MailRpc& rpc, nlohmann::json params) {
    auto p = params::typed_params<parvex_protocol::drafts::DemoNextDeliveryParams>(params);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    if (auto same = rpc.same_account(p->account_id); !same.ok())
        co_return parvex_base::Err{std::move(same).error()};
    auto listing = rpc.accounts();
    auto accounts = co_await std::move(listing);
    if (!accounts.ok())
        co_return parvex_base::Err{std::move(accounts).error()};
    const bool demo = !accounts->empty() &&
                      std::all_of(accounts->begin(), accounts->end(),
                                  [](const Account& a) { return a.mode == "demo"; });
    if (!demo)
        co_return parvex_base::Err{
            RpcError::from(parvex_core::EngineError::user_facing(std::string(kDemoMailboxOnly)))};
    using parvex_core::engine::DemoDelivery;
    rpc.engine().queue_demo_delivery(p->unconfirmed ? DemoDelivery::Unconfirmed
                                                    : DemoDelivery::Refuse);
    const std::string account = rpc.account_id();
    parvex_core::engine::Notice notice;
    notice.account_id = account;
    notice.message = p->unconfirmed ? "Queued an unconfirmed send" : "Queued a failed send";
    rpc.shared().record_notice(notice);
    const auto revision = rpc.shared().bump();
    co_return nlohmann::json{{"accountId", account}, {"revision", revision}};
}

}  // namespace parvex_rpc::rpc::compose
