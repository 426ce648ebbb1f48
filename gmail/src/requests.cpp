#include "parvex_gmail/requests.hpp"

#include <parvex_base/async/time.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace parvex_gmail::requests {

namespace async = parvex_base::async;
using parvex_base::Err;

// ---- clocks ----

SystemClock::SystemClock() : start_(std::chrono::steady_clock::now()) {}

std::int64_t SystemClock::wall() const {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    if (ts.tv_sec < 0)
        return 0;
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

double SystemClock::elapsed() const {
    const auto d = std::chrono::steady_clock::now() - start_;
    const double ms = std::chrono::duration<double, std::milli>(d).count();
    return ms < 0 ? 0.0 : ms;
}

Task<void> SystemClock::sleep(double ms) const {
    const double clamped = std::clamp(ms, 0.0, 1e12);
    co_await async::sleep_for(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double, std::milli>(clamped)));
}

double SystemClock::random() const {
    thread_local std::mt19937_64 gen{std::random_device{}()};
    return static_cast<double>(gen() >> 11) * 0x1.0p-53;
}

double ToolkitClock::elapsed() const {
    return std::chrono::duration<double, std::milli>(clock_->elapsed()).count();
}

Task<void> ToolkitClock::sleep(double ms) const {
    const double clamped = std::clamp(ms, 0.0, 1e12);
    const auto d = std::chrono::duration_cast<async::Clock::duration>(
        std::chrono::duration<double, std::milli>(clamped));
    co_await clock_->sleep_until(clock_->elapsed() + d);
}

// ---- tickets ----

Ticket::Ticket(std::uint32_t context)
    : deferred_(static_cast<std::uint8_t>(context & 0xff)),
      urgent_(static_cast<std::uint8_t>((context >> 8) & 0xff)),
      idle_(static_cast<std::uint8_t>((context >> 16) & 0xff)) {}

std::uint32_t Ticket::context() const {
    std::lock_guard lock(context_mu_);
    return deferred_ + urgent_ * 256u + idle_ * 65536u;
}

bool Ticket::is_cancelled() const {
    std::lock_guard lock(cancelled_mu_);
    return cancelled_ ? cancelled_() : false;
}

void Ticket::promote() {
    std::lock_guard lock(context_mu_);
    deferred_ = 0;
    urgent_ = 1;
    std::lock_guard lock2(cancelled_mu_);
    cancelled_ = nullptr;
}

void Ticket::set_cancel_check(std::function<bool()> check) {
    std::lock_guard lock(cancelled_mu_);
    cancelled_ = std::move(check);
}

void Ticket::cancel_when(std::shared_ptr<const std::atomic<bool>> flag) {
    set_cancel_check([flag = std::move(flag)] { return flag->load(std::memory_order_acquire); });
}

std::int8_t Ticket::rank_of(std::uint32_t context) noexcept {
    if (context & kUrgent)
        return 2;
    if (!(context & kDeferred))
        return 1;
    return (context & kIdle) ? -1 : 0;
}

// ---- stored cool-down ----

std::string cooldown_to_json(const SavedCooldown& c) {
    return parvex_model::pacing::saved_cooldown_text(c);
}

std::optional<SavedCooldown> cooldown_from_json(std::string_view text) {
    auto read = parvex_model::pacing::read_saved_cooldown(text);
    if (!read.ok())
        return std::nullopt;
    return std::move(read).value();
}

GmailResult<std::optional<SavedCooldown>> MemoryCooldownStore::load() {
    std::lock_guard lock(mu_);
    if (fail_) {
        auto e = std::move(*fail_);
        fail_.reset();
        return Err{std::move(e)};
    }
    return value_;
}

GmailResult<void> MemoryCooldownStore::save(const SavedCooldown& cooldown) {
    std::lock_guard lock(mu_);
    ++saves_;
    if (fail_) {
        auto e = std::move(*fail_);
        fail_.reset();
        return Err{std::move(e)};
    }
    value_ = cooldown;
    return {};
}

std::optional<SavedCooldown> MemoryCooldownStore::saved() const {
    std::lock_guard lock(mu_);
    return value_;
}

int MemoryCooldownStore::saves() const {
    std::lock_guard lock(mu_);
    return saves_;
}

void MemoryCooldownStore::fail_next(std::optional<GmailError> error) {
    std::lock_guard lock(mu_);
    fail_ = std::move(error);
}

Task<GmailResult<std::optional<SavedCooldown>>> load_cooldown(std::shared_ptr<CooldownStore> store,
                                                              async::BlockingPool* pool) {
    if (!pool)
        co_return store->load();
    auto job = [store] { return store->load(); };
    co_return co_await pool->run(std::move(job));
}

// ---- scheduler ----

