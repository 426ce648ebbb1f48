// Tasks: coroutines spawned detached on their own strand, with a join handle that can wait for
// the result or abort the task. Aborting emits terminal cancellation on the task's strand; the
// task unwinds at its current await point (or the next one), running every destructor.
#pragma once

#include "parvex_base/async/detail/park.hpp"
#include "parvex_base/async/error.hpp"
#include "parvex_base/result.hpp"

// clang-format off
#include "parvex_base/async/detail/asio_begin.hpp"
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include "parvex_base/async/detail/asio_end.hpp"
// clang-format on

#include <condition_variable>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace parvex_base::async {

using Executor = boost::asio::any_io_executor;

template <typename T = void>
using Task = boost::asio::awaitable<T>;

namespace detail {

class TaskRegistry;

// The task's cancellation signal. Owned by the spawned coroutine's completion handler, so it
// lives exactly as long as Asio may use it (and goes with the runtime, not with a handle that
// outlives it); the task's state keeps a weak reference for abort().
struct TaskSignal {
    boost::asio::cancellation_signal signal;
};

// What a task and its handle share; the non-template half.
class TaskCore : public ParkingLot, public std::enable_shared_from_this<TaskCore> {
  public:
    explicit TaskCore(Executor strand) : strand_(std::move(strand)) {}

    // Only for starting the task; dropped when it finishes, so a handle that outlives the
    // runtime holds nothing of it.
    const Executor& strand() const noexcept { return strand_; }
    // Made once, when the task is spawned.
    std::shared_ptr<TaskSignal> make_signal();

    void abort();
    bool abort_requested();
    bool finished();
    // Records the end of the task (once); wakes joiners and the registry.
    void finish(std::optional<AsyncError> error);
    void wait_blocking();
    // Parks a joiner; empty when the task has finished already.
    Parked park_joiner(const std::shared_ptr<TaskCore>& self);
    std::optional<AsyncError> error();
    // True for the first caller only: the value goes to one joiner.
    bool claim_result();
    void set_registry(std::shared_ptr<TaskRegistry> registry);

  private:
    Executor strand_;
    std::weak_ptr<TaskSignal> signal_;  // emitted on the strand only
    std::condition_variable done_cv_;
    bool finished_ = false;
    bool abort_requested_ = false;
    bool result_claimed_ = false;
    std::optional<AsyncError> error_;
    std::shared_ptr<TaskRegistry> registry_;
};

template <typename T>
class TaskState : public TaskCore {
  public:
    using TaskCore::TaskCore;
    std::optional<T> value;  // written before finish(), read after it
};

template <>
class TaskState<void> : public TaskCore {
  public:
    using TaskCore::TaskCore;
};

AsyncError error_from_exception(std::exception_ptr e);

// Ends the task as cancelled when its frame goes away without finishing, even before it
// started (a runtime torn down with the task still queued). A coroutine parameter, so it exists
// from the moment the frame does.
class FinishGuard {
  public:
    explicit FinishGuard(std::shared_ptr<TaskCore> core) : core_(std::move(core)) {}
    FinishGuard(FinishGuard&&) noexcept = default;
    FinishGuard& operator=(FinishGuard&&) = delete;
    ~FinishGuard() {
        if (core_) {
            core_->finish(
                AsyncError{AsyncErrorKind::cancelled, "task destroyed before it finished"});
        }
    }

  private:
    std::shared_ptr<TaskCore> core_;
};

template <typename T>
Task<void> run_task(FinishGuard /*guard*/, std::shared_ptr<TaskState<T>> st, Task<T> task) {
    if (st->abort_requested()) {
        st->finish(AsyncError{AsyncErrorKind::cancelled, "task aborted"});
        co_return;
    }
    std::exception_ptr failure;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
        } else {
            st->value.emplace(co_await std::move(task));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        st->finish(error_from_exception(failure));
    } else {
        st->finish(std::nullopt);
    }
}

Executor make_strand_for(const Executor& ex);

// co_spawn's completion handler: holds the signal the spawned coroutine is bound to.
struct KeepAlive {
    std::shared_ptr<TaskSignal> signal;
    void operator()(std::exception_ptr) const noexcept {}
};

template <typename T>
void start_task(const std::shared_ptr<TaskState<T>>& st, Task<T> task) {
    auto signal = st->make_signal();
    auto slot = signal->signal.slot();
    boost::asio::co_spawn(st->strand(), run_task<T>(FinishGuard(st), st, std::move(task)),
                          boost::asio::bind_cancellation_slot(slot, KeepAlive{std::move(signal)}));
}

}  // namespace detail

// Can only abort a task (and ask whether it has ended); copyable, for whoever must be able to
// stop a task that someone else joins.
class AbortHandle {
  public:
    AbortHandle() = default;
    explicit AbortHandle(std::shared_ptr<detail::TaskCore> core) : core_(std::move(core)) {}
    void abort() const {
        if (core_)
            core_->abort();
    }
    bool is_finished() const { return !core_ || core_->finished(); }

  private:
    std::shared_ptr<detail::TaskCore> core_;
};

// Owns the right to join or abort one task. Dropping it detaches the task, which runs on.
template <typename T = void>
class JoinHandle {
  public:
    JoinHandle() = default;
    explicit JoinHandle(std::shared_ptr<detail::TaskState<T>> st) : st_(std::move(st)) {}

    bool valid() const noexcept { return st_ != nullptr; }
    bool is_finished() const { return st_ && st_->finished(); }

    // Cancels the task at its current await point; a task that finished already is unaffected.
    void abort() const {
        if (st_)
            st_->abort();
    }
    AbortHandle abort_handle() const { return AbortHandle(st_); }

    // Waits for the end of the task: its value, or why it did not give one. Call once.
    Task<Result<T, AsyncError>> join() {
        auto st = std::move(st_);
        if (!st)
            co_return Err{AsyncError{AsyncErrorKind::failed, "task already joined"}};
        if (auto parked = st->park_joiner(st))
            co_await detail::wait_granted(std::move(parked));
        co_return take(*st);
    }

    // For threads outside the runtime (start-up code, tests): blocks until the task ends.
    Result<T, AsyncError> wait_blocking() {
        auto st = std::move(st_);
        if (!st)
            return Err{AsyncError{AsyncErrorKind::failed, "task already joined"}};
        st->wait_blocking();
        return take(*st);
    }

  private:
    static Result<T, AsyncError> take(detail::TaskState<T>& st) {
        if (!st.claim_result())
            return Err{AsyncError{AsyncErrorKind::failed, "task already joined"}};
        if (auto e = st.error())
            return Err{std::move(*e)};
        if constexpr (std::is_void_v<T>) {
            return {};
        } else {
            return std::move(*st.value);
        }
    }

    std::shared_ptr<detail::TaskState<T>> st_;
};

// Spawns `task` on a new strand of `ex`, untracked by any runtime.
template <typename T>
JoinHandle<T> spawn(const Executor& ex, Task<T> task) {
    auto st = std::make_shared<detail::TaskState<T>>(detail::make_strand_for(ex));
    detail::start_task<T>(st, std::move(task));
    return JoinHandle<T>(std::move(st));
}

}  // namespace parvex_base::async
