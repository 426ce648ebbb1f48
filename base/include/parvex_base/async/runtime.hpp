// The engine's executor: a fixed set of worker threads running one io_context, plus a pool for
// blocking work. Tasks spawned through the runtime are tracked, so shutdown() can cancel them
// and wait until none is left before the threads stop.
#pragma once

#include "parvex_base/async/blocking.hpp"
#include "parvex_base/async/task.hpp"

#include <cstddef>
#include <memory>

namespace parvex_base::async {

struct RuntimeOptions {
    std::size_t worker_threads = 2;
    std::size_t blocking_threads = 4;
};

class Runtime {
  public:
    explicit Runtime(RuntimeOptions options = {});
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;
    ~Runtime();  // shutdown()

    // The io_context's executor. Coroutines that use `||`-style racing or several primitives at
    // once should run on a strand (spawn() gives each task its own).
    Executor executor() const;
    Executor make_strand() const;
    BlockingPool& blocking() noexcept;

    // Runs `task` on its own strand. After shutdown has begun the task is not started and its
    // handle reports shut_down.
    template <typename T>
    JoinHandle<T> spawn(Task<T> task) {
        auto st = std::make_shared<detail::TaskState<T>>(make_strand());
        if (!track(st)) {
            st->finish(AsyncError{AsyncErrorKind::shut_down, "runtime is shutting down"});
            return JoinHandle<T>(std::move(st));
        }
        detail::start_task<T>(st, std::move(task));
        return JoinHandle<T>(std::move(st));
    }

    // Aborts every tracked task, waits until all have ended, finishes the blocking pool's work
    // and joins the threads. Idempotent. Must not be called from a runtime thread.
    void shutdown();
    bool running_in_this_thread() const;
    std::size_t live_tasks() const;

  private:
    bool track(const std::shared_ptr<detail::TaskCore>& core);

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace parvex_base::async
