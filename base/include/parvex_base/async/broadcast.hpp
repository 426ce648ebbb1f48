// One sender, many listeners, bounded memory. Each listener reads every value in order; one
// that falls more than `capacity` values behind loses the oldest ones and is told how many it
// missed (once), then goes on from the oldest value still kept. Sending never waits.
#pragma once

#include "parvex_base/async/notifier.hpp"
#include "parvex_base/result.hpp"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

namespace parvex_base::async {

struct BroadcastGap {
    enum class Kind { lagged, closed };
    Kind kind;
    std::uint64_t missed = 0;  // values lost, for lagged

    bool operator==(const BroadcastGap&) const = default;
};

template <typename T>
class Broadcast {
    struct State {
        std::mutex mu;
        std::deque<T> buffer;
        std::uint64_t head = 0;  // sequence number of buffer.front()
        std::size_t capacity = 1;
        bool closed = false;
        Notifier sent;
        std::uint64_t tail() const { return head + buffer.size(); }
    };

  public:
    class Receiver {
      public:
        Receiver() = default;

        // The next value, or the gap (lagged: how many were dropped; closed: nothing more).
        boost::asio::awaitable<Result<T, BroadcastGap>> recv() {
            auto st = st_;
            for (;;) {
                auto reg = st->sent.register_waiter();
                if (auto r = try_recv_from(*st))
                    co_return std::move(*r);
                co_await reg.wait();
            }
        }
        // Nothing when no value is waiting and the channel is open.
        std::optional<Result<T, BroadcastGap>> try_recv() { return try_recv_from(*st_); }

      private:
        friend class Broadcast;
        Receiver(std::shared_ptr<State> st, std::uint64_t next) : st_(std::move(st)), next_(next) {}

        std::optional<Result<T, BroadcastGap>> try_recv_from(State& st) {
            std::lock_guard lock(st.mu);
            if (next_ < st.head) {
                std::uint64_t missed = st.head - next_;
                next_ = st.head;
                return Result<T, BroadcastGap>(
                    Err{BroadcastGap{BroadcastGap::Kind::lagged, missed}});
            }
            if (next_ < st.tail()) {
                T v = st.buffer[static_cast<std::size_t>(next_ - st.head)];
                ++next_;
                return Result<T, BroadcastGap>(std::move(v));
            }
            if (st.closed)
                return Result<T, BroadcastGap>(Err{BroadcastGap{BroadcastGap::Kind::closed, 0}});
            return std::nullopt;
        }

        std::shared_ptr<State> st_;
        std::uint64_t next_ = 0;
    };

    explicit Broadcast(std::size_t capacity) : st_(std::make_shared<State>()) {
        st_->capacity = capacity == 0 ? 1 : capacity;
    }

    // A listener that receives the values sent from now on.
    Receiver subscribe() {
        std::lock_guard lock(st_->mu);
        return Receiver(st_, st_->tail());
    }
    void send(T value) {
        {
            std::lock_guard lock(st_->mu);
            if (st_->closed)
                return;
            st_->buffer.push_back(std::move(value));
            if (st_->buffer.size() > st_->capacity) {
                st_->buffer.pop_front();
                ++st_->head;
            }
        }
        st_->sent.notify_all();
    }
    // Listeners read what is left, then get closed.
    void close() {
        {
            std::lock_guard lock(st_->mu);
            st_->closed = true;
        }
        st_->sent.notify_all();
    }

  private:
    std::shared_ptr<State> st_;
};

}  // namespace parvex_base::async
