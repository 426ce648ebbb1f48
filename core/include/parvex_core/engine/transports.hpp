// The network access of one-click unsubscribe and of avatar lookups, as the engine configuration
// carries them. The subsystems that use them add their operations; the engine core only keeps
// one shared transport of each kind for the engine's life.
#pragma once

#include <parvex_base/async/task.hpp>
#include <parvex_base/result.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace parvex_core::unsubscribe {

// Resolving a host and posting the one-click request to one chosen address. Usable from several
// tasks at once.
class UnsubscribeTransport {
  public:
    virtual ~UnsubscribeTransport() = default;
    // The host's IP addresses (text form), in the resolver's order.
    virtual parvex_base::async::Task<parvex_base::Result<std::vector<std::string>, std::string>>
    resolve(std::string host) = 0;
    // POSTs "List-Unsubscribe=One-Click" to the URL over a connection to `address` only;
    // answers the HTTP status without following a redirect.
    virtual parvex_base::async::Task<parvex_base::Result<std::uint16_t, std::string>> post(
        std::string url, std::string address) = 0;
};

// The running engine's transport: the system resolver and a one-request HTTPS client pinned to
// the checked address. `trusted_ca_pem` replaces the system's trust store (tests only).
class SystemTransport final : public UnsubscribeTransport {
  public:
    SystemTransport() = default;
    explicit SystemTransport(std::optional<std::string> trusted_ca_pem)
        : trusted_ca_pem_(std::move(trusted_ca_pem)) {}
    parvex_base::async::Task<parvex_base::Result<std::vector<std::string>, std::string>> resolve(
        std::string host) override;
    parvex_base::async::Task<parvex_base::Result<std::uint16_t, std::string>> post(
        std::string url, std::string address) override;

  private:
    std::optional<std::string> trusted_ca_pem_;
};

}  // namespace parvex_core::unsubscribe

// The avatar transport (its interface, the system transport and the work-window gate) is the
// avatars' own.
#include "parvex_core/avatars/fetch.hpp"
