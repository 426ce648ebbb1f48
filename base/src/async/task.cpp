#include "parvex_base/async/task.hpp"

#include "parvex_base/async/detail/registry.hpp"

// clang-format off
#include "parvex_base/async/detail/asio_begin.hpp"
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/system/system_error.hpp>
#include "parvex_base/async/detail/asio_end.hpp"
// clang-format on

#include <utility>

namespace parvex_base::async::detail {

void TaskCore::abort() {
    Executor strand;
    {
        std::lock_guard lock(mu);
        if (finished_ || abort_requested_)
            return;
        abort_requested_ = true;
        strand = strand_;
    }
    // The signal belongs to the task's strand; emitting it there cannot race the task itself.
    boost::asio::post(strand, [signal = signal_] {
        if (auto s = signal.lock())
            s->signal.emit(boost::asio::cancellation_type::terminal);
    });
}

std::shared_ptr<TaskSignal> TaskCore::make_signal() {
    auto s = std::make_shared<TaskSignal>();
    std::lock_guard lock(mu);
    signal_ = s;
    return s;
}

bool TaskCore::abort_requested() {
    std::lock_guard lock(mu);
    return abort_requested_;
}

bool TaskCore::finished() {
    std::lock_guard lock(mu);
    return finished_;
}

void TaskCore::finish(std::optional<AsyncError> error) {
    std::shared_ptr<TaskRegistry> registry;
    Executor strand;
    {
        std::lock_guard lock(mu);
        if (finished_)
            return;
        finished_ = true;
        error_ = std::move(error);
        grant_all();
        registry = std::move(registry_);
        strand = std::move(strand_);
        strand_ = Executor{};
    }
    done_cv_.notify_all();
    if (registry)
        registry->remove(this);
}

void TaskCore::wait_blocking() {
    std::unique_lock lock(mu);
    done_cv_.wait(lock, [this] { return finished_; });
}

Parked TaskCore::park_joiner(const std::shared_ptr<TaskCore>& self) {
    std::lock_guard lock(mu);
    if (finished_)
        return {};
    return park_locked(self);
}

std::optional<AsyncError> TaskCore::error() {
    std::lock_guard lock(mu);
    return error_;
}

bool TaskCore::claim_result() {
    std::lock_guard lock(mu);
    return !std::exchange(result_claimed_, true);
}

void TaskCore::set_registry(std::shared_ptr<TaskRegistry> registry) {
    std::lock_guard lock(mu);
    registry_ = std::move(registry);
}

AsyncError error_from_exception(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const boost::system::system_error& se) {
        if (se.code() == boost::asio::error::operation_aborted) {
            return AsyncError{AsyncErrorKind::cancelled, "task cancelled"};
        }
        return AsyncError{AsyncErrorKind::failed, se.what()};
    } catch (const std::exception& ex) {
        return AsyncError{AsyncErrorKind::failed, ex.what()};
    } catch (...) {
        return AsyncError{AsyncErrorKind::failed, "task threw a non-standard exception"};
    }
}

Executor make_strand_for(const Executor& ex) {
    return boost::asio::make_strand(ex);
}

}  // namespace parvex_base::async::detail
