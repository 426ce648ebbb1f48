#include "parvex_base/async/notifier.hpp"

namespace parvex_base::async {

// A waiter's `amount` is 1 when notify_one() picked it: if it never uses that wake-up, the
// wake-up goes on to the next waiter instead of being lost.
struct Notifier::State : detail::ParkingLot {
    bool permit = false;

    void notify_one_locked() {
        if (queue.empty()) {
            permit = true;
            return;
        }
        queue.front()->amount = 1;
        grant_front();
    }
    void on_abandoned(std::uint64_t amount) override {
        if (amount == 1)
            notify_one_locked();
    }
};

Notifier::Notifier() : st_(std::make_shared<State>()) {}

Notifier::Registration Notifier::register_waiter() {
    std::lock_guard lock(st_->mu);
    auto parked = detail::park_locked(st_);
    if (st_->permit) {
        st_->permit = false;
        parked.waiter()->amount = 1;
        st_->grant(*parked.waiter());
    }
    return Registration(std::move(parked));
}

boost::asio::awaitable<void> Notifier::Registration::wait() {
    if (!parked_)
        co_return;
    co_await detail::wait_granted(std::move(parked_));
}

bool Notifier::Registration::notified() const {
    if (!parked_)
        return false;
    std::lock_guard lock(parked_.lot()->mu);
    return parked_.waiter()->granted;
}

boost::asio::awaitable<void> Notifier::wait() {
    auto reg = register_waiter();
    co_await reg.wait();
}

void Notifier::notify_one() {
    std::lock_guard lock(st_->mu);
    st_->notify_one_locked();
}

void Notifier::notify_all() {
    std::lock_guard lock(st_->mu);
    st_->grant_all();
}

std::size_t Notifier::waiters() const {
    std::lock_guard lock(st_->mu);
    return st_->queue.size();
}

}  // namespace parvex_base::async
