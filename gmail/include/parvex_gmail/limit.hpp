// The engine-wide window in which Gmail work may run: open from the engine's start, closed once
// at shutdown, after which every Gmail request is refused and those not yet sent are cut off.
#pragma once

#include "parvex_gmail/error.hpp"

#include <parvex_base/async/notifier.hpp>
#include <parvex_base/async/task.hpp>
#include <parvex_base/async/time.hpp>
#include <parvex_base/async/watch.hpp>
#include <parvex_base/result.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

namespace parvex_gmail::limit {

template <typename T>
using GmailResult = parvex_base::Result<T, GmailError>;
using parvex_base::async::Task;

struct Window {
    std::optional<std::chrono::steady_clock::time_point> deadline;
    bool is_closed = false;
};

// Kind Stopped, "Mail checks stopped until Parvex is open again."
GmailError stopped();

class WorkLimit : public std::enable_shared_from_this<WorkLimit> {
  public:
    explicit WorkLimit(std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt)
        : window_(Window{deadline, false}) {}
    static std::shared_ptr<WorkLimit> make() { return std::make_shared<WorkLimit>(); }

    void close();
    // Zero once closed; none while unbounded.
    std::optional<std::chrono::steady_clock::duration> remaining() const;
    GmailResult<void> admit() const;
    // Refused with 10 s or less left.
    GmailResult<void> admit_dispatch() const;
    // Completes once the window is closed or its deadline has passed.
    Task<void> closed() const;

    // Runs `op` while the window is open; cancels it with the Stopped error when it closes.
    template <typename T>
    Task<GmailResult<T>> bound(Task<GmailResult<T>> op) const;
    // Like bound(), but a request whose `dispatched` flag is set is allowed to finish.
    template <typename T>
    Task<GmailResult<T>> bound_until_dispatched(std::shared_ptr<const std::atomic<bool>> dispatched,
                                                Task<GmailResult<T>> op) const;

  private:
    Task<void> closed_unless_dispatched(std::shared_ptr<const std::atomic<bool>> dispatched) const;
    parvex_base::async::Watch<Window> window_;
};

template <typename T>
Task<GmailResult<T>> WorkLimit::bound(Task<GmailResult<T>> op) const {
    auto left = remaining();
    if (left && left->count() <= 0)
        co_return parvex_base::Err{stopped()};
    auto watch = closed();
    auto r = co_await parvex_base::async::race(std::move(op), std::move(watch));
    if (r.index() == 0)
        co_return std::move(std::get<0>(r));
    co_return parvex_base::Err{stopped()};
}

template <typename T>
Task<GmailResult<T>> WorkLimit::bound_until_dispatched(
    std::shared_ptr<const std::atomic<bool>> dispatched, Task<GmailResult<T>> op) const {
    auto left = remaining();
    if (left && left->count() <= 0)
        co_return parvex_base::Err{stopped()};
    auto watch = closed_unless_dispatched(std::move(dispatched));
    auto r = co_await parvex_base::async::race(std::move(op), std::move(watch));
    if (r.index() == 0)
        co_return std::move(std::get<0>(r));
    co_return parvex_base::Err{stopped()};
}

}  // namespace parvex_gmail::limit
