// A time source that code reads instead of the system clocks, so tests can replace it with a
// ManualClock and move time forward by hand.
#pragma once

#include "parvex_base/async/detail/park.hpp"

// clang-format off
#include "parvex_base/async/detail/asio_begin.hpp"
#include <boost/asio/awaitable.hpp>
#include "parvex_base/async/detail/asio_end.hpp"
// clang-format on

#include <chrono>
#include <cstdint>
#include <memory>

namespace parvex_base::async {

class Clock {
  public:
    using duration = std::chrono::nanoseconds;

    virtual ~Clock() = default;
    // Monotonic time since the clock was made.
    virtual duration elapsed() const = 0;
    // Wall-clock milliseconds since the Unix epoch (0 before the epoch).
    virtual std::int64_t wall_ms() const = 0;
    // Completes once elapsed() >= deadline; at once when it is already. Cancellable.
    virtual boost::asio::awaitable<void> sleep_until(duration deadline) = 0;
    boost::asio::awaitable<void> sleep_for(duration d);
};

// The real clocks; sleeping uses the steady timer of the awaiting coroutine's executor.
class SystemClock final : public Clock {
  public:
    SystemClock();
    duration elapsed() const override;
    std::int64_t wall_ms() const override;
    boost::asio::awaitable<void> sleep_until(duration deadline) override;

  private:
    std::chrono::steady_clock::time_point start_;
};

// Time stands still until advance() moves it; sleepers whose deadline is reached wake in
// deadline order (equal deadlines in the order they went to sleep). Thread-safe.
class ManualClock final : public Clock {
  public:
    explicit ManualClock(std::int64_t wall_ms_at_start = 1'700'000'000'000);
    duration elapsed() const override;
    std::int64_t wall_ms() const override;
    boost::asio::awaitable<void> sleep_until(duration deadline) override;

    void advance(duration d);
    // Moves the wall clock alone (a clock change); the monotonic time is unaffected.
    void set_wall_ms(std::int64_t wall_ms);
    std::size_t sleepers() const;

  private:
    struct State;
    std::shared_ptr<State> st_;
};

}  // namespace parvex_base::async
