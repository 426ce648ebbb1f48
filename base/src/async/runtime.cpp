#include "parvex_base/async/runtime.hpp"

#include "parvex_base/async/detail/registry.hpp"

// clang-format off
#include "parvex_base/async/detail/asio_begin.hpp"
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include "parvex_base/async/detail/asio_end.hpp"
// clang-format on

#include <algorithm>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace parvex_base::async {

struct Runtime::Impl {
    explicit Impl(const RuntimeOptions& options)
        : io(static_cast<int>(std::max<std::size_t>(options.worker_threads, 1))),
          work(io.get_executor()),
          pool(std::max<std::size_t>(options.blocking_threads, 1)),
          registry(std::make_shared<detail::TaskRegistry>()) {
        for (std::size_t i = 0; i < std::max<std::size_t>(options.worker_threads, 1); ++i) {
            threads.emplace_back([this] { io.run(); });
        }
    }

    boost::asio::io_context io;
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work;
    BlockingPool pool;
    std::shared_ptr<detail::TaskRegistry> registry;
    std::vector<std::thread> threads;
    std::mutex shutdown_mu;
    bool stopped = false;
};

Runtime::Runtime(RuntimeOptions options) : impl_(std::make_unique<Impl>(options)) {}

Runtime::~Runtime() {
    shutdown();
}

Executor Runtime::executor() const {
    return impl_->io.get_executor();
}

Executor Runtime::make_strand() const {
    return boost::asio::make_strand(impl_->io.get_executor());
}

BlockingPool& Runtime::blocking() noexcept {
    return impl_->pool;
}

bool Runtime::track(const std::shared_ptr<detail::TaskCore>& core) {
    if (!impl_->registry->add(core))
        return false;
    core->set_registry(impl_->registry);
    return true;
}

bool Runtime::running_in_this_thread() const {
    return impl_->io.get_executor().running_in_this_thread();
}

std::size_t Runtime::live_tasks() const {
    return impl_->registry->size();
}

void Runtime::shutdown() {
    std::lock_guard lock(impl_->shutdown_mu);
    if (impl_->stopped)
        return;
    impl_->stopped = true;
    for (auto& core : impl_->registry->close())
        core->abort();
    // A task that finished between close() and abort() has left the registry already.
    if (!running_in_this_thread())
        impl_->registry->wait_empty();
    impl_->pool.shutdown();
    impl_->work.reset();
    impl_->io.stop();
    for (auto& t : impl_->threads) {
        if (t.get_id() == std::this_thread::get_id()) {
            t.detach();
        } else if (t.joinable()) {
            t.join();
        }
    }
}

}  // namespace parvex_base::async
