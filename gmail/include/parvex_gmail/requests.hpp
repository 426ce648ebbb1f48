// The request clock, tickets, and the per-mailbox scheduler that every Gmail request passes:
// ordering by rank, in-flight lanes, quota pacing and the stored rate-limit cool-down.
#pragma once

#include "parvex_model/pacing.hpp"

#include "parvex_gmail/error.hpp"
#include "parvex_gmail/quota.hpp"

#include <parvex_base/async/blocking.hpp>
#include <parvex_base/async/clock.hpp>
#include <parvex_base/async/notifier.hpp>
#include <parvex_base/async/scope_guard.hpp>
#include <parvex_base/async/task.hpp>
#include <parvex_base/result.hpp>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace parvex_gmail::requests {

template <typename T>
using GmailResult = parvex_base::Result<T, GmailError>;
using parvex_base::async::Task;

// The Gmail layer's one time source.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual std::int64_t wall() const = 0;  // ms since the Unix epoch
    virtual double elapsed() const = 0;     // monotonic ms since the clock's start
    virtual Task<void> sleep(double ms) const = 0;
    virtual double random() const = 0;  // uniform in [0, 1)
};

class SystemClock final : public Clock {
  public:
    SystemClock();
    std::int64_t wall() const override;
    double elapsed() const override;
    Task<void> sleep(double ms) const override;
    double random() const override;

  private:
    std::chrono::steady_clock::time_point start_;
};

// A Clock over a toolkit clock (a ManualClock in tests) with a fixed jitter value.
class ToolkitClock final : public Clock {
  public:
    explicit ToolkitClock(std::shared_ptr<parvex_base::async::Clock> clock,
                          double random_value = 0.5)
        : clock_(std::move(clock)), random_(random_value) {}
    std::int64_t wall() const override { return clock_->wall_ms(); }
    double elapsed() const override;
    Task<void> sleep(double ms) const override;
    double random() const override { return random_.load(); }
    void set_random(double v) { random_.store(v); }

  private:
    std::shared_ptr<parvex_base::async::Clock> clock_;
    std::atomic<double> random_;
};

inline constexpr std::uint32_t kDeferred = 0x000001;
inline constexpr std::uint32_t kUrgent = 0x000100;
inline constexpr std::uint32_t kIdle = 0x010000;

// The shared handle of one logical Gmail request.
class Ticket {
  public:
    explicit Ticket(std::uint32_t context);
    static std::shared_ptr<Ticket> make(std::uint32_t context) {
        return std::make_shared<Ticket>(context);
    }

    std::uint32_t context() const;
    bool is_cancelled() const;
    void promote();
    // The check runs under the scheduler's lock: it must be quick and touch nothing shared.
    void set_cancel_check(std::function<bool()> check);
    // The usual check: one atomic load of a flag that its owner updates from elsewhere (a
    // paused account, a closed view), so nothing blocking ever runs under the scheduler's lock.
    void cancel_when(std::shared_ptr<const std::atomic<bool>> flag);

    static std::int8_t rank_of(std::uint32_t context) noexcept;

  private:
    mutable std::mutex context_mu_;
    std::uint8_t deferred_ = 0, urgent_ = 0, idle_ = 0;
    mutable std::mutex cancelled_mu_;
    std::function<bool()> cancelled_;
};

using SavedCooldown = parvex_model::pacing::SavedCooldown;
std::string cooldown_to_json(const SavedCooldown& c);
std::optional<SavedCooldown> cooldown_from_json(std::string_view text);  // all keys required

// Where a scheduler keeps its cool-down across restarts. Both calls may block; the scheduler
// runs them on the blocking pool, never on a runtime worker.
class CooldownStore {
  public:
    virtual ~CooldownStore() = default;
    virtual GmailResult<std::optional<SavedCooldown>> load() = 0;
    virtual GmailResult<void> save(const SavedCooldown& cooldown) = 0;
};

// For tests and store-less sessions.
class MemoryCooldownStore final : public CooldownStore {
  public:
    GmailResult<std::optional<SavedCooldown>> load() override;
    GmailResult<void> save(const SavedCooldown& cooldown) override;
    std::optional<SavedCooldown> saved() const;
    int saves() const;
    void fail_next(std::optional<GmailError> error);

  private:
    mutable std::mutex mu_;
    std::optional<SavedCooldown> value_;
    std::optional<GmailError> fail_;
    int saves_ = 0;
};

// Loads a stored cool-down on the blocking pool.
Task<GmailResult<std::optional<SavedCooldown>>> load_cooldown(
    std::shared_ptr<CooldownStore> store, parvex_base::async::BlockingPool* pool);

enum class LaneKind : std::uint8_t { Ordinary = 0, Urgent = 1, Exclusive = 2 };

struct Lane {
    LaneKind kind = LaneKind::Ordinary;
    bool background = false;
    friend bool operator==(const Lane&, const Lane&) = default;
};

struct Waiting {
    std::shared_ptr<Ticket> ticket;
    std::uint64_t id = 0;
    std::uint32_t cost = 1;
    std::uint8_t lane = 0;
};

