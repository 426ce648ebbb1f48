// The engine core's sending and draft-sync work, on top of triage's: confirming sends at
// opening, delivering due scheduled sends, confirming sends of unknown outcome, refreshing send
// identities, keeping drafts in step and ending answered reminders. Install it through
// EngineConfig::hooks.
#pragma once

#include "parvex_core/triage/hooks.hpp"

namespace parvex_core::sending {

using engine::Task;
using engine::Thread;

// The request context of the background tick's identity refresh (priority 1, lane 0).
inline constexpr std::uint32_t kTickIdentityContext = 0x010000;

class SendingHooks : public triage::TriageHooks {
  public:
    Task<EngineResult<void>> confirm_send(std::shared_ptr<engine::Engine> engine,
                                          std::shared_ptr<engine::Session> session,
                                          parvex_model::operation::Operation operation,
                                          parvex_model::send_state::SentPayload payload) override;
    Task<EngineResult<bool>> deliver_one(std::shared_ptr<engine::Engine> engine,
                                         std::shared_ptr<engine::Session> session,
                                         parvex_model::operation::ScheduledSend entry) override;
    Task<EngineResult<void>> reconcile_sends(
        std::shared_ptr<engine::Engine> engine, std::shared_ptr<engine::Session> session,
        std::shared_ptr<parvex_gmail::client::GmailClient> client) override;
    Task<EngineResult<void>> fetch_identities(std::shared_ptr<engine::Engine> engine,
                                              std::string account_id) override;
    Task<EngineResult<std::optional<std::string>>> sync_drafts(
        std::shared_ptr<engine::Engine> engine, std::string account_id,
        std::uint64_t generation) override;
    Task<EngineResult<std::vector<Thread>>> replied_reminders(
        std::shared_ptr<engine::Engine> engine, std::shared_ptr<engine::Session> session) override;
    Task<EngineResult<void>> resolve_replied_reminders(
        std::shared_ptr<engine::Engine> engine, std::shared_ptr<engine::Session> session) override;
};

}  // namespace parvex_core::sending
