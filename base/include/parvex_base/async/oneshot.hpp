// A channel for exactly one value. Dropping the sender without sending closes it; dropping the
// receiver makes send() report that nobody will read the value.
#pragma once

#include "parvex_base/async/error.hpp"
#include "parvex_base/async/notifier.hpp"
#include "parvex_base/result.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace parvex_base::async {

namespace detail {
template <typename T>
struct OneShotState {
    std::mutex mu;
    std::optional<T> value;
    bool sender_done = false;
    bool receiver_gone = false;
    Notifier ready;
};
}  // namespace detail

template <typename T>
class OneShotSender {
  public:
    OneShotSender() = default;
    explicit OneShotSender(std::shared_ptr<detail::OneShotState<T>> st) : st_(std::move(st)) {}
    OneShotSender(OneShotSender&&) noexcept = default;
    OneShotSender& operator=(OneShotSender&& other) noexcept {
        if (this != &other) {
            close();
            st_ = std::move(other.st_);
        }
        return *this;
    }
    ~OneShotSender() { close(); }

    // False (and the value is dropped) when the receiver is gone or a value was sent already.
    bool send(T value) {
        auto st = std::move(st_);
        if (!st)
            return false;
        {
            std::lock_guard lock(st->mu);
            st->sender_done = true;
            if (st->receiver_gone)
                return false;
            st->value.emplace(std::move(value));
        }
        st->ready.notify_all();
        return true;
    }
    bool receiver_gone() const {
        if (!st_)
            return true;
        std::lock_guard lock(st_->mu);
        return st_->receiver_gone;
    }

  private:
    void close() {
        auto st = std::move(st_);
        if (!st)
            return;
        {
            std::lock_guard lock(st->mu);
            st->sender_done = true;
        }
        st->ready.notify_all();
    }
    std::shared_ptr<detail::OneShotState<T>> st_;
};

template <typename T>
class OneShotReceiver {
  public:
    OneShotReceiver() = default;
    explicit OneShotReceiver(std::shared_ptr<detail::OneShotState<T>> st) : st_(std::move(st)) {}
    OneShotReceiver(OneShotReceiver&&) noexcept = default;
    OneShotReceiver& operator=(OneShotReceiver&& other) noexcept {
        if (this != &other) {
            close();
            st_ = std::move(other.st_);
        }
        return *this;
    }
    ~OneShotReceiver() { close(); }

    // The value, or closed when the sender went away without one. Call once.
    boost::asio::awaitable<Result<T, AsyncError>> receive() {
        auto st = st_;
        if (!st)
            co_return Err{AsyncError{AsyncErrorKind::closed, "one-shot channel already read"}};
        for (;;) {
            auto reg = st->ready.register_waiter();
            if (auto r = try_receive())
                co_return std::move(*r);
            co_await reg.wait();
        }
    }
    // Nothing while the value has not come and the sender is still there.
    std::optional<Result<T, AsyncError>> try_receive() {
        if (!st_)
            return Result<T, AsyncError>(
                Err{AsyncError{AsyncErrorKind::closed, "one-shot channel already read"}});
        std::lock_guard lock(st_->mu);
        if (st_->value) {
            T v = std::move(*st_->value);
            st_->value.reset();
            st_->receiver_gone = true;
            return Result<T, AsyncError>(std::move(v));
        }
        if (st_->sender_done) {
            return Result<T, AsyncError>(
                Err{AsyncError{AsyncErrorKind::closed, "sender dropped without a value"}});
        }
        return std::nullopt;
    }

  private:
    void close() {
        auto st = std::move(st_);
        if (!st)
            return;
        std::lock_guard lock(st->mu);
        st->receiver_gone = true;
    }
    std::shared_ptr<detail::OneShotState<T>> st_;
};

template <typename T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> oneshot() {
    auto st = std::make_shared<detail::OneShotState<T>>();
    return {OneShotSender<T>(st), OneShotReceiver<T>(st)};
}

}  // namespace parvex_base::async
