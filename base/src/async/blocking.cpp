#include "parvex_base/async/blocking.hpp"

// clang-format off
#include "parvex_base/async/detail/asio_begin.hpp"
#include <boost/asio/thread_pool.hpp>
#include "parvex_base/async/detail/asio_end.hpp"
// clang-format on

#include <mutex>

namespace parvex_base::async {

struct BlockingPool::Impl {
    explicit Impl(std::size_t threads) : pool(threads) {}
    boost::asio::thread_pool pool;
    std::mutex mu;
    bool stopped = false;
};

BlockingPool::BlockingPool(std::size_t threads) : impl_(std::make_unique<Impl>(threads)) {}

BlockingPool::~BlockingPool() {
    shutdown();
}

void BlockingPool::submit(std::unique_ptr<detail::Job> job) {
    {
        std::lock_guard lock(impl_->mu);
        if (!impl_->stopped) {
            boost::asio::post(impl_->pool, [job = std::move(job)] { job->run(); });
            return;
        }
    }
    job->run();
}

void BlockingPool::shutdown() {
    {
        std::lock_guard lock(impl_->mu);
        if (impl_->stopped)
            return;
        impl_->stopped = true;
    }
    impl_->pool.join();
}

}  // namespace parvex_base::async
