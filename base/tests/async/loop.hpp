// A single-threaded loop that tests drive step by step: spawn tasks, then run() everything that
// is ready. Nothing runs between two run() calls, so orderings are exact.
#pragma once

#include <memory>
#include <vector>

#include "parvex_base/async/task.hpp"

// clang-format off
#include "parvex_base/async/detail/asio_begin.hpp"
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include "parvex_base/async/detail/asio_end.hpp"
// clang-format on

namespace parvex_test {

class Loop {
  public:
    Loop() : work_(io_.get_executor()) {}
    // Tasks still waiting are aborted and unwound, so none outlives the loop.
    ~Loop() {
        for (auto& h : aborts_)
            h.abort();
        io_.poll();
        work_.reset();
        io_.restart();
        io_.poll();
    }

    parvex_base::async::Executor executor() { return io_.get_executor(); }

    template <typename T>
    parvex_base::async::JoinHandle<T> spawn(parvex_base::async::Task<T> task) {
        auto handle = parvex_base::async::spawn(executor(), std::move(task));
        aborts_.push_back(handle.abort_handle());
        return handle;
    }

    // Runs handlers until none is ready.
    void run() { io_.poll(); }

  private:
    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
    std::vector<parvex_base::async::AbortHandle> aborts_;
};

// Gives other tasks a turn.
inline parvex_base::async::Task<void> yield_now() {
    co_await boost::asio::post(co_await boost::asio::this_coro::executor,
                               boost::asio::use_awaitable);
}

}  // namespace parvex_test
