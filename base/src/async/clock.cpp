#include "parvex_base/async/clock.hpp"

// clang-format off
#include "parvex_base/async/detail/asio_begin.hpp"
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include "parvex_base/async/detail/asio_end.hpp"
// clang-format on

#include <algorithm>
#include <vector>

namespace parvex_base::async {

boost::asio::awaitable<void> Clock::sleep_for(duration d) {
    co_await sleep_until(elapsed() + std::max(d, duration::zero()));
}

SystemClock::SystemClock() : start_(std::chrono::steady_clock::now()) {}

Clock::duration SystemClock::elapsed() const {
    auto d = std::chrono::steady_clock::now() - start_;
    return std::max(std::chrono::duration_cast<duration>(d), duration::zero());
}

std::int64_t SystemClock::wall_ms() const {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    return std::max<std::int64_t>(ms, 0);
}

boost::asio::awaitable<void> SystemClock::sleep_until(duration deadline) {
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
    timer.expires_at(start_ +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(deadline));
    co_await timer.async_wait(boost::asio::use_awaitable);
}

struct ManualClock::State : detail::ParkingLot {
    duration now{0};
    std::int64_t wall_ns = 0;
};

ManualClock::ManualClock(std::int64_t wall_ms_at_start) : st_(std::make_shared<State>()) {
    st_->wall_ns = wall_ms_at_start * 1'000'000;
}

Clock::duration ManualClock::elapsed() const {
    std::lock_guard lock(st_->mu);
    return st_->now;
}

std::int64_t ManualClock::wall_ms() const {
    std::lock_guard lock(st_->mu);
    return std::max<std::int64_t>(st_->wall_ns / 1'000'000, 0);
}

void ManualClock::set_wall_ms(std::int64_t wall_ms) {
    std::lock_guard lock(st_->mu);
    st_->wall_ns = wall_ms * 1'000'000;
}

std::size_t ManualClock::sleepers() const {
    std::lock_guard lock(st_->mu);
    return st_->queue.size();
}

boost::asio::awaitable<void> ManualClock::sleep_until(duration deadline) {
    detail::Parked parked;
    {
        std::lock_guard lock(st_->mu);
        if (deadline <= st_->now)
            co_return;
        parked = detail::park_locked(st_, static_cast<std::uint64_t>(deadline.count()));
    }
    co_await detail::wait_granted(std::move(parked));
}

void ManualClock::advance(duration d) {
    std::lock_guard lock(st_->mu);
    st_->now += std::max(d, duration::zero());
    st_->wall_ns += std::max(d, duration::zero()).count();
    auto now = static_cast<std::uint64_t>(st_->now.count());
    std::vector<std::shared_ptr<detail::Waiter>> due;
    for (auto& w : st_->queue) {
        if (w->amount <= now)
            due.push_back(w);
    }
    std::stable_sort(due.begin(), due.end(),
                     [](const auto& a, const auto& b) { return a->amount < b->amount; });
    for (auto& w : due)
        st_->grant(*w);
}

}  // namespace parvex_base::async
