// How a desktop service answers later, and how the answer reaches the client's main thread.
//
// A service that answers later is given the sending end of a one-slot channel (`Sender`, or
// `Answer` for the status-and-text answers of most desktop calls) and the caller keeps the
// receiving end as a `Task`. The sender may answer from any thread, at most once; the answer is
// then handed to the caller's handler on the main thread, always on a later turn of the main loop
// (never inside the call that answered). Dropping the task drops the answer: its handler is never
// called. A sender dropped without answering closes the channel, and the handler is never called
// either. Nothing polls and nothing times out: a call that never answers keeps its task waiting.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "parvex_base/result.hpp"

namespace parvex_client::platform {

// Runs work on the main thread, later and in the order posted. `post` is safe from any thread
// and never runs the work inside the call.
class MainQueue {
  public:
    virtual ~MainQueue() = default;
    virtual void post(std::function<void()> work) = 0;
};

// Why a desktop call did not give its value.
struct Error {
    enum class Kind {
        refused,  // the client's own checks stopped the call before it reached the desktop
        failed,   // the desktop answered with a failure
    };
    Kind kind = Kind::failed;
    std::string message;  // the text to show
    friend bool operator==(const Error&, const Error&) = default;
};

template <typename T>
using Outcome = parvex_base::Result<T, Error>;
template <typename T>
using Handler = std::function<void(Outcome<T>)>;

// One answer of a desktop call: a status below 0 is a failure whose message is the text to show;
// 0 or more is a success whose meaning each call fixes (the message is then empty).
struct Completion {
    std::int32_t status = 0;
    std::string message;
    friend bool operator==(const Completion&, const Completion&) = default;
};

namespace detail {

// What a task needs of its channel, whatever the value type.
class SlotControl {
  public:
    virtual ~SlotControl() = default;
    virtual void cancel() = 0;
    virtual bool waiting() const = 0;
};

template <typename T>
class Slot final : public SlotControl, public std::enable_shared_from_this<Slot<T>> {
  public:
    Slot(MainQueue& queue, std::function<void(T)> receiver)
        : queue_(queue), receiver_(std::move(receiver)) {}

    // Any thread. Dropped when the slot is full or closed.
    void send(T value) {
        {
            std::lock_guard lock(mu_);
            if (state_ != State::waiting)
                return;
            value_.emplace(std::move(value));
            state_ = State::full;
        }
        queue_.post([self = this->shared_from_this()] { self->deliver(); });
    }

    // Any thread: the sending end went away. Without an answer the channel closes, and the
    // receiver (and whatever it holds) is released on the main thread.
    void sender_gone() {
        {
            std::lock_guard lock(mu_);
            if (state_ != State::waiting)
                return;
            state_ = State::closed;
        }
        queue_.post([self = this->shared_from_this()] { self->receiver_ = nullptr; });
    }

    // Main thread.
    void cancel() override {
        std::optional<T> dropped;
        {
            std::lock_guard lock(mu_);
            if (state_ == State::done)
                return;
            state_ = State::closed;
            dropped = std::move(value_);
            value_.reset();
        }
        receiver_ = nullptr;
    }

    bool waiting() const override {
        std::lock_guard lock(mu_);
        return state_ == State::waiting || state_ == State::full;
    }

  private:
    enum class State { waiting, full, done, closed };

    // Main thread.
    void deliver() {
        std::optional<T> value;
        {
            std::lock_guard lock(mu_);
            if (state_ != State::full)
                return;
            value = std::move(value_);
            value_.reset();
            state_ = State::done;
        }
        auto receiver = std::exchange(receiver_, nullptr);
        if (receiver)
            receiver(std::move(*value));
    }

    MainQueue& queue_;
    mutable std::mutex mu_;
    State state_ = State::waiting;
    std::optional<T> value_;
    std::function<void(T)> receiver_;  // main thread only
};

}  // namespace detail

// The sending end of a one-slot channel. Move it to whoever answers; `send` may be called from
// any thread, once (later calls do nothing). Dropping an unanswered sender closes the channel.
template <typename T>
class Sender {
  public:
    Sender() = default;
    explicit Sender(std::shared_ptr<detail::Slot<T>> slot) : slot_(std::move(slot)) {}
    Sender(Sender&& other) noexcept : slot_(std::exchange(other.slot_, {})) {}
    Sender& operator=(Sender&& other) noexcept {
        if (this != &other) {
            close();
            slot_ = std::exchange(other.slot_, {});
        }
        return *this;
    }
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;
    ~Sender() { close(); }

