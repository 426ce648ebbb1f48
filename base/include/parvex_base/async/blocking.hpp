// A pool of threads for blocking work (file and database calls, DNS-free CPU work) that
// coroutines can await without stalling the runtime's workers.
#pragma once

// clang-format off
#include "parvex_base/async/detail/asio_begin.hpp"
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/append.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include "parvex_base/async/detail/asio_end.hpp"
// clang-format on

#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace parvex_base::async {

namespace detail {

// A move-only nullary job.
class Job {
  public:
    virtual ~Job() = default;
    virtual void run() = 0;
};

template <typename F>
class JobOf final : public Job {
  public:
    explicit JobOf(F f) : f_(std::move(f)) {}
    void run() override { f_(); }

  private:
    F f_;
};

}  // namespace detail

class BlockingPool {
  public:
    explicit BlockingPool(std::size_t threads);
    BlockingPool(const BlockingPool&) = delete;
    BlockingPool& operator=(const BlockingPool&) = delete;
    ~BlockingPool();  // shutdown()

    // Runs `f` on a pool thread and resumes the caller on its own executor with f's result; an
    // exception thrown by `f` is rethrown in the caller. The work itself cannot be interrupted:
    // a caller cancelled meanwhile still waits for it (f may use the caller's references), and
    // the cancellation takes effect at the caller's next await.
    template <typename F>
    boost::asio::awaitable<std::invoke_result_t<F&>> run(F f) {
        using R = std::invoke_result_t<F&>;
        // Only trivially copyable captures in the initiation: g++ 12 destroys a by-value
        // initiation (and its arguments) twice under use_awaitable. `f` lives in this frame.
        F* fp = &f;
        if constexpr (std::is_void_v<R>) {
            co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&,
                                                 void(std::exception_ptr)>(
                [this, fp](auto handler) {
                    F fn = std::move(*fp);
                    auto work =
                        boost::asio::make_work_guard(boost::asio::get_associated_executor(handler));
                    submit(make_job([fn = std::move(fn), handler = std::move(handler),
                                     work = std::move(work)]() mutable {
                        std::exception_ptr e;
                        try {
                            fn();
                        } catch (...) {
                            e = std::current_exception();
                        }
                        boost::asio::post(boost::asio::append(std::move(handler), e));
                        work.reset();
                    }));
                },
                boost::asio::use_awaitable);
        } else {
            std::optional<R> out = co_await boost::asio::async_initiate<
                const boost::asio::use_awaitable_t<>&, void(std::exception_ptr, std::optional<R>)>(
                [this, fp](auto handler) {
                    F fn = std::move(*fp);
                    auto work =
                        boost::asio::make_work_guard(boost::asio::get_associated_executor(handler));
                    submit(make_job([fn = std::move(fn), handler = std::move(handler),
                                     work = std::move(work)]() mutable {
                        std::exception_ptr e;
                        std::optional<R> r;
                        try {
                            r.emplace(fn());
                        } catch (...) {
                            e = std::current_exception();
                        }
                        boost::asio::post(boost::asio::append(std::move(handler), e, std::move(r)));
                        work.reset();
                    }));
                },
                boost::asio::use_awaitable);
            co_return std::move(*out);
        }
    }

    // Lets queued and running work finish, then joins the threads. Work submitted afterwards
    // runs on the calling thread, so no awaiting caller is stranded.
    void shutdown();

  private:
    template <typename F>
    static std::unique_ptr<detail::Job> make_job(F f) {
        return std::make_unique<detail::JobOf<F>>(std::move(f));
    }
    void submit(std::unique_ptr<detail::Job> job);

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace parvex_base::async
