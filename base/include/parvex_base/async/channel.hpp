// A multi-producer, single-consumer queue. Bounded: send() waits for room, senders served in
// the order they came. The channel closes for the receiver when the last Sender is gone (after
// it has read what is queued), and for senders when the Receiver is gone.
#pragma once

#include "parvex_base/async/error.hpp"
#include "parvex_base/async/mutex.hpp"
#include "parvex_base/async/notifier.hpp"
#include "parvex_base/result.hpp"

#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace parvex_base::async {

namespace detail {
inline constexpr std::uint64_t kUnbounded = std::numeric_limits<std::uint64_t>::max() / 4;

template <typename T>
struct ChannelState {
    explicit ChannelState(std::uint64_t capacity) : slots(capacity) {}
    std::mutex mu;
    std::deque<T> items;
    std::size_t senders = 1;
    bool receiver_gone = false;
    Semaphore slots;  // free places in the queue
    Notifier arrived;
};
}  // namespace detail

template <typename T>
class Sender {
  public:
    Sender() = default;
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> st) : st_(std::move(st)) {}
    Sender(const Sender& other) : st_(other.st_) {
        if (st_) {
            std::lock_guard lock(st_->mu);
            ++st_->senders;
        }
    }
    Sender& operator=(const Sender& other) {
        if (this != &other)
            *this = Sender(other);
        return *this;
    }
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&& other) noexcept {
        if (this != &other) {
            drop();
            st_ = std::move(other.st_);
        }
        return *this;
    }
    ~Sender() { drop(); }

    // Waits for room; closed when the receiver is gone (the value is dropped).
    boost::asio::awaitable<Result<void, AsyncError>> send(T value) {
        auto st = st_;
        if (!st)
            co_return Err{AsyncError{AsyncErrorKind::closed, "sender is empty"}};
        if (closed_for_senders(*st))
            co_return closed_error();
        auto permit = co_await st->slots.acquire(1);
        {
            std::lock_guard lock(st->mu);
            if (st->receiver_gone)
                co_return closed_error();
            st->items.push_back(std::move(value));
        }
        permit.forget();  // the receiver gives the place back when it takes the value
        st->arrived.notify_all();
        co_return Result<void, AsyncError>{};
    }

    // Never waits: full when there is no room, closed when the receiver is gone.
    Result<void, AsyncError> try_send(T value) {
        if (!st_ || closed_for_senders(*st_))
            return closed_error();
        auto permit = st_->slots.try_acquire(1);
        if (!permit)
            return Err{AsyncError{AsyncErrorKind::full, "channel is full"}};
        {
            std::lock_guard lock(st_->mu);
            if (st_->receiver_gone)
                return closed_error();
            st_->items.push_back(std::move(value));
        }
        permit->forget();
        st_->arrived.notify_all();
        return {};
    }

    bool is_closed() const { return !st_ || closed_for_senders(*st_); }

  private:
    static Err<AsyncError> closed_error() {
        return Err{AsyncError{AsyncErrorKind::closed, "receiver is gone"}};
    }
    static bool closed_for_senders(detail::ChannelState<T>& st) {
        std::lock_guard lock(st.mu);
        return st.receiver_gone;
    }
    void drop() {
        auto st = std::move(st_);
        if (!st)
            return;
        bool last = false;
        {
            std::lock_guard lock(st->mu);
            last = --st->senders == 0;
        }
        if (last)
            st->arrived.notify_all();
    }
    std::shared_ptr<detail::ChannelState<T>> st_;
};

template <typename T>
class Receiver {
  public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> st) : st_(std::move(st)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            close();
            st_ = std::move(other.st_);
        }
        return *this;
    }
    ~Receiver() { close(); }

    // The next value in order; nothing once every sender is gone and the queue is empty.
    boost::asio::awaitable<std::optional<T>> recv() {
        auto st = st_;
        if (!st)
            co_return std::nullopt;
        for (;;) {
            auto reg = st->arrived.register_waiter();
            bool done = false;
            if (auto v = take(*st, done))
                co_return v;
            if (done)
                co_return std::nullopt;
            co_await reg.wait();
        }
    }
    std::optional<T> try_recv() {
        bool done = false;
        return st_ ? take(*st_, done) : std::nullopt;
    }

    // Refuses further sends and wakes senders waiting for room; queued values are dropped.
    void close() {
        auto st = std::move(st_);
        if (!st)
            return;
        {
            std::lock_guard lock(st->mu);
            st->receiver_gone = true;
            st->items.clear();
        }
        st->slots.add_permits(detail::kUnbounded);
    }

  private:
    static std::optional<T> take(detail::ChannelState<T>& st, bool& done) {
        std::optional<T> v;
        {
            std::lock_guard lock(st.mu);
            if (st.items.empty()) {
                done = st.senders == 0;
                return std::nullopt;
            }
            v.emplace(std::move(st.items.front()));
            st.items.pop_front();
        }
        st.slots.add_permits(1);
        return v;
    }
    std::shared_ptr<detail::ChannelState<T>> st_;
};

// capacity 0 means unbounded.
template <typename T>
std::pair<Sender<T>, Receiver<T>> channel(std::size_t capacity) {
    auto st =
        std::make_shared<detail::ChannelState<T>>(capacity == 0 ? detail::kUnbounded : capacity);
    return {Sender<T>(st), Receiver<T>(st)};
}

}  // namespace parvex_base::async
