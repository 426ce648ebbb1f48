// Ending if-no-reply reminders that someone else answered.
#include "parvex_core/sending/reminders.hpp"

#include "parvex_core/triage/actions.hpp"

#include <parvex_model/labels.hpp>
#include <parvex_model/unicode_text.hpp>
#include <parvex_store/awaitable.hpp>

#include <algorithm>

// g++ 12 wrongly pairs the inlined delete of Asio's coroutine frames with a plain new here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace parvex_core::reminders {

using parvex_model::mail::Message;
using parvex_model::mail::ReminderRule;
using parvex_model::mail::Thread;

bool reminder_answered(const Thread& thread, const std::set<std::string>& own) {
    if (!thread.reminder || thread.reminder->rule != ReminderRule::IfNoReply)
        return false;
    const auto& reminder = *thread.reminder;
    auto candidates_begin = thread.messages.end();
    bool by_baseline = false;
    if (reminder.baseline_message_id) {
        auto baseline = std::find_if(thread.messages.begin(), thread.messages.end(),
                                     [&](const Message& m) {
                                         return m.id == *reminder.baseline_message_id;
                                     });
        if (baseline != thread.messages.end()) {
            candidates_begin = std::next(baseline);
            by_baseline = true;
        }
    }
    auto is_reply = [&](const Message& m) {
        return own.count(parvex_model::unicode_text::lowercase(m.email)) == 0;
    };
    if (by_baseline)
        return std::any_of(candidates_begin, thread.messages.end(), is_reply);
    return std::any_of(thread.messages.begin(), thread.messages.end(), [&](const Message& m) {
        return m.date > reminder.baseline_date && is_reply(m);
    });
}

parvex_base::async::Task<EngineResult<std::vector<Thread>>> replied_reminders(
    engine::Engine& engine, std::string account_id) {
    using R = EngineResult<std::vector<Thread>>;
    auto asking = own_addresses_from(engine, account_id, false);
    auto own = co_await std::move(asking);
    if (!own.ok())
        co_return R{parvex_base::Err{std::move(own).error()}};
    auto reading = parvex_store::co_call(engine.store().timed_threads(account_id, std::nullopt));
    auto timed = co_await std::move(reading);
    if (!timed.ok())
        co_return R{parvex_base::Err{EngineError(std::move(timed).error())}};
    std::vector<Thread> out;
    for (auto& t : *timed) {
        if (reminder_answered(t, *own))
            out.push_back(std::move(t));
    }
    co_return out;
}

parvex_base::async::Task<EngineResult<void>> resolve_replied_reminders(
    engine::Engine& engine, std::shared_ptr<engine::Session> session, std::uint32_t context) {
    using R = EngineResult<void>;
    auto asking = replied_reminders(engine, session->account_id);
    auto replied = co_await std::move(asking);
    if (!replied.ok())
        co_return R{parvex_base::Err{std::move(replied).error()}};
    if (replied->empty())
        co_return R{};
    std::vector<Thread> plain;
    for (const auto& t : *replied) {
        if (t.snoozed_until)
            continue;
        Thread copy = t;
        copy.reminder.reset();
        plain.push_back(std::move(copy));
    }
    if (!plain.empty()) {
        auto writing = parvex_store::co_call(
            engine.store().merge_threads(session->account_id, std::move(plain)));
        auto written = co_await std::move(writing);
        if (!written.ok())
            co_return R{parvex_base::Err{EngineError(std::move(written).error())}};
    }
    for (const auto& t : *replied) {
        if (!t.snoozed_until)
            continue;
        Thread after = parvex_model::labels::change_labels(t, {"INBOX"}, {});
        after.snoozed_until.reset();
        after.reminder.reset();
        auto changing = triage::apply_change_with_metadata(engine, session, t, std::move(after),
                                                           {"INBOX"}, {}, false, context);
        auto changed = co_await std::move(changing);
        if (!changed.ok())
            co_return R{parvex_base::Err{std::move(changed).error()}};
    }
    engine.changed(session->account_id);
    co_return R{};
}

}  // namespace parvex_core::reminders
