#include "parvex_core/engine/hooks.hpp"

namespace parvex_core::engine {

std::optional<parvex_store::mailbox::Overlay> EngineHooks::pending_on_top() {
    return std::nullopt;
}

Task<EngineResult<void>> EngineHooks::apply_rules_locked(std::shared_ptr<Engine>,
                                                         std::shared_ptr<Session>) {
    co_return EngineResult<void>{};
}

Task<EngineResult<void>> EngineHooks::apply_change_with_metadata(std::shared_ptr<Engine>,
                                                                 std::shared_ptr<Session>, Thread,
                                                                 Thread, std::uint32_t) {
    co_return EngineResult<void>{};
}

Task<EngineResult<void>> EngineHooks::modify_for(std::shared_ptr<Engine>, std::string, std::string,
                                                 std::vector<parvex_model::labels::LabelChange>,
                                                 std::int64_t, std::string) {
    co_return EngineResult<void>{};
}

void EngineHooks::start_sending_pending(std::shared_ptr<Engine>, std::shared_ptr<Session>) {}

Task<EngineResult<void>> EngineHooks::confirm_send(std::shared_ptr<Engine>,
                                                   std::shared_ptr<Session>,
                                                   parvex_model::operation::Operation,
                                                   parvex_model::send_state::SentPayload) {
    co_return EngineResult<void>{};
}

Task<EngineResult<bool>> EngineHooks::deliver_one(std::shared_ptr<Engine>,
                                                  std::shared_ptr<Session>,
                                                  parvex_model::operation::ScheduledSend) {
    co_return EngineResult<bool>{false};
}

Task<EngineResult<void>> EngineHooks::reconcile_sends(
    std::shared_ptr<Engine>, std::shared_ptr<Session>,
    std::shared_ptr<parvex_gmail::client::GmailClient>) {
    co_return EngineResult<void>{};
}

Task<EngineResult<void>> EngineHooks::fetch_identities(std::shared_ptr<Engine>, std::string) {
    co_return EngineResult<void>{};
}

Task<EngineResult<std::optional<std::string>>> EngineHooks::sync_drafts(std::shared_ptr<Engine>,
                                                                        std::string,
                                                                        std::uint64_t) {
    co_return EngineResult<std::optional<std::string>>{std::nullopt};
}

Task<EngineResult<std::vector<Thread>>> EngineHooks::replied_reminders(std::shared_ptr<Engine>,
                                                                      std::shared_ptr<Session>) {
    co_return EngineResult<std::vector<Thread>>{std::vector<Thread>{}};
}

Task<EngineResult<void>> EngineHooks::resolve_replied_reminders(std::shared_ptr<Engine>,
                                                                std::shared_ptr<Session>) {
    co_return EngineResult<void>{};
}

Task<void> EngineHooks::schedule_avatars(std::shared_ptr<Engine>, std::shared_ptr<Session>) {
    co_return;
}

}  // namespace parvex_core::engine
