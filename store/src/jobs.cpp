#include "parvex_store/jobs.hpp"

#include <pthread.h>

#include <system_error>

#include "internal.hpp"

namespace parvex_store::detail {
namespace {
thread_local JobHooks t_job_hooks;
}  // namespace

void set_job_hooks(JobHooks hooks) {
    t_job_hooks = hooks;
}

}  // namespace parvex_store::detail

namespace parvex_store::jobs {

bool JobQueue::push(Job job) {
    {
        std::lock_guard lock(mutex_);
        if (closed_)
            return false;
        jobs_.push_back(std::move(job));
    }
    ready_.notify_one();
    return true;
}

bool JobQueue::pop(Job& out) {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return closed_ || !jobs_.empty(); });
    if (jobs_.empty())
        return false;
    out = std::move(jobs_.front());
    jobs_.pop_front();
    return true;
}

void JobQueue::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    ready_.notify_all();
}

StoreResult<void> Worker::start(std::string name, Connection connection,
                                std::function<void()> setup, std::function<void()> teardown) {
    auto queue = std::make_shared<JobQueue>();
    auto conn = std::make_shared<Connection>(std::move(connection));
    try {
        std::thread t([queue, conn, name, setup = std::move(setup),
                       teardown = std::move(teardown)]() mutable {
            // Thread names are limited to 15 bytes by the kernel.
            pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
            if (setup)
                setup();
            Job job;
            while (queue->pop(job)) {
                job(*conn);
                job = nullptr;
                if (auto after = parvex_store::detail::t_job_hooks.after_job)
                    after(*conn);
            }
            if (auto drained = parvex_store::detail::t_job_hooks.drained)
                drained(*conn);
            conn->close();
            if (teardown)
                teardown();
        });
        std::lock_guard lock(thread_mutex_);
        thread_id_ = t.get_id();
        thread_ = std::move(t);
    } catch (const std::system_error& e) {
        return parvex_base::Err{StoreError{StoreError::Io{e.what()}}};
    }
    std::lock_guard lock(sender_mutex_);
    sender_ = std::move(queue);
    return {};
}

bool Worker::submit(Job job) {
    std::shared_ptr<JobQueue> sender;
    {
        std::lock_guard lock(sender_mutex_);
        sender = sender_;
    }
    if (!sender)
        return false;
    return sender->push(std::move(job));
}

void Worker::close() {
    std::shared_ptr<JobQueue> sender;
    {
        std::lock_guard lock(sender_mutex_);
        sender = std::move(sender_);
        sender_.reset();
    }
    if (sender)
        sender->close();
    std::thread t;
    {
        std::lock_guard lock(thread_mutex_);
        t = std::move(thread_);
    }
    if (!t.joinable())
        return;
    if (t.get_id() == std::this_thread::get_id()) {
        t.detach();
    } else {
        t.join();
    }
}

bool Worker::on_worker_thread() const {
    return std::this_thread::get_id() == thread_id_;
}

}  // namespace parvex_store::jobs
