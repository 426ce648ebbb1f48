// The engine core's avatar hook: the background tick's avatar step queues the account's lookups.
// Derives from triage's hooks, as each subsystem with hooks of its own does.
#pragma once

#include "parvex_core/triage/hooks.hpp"

namespace parvex_core::avatars {

class AvatarHooks : public triage::TriageHooks {
  public:
    // Any error is dropped: the next tick starts afresh.
    engine::Task<void> schedule_avatars(std::shared_ptr<engine::Engine> engine,
                                        std::shared_ptr<engine::Session> session) override;
};

}  // namespace parvex_core::avatars
