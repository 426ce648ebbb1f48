// Scheduling a send: an undo-send or send-later entry stored with its draft in one transaction,
// and the labels of offered times.
#include "parvex_core/sending/schedule.hpp"

#include "parvex_core/sending/delivery.hpp"
#include "parvex_core/triage/payload.hpp"

#include <parvex_mime/composer.hpp>
#include <parvex_mime/recipients.hpp>
#include <parvex_model/send_state.hpp>
#include <parvex_model/unicode_text.hpp>
#include <parvex_store/awaitable.hpp>
#include <parvex_store/drafts.hpp>
#include <parvex_store/operations.hpp>
#include <parvex_store/preferences.hpp>
#include <parvex_store/scheduled.hpp>

#include <algorithm>
#include <array>
#include <limits>
#include <cstdio>

// g++ 12 wrongly pairs the inlined delete of Asio's coroutine frames with a plain new here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace parvex_core::delivery {

using parvex_model::draft::Draft;
using parvex_model::operation::ScheduledKind;
using parvex_model::operation::ScheduledState;
using parvex_store::Connection;
using parvex_store::StoreResult;

namespace {

using Scheduled = EngineResult<ScheduledSend>;

Scheduled refuse_schedule(std::string_view text) {
    return parvex_base::Err{EngineError::user_facing(std::string(text))};
}

// The expired-schedule notice of a draft: a new notice id replaces an older one.
StoreResult<void> write_expired_notice(Connection& db, const std::string& account_id,
                                       const std::string& draft_id) {
    return db.execute(
        "INSERT INTO expired_schedule_notices (account_id, draft_id, notice_id) VALUES (?1, ?2, "
        "?3) ON CONFLICT (account_id, draft_id) DO UPDATE SET notice_id = excluded.notice_id",
        account_id, draft_id, triage::payload::new_operation_id());
}

// The transaction of a schedule: the past-time refusal with its notice, or the draft and its
// entry. The clock is read inside, so the refusal and the due time use the same moment.
StoreResult<std::optional<ScheduledSend>> store_schedule(
    Connection& db, const std::string& account_id, const Draft& draft,
    std::optional<std::int64_t> at, bool later, const std::optional<std::string>& detach,
    const parvex_gmail::requests::Clock& clock) {
    const std::int64_t now = std::max<std::int64_t>(clock.wall(), 0);
    if (at && *at <= now) {
        PARVEX_TRY_VOID(write_expired_notice(db, account_id, draft.id));
        return std::optional<ScheduledSend>{};
    }
    if (detach)
        PARVEX_TRY_VOID(parvex_store::operations::detach_confirmed_draft(db, account_id, *detach));
    PARVEX_TRY_VOID(parvex_store::drafts::save_draft(db, account_id, draft));
    ScheduledSend entry;
    entry.account_id = account_id;
    entry.draft_id = draft.id;
    if (at) {
        entry.at = *at;
    } else {
        PARVEX_TRY(prefs, parvex_store::preferences::preferences(db, account_id));
        entry.at = now + static_cast<std::int64_t>(prefs.undo_send_seconds) * 1000;
    }
    entry.kind = later ? ScheduledKind::SendLater : ScheduledKind::UndoSend;
    entry.state = ScheduledState::Scheduled;
    // The guarded save: an entry a delivery holds is never replaced.
    PARVEX_TRY_VOID(parvex_store::scheduled::save_scheduled(db, entry));
    return std::optional<ScheduledSend>{std::move(entry)};
}

}  // namespace