struct State {
    quota::Bucket bucket;
    std::optional<GmailError> limit_error;
    std::deque<Waiting> waiting;
    double cooldown_until = 0.0;
    std::shared_ptr<CooldownStore> store;
    std::uint64_t next_id = 0;
    std::uint64_t in_flight = 0;
    std::uint64_t ordinary_in_flight = 0;
    std::uint64_t background_in_flight = 0;
    double quiet_until = 0.0;
    double last_limited_at = -std::numeric_limits<double>::infinity();
    bool exclusive_busy = false;
};

struct Grant {
    Lane lane;
    double dispatched_at = 0.0;
};

// A snapshot for tests and diagnostics.
struct Counters {
    std::size_t waiting = 0;
    std::uint64_t in_flight = 0, ordinary_in_flight = 0, background_in_flight = 0;
    bool exclusive_busy = false;
    double cooldown_until = 0, quiet_until = 0;
    double rate = 0, level = 0;
};

class Requests : public std::enable_shared_from_this<Requests> {
    struct PrivateTag {};

  public:
    static constexpr double kMaxWaitMs = 250.0;

    Requests(PrivateTag, std::shared_ptr<Clock> clock);
    static std::shared_ptr<Requests> make(std::shared_ptr<Clock> clock);

    // Restores a loaded cool-down and keeps the store. `pool` runs the store's saves; without
    // one they run inline (only for stores that never block).
    void attach_store(std::shared_ptr<CooldownStore> store, std::optional<SavedCooldown> saved,
                      parvex_base::async::BlockingPool* pool = nullptr);

    // Runs one attempt when its turn comes. `attempt` is a callable returning
    // Task<GmailResult<T>>.
    template <typename T, typename Attempt>
    Task<GmailResult<T>> schedule(std::shared_ptr<Ticket> ticket, std::uint32_t cost,
                                  std::uint8_t lane, Attempt attempt);

    Task<GmailResult<Grant>> wait_for_turn(std::uint64_t id);
    void remove(std::uint64_t id);

    // Wall ms until which a cool-down holds requests back, or 0.
    std::int64_t cooldown_until() const;
    Counters counters() const;
    const std::shared_ptr<Clock>& clock() const noexcept { return clock_; }

    // The non-template halves of schedule().
    std::uint64_t enqueue(std::shared_ptr<Ticket> ticket, std::uint32_t cost, std::uint8_t lane);
    void release(Lane lane);
    // Releases the lane and, for a Quota error, does the rate-limit bookkeeping (rewriting
    // `quota_error`); returns the cool-down to save, if any.
    std::optional<SavedCooldown> finish(Lane lane, double dispatched_at, GmailError* quota_error);
    Task<GmailResult<void>> save(SavedCooldown cooldown);

  private:
    void release_locked(Lane lane);

    std::shared_ptr<Clock> clock_;
    mutable std::mutex mu_;
    State state_;
    parvex_base::async::BlockingPool* pool_ = nullptr;
    parvex_base::async::Notifier notifier_;
};

// Gives a dispatched lane back when dropped armed (an abandoned attempt).
class DispatchGuard {
  public:
    DispatchGuard(std::shared_ptr<Requests> requests, Lane lane)
        : requests_(std::move(requests)), lane_(lane) {}
    DispatchGuard(const DispatchGuard&) = delete;
    DispatchGuard& operator=(const DispatchGuard&) = delete;
    ~DispatchGuard() {
        if (armed_)
            requests_->release(lane_);
    }
    void disarm() noexcept { armed_ = false; }

  private:
    std::shared_ptr<Requests> requests_;
    Lane lane_;
    bool armed_ = true;
};

template <typename T, typename Attempt>
Task<GmailResult<T>> Requests::schedule(std::shared_ptr<Ticket> ticket, std::uint32_t cost,
                                        std::uint8_t lane, Attempt attempt) {
    auto self = shared_from_this();
    const auto id = enqueue(std::move(ticket), cost, lane);
    parvex_base::async::ScopeGuard unqueue([self, id] { self->remove(id); });
    // Awaitables are named first: g++ 12 mishandles temporaries inside co_await expressions.
    auto turn = wait_for_turn(id);
    auto grant = co_await std::move(turn);
    if (!grant.ok())
        co_return parvex_base::Err{std::move(grant).error()};
    unqueue.dismiss();
    DispatchGuard guard(self, grant->lane);
    auto running = attempt();
    GmailResult<T> result = co_await std::move(running);
    guard.disarm();
    GmailError* quota_error = nullptr;
    if (!result.ok() && result.error().kind == GmailErrorKind::Quota)
        quota_error = &result.error();
    auto to_save = finish(grant->lane, grant->dispatched_at, quota_error);
    if (to_save) {
        auto saving = save(*to_save);
        auto saved = co_await std::move(saving);
        if (!saved.ok())
            co_return parvex_base::Err{std::move(saved).error()};
    }
    co_return result;
}

}  // namespace parvex_gmail::requests
