#include "parvex_base/async/time.hpp"

// clang-format off
#include "parvex_base/async/detail/asio_begin.hpp"
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include "parvex_base/async/detail/asio_end.hpp"
// clang-format on

namespace parvex_base::async {

Task<void> sleep_for(std::chrono::steady_clock::duration d) {
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
    timer.expires_after(d);
    co_await timer.async_wait(boost::asio::use_awaitable);
}

Task<void> sleep_until(std::chrono::steady_clock::time_point t) {
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
    timer.expires_at(t);
    co_await timer.async_wait(boost::asio::use_awaitable);
}

}  // namespace parvex_base::async