Task<EngineResult<ScheduledSend>> save_schedule(std::shared_ptr<Engine> engine,
                                                std::string account_id, std::string draft_id,
                                                std::int64_t expected_updated_at,
                                                std::optional<std::int64_t> at, bool later) {
    auto found = engine->session(account_id);
    if (!found.ok())
        co_return Scheduled{parvex_base::Err{std::move(found).error()}};
    auto s = std::move(found).value();
    auto locking = s->mailbox_lock.lock();
    auto lock = co_await std::move(locking);
    const auto& store = engine->store();

    auto loading = parvex_store::co_call(store.draft(s->account_id, draft_id));
    auto loaded = co_await std::move(loading);
    if (!loaded.ok())
        co_return Scheduled{parvex_base::Err{EngineError(std::move(loaded).error())}};
    if (!*loaded)
        co_return refuse_schedule(kDraftGoneText);
    Draft draft = std::move(**loaded);
    if (draft.updated_at != expected_updated_at)
        co_return refuse_schedule(kChangedElsewhereText);

    auto asking = parvex_store::co_call(store.draft_schedule(s->account_id, draft_id));
    auto existing = co_await std::move(asking);
    if (!existing.ok())
        co_return Scheduled{parvex_base::Err{EngineError(std::move(existing).error())}};
    if (*existing)
        co_return refuse_schedule(kAlreadyQueuedText);

    std::optional<std::string_view> cc, bcc;
    if (draft.cc)
        cc = *draft.cc;
    if (draft.bcc)
        bcc = *draft.bcc;
    if (!parvex_mime::recipients::recipient_fields_valid(draft.to, cc, bcc))
        co_return refuse_schedule(later ? kInvalidScheduleRecipientsText
                                        : kInvalidSendRecipientsText);

    // A plain-text draft that carries HTML is sent in composer HTML form.
    if (!draft.format && draft.html && !parvex_model::unicode_text::is_blank(*draft.html)) {
        const std::int64_t version = std::max(
            draft.updated_at == std::numeric_limits<std::int64_t>::max() ? draft.updated_at
                                                                         : draft.updated_at + 1,
            engine->now());
        draft = parvex_mime::composer::html_draft(draft);
        draft.updated_at = version;
    }
    if (!draft.has_content())
        co_return refuse_schedule(kNothingToSendText);

    auto reading = parvex_store::co_call(store.send_operation(s->account_id, draft_id));
    auto op = co_await std::move(reading);
    if (!op.ok())
        co_return Scheduled{parvex_base::Err{EngineError(std::move(op).error())}};
    auto decision = parvex_model::send_state::send_decision(draft, *op ? &**op : nullptr,
                                                            parvex_mime::composer::message_words);
    if (!decision.allowed)
        co_return refuse_schedule(decision.refusal);
    std::optional<std::string> detach;
    if (decision.as_new_message && *op)
        detach = (*op)->id;

    for (const auto& a : draft.attachments.value_or(std::vector<parvex_model::draft::DraftAttachment>{})) {
        auto checking = parvex_store::co_call(store.attachment(s->account_id, a));
        auto checked = co_await std::move(checking);
        if (!checked.ok())
            co_return Scheduled{parvex_base::Err{EngineError(std::move(checked).error())}};
    }

    auto storing = parvex_store::co_atomic(
        store, [a = s->account_id, d = draft, at, later, detach,
                clock = engine->config().clock](Connection& db) {
            return store_schedule(db, a, d, at, later, detach, *clock);
        });
    auto stored = co_await std::move(storing);
    if (!stored.ok())
        co_return Scheduled{parvex_base::Err{EngineError(std::move(stored).error())}};
    lock.unlock();
    engine->changed(s->account_id);
    if (!*stored)
        co_return Scheduled{parvex_base::Err{EngineError(EngineError::PastSchedule{})}};
    co_return std::move(**stored);
}

Task<EngineResult<ScheduledSend>> queue_send(std::shared_ptr<Engine> engine,
                                             std::string account_id, std::string draft_id,
                                             std::int64_t expected_updated_at) {
    auto scheduling = save_schedule(engine, std::move(account_id), std::move(draft_id),
                                    expected_updated_at, std::nullopt, false);
    auto entry = co_await std::move(scheduling);
    if (entry.ok() && engine->now() >= entry->at)
        engine->wake_tick();
    co_return entry;
}

}  // namespace parvex_core::delivery

namespace parvex_core::reminders {

namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t label_days_from_civil(std::int64_t y, std::int64_t m, std::int64_t d) {
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

}  // namespace

std::string schedule_label(std::int64_t ms, const parvex_mime::zone::Zone& zone) {
    namespace z = parvex_mime::zone;
    if (ms < z::kMinMillis || ms > z::kMaxMillis)
        return std::to_string(ms);
    auto instant = zone.at(ms);
    if (!instant)
        return std::to_string(ms);
    const auto local = instant->local();
    static constexpr std::array<const char*, 7> kDays = {"Thu", "Fri", "Sat", "Sun",
                                                         "Mon", "Tue", "Wed"};
    static constexpr std::array<const char*, 12> kMonths = {
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::int64_t days =
        label_days_from_civil(local.date.year, local.date.month, local.date.day);
    const auto weekday = static_cast<std::size_t>(((days % 7) + 7) % 7);
    const int hour12 = local.hour % 12 == 0 ? 12 : local.hour % 12;
    std::array<char, 64> out{};
    std::snprintf(out.data(), out.size(), "%s, %s %d, %d:%02d %s", kDays[weekday],
                  kMonths[static_cast<std::size_t>(local.date.month - 1)], local.date.day, hour12,
                  local.minute, local.hour < 12 ? "AM" : "PM");
    return std::string(out.data());
}

}  // namespace parvex_core::reminders
