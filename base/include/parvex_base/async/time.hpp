// Sleeping, and racing two operations so that the loser is cancelled and finished before the
// race returns.
#pragma once

#include "parvex_base/async/clock.hpp"
#include "parvex_base/async/task.hpp"

// clang-format off
#include "parvex_base/async/detail/asio_begin.hpp"
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include "parvex_base/async/detail/asio_end.hpp"
// clang-format on

#include <chrono>
#include <exception>
#include <optional>
#include <type_traits>
#include <variant>

namespace parvex_base::async {

// On the steady clock, with the runtime's timer. Cancellable.
Task<void> sleep_for(std::chrono::steady_clock::duration d);
Task<void> sleep_until(std::chrono::steady_clock::time_point t);

template <typename T>
using RaceValue = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

namespace detail {

// Asio hands a failed branch's result over default-constructed; an optional lets any T race.
template <typename T>
Task<std::optional<RaceValue<T>>> as_optional(Task<T> t) {
    if constexpr (std::is_void_v<T>) {
        co_await std::move(t);
        co_return std::monostate{};
    } else {
        co_return co_await std::move(t);
    }
}

}  // namespace detail

// Runs both on the current executor; the first to end wins and the other is cancelled and
// awaited. The winner's exception (a cancellation included) is rethrown.
template <typename A, typename B>
Task<std::variant<RaceValue<A>, RaceValue<B>>> race(Task<A> a, Task<B> b) {
    namespace asio = boost::asio;
    auto ex = co_await asio::this_coro::executor;
    auto [order, e0, r0, e1, r1] =
        co_await asio::experimental::make_parallel_group(
            asio::co_spawn(ex, detail::as_optional<A>(std::move(a)), asio::deferred),
            asio::co_spawn(ex, detail::as_optional<B>(std::move(b)), asio::deferred))
            .async_wait(asio::experimental::wait_for_one(), asio::deferred);
    using V = std::variant<RaceValue<A>, RaceValue<B>>;
    if (order[0] == 0) {
        if (e0)
            std::rethrow_exception(e0);
        co_return V(std::in_place_index<0>, std::move(*r0));
    }
    if (e1)
        std::rethrow_exception(e1);
    co_return V(std::in_place_index<1>, std::move(*r1));
}

// The value of `t`, or nothing when `d` passes first (then `t` has been cancelled).
template <typename T>
Task<std::optional<RaceValue<T>>> with_timeout(std::chrono::steady_clock::duration d, Task<T> t) {
    auto r = co_await race(std::move(t), sleep_for(d));
    if (r.index() == 0)
        co_return std::move(std::get<0>(r));
    co_return std::nullopt;
}

// The same on a Clock, so tests can drive the time-out with a ManualClock.
template <typename T>
Task<std::optional<RaceValue<T>>> with_timeout(Clock& clock, Clock::duration d, Task<T> t) {
    auto r = co_await race(std::move(t), clock.sleep_for(d));
    if (r.index() == 0)
        co_return std::move(std::get<0>(r));
    co_return std::nullopt;
}

}  // namespace parvex_base::async
