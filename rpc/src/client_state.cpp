// What the desktop client tells the engine about itself and the machine: whether its window is
// in front, that the system woke or the network came back, the network's cost class, and which
// new-mail notifications it has shown.
#include <parvex_protocol/accounts.hpp>

#include "parvex_rpc/mail_rpc.hpp"

namespace parvex_rpc::rpc {

namespace {

using parvex_protocol::accounts::SyncRequested;
using SyncStatus = parvex_core::background::SyncStatus;

// A back-off is shortened to the later of the rate-limit cool-down and Gmail's retry time, and
// dropped once that lies in the past.
void client_state_shorten_backoff(SyncStatus& status, std::int64_t cooldown_until,
                                  std::int64_t now) {
    if (!status.retry_at)
        return;
    const std::int64_t floor = std::max(cooldown_until, status.gmail_retry_at.value_or(0));
    if (floor > now)
        status.retry_at = floor;
    else
        status.retry_at.reset();
}

}  // namespace

RpcResult<SyncRequested> MailRpc::set_frontmost(const nlohmann::json& params) {
    auto p = params::typed_params<parvex_protocol::accounts::SetFrontmostParams>(params);
    if (!p.ok())
        return parvex_base::Err{std::move(p).error()};
    engine_->frontmost.store(p->frontmost);
    if (!p->frontmost)
        return SyncRequested{true};
    const std::int64_t now = engine_->clock().wall();
    const double mono = engine_->clock().elapsed();
    const bool accepted = engine_->front.with([mono](std::optional<double>& stamp) {
        if (stamp && mono - *stamp < 1000.0)
            return false;
        stamp = mono;
        return true;
    });
    if (!accepted)
        return SyncRequested{true};
    bool any_due = false;
    for (const auto& id : engine_->accounts()) {
        auto session = engine_->session(id);
        if (!session.ok() || !(*session)->is_gmail())
            continue;
        auto client = (*session)->gmail();
        if (!client)
            continue;
        const std::int64_t cooldown = client->cooldown_until();
        const bool due = (*session)->sync.with([&](SyncStatus& st) {
            client_state_shorten_backoff(st, cooldown, now);
            if (st.failing) {
                st.system_requested_at = now;
                st.system_marker = now;
                st.system_requested = true;
            }
            st.last_attempt.reset();
            return st.check_due(now, now, true, false);
        });
        any_due = any_due || due;
    }
    if (any_due)
        engine_->wake_tick();
    return SyncRequested{true};
}

RpcResult<SyncRequested> MailRpc::system_sync(const nlohmann::json& params) {
    if (!params.is_null() && !(params.is_object() && params.empty()))
        return parvex_base::Err{RpcError::invalid()};
    const std::int64_t now = engine_->clock().wall();
    const double mono = engine_->clock().elapsed();
    for (const auto& id : engine_->accounts()) {
        auto session = engine_->session(id);
        if (!session.ok() || !(*session)->is_gmail())
            continue;
        auto client = (*session)->gmail();
        if (!client)
            continue;
        if (!shared_->accept_system_sync(id, mono))
            continue;
        const std::int64_t cooldown = client->cooldown_until();
        (*session)->sync.with([&](SyncStatus& st) {
            st.system_requested_at = now;
            st.system_marker = now;
            st.system_requested = true;
            client_state_shorten_backoff(st, cooldown, now);
        });
    }
    return SyncRequested{true};
}

RpcResult<SyncRequested> MailRpc::set_network(const nlohmann::json& params) {
    // The request wrapper has recorded the report already; this only checks the parameters.
    auto p = params::typed_params<parvex_protocol::accounts::SetNetworkParams>(params);
    if (!p.ok())
        return parvex_base::Err{std::move(p).error()};
    return SyncRequested{true};
}

Task<RpcResult<parvex_protocol::replies::Stamped>> MailRpc::notifications_ack(
    const nlohmann::json& params) {
    auto p = params::typed_params<parvex_protocol::accounts::NotificationsAckParams>(params);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    if (p->through < 0)
        co_return parvex_base::Err{RpcError::invalid()};
    if (auto same = same_account(p->account_id); !same.ok())
        co_return parvex_base::Err{std::move(same).error()};
    const auto through = static_cast<std::uint64_t>(p->through);
    if (!alerts_) {
        if (through != 0)
            co_return parvex_base::Err{RpcError::invalid()};
    } else if (!alerts_->ack(through)) {
        co_return parvex_base::Err{RpcError::invalid()};
    }
    co_return stamped_record();
}

}  // namespace parvex_rpc::rpc
