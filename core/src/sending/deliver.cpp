// Delivering one due scheduled send from the background tick: claim, send once, settle the entry
// from what happened, and tell the user.
#include "parvex_core/sending/delivery.hpp"
#include "parvex_core/sending/schedule.hpp"

#include <parvex_diagnostics/log.hpp>
#include <parvex_store/awaitable.hpp>
#include <parvex_store/scheduled.hpp>

#include <algorithm>
#include <limits>

// g++ 12 wrongly pairs the inlined delete of Asio's coroutine frames with a plain new here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace parvex_core::delivery {

using parvex_model::operation::Operation;
using parvex_model::operation::OperationKind;
using parvex_model::operation::ScheduledKind;
using parvex_model::operation::ScheduledState;
using parvex_model::operation::SendState;
using parvex_store::Connection;
using parvex_store::StoreResult;

namespace {

constexpr parvex_diagnostics::Logger kDeliverLog{"parvex_core::delivery"};
constexpr std::string_view kSendFailedBare = "Send failed. Draft kept.";

// The draft's send operation as a delivery compares it before and after sending.
struct OpPrint {
    std::string id;
    SendState state = SendState::Pending;
    friend bool operator==(const OpPrint& a, const OpPrint& b) {
        return a.id == b.id && a.state == b.state;
    }
};

std::optional<OpPrint> op_print(const std::vector<Operation>& ops, const std::string& draft_id) {
    for (const auto& op : ops) {
        if (op.kind == OperationKind::Send && op.draft_id == std::optional<std::string>(draft_id))
            return OpPrint{op.id, op.state};
    }
    return std::nullopt;
}

enum class Outcome : std::uint8_t { Sent, AlreadySent, Gone, Unknown, Failed, Stopped, Limited };

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    if (a > std::numeric_limits<std::int64_t>::max() - b)
        return std::numeric_limits<std::int64_t>::max();
    return a + b;
}

bool window_closed(const engine::WorkLimit& limit) {
    auto left = limit.remaining();
    return left && left->count() <= 0;
}

// What a result that does not decide by itself means, read from the draft's send operation
// after the attempt. A fresh send refused before it started (the earlier send of other content
// still confirmed and unchanged) is a failure to report, never "already sent".
struct Classified {
    Outcome outcome = Outcome::Unknown;
    std::optional<std::string> text;
};
Classified by_operation(const EngineResult<SendResult>& result, const std::optional<OpPrint>& before,
                        const std::optional<OpPrint>& after) {
    const SendResult* r = result.ok() ? &*result : nullptr;
    if (after && (after->state == SendState::Sending || after->state == SendState::OutcomeUnknown))
        return {Outcome::Unknown, std::nullopt};
    if (after && after->state == SendState::Confirmed) {
        const bool unchanged = before && *before == *after;
        if (!unchanged)
            return {Outcome::Sent, std::nullopt};
        if (r == nullptr)
            return {Outcome::Stopped, std::nullopt};
        if (r->kind == SendResult::Kind::Refused &&
            r->text == parvex_model::send_state::kAlreadySent)
            return {Outcome::AlreadySent, std::nullopt};
        return {Outcome::Failed, r->text};
    }
    if (r != nullptr)
        return {Outcome::Failed, r->text};
    if (before == after)
        return {Outcome::Stopped, std::nullopt};
    return {Outcome::Failed, std::nullopt};
}

// A due entry of a Gmail account without a connection: failed in place, but only while it is
// still the entry the tick read (a cancelled entry stays gone; a claimed one is left alone).
StoreResult<bool> fail_unclaimed(Connection& db, const ScheduledSend& read) {
    PARVEX_TRY(stored, parvex_store::scheduled::draft_schedule(db, read.account_id, read.draft_id));
    if (!stored || stored->state != ScheduledState::Scheduled || stored->kind != read.kind ||
        stored->at != read.at)
        return false;
    ScheduledSend failed = *stored;
    failed.state = ScheduledState::Failed;
    failed.error = std::string(kNeedsSignInError);
    PARVEX_TRY_VOID(parvex_store::scheduled::save_scheduled(db, failed));
    return true;
}

Task<EngineResult<bool>> deliver_unconnected(std::shared_ptr<Engine> engine,
                                             const std::string& account_id, ScheduledSend entry) {
    auto failing = parvex_store::co_atomic(engine->store(), [entry](Connection& db) {
        return fail_unclaimed(db, entry);
    });
    auto failed = co_await std::move(failing);
    if (!failed.ok())
        co_return parvex_base::Err{EngineError(std::move(failed).error())};
    if (*failed) {
        std::string problem = std::string(kSendFailedPrefix) + std::string(kNeedsSignInError);
        engine->record_delivery_problem(account_id, problem);
        engine->tell(account_id, std::move(problem));
        engine->changed(account_id);
    }
    co_return false;
}

