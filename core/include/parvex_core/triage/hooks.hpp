// The engine core's label-change work done by triage: the overlay of pending changes, the
// mailbox rules, changes the sync turn and the tick make, and the background sender. Install it
// through EngineConfig::hooks; subsystems with hooks of their own derive from it.
#pragma once

#include "parvex_core/engine/hooks.hpp"

namespace parvex_core::triage {

using engine::Task;
using engine::Thread;

class TriageHooks : public engine::EngineHooks {
  public:
    std::optional<parvex_store::mailbox::Overlay> pending_on_top() override;
    Task<EngineResult<void>> apply_rules_locked(std::shared_ptr<engine::Engine> engine,
                                                std::shared_ptr<engine::Session> session) override;
    // An ended snooze: the conversation with its snooze and reminder cleared, and the snooze
    // label taken off, stored and sent like a user's label change.
    Task<EngineResult<void>> apply_change_with_metadata(std::shared_ptr<engine::Engine> engine,
                                                        std::shared_ptr<engine::Session> session,
                                                        Thread before, Thread after,
                                                        std::uint32_t context) override;
    // A due reminder: the changes' labels applied, reminded now, timers cleared, the notice
    // shown without an undo.
    Task<EngineResult<void>> modify_for(std::shared_ptr<engine::Engine> engine,
                                        std::string account_id, std::string thread_id,
                                        std::vector<parvex_model::labels::LabelChange> changes,
                                        std::int64_t at, std::string notice) override;
    void start_sending_pending(std::shared_ptr<engine::Engine> engine,
                               std::shared_ptr<engine::Session> session) override;
};

}  // namespace parvex_core::triage
