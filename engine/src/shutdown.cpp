#include "parvex_engine/shutdown.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <thread>

// clang-format off
#include "parvex_base/async/detail/asio_begin.hpp"
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include "parvex_base/async/detail/asio_end.hpp"
// clang-format on

#include <parvex_base/async/time.hpp>
#include <parvex_diagnostics/log.hpp>

namespace parvex_engine {

namespace {

namespace async = parvex_base::async;
constexpr parvex_diagnostics::Logger kShutdownLog{"parvex_engine::shutdown"};

async::Task<void> shutdown_wait_true(std::shared_ptr<async::Watch<bool>> watch) {
    auto seen = watch->get();
    while (!seen.value) {
        auto next = co_await watch->changed(seen.version);
        if (!next)
            co_return;
        seen = *next;
    }
}

async::Task<void> shutdown_wait_signal() {
    auto executor = co_await boost::asio::this_coro::executor;
    boost::asio::signal_set signals(executor);
    boost::system::error_code ec;
    signals.add(SIGTERM, ec);
    if (ec)
        kShutdownLog.warn("signal_handler_failed", {{"category", "engine"}, {"signal", "SIGTERM"}});
    boost::system::error_code int_ec;
    signals.add(SIGINT, int_ec);
    if (int_ec)
        co_return;  // without a SIGINT handler the condition counts as met
    auto [wait_ec, number] = co_await signals.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
    if (wait_ec)
        co_return;  // cancelled: another trigger came first
    kShutdownLog.info("engine_signal_received",
                      {{"category", "engine"}, {"phase", "shutdown"},
                       {"signal", number == SIGTERM ? "SIGTERM" : "SIGINT"}});
}

}  // namespace

struct InputWatch::Impl {
    int fd = 0;
    int wake[2] = {-1, -1};
    std::thread thread;
};

InputWatch::InputWatch(int fd) : impl_(std::make_unique<Impl>()) {
    impl_->fd = fd;
    if (::pipe(impl_->wake) != 0) {
        impl_->wake[0] = impl_->wake[1] = -1;
    }
    impl_->thread = std::thread([fd, wake = impl_->wake[0], ended = ended_] {
        char buffer[64];
        for (;;) {
            pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
            const int n = ::poll(fds, wake >= 0 ? 2 : 1, -1);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                break;  // a failing read counts as the end
            }
            if (wake >= 0 && (fds[1].revents & (POLLIN | POLLHUP)) != 0)
                return;  // shutdown came another way
            if (fds[0].revents != 0) {
                const auto got = ::read(fd, buffer, sizeof buffer);
                if (got > 0)
                    continue;
                if (got < 0 && (errno == EINTR || errno == EAGAIN))
                    continue;
                break;
            }
        }
        ended->set(true);
    });
}

InputWatch::~InputWatch() {
    close();
}

void InputWatch::close() {
    if (!impl_)
        return;
    if (impl_->wake[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] auto written = ::write(impl_->wake[1], &byte, 1);
    }
    if (impl_->thread.joinable())
        impl_->thread.join();
    for (int& end : impl_->wake) {
        if (end >= 0)
            ::close(end);
        end = -1;
    }
    impl_.reset();
}

async::Task<void> shutdown_trigger(std::shared_ptr<parvex_core::engine::Engine> engine,
                                   std::shared_ptr<async::Watch<bool>> input_ended,
                                   std::shared_ptr<async::Watch<bool>> tick_stop) {
    auto waiting = async::race(shutdown_wait_true(std::move(input_ended)), shutdown_wait_signal());
    (void)co_await std::move(waiting);
    tick_stop->set(true);
    engine->stopping.store(true);
}

}  // namespace parvex_engine
