// Follow-up reminders on one conversation: setting one takes the conversation out of the Inbox
// until its time (the snooze label follows through the single-conversation change), cancelling
// puts it back. Both record the account's undo entry.
#include "parvex_core/sending/schedule.hpp"
#include "parvex_core/triage/actions.hpp"
#include "parvex_core/triage/sending.hpp"
#include "parvex_store/awaitable.hpp"
#include "parvex_store/mailbox.hpp"

#include <parvex_mime/zone.hpp>

// g++ 12 wrongly pairs the inlined delete of Asio's coroutine frames with a plain new here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace parvex_core::reminders {

namespace {

constexpr std::string_view kSelectConversation = "Select a conversation first.";

}  // namespace

parvex_base::async::Task<EngineResult<bool>> remind(std::shared_ptr<engine::Engine> engine,
                                                    std::string account_id, std::string thread_id,
                                                    std::int64_t at,
                                                    parvex_model::mail::ReminderRule rule) {
    using R = EngineResult<bool>;
    auto found = engine->session(account_id);
    if (!found.ok())
        co_return R{parvex_base::Err{std::move(found).error()}};
    auto session = std::move(found).value();
    if (at <= engine->now())
        co_return R{parvex_base::Err{EngineError(EngineError::PastSchedule{})}};

    auto reading = parvex_store::co_read(
        engine->store(), [account_id, thread_id](parvex_store::Connection& db) {
            return parvex_store::mailbox::read_thread(db, account_id, thread_id);
        });
    auto stored = co_await std::move(reading);
    if (!stored.ok())
        co_return R{parvex_base::Err{EngineError(std::move(stored).error())}};
    if (!*stored || (**stored).messages.empty())
        co_return R{parvex_base::Err{EngineError::user_facing(std::string(kSelectConversation))}};
    const auto& newest = (**stored).messages.back();
    parvex_model::mail::Reminder reminder{at, rule, newest.id, newest.date};

    {
        // The label is made under the change lock; the change itself finds it in the directory.
        auto lock = co_await session->mailbox_lock.lock();
        auto ensuring = ensure_snooze_label(*engine, session);
        auto ensured = co_await std::move(ensuring);
        if (!ensured.ok())
            co_return R{parvex_base::Err{std::move(ensured).error()}};
    }

    std::string notice = "Reminder set for " + schedule_label(at, parvex_mime::zone::local());
    actions::bulk::ThreadMetadata metadata;
    metadata.snoozed_until = std::optional<std::int64_t>(at);
    metadata.reminder = std::optional<parvex_model::mail::Reminder>(std::move(reminder));
    auto changing = triage::modify_for(std::move(engine), std::move(account_id),
                                       std::move(thread_id), {}, {"INBOX"}, std::move(notice),
                                       std::move(metadata), true, triage::kInteractiveContext);
    co_return co_await std::move(changing);
}

parvex_base::async::Task<EngineResult<bool>> cancel_reminder(std::shared_ptr<engine::Engine> engine,
                                                             std::string account_id,
                                                             std::string thread_id) {
    actions::bulk::ThreadMetadata metadata;
    metadata.snoozed_until = std::optional<std::int64_t>();
    metadata.reminder = std::optional<parvex_model::mail::Reminder>();
    auto changing = triage::modify_for(std::move(engine), std::move(account_id),
                                       std::move(thread_id), {"INBOX"}, {}, "Reminder cancelled",
                                       std::move(metadata), true, triage::kInteractiveContext);
    co_return co_await std::move(changing);
}

}  // namespace parvex_core::reminders
