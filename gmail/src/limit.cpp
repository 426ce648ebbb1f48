#include "parvex_gmail/limit.hpp"

namespace parvex_gmail::limit {

namespace async = parvex_base::async;

GmailError stopped() {
    return GmailError::make(GmailErrorKind::Stopped);
}

void WorkLimit::close() {
    window_.modify([](Window& w) {
        w.is_closed = true;
        return true;
    });
}

std::optional<std::chrono::steady_clock::duration> WorkLimit::remaining() const {
    const auto w = window_.get().value;
    if (w.is_closed)
        return std::chrono::steady_clock::duration::zero();
    if (!w.deadline)
        return std::nullopt;
    const auto now = std::chrono::steady_clock::now();
    if (*w.deadline <= now)
        return std::chrono::steady_clock::duration::zero();
    return *w.deadline - now;
}

GmailResult<void> WorkLimit::admit() const {
    auto left = remaining();
    if (left && left->count() <= 0)
        return parvex_base::Err{stopped()};
    return {};
}

GmailResult<void> WorkLimit::admit_dispatch() const {
    auto left = remaining();
    if (left && *left <= std::chrono::seconds(10))
        return parvex_base::Err{stopped()};
    return {};
}

Task<void> WorkLimit::closed() const {
    auto watch = window_;  // shares the state; the limit need not outlive the wait
    auto current = watch.get();
    for (;;) {
        if (current.value.is_closed)
            co_return;
        if (current.value.deadline) {
            if (*current.value.deadline <= std::chrono::steady_clock::now())
                co_return;
            auto change = watch.changed(current.version);
            auto timer = async::sleep_until(*current.value.deadline);
            auto r = co_await async::race(std::move(change), std::move(timer));
            if (r.index() == 1)
                co_return;
            auto next = std::get<0>(std::move(r));
            if (!next)
                co_return;
            current = std::move(*next);
        } else {
            auto change = watch.changed(current.version);
            auto next = co_await std::move(change);
            if (!next)
                co_return;
            current = std::move(*next);
        }
    }
}

Task<void> WorkLimit::closed_unless_dispatched(
    std::shared_ptr<const std::atomic<bool>> dispatched) const {
    auto wait = closed();
    co_await std::move(wait);
    if (!dispatched->load(std::memory_order_acquire))
        co_return;
    // Sent already: never end, so the request runs to its own end.
    async::Notifier never;
    auto forever = never.wait();
    co_await std::move(forever);
}

}  // namespace parvex_gmail::limit
