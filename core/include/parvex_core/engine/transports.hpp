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

namespace parvex_core::avatars {

class AvatarTransport {
  public:
    virtual ~AvatarTransport() = default;
};

// The running engine's transport, created with a fresh empty cache.
class SystemAvatarTransport final : public AvatarTransport {};

}  // namespace parvex_core::avatars
