#include "parvex_engine/tick.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>

// clang-format off
#include "parvex_base/async/detail/asio_begin.hpp"
#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>
#include "parvex_base/async/detail/asio_end.hpp"
// clang-format on

#include <parvex_base/async/time.hpp>
#include <parvex_diagnostics/log.hpp>

namespace parvex_engine {

namespace {

namespace async = parvex_base::async;
using parvex_core::engine::Engine;

constexpr parvex_diagnostics::Logger kTickTaskLog{"parvex_engine::tick"};

std::int64_t tick_wall_ms() {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    return std::max<std::int64_t>(ms, 0);
}

bool tick_stop_requested(const async::Watch<bool>& stop) {
    return stop.get().value;
}

// Completes when the stop signal turns true or its sender is gone.
async::Task<void> tick_wait_stop(std::shared_ptr<async::Watch<bool>> stop) {
    auto seen = stop->get();
    while (!seen.value) {
        auto next = co_await stop->changed(seen.version);
        if (!next)
            co_return;
        seen = *next;
    }
}

async::Task<void> tick_wait_wake(std::shared_ptr<Engine> engine) {
    co_await engine->wake().wait();
}

async::Task<void> tick_sleep(std::shared_ptr<Engine> engine, double ms) {
    auto sleeping = engine->clock().sleep(ms);
    co_await std::move(sleeping);
}

// A cancellation travels as an exception too; it must end the task, not count as a crash.
bool tick_is_cancellation(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const boost::system::system_error& error) {
        return error.code() == boost::asio::error::operation_aborted;
    } catch (...) {
        return false;
    }
}

std::string tick_exception_text(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "unknown failure";
    }
}

// A tick that threw leaves the accounts' sync status saying so, so the client shows it until a
// later turn succeeds.
void tick_show_crash(Engine& engine, const std::string& text) {
    for (const auto& id : engine.accounts()) {
        auto session = engine.session(id);
        if (!session.ok())
            continue;
        (*session)->sync.with([&](parvex_core::background::SyncStatus& status) {
            status.message = std::string(kBackgroundCheckFailed) + text;
        });
        engine.changed(id);
    }
}

}  // namespace

async::Task<void> run_one_tick(std::shared_ptr<Engine> engine, std::shared_ptr<TickStats> stats) {
    engine->set_active(engine->accounts());
    const std::int64_t at = std::max(tick_wall_ms(), engine->now());
    const auto number = stats->counter.fetch_add(1);
    stats->started.fetch_add(1);
    std::exception_ptr thrown;
    try {
        auto ticking = engine->background_tick(at);
        // The tick logged each account's failure and told it to the user as a notice; the list
        // it answers repeats those texts and is not needed here.
        (void)co_await std::move(ticking);
    } catch (...) {
        thrown = std::current_exception();
    }
    if (!thrown)
        co_return;
    if (tick_is_cancellation(thrown))
        std::rethrow_exception(thrown);
    stats->crashed.fetch_add(1);
    const auto text = tick_exception_text(thrown);
    kTickTaskLog.error("background_tick_crashed",
                       {{"category", "sync"},
                        {"outcome", "failed"},
                        {"error_kind", "task.panic"},
                        {"correlation_id", "tick-" + std::to_string(number)}});
    tick_show_crash(*engine, text);
}

async::Task<void> tick_task(std::shared_ptr<Engine> engine,
                            std::shared_ptr<async::Watch<bool>> stop,
                            std::shared_ptr<TickStats> stats, TickOptions options) {
    auto& clock = engine->clock();
    double due = clock.elapsed();  // the first tick is due at once
    for (;;) {
        if (tick_stop_requested(*stop))
            co_return;
        double now = clock.elapsed();
        if (now < due) {
            auto waiting = async::race(
                tick_wait_stop(stop),
                async::race(tick_sleep(engine, due - now), tick_wait_wake(engine)));
            auto woken = co_await std::move(waiting);
            if (woken.index() == 0 || tick_stop_requested(*stop))
                co_return;
            const bool interval_due = clock.elapsed() >= due;
            if (!interval_due) {
                // A wake-up whose request an earlier tick already covered asks for nothing.
                if (!engine->take_wake_request())
                    continue;
                due = clock.elapsed() + options.period_ms;
                auto ticking = run_one_tick(engine, stats);
                co_await std::move(ticking);
                continue;
            }
        }
        now = clock.elapsed();
        if (now - due > kLateTickToleranceMs)
            due = now + options.period_ms;
        else
            due += options.period_ms;
        auto ticking = run_one_tick(engine, stats);
        co_await std::move(ticking);
    }
}

constexpr auto kTickWaitWarning = std::chrono::seconds(10);

async::Task<bool> wait_tick_task(async::JoinHandle<void> tick) {
    auto warning = async::spawn(co_await boost::asio::this_coro::executor, []() -> async::Task<void> {
        co_await async::sleep_for(kTickWaitWarning);
        kTickTaskLog.warn("engine_shutdown_draining_background_tick",
                          {{"category", "engine"}, {"phase", "shutdown"}, {"outcome", "draining"}});
    }());
    auto ended = co_await tick.join();
    warning.abort();
    (void)co_await warning.join();
    if (ended.ok())
        co_return true;
    const bool cancelled = ended.error().kind == async::AsyncErrorKind::cancelled ||
                           ended.error().kind == async::AsyncErrorKind::shut_down;
    kTickTaskLog.error("background_tick_shutdown_failed",
                       {{"category", "sync"},
                        {"phase", "shutdown"},
                        {"outcome", "failed"},
                        {"error_kind", cancelled ? "task.cancelled" : "task.panic"}});
    co_return false;
}

}  // namespace parvex_engine
