// The engine core's avatar hook: the background tick's avatar step queues the account's lookups.
// Derives from sending's hooks (which derive from triage's), as each subsystem with hooks of
// its own does.
#pragma once

#include "parvex_core/sending/hooks.hpp"

namespace parvex_core::avatars {

class AvatarHooks : public sending::SendingHooks {
  public:
    // Any error is dropped: the next tick starts afresh.
    engine::Task<void> schedule_avatars(std::shared_ptr<engine::Engine> engine,
                                        std::shared_ptr<engine::Session> session) override;
};

}  // namespace parvex_core::avatars
