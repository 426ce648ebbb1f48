// The engine's background tick task: one `Engine::background_tick` every five seconds and
// whenever the engine asks for one early, never two at once, until the stop signal turns true.
//
// Missed periods are not made up: a tick taken more than 5 ms late is run at once and the next
// one is due a full period later. An early request restarts the period. A tick that fails, or
// that throws, is logged, its failure is shown in the accounts' sync status, and the next tick
// runs on schedule: the task never ends on a tick's fault.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include <parvex_base/async/task.hpp>
#include <parvex_base/async/watch.hpp>
#include <parvex_core/engine/engine.hpp>

namespace parvex_engine {

inline constexpr double kTickPeriodMs = 5000.0;
inline constexpr double kLateTickToleranceMs = 5.0;
inline constexpr std::string_view kBackgroundCheckFailed = "Background mail check failed: ";

struct TickOptions {
    double period_ms = kTickPeriodMs;
};

// Counts the task's ticks (its correlation ids), the ticks that threw, and the ticks started.
struct TickStats {
    std::atomic<std::uint64_t> counter{1};
    std::atomic<std::uint64_t> started{0};
    std::atomic<std::uint64_t> crashed{0};
};

// One tick as the task runs it: the active account list, the tick itself at the later of the
// wall clock and the engine clock, a notice per account failure, and the guard around a throw.
parvex_base::async::Task<void> run_one_tick(std::shared_ptr<parvex_core::engine::Engine> engine,
                                            std::shared_ptr<TickStats> stats);

// The tick task; ends when `stop` is true or closed.
parvex_base::async::Task<void> tick_task(std::shared_ptr<parvex_core::engine::Engine> engine,
                                         std::shared_ptr<parvex_base::async::Watch<bool>> stop,
                                         std::shared_ptr<TickStats> stats,
                                         TickOptions options = {});

// The shutdown's wait for the tick task, warning once after 10 s and then waiting on; true when
// the task ended normally, false when it failed or was cancelled (the engine then exits with 1).
parvex_base::async::Task<bool> wait_tick_task(parvex_base::async::JoinHandle<void> tick);

}  // namespace parvex_engine
