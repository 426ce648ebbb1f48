// The job machinery shared by the store's three threads: a FIFO job queue, a worker thread that
// owns one connection, and one-shot answers delivered to a future or a callback (or a future
// whose value is later routed to a callback, `Future::then`).
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>

#include "parvex_store/error.hpp"
#include "parvex_store/sqlite.hpp"

namespace parvex_store::jobs {

using Job = std::function<void(Connection&)>;

// Unbounded first-in, first-out queue: many senders, one receiver.
class JobQueue {
  public:
    // False when the queue was closed (the receiver is gone or going).
    bool push(Job job);
    // Blocks for the next job; false once the queue is closed and drained.
    bool pop(Job& out);
    void close();

  private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Job> jobs_;
    bool closed_ = false;
};

// The one-shot answer of a job. If it is dropped without a value (the job never ran, or ended
// without answering), the receiver gets StoreError::Closed.
template <typename R>
class Answer {
  public:
    explicit Answer(std::function<void(R)> deliver) : deliver_(std::move(deliver)) {}
    Answer(const Answer&) = delete;
    Answer& operator=(const Answer&) = delete;
    ~Answer() {
        if (deliver_)
            deliver_(R{parvex_base::Err{StoreError{StoreError::Closed{}}}});
    }
    void send(R value) {
        auto deliver = std::move(deliver_);
        deliver_ = nullptr;
        if (deliver)
            deliver(std::move(value));
    }

  private:
    std::function<void(R)> deliver_;
};

namespace detail {
// Where a job's value goes: the promise behind a Future, or the callback `Future::then` put in
// its place. Whichever of the value and the callback comes second hands the value over; a
// callback still waiting when the deliverer is gone gets StoreError::Closed.
template <typename R>
struct Route {
    Route() = default;
    Route(const Route&) = delete;
    Route& operator=(const Route&) = delete;
    ~Route() {
        if (callback)
            callback(R{parvex_base::Err{StoreError{StoreError::Closed{}}}});
    }

    std::mutex mutex;
    std::promise<R> promise;
    std::function<void(R)> callback;
    bool value_set = false;
};
}  // namespace detail

// A job's answer: a std::future (get, wait, wait_for as usual) whose value can instead be
// handed to a callback, so that a caller never has to block a thread to receive it. Awaiting
// store calls from coroutines is built on this (parvex_store/awaitable.hpp).
template <typename R>
class Future : public std::future<R> {
  public:
    Future() = default;
    Future(Future&&) noexcept = default;
    Future& operator=(Future&&) noexcept = default;

    // Hands the value to `done` instead of this future, which is invalid afterwards: at once on
    // this thread when the value is already here, otherwise on the thread that delivers it (a
    // store thread, so `done` must be short and must not wait for the store). A future without
    // a value to come hands `done` StoreError::Closed.
    void then(std::function<void(R)> done) && {
        auto route = std::move(route_);
        if (!route || !this->valid()) {
            done(R{parvex_base::Err{StoreError{StoreError::Closed{}}}});
            return;
        }
        {
            std::lock_guard lock(route->mutex);
            if (!route->value_set) {
                route->callback = std::move(done);
                static_cast<std::future<R>&>(*this) = std::future<R>();
                return;
            }
        }
        R value = this->get();  // already set: does not wait
        done(std::move(value));
    }

  private:
    template <typename T>
    friend std::pair<std::function<void(T)>, Future<T>> promise_pair();
    Future(std::future<R> base, std::shared_ptr<detail::Route<R>> route)
        : std::future<R>(std::move(base)), route_(std::move(route)) {}

    std::shared_ptr<detail::Route<R>> route_;
};

// A deliverer and the future it fulfils (or the callback the future was routed to).
template <typename R>
std::pair<std::function<void(R)>, Future<R>> promise_pair() {
    auto route = std::make_shared<detail::Route<R>>();
    Future<R> future(route->promise.get_future(), route);
    auto deliver = [route](R value) {
        std::unique_lock lock(route->mutex);
        if (route->callback) {
            auto done = std::move(route->callback);
            route->callback = nullptr;
            lock.unlock();
            done(std::move(value));
            return;
        }
        route->value_set = true;
        route->promise.set_value(std::move(value));
    };
    return {std::move(deliver), std::move(future)};
}

template <typename R>
Future<R> ready_future(R value) {
    auto [deliver, future] = promise_pair<R>();
    deliver(std::move(value));
    return std::move(future);
}

// One thread that owns one connection and runs queued jobs one at a time in arrival order.
class Worker {
  public:
    Worker() = default;
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    ~Worker() { close(); }

    // Starts the thread. `setup` runs first on the thread; `teardown` runs after the connection
    // closed (the writer closes its owner lock there). Failure to start gives StoreError::Io.
    StoreResult<void> start(std::string name, Connection connection,
                            std::function<void()> setup = {}, std::function<void()> teardown = {});

    // Queues a job; false when the worker is closed.
    bool submit(Job job);

    // Drops the sender (queued jobs still run), then joins the thread, or detaches it when the
    // caller is that thread.
    void close();

    bool on_worker_thread() const;

  private:
    std::mutex sender_mutex_;
    std::shared_ptr<JobQueue> sender_;
    std::mutex thread_mutex_;
    std::thread thread_;
    std::thread::id thread_id_;
};

// The value type T of a StoreResult<T> returned by a job callable on a connection.
template <typename F>
using JobResult = std::invoke_result_t<F&, Connection&>;

}  // namespace parvex_store::jobs
