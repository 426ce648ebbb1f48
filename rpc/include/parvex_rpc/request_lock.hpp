// A fair reader-writer lock that guards no data: the request lock of one connection. Requests
// take it shared, an account switch takes it exclusively, and everyone gets it in the order they
// asked for it, so a waiting switch holds back the requests that came after it.
#pragma once

#include <memory>
#include <mutex>

#include <parvex_base/async/mutex.hpp>
#include <parvex_base/async/notifier.hpp>
#include <parvex_base/async/task.hpp>

namespace parvex_rpc::rpc {

class RequestLock {
    struct State {
        parvex_base::async::Mutex turnstile;  // FIFO order of every taker
        std::mutex mu;
        std::size_t readers = 0;
        parvex_base::async::Notifier idle;  // the last reader left
    };

  public:
    class Guard {
      public:
        Guard() = default;
        Guard(Guard&&) noexcept = default;
        Guard& operator=(Guard&& other) noexcept {
            if (this != &other) {
                unlock();
                st_ = std::move(other.st_);
                turnstile_ = std::move(other.turnstile_);
            }
            return *this;
        }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() { unlock(); }

        void unlock() {
            if (!st_)
                return;
            if (turnstile_.owns_lock()) {
                turnstile_.unlock();  // exclusive
            } else {
                bool last = false;
                {
                    std::lock_guard lock(st_->mu);
                    last = --st_->readers == 0;
                }
                if (last)
                    st_->idle.notify_all();
            }
            st_.reset();
        }

      private:
        friend class RequestLock;
        std::shared_ptr<State> st_;
        parvex_base::async::Mutex::Guard turnstile_;
    };

    RequestLock() : st_(std::make_shared<State>()) {}

    parvex_base::async::Task<Guard> shared() {
        auto st = st_;
        auto turn = co_await st->turnstile.lock();
        {
            std::lock_guard lock(st->mu);
            ++st->readers;
        }
        turn.unlock();
        Guard g;
        g.st_ = std::move(st);
        co_return g;
    }

    parvex_base::async::Task<Guard> exclusive() {
        auto st = st_;
        auto turn = co_await st->turnstile.lock();
        for (;;) {
            auto reg = st->idle.register_waiter();
            {
                std::lock_guard lock(st->mu);
                if (st->readers == 0)
                    break;
            }
            co_await reg.wait();
        }
        Guard g;
        g.st_ = std::move(st);
        g.turnstile_ = std::move(turn);
        co_return g;
    }

    // An exclusive taker holds the lock or waits for it (shared takers pass at once otherwise).
    bool exclusive_queued() const { return st_->turnstile.is_locked(); }

  private:
    std::shared_ptr<State> st_;
};

}  // namespace parvex_rpc::rpc
