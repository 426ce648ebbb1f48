// The network access of one-click unsubscribe and of avatar lookups, as the engine configuration
// carries them. The subsystems that use them add their operations; the engine core only keeps
// one shared transport of each kind for the engine's life.
#pragma once

#include <memory>

namespace parvex_core::unsubscribe {

class UnsubscribeTransport {
  public:
    virtual ~UnsubscribeTransport() = default;
};

// The running engine's transport.
class SystemTransport final : public UnsubscribeTransport {};

}  // namespace parvex_core::unsubscribe

// The avatar transport (its interface, the system transport and the work-window gate) is the
// avatars' own.
#include "parvex_core/avatars/fetch.hpp"
