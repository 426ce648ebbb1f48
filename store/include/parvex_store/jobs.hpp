// The job machinery shared by the store's three threads: a FIFO job queue, a worker thread that
// owns one connection, and one-shot answers delivered to a future or a callback.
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

// A deliverer that fulfils a promise, and its future.
template <typename R>
std::pair<std::function<void(R)>, std::future<R>> promise_pair() {
    auto promise = std::make_shared<std::promise<R>>();
    std::future<R> future = promise->get_future();
    return {[promise](R value) { promise->set_value(std::move(value)); }, std::move(future)};
}

template <typename R>
std::future<R> ready_future(R value) {
    std::promise<R> p;
    p.set_value(std::move(value));
    return p.get_future();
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
