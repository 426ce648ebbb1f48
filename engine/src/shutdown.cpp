#include "parvex_engine/shutdown.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <thread>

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

// The signal handlers write the signal's number into this pipe, which lives as long as the
// process: a handler may run at any moment, also after every watcher is gone.
std::atomic<int> g_signal_pipe_in{-1};

void shutdown_note_signal(int number) {
    const int saved = errno;
    const int fd = g_signal_pipe_in.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const auto byte = static_cast<unsigned char>(number);
        // Non-blocking: a full pipe already holds a signal nobody read yet.
        [[maybe_unused]] const auto written = ::write(fd, &byte, 1);
    }
    errno = saved;
}

struct ShutdownHandlers {
    int read_end = -1;
    bool sigterm = false;
    bool sigint = false;
};

bool shutdown_catch(int number) {
    struct sigaction action {};
    action.sa_handler = shutdown_note_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(number, &action, nullptr) == 0;
}

// Installed once per process and never taken back.
const ShutdownHandlers& shutdown_handlers() {
    static const ShutdownHandlers handlers = [] {
        ShutdownHandlers h;
        int ends[2] = {-1, -1};
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
            return h;
        h.read_end = ends[0];
        g_signal_pipe_in.store(ends[1]);
        h.sigterm = shutdown_catch(SIGTERM);
        h.sigint = shutdown_catch(SIGINT);
        return h;
    }();
    return handlers;
}

const char* shutdown_signal_name(unsigned char number) {
    return number == SIGTERM ? "SIGTERM" : "SIGINT";
}

// Reads the signals' pipe until `wake` is written: the first signal is logged and raises
// `received`; later ones are read and dropped, so a second signal changes nothing.
void shutdown_watch_signals(int in, int wake, std::shared_ptr<async::Watch<bool>> received) {
    bool told = false;
    for (;;) {
        pollfd fds[2] = {{in, POLLIN, 0}, {wake, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (wake >= 0 && (fds[1].revents & (POLLIN | POLLHUP)) != 0)
            return;
        if ((fds[0].revents & POLLIN) == 0)
            continue;
        unsigned char numbers[64];
        const auto got = ::read(in, numbers, sizeof numbers);
        if (got <= 0 || told)
            continue;
        told = true;
        kShutdownLog.info("engine_signal_received", {{"category", "engine"},
                                                     {"phase", "shutdown"},
                                                     {"signal", shutdown_signal_name(numbers[0])}});
        received->set(true);
    }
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

struct SignalWatch::Impl {
    int wake[2] = {-1, -1};
    std::thread thread;
};

SignalWatch::SignalWatch() : impl_(std::make_unique<Impl>()) {
    const auto& handlers = shutdown_handlers();
    if (!handlers.sigterm)
        kShutdownLog.warn("signal_handler_failed", {{"category", "engine"}, {"signal", "SIGTERM"}});
    if (!handlers.sigint) {
        // Without a SIGINT handler that trigger counts as met.
        received_->set(true);
        return;
    }
    // Only signals from now on count (the pipe outlives every watch).
    unsigned char earlier[64];
    while (::read(handlers.read_end, earlier, sizeof earlier) > 0) {
    }
    if (::pipe2(impl_->wake, O_CLOEXEC) != 0)
        impl_->wake[0] = impl_->wake[1] = -1;  // the watcher then lives until the process ends
    impl_->thread =
        std::thread(shutdown_watch_signals, handlers.read_end, impl_->wake[0], received_);
}

SignalWatch::~SignalWatch() {
    close();
}

void SignalWatch::close() {
    if (!impl_)
        return;
    if (impl_->wake[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] auto written = ::write(impl_->wake[1], &byte, 1);
        if (impl_->thread.joinable())
            impl_->thread.join();
    } else if (impl_->thread.joinable()) {
        impl_->thread.detach();
    }
    for (int& end : impl_->wake) {
        if (end >= 0)
            ::close(end);
        end = -1;
    }
    impl_.reset();
}

void ignore_broken_pipes() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGPIPE, &action, nullptr);
}

async::Task<void> shutdown_trigger(std::shared_ptr<parvex_core::engine::Engine> engine,
                                   std::shared_ptr<async::Watch<bool>> input_ended,
                                   std::shared_ptr<async::Watch<bool>> signal_received,
                                   std::shared_ptr<async::Watch<bool>> tick_stop) {
    auto waiting = async::race(shutdown_wait_true(std::move(input_ended)),
                               shutdown_wait_true(std::move(signal_received)));
    (void)co_await std::move(waiting);
    tick_stop->set(true);
    engine->stopping.store(true);
}

}  // namespace parvex_engine