Requests::Requests(PrivateTag, std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {
    state_.bucket = quota::Bucket(clock_->elapsed());
}

std::shared_ptr<Requests> Requests::make(std::shared_ptr<Clock> clock) {
    return std::make_shared<Requests>(PrivateTag{}, std::move(clock));
}

void Requests::attach_store(std::shared_ptr<CooldownStore> store,
                            std::optional<SavedCooldown> saved, async::BlockingPool* pool) {
    std::lock_guard lock(mu_);
    if (saved) {
        const auto diff = saved->until - clock_->wall();
        if (diff > 0) {
            const auto remaining =
                std::min<std::int64_t>(diff, std::max<std::int64_t>(saved->duration_ms, 0));
            if (remaining > 0) {
                state_.cooldown_until = clock_->elapsed() + static_cast<double>(remaining);
                if (saved->daily_limit) {
                    auto e = GmailError::with_message(GmailErrorKind::Quota,
                                                      std::string(kDailyLimitMessage));
                    e.daily_limit = true;
                    state_.limit_error = std::move(e);
                }
            }
        }
    }
    state_.store = std::move(store);
    pool_ = pool;
}

std::uint64_t Requests::enqueue(std::shared_ptr<Ticket> ticket, std::uint32_t cost,
                                std::uint8_t lane) {
    std::lock_guard lock(mu_);
    const auto id = ++state_.next_id;
    state_.waiting.push_back(Waiting{std::move(ticket), id, cost, lane});
    return id;
}

void Requests::remove(std::uint64_t id) {
    {
        std::lock_guard lock(mu_);
        std::erase_if(state_.waiting, [id](const Waiting& w) { return w.id == id; });
    }
    notifier_.notify_all();
}

void Requests::release_locked(Lane lane) {
    if (lane.kind == LaneKind::Exclusive) {
        state_.exclusive_busy = false;
        return;
    }
    --state_.in_flight;
    if (lane.kind == LaneKind::Ordinary)
        --state_.ordinary_in_flight;
    if (lane.background)
        --state_.background_in_flight;
}

void Requests::release(Lane lane) {
    {
        std::lock_guard lock(mu_);
        release_locked(lane);
    }
    notifier_.notify_all();
}

Task<GmailResult<Grant>> Requests::wait_for_turn(std::uint64_t id) {
    for (;;) {
        auto reg = notifier_.register_waiter();
        double sleep_ms = -1.0;  // < 0: wait for a wake-up (at most 250 ms)
        {
            std::unique_lock lock(mu_);
            auto& st = state_;
            auto it = std::find_if(st.waiting.begin(), st.waiting.end(),
                                   [id](const Waiting& w) { return w.id == id; });
            if (it == st.waiting.end())
                co_return Err{GmailError::make(GmailErrorKind::Cancelled)};
            if (it->ticket->is_cancelled()) {
                st.waiting.erase(it);
                lock.unlock();
                notifier_.notify_all();
                co_return Err{GmailError::make(GmailErrorKind::Cancelled)};
            }
            const auto wall0 = clock_->wall();
            std::int64_t deadline = 0;
            const double r = st.cooldown_until - clock_->elapsed();
            if (r > 0)
                deadline = clock_->wall() + static_cast<std::int64_t>(std::ceil(r));
            const auto context = it->ticket->context();
            const bool urgent = (context & kUrgent) != 0;
            if (deadline - wall0 > 0) {
                if (st.limit_error && st.limit_error->daily_limit) {
                    auto e =
                        GmailError::with_message(GmailErrorKind::Quota, st.limit_error->message);
                    e.status = st.limit_error->status;
                    e.daily_limit = true;
                    e.retry_at = deadline;
                    st.waiting.erase(it);
                    lock.unlock();
                    notifier_.notify_all();
                    co_return Err{std::move(e)};
                }
                if (!urgent) {
                    auto e = GmailError::make(GmailErrorKind::Quota);
                    e.retry_at = deadline;
                    st.waiting.erase(it);
                    lock.unlock();
                    notifier_.notify_all();
                    co_return Err{std::move(e)};
                }
            }
            const double now = clock_->elapsed();
            const bool quiet = now < st.quiet_until;
            const std::uint64_t shared_limit = quiet ? 1 : 3;
            const std::uint64_t ordinary_limit = std::min<std::uint64_t>(shared_limit, 2);
            const std::uint64_t background_limit = quiet ? 1 : 2;

            // The head: highest rank, then oldest, among the entries that have a free lane.
            const Waiting* head = nullptr;
            Lane head_lane;
            int head_rank = -128;
            for (const auto& w : st.waiting) {
                const auto ctx = &w == &*it ? context : w.ticket->context();
                const int rank = Ticket::rank_of(ctx);
                const bool w_urgent = (ctx & kUrgent) != 0;
                std::optional<Lane> lane;
                if (w.lane == 0 || w.lane == 1) {
                    const bool bg = w.lane == 1;
                    if (st.in_flight >= shared_limit) {
                    } else if (bg && st.background_in_flight >= background_limit) {
                    } else if (w_urgent) {
                        lane = Lane{LaneKind::Urgent, bg};
                    } else if (st.ordinary_in_flight < ordinary_limit) {
                        lane = Lane{LaneKind::Ordinary, bg};
                    }
                } else if (!st.exclusive_busy) {
                    lane = Lane{LaneKind::Exclusive, false};
                }
                if (lane && rank > head_rank) {
                    head = &w;
                    head_lane = *lane;
                    head_rank = rank;
                }
            }
            if (head == &*it) {
                const std::uint32_t units = head_lane.kind == LaneKind::Ordinary
                                                ? std::min<std::uint32_t>(it->cost + 120, 1000)
                                                : it->cost;
                const double wait = std::max(
                    {static_cast<double>(deadline - wall0), 0.0, st.bucket.delay(units, now)});
                if (wait <= 0) {
                    st.bucket.take(it->cost, now);
                    st.waiting.erase(it);
                    if (head_lane.kind == LaneKind::Exclusive) {
                        st.exclusive_busy = true;
                    } else {
                        ++st.in_flight;
                        if (head_lane.kind == LaneKind::Ordinary)
                            ++st.ordinary_in_flight;
                        if (head_lane.background)
                            ++st.background_in_flight;
                    }
                    lock.unlock();
                    notifier_.notify_all();
                    co_return Grant{head_lane, now};
                }
                sleep_ms = std::min(wait, kMaxWaitMs);
            }
        }
        if (sleep_ms >= 0) {
            co_await clock_->sleep(sleep_ms);
        } else {
            auto woken = reg.wait();
            auto timer = clock_->sleep(kMaxWaitMs);
            co_await async::race(std::move(woken), std::move(timer));
        }
    }
}

std::optional<SavedCooldown> Requests::finish(Lane lane, double dispatched_at, GmailError* e) {
    std::optional<SavedCooldown> out;
    {
        std::lock_guard lock(mu_);
        auto& st = state_;
        const std::uint64_t concurrent = st.in_flight + (st.exclusive_busy ? 1 : 0);
        release_locked(lane);
        if (e) {
            const auto wall0 = clock_->wall();
            const double now = clock_->elapsed();
            double backoff = 0;
            bool daily = false;
            if (st.limit_error && st.limit_error->daily_limit && st.cooldown_until > now) {
                daily = true;
                if (e->daily_limit) {
                    backoff = 3'600'000;
                } else {
                    const auto own_retry = e->retry_at;
                    *e = *st.limit_error;
                    e->retry_at = own_retry;
                }
            } else if (e->daily_limit) {
                backoff = 3'600'000;
                daily = true;
            } else if (dispatched_at < st.last_limited_at) {
                backoff = 0;
            } else {
                st.last_limited_at = now;
                backoff = st.bucket.limited(now, clock_->random());
            }
            const double retry = e->retry_at ? static_cast<double>(*e->retry_at - wall0) : 0.0;
            st.cooldown_until = std::max(st.cooldown_until, now + std::max(retry, backoff));
            if (concurrent > 1 || st.quiet_until > now) {
                st.quiet_until = std::max(st.quiet_until, st.cooldown_until + 60000.0);
            }
            const auto remaining = static_cast<std::int64_t>(std::ceil(st.cooldown_until - now));
            const auto until = wall0 + remaining;
            e->retry_at = until;
            e->daily_limit = daily;
            st.limit_error = *e;
            if (st.store)
                out = SavedCooldown{until, remaining, daily};
        }
    }
    notifier_.notify_all();
    return out;
}

Task<GmailResult<void>> Requests::save(SavedCooldown cooldown) {
    std::shared_ptr<CooldownStore> store;
    {
        std::lock_guard lock(mu_);
        store = state_.store;
    }
    if (!store)
        co_return GmailResult<void>{};
    if (!pool_)
        co_return store->save(cooldown);
    auto job = [store, cooldown] { return store->save(cooldown); };
    co_return co_await pool_->run(std::move(job));
}

std::int64_t Requests::cooldown_until() const {
    std::lock_guard lock(mu_);
    const double r = state_.cooldown_until - clock_->elapsed();
    if (r > 0)
        return clock_->wall() + static_cast<std::int64_t>(std::ceil(r));
    return 0;
}

Counters Requests::counters() const {
    std::lock_guard lock(mu_);
    return Counters{state_.waiting.size(),       state_.in_flight,      state_.ordinary_in_flight,
                    state_.background_in_flight, state_.exclusive_busy, state_.cooldown_until,
                    state_.quiet_until,          state_.bucket.rate,    state_.bucket.level};
}

}  // namespace parvex_gmail::requests