// Ends the claim with the outcome's state; an entry no longer "sending" stays as it is.
Task<EngineResult<void>> settle_entry(const parvex_store::Store& store, std::string account_id,
                                      std::string draft_id, ScheduledState state,
                                      std::optional<std::string> error) {
    auto settling = parvex_store::co_call(store.settle_scheduled(
        std::move(account_id), std::move(draft_id), state, std::move(error)));
    auto settled = co_await std::move(settling);
    if (!settled.ok())
        co_return parvex_base::Err{EngineError(std::move(settled).error())};
    co_return EngineResult<void>{};
}

Task<EngineResult<std::vector<Operation>>> read_operations(const parvex_store::Store& store,
                                                           std::string account_id) {
    auto reading = parvex_store::co_call(store.operations(std::move(account_id)));
    auto ops = co_await std::move(reading);
    if (!ops.ok())
        co_return parvex_base::Err{EngineError(std::move(ops).error())};
    co_return std::move(ops).value();
}

}  // namespace

Task<EngineResult<bool>> deliver_one(std::shared_ptr<Engine> engine,
                                     std::shared_ptr<Session> s, ScheduledSend e,
                                     std::int64_t now) {
    const std::string account_id = s->account_id;
    const auto& store = engine->store();
    if (s->is_gmail() && !s->gmail()) {
        auto failing = deliver_unconnected(engine, account_id, e);
        co_return co_await std::move(failing);
    }
    const bool noted = e.error == std::optional<std::string>(kRateLimitNote);

    std::optional<Engine::ActiveSend> active(engine->begin_active_send(account_id));
    auto claiming = parvex_store::co_call(store.claim_scheduled(account_id, e.draft_id, now));
    auto claimed = co_await std::move(claiming);
    if (!claimed.ok())
        co_return parvex_base::Err{EngineError(std::move(claimed).error())};
    if (!*claimed)
        co_return false;

    Outcome outcome = Outcome::Stopped;
    std::optional<std::string> text;  // the outcome's own text, when it has one
    std::optional<EngineError> kept;
    const std::int64_t deadline = saturating_add(e.at, kLimitedRetryMs);
    std::optional<EngineResult<SendResult>> result;

    if (noted && e.kind == ScheduledKind::SendLater && now > deadline) {
        outcome = Outcome::Failed;
        text = std::string(kSendFailedPrefix) +
               std::string(parvex_gmail::default_message(parvex_gmail::GmailErrorKind::Quota));
    } else if (window_closed(*engine->work_limit())) {
        outcome = Outcome::Stopped;
    } else {
        auto loading = parvex_store::co_call(store.draft(account_id, e.draft_id));
        auto draft = co_await std::move(loading);
        std::optional<std::vector<Operation>> ops;
        if (!draft.ok()) {
            kept = EngineError(std::move(draft).error());
        } else if (!*draft) {
            outcome = Outcome::Gone;
        } else {
            auto reading = read_operations(store, account_id);
            auto read = co_await std::move(reading);
            if (!read.ok())
                kept = std::move(read).error();
            else
                ops = std::move(read).value();
        }
        if (ops) {
            const auto before = op_print(*ops, e.draft_id);
            if (!noted)
                engine->tell_undo(account_id, std::string(kSendingNotice), std::nullopt);
            auto sending = send_draft(engine, account_id, e.draft_id);
            result = co_await std::move(sending);
            using K = SendResult::Kind;
            const std::optional<K> kind =
                result->ok() ? std::optional<K>((*result)->kind) : std::nullopt;
            if (kind == K::Sent) {
                outcome = Outcome::Sent;
            } else if (kind == K::SentUnsaved) {
                outcome = Outcome::Sent;
                text = (*result)->text;
            } else if (kind == K::OutcomeUnknown) {
                outcome = Outcome::Unknown;
                text = (*result)->text;
            } else if (kind == K::Stopped) {
                outcome = Outcome::Stopped;
            } else {
                if (!result->ok())
                    kept = result->error();
                auto rereading = read_operations(store, account_id);
                auto after = co_await std::move(rereading);
                if (!after.ok()) {
                    outcome = Outcome::Unknown;
                    if (!kept)
                        kept = std::move(after).error();
                } else {
                    auto c = by_operation(*result, before, op_print(*after, e.draft_id));
                    outcome = c.outcome;
                    text = std::move(c.text);
                    if (outcome == Outcome::Failed && !text && !result->ok())
                        text = std::string(kSendFailedPrefix) + result->error().message();
                }
                if (outcome == Outcome::Failed && kind == K::RateLimited) {
                    auto client = s->gmail();
                    const std::int64_t cooldown = client ? client->cooldown_until() : 0;
                    const std::int64_t later = std::max(cooldown, engine->now());
                    if (e.kind == ScheduledKind::SendLater && later <= deadline)
                        outcome = Outcome::Limited;
                }
            }
        }
    }

    // Settle the entry; a store failure here is answered after the user has been told.
    EngineResult<void> stored{};
    std::optional<std::string> notice;
    bool notice_is_problem = false;
    switch (outcome) {
        case Outcome::Sent:
        case Outcome::AlreadySent:
        case Outcome::Gone: {
            auto deleting = parvex_store::co_call(store.delete_scheduled(account_id, e.draft_id));
            auto deleted = co_await std::move(deleting);
            if (!deleted.ok())
                stored = parvex_base::Err{EngineError(std::move(deleted).error())};
            if (outcome == Outcome::Sent && text) {
                notice = text;
                notice_is_problem = true;
            } else if (outcome == Outcome::Sent) {
                notice = std::string(s->mode == "demo" ? kDemoSentNotice : kMessageSentNotice);
            }
            break;
        }
        case Outcome::Unknown: {
            auto settling = settle_entry(store, account_id, e.draft_id, ScheduledState::OutcomeUnknown,
                                   std::string(kDeliveryUnconfirmedError));
            stored = co_await std::move(settling);
            notice = text ? *text : std::string(kOutcomeUnknownText);
            notice_is_problem = true;
            break;
        }
        case Outcome::Failed: {
            auto settling = settle_entry(store, account_id, e.draft_id, ScheduledState::Failed, std::string(kDeliveryFailedError));
            stored = co_await std::move(settling);
            notice = text ? *text : std::string(kSendFailedBare);
            notice_is_problem = true;
            break;
        }
        case Outcome::Stopped: {
            auto settling = settle_entry(
                store, account_id, e.draft_id, ScheduledState::Scheduled,
                       noted ? std::optional<std::string>(kRateLimitNote) : std::nullopt);
            stored = co_await std::move(settling);
            break;
        }
        case Outcome::Limited: {
            auto settling = settle_entry(store, account_id, e.draft_id, ScheduledState::Scheduled, std::string(kRateLimitNote));
            stored = co_await std::move(settling);
            if (!noted)
                notice = std::string(kRateLimitNote);
            break;
        }
    }
    if (notice && notice_is_problem)
        engine->record_delivery_problem(account_id, *notice);

    active.reset();
    if (notice) {
        if (notice_is_problem)
            engine->tell(account_id, *notice);
        else
            engine->tell_undo(account_id, *notice, std::nullopt);
    }
    engine->changed(account_id);

    if (kept)
        co_return parvex_base::Err{std::move(*kept)};
    if (!stored.ok()) {
        kDeliverLog.warn("delivery_settle_failed", {{"category", "delivery"},
                                                   {"account_id", account_id},
                                                   {"error_kind", stored.error().error_kind()}});
        co_return parvex_base::Err{std::move(stored).error()};
    }
    co_return outcome == Outcome::Sent;
}

