#include "parvex_core/sending/hooks.hpp"

#include "parvex_core/sending/delivery.hpp"
#include "parvex_core/sending/draft_sync.hpp"
#include "parvex_core/sending/reconcile.hpp"
#include "parvex_core/sending/reminders.hpp"
#include "parvex_core/sending/schedule.hpp"

// g++ 12 wrongly pairs the inlined delete of Asio's coroutine frames with a plain new here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace parvex_core::sending {

namespace {
// Background work that Gmail-side reminders and confirmations make: lowest priority.
constexpr std::uint32_t kSendingBackgroundContext = 0x000000;
}  // namespace

Task<EngineResult<void>> SendingHooks::confirm_send(std::shared_ptr<engine::Engine> engine,
                                                    std::shared_ptr<engine::Session> session,
                                                    parvex_model::operation::Operation operation,
                                                    parvex_model::send_state::SentPayload payload) {
    auto confirming =
        delivery::confirm_send(*engine, session->account_id, session->email, payload.sent_at,
                               std::move(operation), std::move(payload.draft), payload.receipt);
    co_return co_await std::move(confirming);
}

Task<EngineResult<bool>> SendingHooks::deliver_one(std::shared_ptr<engine::Engine> engine,
                                                   std::shared_ptr<engine::Session> session,
                                                   parvex_model::operation::ScheduledSend entry) {
    const std::int64_t now = engine->now();
    auto delivering = delivery::deliver_one(std::move(engine), std::move(session),
                                            std::move(entry), now);
    co_return co_await std::move(delivering);
}

Task<EngineResult<void>> SendingHooks::reconcile_sends(
    std::shared_ptr<engine::Engine> engine, std::shared_ptr<engine::Session> session,
    std::shared_ptr<parvex_gmail::client::GmailClient> client) {
    auto reconciling = delivery::reconcile_sends(std::move(engine), std::move(session),
                                                 std::move(client), kSendingBackgroundContext);
    auto left = co_await std::move(reconciling);
    if (!left.ok())
        co_return EngineResult<void>{parvex_base::Err{std::move(left).error()}};
    co_return EngineResult<void>{};
}

Task<EngineResult<void>> SendingHooks::fetch_identities(std::shared_ptr<engine::Engine> engine,
                                                        std::string account_id) {
    auto fetching = draft_sync::fetch_identities(*engine, std::move(account_id), kTickIdentityContext);
    auto fetched = co_await std::move(fetching);
    if (!fetched.ok())
        co_return EngineResult<void>{parvex_base::Err{std::move(fetched).error()}};
    co_return EngineResult<void>{};
}

Task<EngineResult<std::optional<std::string>>> SendingHooks::sync_drafts(
    std::shared_ptr<engine::Engine> engine, std::string account_id, std::uint64_t) {
    auto syncing = draft_sync::sync_drafts(std::move(engine), std::move(account_id));
    co_return co_await std::move(syncing);
}

Task<EngineResult<std::vector<Thread>>> SendingHooks::replied_reminders(
    std::shared_ptr<engine::Engine> engine, std::shared_ptr<engine::Session> session) {
    auto asking = reminders::replied_reminders(*engine, session->account_id);
    co_return co_await std::move(asking);
}

Task<EngineResult<void>> SendingHooks::resolve_replied_reminders(
    std::shared_ptr<engine::Engine> engine, std::shared_ptr<engine::Session> session) {
    auto resolving =
        reminders::resolve_replied_reminders(*engine, std::move(session), kSendingBackgroundContext);
    co_return co_await std::move(resolving);
}

}  // namespace parvex_core::sending
