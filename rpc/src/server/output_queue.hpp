// One connection's way out: a bounded queue of outgoing messages with its single reader (the
// connection's writer), and the output state, open or closing with an optional close frame.
// Once closing, nothing more is queued, waiting senders give up and the writer stops taking
// messages; messages still queued are dropped.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include <parvex_base/async/notifier.hpp>
#include <parvex_base/async/task.hpp>

namespace parvex_rpc::server {

struct CloseFrame {
    std::uint16_t code = 0;
    std::string reason;
};

class OutputQueue {
  public:
    explicit OutputQueue(std::size_t capacity) : capacity_(capacity) {}

    // Waits for room; false (the message dropped) once the output is closing. Closing wins
    // when both are ready.
    parvex_base::async::Task<bool> send(std::string message) {
        for (;;) {
            auto reg = room_.register_waiter();
            {
                std::lock_guard lock(mu_);
                if (closing_)
                    co_return false;
                if (queue_.size() < capacity_) {
                    queue_.push_back(std::move(message));
                    item_.notify_all();
                    co_return true;
                }
            }
            co_await reg.wait();
        }
    }

    enum class Offer { Queued, Full, Closing };

    // `send` without waiting: takes the message only when there is room now (Queued); leaves
    // it with the caller when the queue is full, drops nothing when closing.
    Offer offer(std::string& message) {
        {
            std::lock_guard lock(mu_);
            if (closing_)
                return Offer::Closing;
            if (queue_.size() >= capacity_)
                return Offer::Full;
            queue_.push_back(std::move(message));
        }
        item_.notify_all();
        return Offer::Queued;
    }

    // The next message; none once the output is closing.
    parvex_base::async::Task<std::optional<std::string>> next() {
        for (;;) {
            auto reg = item_.register_waiter();
            {
                std::lock_guard lock(mu_);
                if (closing_)
                    co_return std::nullopt;
                if (!queue_.empty()) {
                    std::string m = std::move(queue_.front());
                    queue_.pop_front();
                    room_.notify_all();
                    co_return m;
                }
            }
            co_await reg.wait();
        }
    }

    // Sets the output closing; the first call decides the close frame. True for that call.
    bool close(std::optional<CloseFrame> frame) {
        {
            std::lock_guard lock(mu_);
            if (closing_)
                return false;
            closing_ = true;
            frame_ = std::move(frame);
            queue_.clear();
        }
        room_.notify_all();
        item_.notify_all();
        closed_.notify_all();
        return true;
    }

    // Open with nothing queued: a message sent now would be the next one out.
    bool idle() const {
        std::lock_guard lock(mu_);
        return !closing_ && queue_.empty();
    }

    bool closing() const {
        std::lock_guard lock(mu_);
        return closing_;
    }
    std::optional<CloseFrame> frame() const {
        std::lock_guard lock(mu_);
        return frame_;
    }

    parvex_base::async::Task<void> wait_closing() {
        for (;;) {
            auto reg = closed_.register_waiter();
            if (closing())
                co_return;
            co_await reg.wait();
        }
    }

  private:
    mutable std::mutex mu_;
    std::deque<std::string> queue_;
    std::size_t capacity_;
    bool closing_ = false;
    std::optional<CloseFrame> frame_;
    parvex_base::async::Notifier room_;
    parvex_base::async::Notifier item_;
    parvex_base::async::Notifier closed_;
};

}  // namespace parvex_rpc::server