Task<DeliveryInFlight> delivery_in_flight(std::shared_ptr<Engine> engine) {
    DeliveryInFlight out;
    out.in_flight = engine->active_sends() != 0;
    auto left = engine->work_limit()->remaining();
    bool skip = engine->stopping.load() || (left && *left <= std::chrono::seconds(10));
    if (!skip) {
        auto probe = engine->sign_in_gate.try_acquire();
        skip = !probe;
    }
    if (!skip) {
        const std::int64_t now = engine->now();
        std::vector<std::string> eligible;
        for (const auto& id : engine->accounts()) {
            auto found = engine->session(id);
            if (!found.ok())
                continue;
            const auto& s = *found;
            if (s->mode == "demo") {
                eligible.push_back(id);
            } else if (s->mode == "gmail") {
                auto client = s->gmail();
                if (client && now >= client->cooldown_until())
                    eligible.push_back(id);
            }
        }
        struct Pending {
            std::optional<std::int64_t> earliest;
            bool due = false;
        };
        auto reading = parvex_store::co_read(
            engine->store(), [eligible, now](Connection& db) -> StoreResult<Pending> {
                Pending p;
                for (const auto& id : eligible) {
                    auto entries = parvex_store::scheduled::read_scheduled(db, id);
                    if (!entries.ok())
                        continue;  // a failed read counts as no entries
                    for (const auto& e : *entries) {
                        if (e.kind != ScheduledKind::UndoSend ||
                            e.state != ScheduledState::Scheduled)
                            continue;
                        p.earliest = p.earliest ? std::min(*p.earliest, e.at) : e.at;
                        p.due = p.due || e.at <= now;
                    }
                }
                return p;
            });
        auto pending = co_await std::move(reading);
        if (pending.ok()) {
            out.earliest = pending->earliest;
            if (pending->due) {
                // The tick sends it at once: the client shows it as being sent already.
                engine->wake_tick();
                out.in_flight = true;
            }
        }
    }
    out.in_flight = out.in_flight || engine->active_sends() != 0;
    co_return out;
}

}  // namespace parvex_core::delivery
