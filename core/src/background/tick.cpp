// The background tick: per account, in a fixed order, due deliveries, a due sync turn, send-as
// identities, the draft sync, answered reminders, snoozes and reminders that come due, the
// history backfill when no turn ran, and avatar lookups.
#include "parvex_core/engine/engine.hpp"

#include <parvex_diagnostics/log.hpp>
#include <parvex_store/awaitable.hpp>
#include <parvex_store/mailbox.hpp>
#include <parvex_store/preferences.hpp>
#include <parvex_store/scheduled.hpp>

#include <algorithm>

namespace parvex_core::engine {

using parvex_gmail::GmailErrorKind;
using parvex_model::mail::ReminderRule;
using parvex_model::mail::Thread;
using parvex_model::operation::ScheduledSend;
using parvex_model::operation::ScheduledState;
using parvex_store::Connection;

namespace {

constexpr parvex_diagnostics::Logger kTickLog{"parvex_core::background"};
constexpr std::int64_t kIdentitiesSpacingMs = 300'000;
constexpr std::int64_t kDraftSpacingMs = 30'000;
constexpr std::int64_t kDraftProblemSpacingMs = 300'000;
constexpr std::string_view kReturnedNotice = "Reminder returned to Inbox";
constexpr std::string_view kCheckFailed = "Background mail check failed: ";

// Whether the window has more than ten seconds left (an unbounded window always has).
bool window_allows_delivery(const WorkLimit& limit) {
    auto left = limit.remaining();
    return !left || *left > std::chrono::seconds(10);
}

bool window_closed(const WorkLimit& limit) {
    auto left = limit.remaining();
    return left && left->count() <= 0;
}

std::size_t outcome_unknown_count(const std::vector<ScheduledSend>& entries) {
    return static_cast<std::size_t>(std::count_if(entries.begin(), entries.end(), [](const auto& e) {
        return e.state == ScheduledState::OutcomeUnknown;
    }));
}

}  // namespace

Task<EngineResult<std::vector<ScheduledSend>>> Engine::scheduled_sends(std::string account_id) {
    auto reading = parvex_store::co_read(store_, [a = std::move(account_id)](Connection& db) {
        return parvex_store::scheduled::read_scheduled(db, a);
    });
    auto r = co_await std::move(reading);
    if (!r.ok())
        co_return parvex_base::Err{EngineError(std::move(r).error())};
    co_return std::move(r).value();
}

Task<EngineResult<std::vector<Thread>>> Engine::due_threads(std::string account_id,
                                                            std::optional<std::int64_t> bound) {
    auto reading = parvex_store::co_with(store_, [a = std::move(account_id), bound](Connection& db) {
        return parvex_store::mailbox::timed_threads(db, a, bound);
    });
    auto r = co_await std::move(reading);
    if (!r.ok())
        co_return parvex_base::Err{EngineError(std::move(r).error())};
    co_return std::move(r).value();
}

// Step 2: the due scheduled sends of the account, one after another.
Task<EngineResult<void>> Engine::deliver_due(std::shared_ptr<Session> s, std::int64_t at) {
    auto self = shared_from_this();
    auto listing = scheduled_sends(s->account_id);
    auto entries = co_await std::move(listing);
    if (!entries.ok())
        co_return parvex_base::Err{std::move(entries).error()};
    const auto unknown_before = outcome_unknown_count(*entries);
    std::optional<EngineError> first_error;
    for (const auto& entry : *entries) {
        if (s->is_gmail()) {
            if (auto client = s->gmail(); client && client->cooldown_until() > now())
                break;
        }
        if (entry.state != ScheduledState::Scheduled || entry.at > at)
            continue;
        if (!window_allows_delivery(*work_limit_) || stopping.load())
            break;
        auto delivering = hooks_->deliver_one(self, s, entry);
        auto delivered = co_await std::move(delivering);
        if (!delivered.ok() && !first_error)
            first_error = std::move(delivered).error();
    }
    if (s->is_gmail()) {
        if (auto client = s->gmail()) {
            auto again = scheduled_sends(s->account_id);
            auto after = co_await std::move(again);
            if (!after.ok())
                co_return parvex_base::Err{std::move(after).error()};
            if (outcome_unknown_count(*after) > unknown_before) {
                auto reconciling = hooks_->reconcile_sends(self, s, client);
                (void)co_await std::move(reconciling);
            }
        }
    }
    if (first_error)
        co_return parvex_base::Err{std::move(*first_error)};
    co_return EngineResult<void>{};
}

Task<EngineResult<void>> Engine::tick_locked(std::string account_id, std::string mode,
                                             std::int64_t at, Problems& problems,
                                             std::shared_ptr<Session> s) {
    auto self = shared_from_this();
    const bool gmail = mode == "gmail";

    // 1. Whether the account needs a tick at all.
    {
        auto listing = scheduled_sends(account_id);
        auto entries = co_await std::move(listing);
        if (!entries.ok())
            co_return parvex_base::Err{std::move(entries).error()};
        if (!gmail && entries->empty() && !is_active(account_id)) {
            auto asking = parvex_store::co_with(store_, [a = account_id](Connection& db) {
                return parvex_store::mailbox::has_timed_threads(db, a);
            });
            auto timed = co_await std::move(asking);
            if (!timed.ok())
                co_return parvex_base::Err{EngineError(std::move(timed).error())};
            if (!*timed)
                co_return EngineResult<void>{};
        }
    }

    // 2. Due deliveries; their failure never ends the tick.
    {
        auto delivering = deliver_due(s, at);
        auto delivered = co_await std::move(delivering);
        if (!delivered.ok() && !delivered.error().is_gmail(GmailErrorKind::Stopped)) {
            const auto& e = delivered.error();
            const auto* g = e.gmail();
            kTickLog.warn("background_deliver_due_failed",
                          {{"category", "delivery"},
                           {"account_id", account_id},
                           {"outcome", "failed"},
                           {"error_kind", e.error_kind()},
                           {"http_status", g != nullptr && g->status ? *g->status : 0}});
            std::string text = std::string(kCheckFailed) + e.message();
            tell(account_id, text);
            problems.emplace_back(account_id, std::move(text));
        }
    }

    // 3. Conversations whose time has come.
    bool force = false;
    {
        auto reading = due_threads(account_id, at);
        auto due = co_await std::move(reading);
        if (!due.ok())
            co_return parvex_base::Err{std::move(due).error()};
        force = std::any_of(due->begin(), due->end(), [&](const Thread& t) {
            return (t.reminder && t.reminder->rule == ReminderRule::IfNoReply &&
                    t.reminder->at <= at) ||
                   (t.snoozed_until && *t.snoozed_until <= at);
        });
    }

    // 4. The sync turn.
    bool synced = false;
    bool caught_up = false;
    {
        const auto status = s->sync_status();
        const bool due =
            status.check_due(at, std::max(at, now()), frontmost.load(), force);
        if (gmail && due && s->connected()) {
            const bool requested = s->sync.with([](background::SyncStatus& st) {
                return std::exchange(st.system_requested, false);
            });
            auto turning = sync(account_id);
            auto turn = co_await std::move(turning);
            if (requested && !(turn.ok() == false &&
                               (turn.error().is_gmail(GmailErrorKind::Offline) ||
                                turn.error().is_gmail(GmailErrorKind::Stopped)))) {
                s->sync.with([at](background::SyncStatus& st) { st.system_turn_at = at; });
            }
            if (turn.ok()) {
                hooks_->start_sending_pending(self, s);
                synced = true;
                caught_up = turn->caught_up;
            } else if (turn.error().is<EngineError::NotConnected>()) {
                synced = true;
            } else if (turn.error().is_gmail(GmailErrorKind::Quota)) {
                co_return EngineResult<void>{};
            } else {
                co_return parvex_base::Err{std::move(turn).error()};
            }
        }
    }

    // 5. Nothing more once the background-work window is closed.
    if (window_closed(*work_limit_))
        co_return EngineResult<void>{};

    // 6. Send-as identities.
    {
        const auto status = s->sync_status();
        if (gmail && s->connected() && !status.failing &&
            (!status.identities_at || *status.identities_at <= at - kIdentitiesSpacingMs)) {
            auto fetching = hooks_->fetch_identities(self, account_id);
            (void)co_await std::move(fetching);
        }
    }

    // 7. The draft sync.
    {
        auto reading = preferences(account_id);
        auto prefs = co_await std::move(reading);
        if (!prefs.ok())
            co_return parvex_base::Err{std::move(prefs).error()};
        const auto status = s->sync_status();
        auto client = s->gmail();
        const std::int64_t cooldown = client ? client->cooldown_until() : 0;
        const std::int64_t earliest =
            std::max({status.last_draft_sync + kDraftSpacingMs, status.draft_retry_at.value_or(0),
                      cooldown, status.retry_at.value_or(0)});
        if (prefs->sync_drafts && gmail && s->connected() && at >= earliest) {
            const auto generation = status.draft_generation;
            auto syncing = hooks_->sync_drafts(self, account_id, generation);
            auto drafted = co_await std::move(syncing);
            if (!drafted.ok())
                co_return parvex_base::Err{std::move(drafted).error()};
            s->sync.with([&](background::SyncStatus& st) {
                if (st.draft_generation != generation)
                    return;
                st.last_draft_sync = at;
                if (*drafted)
                    st.draft_retry_at = at + kDraftProblemSpacingMs;
                else
                    st.draft_retry_at.reset();
            });
        }
    }

    // 8. Reminders whose conversation was answered.
    {
        auto asking = hooks_->replied_reminders(self, s);
        auto replied = co_await std::move(asking);
        if (!replied.ok())
            co_return parvex_base::Err{std::move(replied).error()};
        if (!replied->empty()) {
            auto locking = s->mailbox_lock.lock();
            auto lock = co_await std::move(locking);
            auto resolving = hooks_->resolve_replied_reminders(self, s);
            auto resolved = co_await std::move(resolving);
            lock.unlock();
            if (!resolved.ok())
                co_return parvex_base::Err{std::move(resolved).error()};
        }
    }

    // 9. Snoozes and reminders that come due go back to the Inbox.
    {
        const auto status = s->sync_status();
        auto reading = due_threads(account_id, at);
        auto due = co_await std::move(reading);
        if (!due.ok())
            co_return parvex_base::Err{std::move(due).error()};
        auto client = s->gmail();
        const std::int64_t cooldown = client ? client->cooldown_until() : 0;
        for (const auto& t : *due) {
            const std::optional<std::int64_t> due_at =
                t.reminder ? std::optional<std::int64_t>(t.reminder->at) : t.snoozed_until;
            if (!due_at || *due_at > at)
                continue;
            if (gmail) {
                if (status.failing || at < cooldown)
                    continue;
                if (t.reminder && t.reminder->rule == ReminderRule::IfNoReply &&
                    !(caught_up && s->connected() && !status.catching_up &&
                      !t.metadata_unavailable.value_or(false) &&
                      !t.metadata_incomplete.value_or(false)))
                    continue;
            }
            auto returning = hooks_->modify_for(
                self, account_id, t.id,
                {parvex_model::labels::LabelChange{"*", {"INBOX"}, {}}}, at,
                std::string(kReturnedNotice));
            auto returned = co_await std::move(returning);
            if (!returned.ok())
                co_return parvex_base::Err{std::move(returned).error()};
        }
    }

    // 10. The history backfill, when no turn ran.
    bool loaded = false;
    {
        const auto status = s->sync_status();
        if (!synced && is_active(account_id) && s->connected() && !status.catching_up &&
            !status.failing) {
            auto loading = load_history(account_id);
            auto history = co_await std::move(loading);
            if (history.ok())
                loaded = *history;
            else if (!history.error().is_gmail(GmailErrorKind::Quota))
                co_return parvex_base::Err{std::move(history).error()};
        }
    }

    // 11. Avatar lookups.
    if (synced || loaded) {
        auto scheduling = hooks_->schedule_avatars(self, s);
        co_await std::move(scheduling);
    }
    co_return EngineResult<void>{};
}

Task<Engine::Problems> Engine::background_tick(std::int64_t at) {
    Problems problems;
    auto lock = tick_lock.try_lock();
    if (!lock)
        co_return problems;
    take_wake_request();
    {
        auto reclassifying = reclassify_embedded();
        co_await std::move(reclassifying);
    }
    // No account work while a sign-in or an account disconnect runs: they change the very
    // sessions and credentials the accounts' work would use. The probe gives the permit back.
    if (!sign_in_gate.try_acquire())
        co_return problems;
    auto listing = parvex_store::co_with(store_, [](Connection& db) {
        return parvex_store::accounts(db);
    });
    auto accounts = co_await std::move(listing);
    if (!accounts.ok()) {
        kTickLog.warn("background_tick_failed",
                      {{"category", "sync"},
                       {"outcome", "failed"},
                       {"error_kind", parvex_store::error::kind_name(accounts.error().index())}});
        co_return problems;
    }
    for (const auto& row : *accounts) {
        if (window_closed(*work_limit_))
            break;
        auto found = session(row.id);
        if (!found.ok())
            continue;
        auto ticking = tick_locked(row.id, row.mode, at, problems, std::move(found).value());
        auto ticked = co_await std::move(ticking);
        // A Gmail error of kind stopped only says the work window closed: not the user's news.
        if (ticked.ok() || ticked.error().is_gmail(GmailErrorKind::Stopped))
            continue;
        const auto& e = ticked.error();
        const auto* g = e.gmail();
        kTickLog.warn("background_account_tick_failed",
                      {{"category", "sync"},
                       {"account_id", row.id},
                       {"outcome", "failed"},
                       {"error_kind", e.error_kind()},
                       {"http_status", g != nullptr && g->status ? *g->status : 0}});
        std::string text = std::string(kCheckFailed) + e.message();
        tell(row.id, text);
        problems.emplace_back(row.id, std::move(text));
    }
    co_return problems;
}

}  // namespace parvex_core::engine
