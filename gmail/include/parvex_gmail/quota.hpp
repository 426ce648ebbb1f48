// Paces one mailbox's Gmail requests in quota units: a refilling bucket, a per-minute cap and a
// rate that halves on every rate limit and recovers over time. No clock or lock of its own:
// every call passes the scheduler's monotonic time and runs under the scheduler's lock.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace parvex_gmail::quota {

struct Window {
    double until = 0;  // monotonic ms at which these units stop counting
    std::uint32_t units = 0;
    friend bool operator==(const Window&, const Window&) = default;
};

class Bucket {
  public:
    static constexpr double kCapacity = 1000.0;
    static constexpr double kMaxRate = 80.0;
    static constexpr double kMinRate = 5.0;
    static constexpr std::uint32_t kMinuteCap = 6000;

    explicit Bucket(double now = 0.0) : refilled_at(now) {}

    // Milliseconds a request of `cost` units must still wait (0: it may go). Catches up first.
    double delay(std::uint32_t cost, double now);
    // Charges a request dispatched now; delay(cost, now) must be 0.
    void take(std::uint32_t cost, double now);
    // Records a rate limit; returns the back-off in ms. `jitter` in [0, 1).
    double limited(double now, double jitter);
    void add(double until, std::uint32_t units);

    double level = kCapacity;
    double rate = kMaxRate;
    double refilled_at = 0.0;
    std::optional<double> raise_at;
    std::uint32_t strikes = 0;
    std::vector<Window> windows;

  private:
    double catch_up(double now, bool refill);
};

}  // namespace parvex_gmail::quota