    void send(T value) {
        if (auto slot = std::exchange(slot_, {}))
            slot->send(std::move(value));
    }
    // Still able to answer.
    explicit operator bool() const noexcept { return slot_ != nullptr; }

  private:
    void close() {
        if (auto slot = std::exchange(slot_, {}))
            slot->sender_gone();
    }
    std::shared_ptr<detail::Slot<T>> slot_;
};

// The sending end of a status-and-text answer.
class Answer {
  public:
    Answer() = default;
    explicit Answer(Sender<Completion> sender) : sender_(std::move(sender)) {}

    // The answer as the desktop gives it: a null text is the empty text, and invalid UTF-8 in
    // it becomes U+FFFD.
    void complete(std::int32_t status, const char* text);
    // Success with a status of 0 or more.
    void succeed(std::int32_t status = 0);
    // Failure (-1) with the text to show.
    void fail(std::string_view message);

    explicit operator bool() const noexcept { return static_cast<bool>(sender_); }

  private:
    Sender<Completion> sender_;
};

// The receiving end of one call, kept by the caller. Dropping it (or `cancel`) drops the answer;
// `detach` lets the answer still reach its handler without anyone keeping the task.
class [[nodiscard]] Task {
  public:
    Task() = default;
    explicit Task(std::shared_ptr<detail::SlotControl> slot) : slot_(std::move(slot)) {}
    Task(Task&& other) noexcept : slot_(std::exchange(other.slot_, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            cancel();
            slot_ = std::exchange(other.slot_, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { cancel(); }

    void cancel() {
        if (auto slot = std::exchange(slot_, {}))
            slot->cancel();
    }
    void detach() noexcept { slot_.reset(); }
    // The answer has not reached the handler yet (and the task was not dropped).
    bool pending() const { return slot_ && slot_->waiting(); }

  private:
    std::shared_ptr<detail::SlotControl> slot_;
};

// Starts a call that answers once through a `Sender<T>`; `receive` gets the value on the main
// thread. `start` is called at once with the sender.
template <typename T, typename Start>
Task receive(MainQueue& queue, Start&& start, std::function<void(T)> receive) {
    auto slot = std::make_shared<detail::Slot<T>>(queue, std::move(receive));
    Task task(slot);
    std::forward<Start>(start)(Sender<T>(slot));
    return task;
}

// Runs one status-and-text call: `start` receives the answer's sending end and makes the call;
// a status below 0 reaches `handler` as a failure with the call's text, any other status as the
// value `map` gives for it (for `void`, `map` is not called and may be empty).
template <typename T, typename Start>
Task operation(MainQueue& queue, Start&& start, std::function<T(std::int32_t)> map,
               Handler<T> handler) {
    return receive<Completion>(
        queue,
        [&](Sender<Completion> sender) { std::forward<Start>(start)(Answer(std::move(sender))); },
        std::function<void(Completion)>(
            [map = std::move(map), handler = std::move(handler)](Completion c) {
                if (!handler)
                    return;
                if (c.status < 0) {
                    handler(parvex_base::Err{Error{Error::Kind::failed, std::move(c.message)}});
                } else if constexpr (std::is_void_v<T>) {
                    handler(Outcome<void>{});
                } else {
                    handler(Outcome<T>(map(c.status)));
                }
            }));
}

// A handler that holds its target weakly: once the target is gone the outcome is dropped.
template <typename T, typename Target, typename F>
Handler<T> weak_handler(std::weak_ptr<Target> target, F f) {
    return [target = std::move(target), f = std::move(f)](Outcome<T> outcome) mutable {
        if (auto strong = target.lock())
            f(*strong, std::move(outcome));
    };
}

}  // namespace parvex_client::platform
