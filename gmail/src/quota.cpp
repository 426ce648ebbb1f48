#include "parvex_gmail/quota.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace parvex_gmail::quota {

namespace {

[[noreturn]] void fail(const char* message) {
    std::fprintf(stderr, "%s\n", message);
    std::abort();
}

}  // namespace

double Bucket::catch_up(double now, bool refill) {
    const double t = std::max(now, refilled_at);
    if (refill)
        level = std::min(level + (t - refilled_at) * rate / 1000.0, kCapacity);
    refilled_at = t;
    std::erase_if(windows, [t](const Window& w) { return w.until <= t; });
    if (raise_at && t >= *raise_at) {
        const double n = std::floor((t - *raise_at) / 60000.0) + 1.0;
        rate = std::min(rate + 8.0 * n, kMaxRate);
        *raise_at += 60000.0 * n;
        if (rate == kMaxRate)
            strikes = 0;
    }
    return t;
}

double Bucket::delay(std::uint32_t cost, double now) {
    if (cost < 1 || cost > 1000)
        fail("Invalid Gmail quota cost.");
    const double t = catch_up(now, true);
    const double level_wait = std::ceil((static_cast<double>(cost) - level) * 1000.0 / rate);
    double window_wait = 0.0;
    std::uint32_t sum = 0;
    for (const auto& w : windows)
        sum += w.units;
    if (sum + cost > kMinuteCap) {
        for (const auto& w : windows) {
            sum -= w.units;
            window_wait = w.until - t;
            if (sum + cost <= kMinuteCap)
                break;
        }
    }
    return std::max({t - now, 0.0, level_wait, window_wait});
}

void Bucket::take(std::uint32_t cost, double now) {
    if (delay(cost, now) > 0)
        fail("Gmail quota slot is not ready.");
    level -= cost;
    const double until = std::ceil((std::max(now, refilled_at) + 60000.0) / 1000.0) * 1000.0;
    add(until, cost);
}

void Bucket::add(double until, std::uint32_t units) {
    for (auto& w : windows) {
        if (w.until == until) {
            w.units += units;
            return;
        }
    }
    windows.push_back(Window{until, units});
    std::stable_sort(windows.begin(), windows.end(),
                     [](const Window& a, const Window& b) { return a.until < b.until; });
}

double Bucket::limited(double now, double jitter) {
    const double t = catch_up(now, false);
    rate = std::max(rate * 0.5, kMinRate);
    level = 0.0;
    raise_at = t + 60000.0;
    const std::uint32_t s = strikes;
    const double base = std::min(2000.0 * std::pow(2.0, std::min<std::uint32_t>(s, 6)), 120000.0);
    strikes = std::min<std::uint32_t>(s + 1, 32);
    const double j = std::clamp(jitter, 0.0, 1.0);
    return std::ceil(j * base);
}

}  // namespace parvex_gmail::quota
