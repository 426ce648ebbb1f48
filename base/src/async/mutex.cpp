#include "parvex_base/async/mutex.hpp"

namespace parvex_base::async {

struct Mutex::State : detail::ParkingLot {
    bool locked = false;

    // With mu held. The lock passes to the oldest waiter, or becomes free.
    void unlock_locked() {
        if (!grant_front())
            locked = false;
    }
    void on_abandoned(std::uint64_t /*amount*/) override { unlock_locked(); }
};

Mutex::Mutex() : st_(std::make_shared<State>()) {}

Mutex::Guard& Mutex::Guard::operator=(Guard&& other) noexcept {
    if (this != &other) {
        unlock();
        st_ = std::move(other.st_);
    }
    return *this;
}

void Mutex::Guard::unlock() {
    // Our reference may be the last: it must outlive the lock on the state's own mutex.
    auto st = std::move(st_);
    if (!st)
        return;
    std::lock_guard lock(st->mu);
    st->unlock_locked();
}

boost::asio::awaitable<Mutex::Guard> Mutex::lock() {
    detail::Parked parked;
    {
        std::lock_guard lock(st_->mu);
        // The queue is only ever non-empty while the mutex is locked, so a free mutex has
        // nobody ahead of us.
        if (!st_->locked) {
            st_->locked = true;
            co_return Guard(st_);
        }
        parked = detail::park_locked(st_);
    }
    co_await detail::wait_granted(std::move(parked));
    co_return Guard(st_);
}

std::optional<Mutex::Guard> Mutex::try_lock() {
    std::lock_guard lock(st_->mu);
    if (st_->locked)
        return std::nullopt;
    st_->locked = true;
    return Guard(st_);
}

bool Mutex::is_locked() const {
    std::lock_guard lock(st_->mu);
    return st_->locked;
}

std::size_t Mutex::waiters() const {
    std::lock_guard lock(st_->mu);
    return st_->queue.size();
}

struct Semaphore::State : detail::ParkingLot {
    std::uint64_t permits = 0;

    // With mu held: serves waiters from the front while the head's request fits.
    void serve() {
        while (!queue.empty() && queue.front()->amount <= permits) {
            permits -= queue.front()->amount;
            grant_front();
        }
    }
    void on_cancelled() override { serve(); }
    void on_abandoned(std::uint64_t amount) override {
        permits += amount;
        serve();
    }
};

Semaphore::Semaphore(std::uint64_t permits) : st_(std::make_shared<State>()) {
    st_->permits = permits;
}

Semaphore::Permit& Semaphore::Permit::operator=(Permit&& other) noexcept {
    if (this != &other) {
        release();
        st_ = std::move(other.st_);
        n_ = other.n_;
    }
    return *this;
}

void Semaphore::Permit::release() {
    auto st = std::move(st_);  // may be the last reference; keep it past the lock
    if (!st)
        return;
    std::lock_guard lock(st->mu);
    st->permits += n_;
    st->serve();
}

boost::asio::awaitable<Semaphore::Permit> Semaphore::acquire(std::uint64_t n) {
    detail::Parked parked;
    {
        std::lock_guard lock(st_->mu);
        if (st_->queue.empty() && st_->permits >= n) {
            st_->permits -= n;
            co_return Permit(st_, n);
        }
        parked = detail::park_locked(st_, n);
    }
    co_await detail::wait_granted(std::move(parked));
    co_return Permit(st_, n);
}

std::optional<Semaphore::Permit> Semaphore::try_acquire(std::uint64_t n) {
    std::lock_guard lock(st_->mu);
    if (!st_->queue.empty() || st_->permits < n)
        return std::nullopt;
    st_->permits -= n;
    return Permit(st_, n);
}

void Semaphore::add_permits(std::uint64_t n) {
    std::lock_guard lock(st_->mu);
    st_->permits += n;
    st_->serve();
}

std::uint64_t Semaphore::available() const {
    std::lock_guard lock(st_->mu);
    return st_->permits;
}

}  // namespace parvex_base::async
