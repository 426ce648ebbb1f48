// A fair asynchronous mutex: waiters get the lock strictly in the order they asked for it, and
// unlocking hands it straight to the oldest waiter, so nobody can barge in ahead of the queue.
#pragma once

#include "parvex_base/async/detail/park.hpp"

#include <memory>
#include <optional>

namespace parvex_base::async {

class Mutex {
    struct State;

  public:
    // Owns the lock; keeps the mutex's state alive, so it may outlive the Mutex object.
    class Guard {
      public:
        Guard() = default;
        Guard(Guard&& other) noexcept = default;
        Guard& operator=(Guard&& other) noexcept;
        ~Guard() { unlock(); }
        bool owns_lock() const noexcept { return st_ != nullptr; }
        void unlock();

      private:
        friend class Mutex;
        explicit Guard(std::shared_ptr<State> st) : st_(std::move(st)) {}
        std::shared_ptr<State> st_;
    };

    Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // Waits in FIFO order. Cancelled while waiting, it leaves the queue without the lock.
    boost::asio::awaitable<Guard> lock();
    // Takes the lock only when it is free and nobody waits.
    std::optional<Guard> try_lock();
    bool is_locked() const;
    std::size_t waiters() const;

  private:
    std::shared_ptr<State> st_;
};

// Counts permits; acquiring waits in FIFO order, and a large request at the head holds back
// smaller ones behind it (no starvation of large requests).
class Semaphore {
    struct State;

  public:
    // Permits held; given back on destruction unless forget() was called.
    class Permit {
      public:
        Permit() = default;
        Permit(Permit&& other) noexcept = default;
        Permit& operator=(Permit&& other) noexcept;
        ~Permit() { release(); }
        std::uint64_t count() const noexcept { return st_ ? n_ : 0; }
        void release();
        // Keeps the permits taken for good.
        void forget() noexcept { st_.reset(); }

      private:
        friend class Semaphore;
        Permit(std::shared_ptr<State> st, std::uint64_t n) : st_(std::move(st)), n_(n) {}
        std::shared_ptr<State> st_;
        std::uint64_t n_ = 0;
    };

    explicit Semaphore(std::uint64_t permits);
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    boost::asio::awaitable<Permit> acquire(std::uint64_t n = 1);
    std::optional<Permit> try_acquire(std::uint64_t n = 1);
    void add_permits(std::uint64_t n);
    std::uint64_t available() const;

  private:
    std::shared_ptr<State> st_;
};

}  // namespace parvex_base::async
