#include "bridge_channels.hpp"

#include <utility>

namespace parvex_client::rpc {

ControlQueue::ControlQueue(std::size_t capacity, Bell bell)
    : capacity_(capacity), bell_(std::move(bell)) {}

ControlQueue::Offer ControlQueue::offer(Control message) {
    {
        std::lock_guard lock(mu_);
        if (receiver_closed_ || senders_closed_)
            return Offer::closed;
        if (capacity_ != 0 && items_.size() >= capacity_)
            return Offer::full;
        items_.push_back(std::move(message));
    }
    bell_->notify_all();
    return Offer::accepted;
}

void ControlQueue::close_senders() {
    {
        std::lock_guard lock(mu_);
        senders_closed_ = true;
    }
    bell_->notify_all();
}

std::optional<Control> ControlQueue::take() {
    std::lock_guard lock(mu_);
    if (items_.empty())
        return std::nullopt;
    Control out = std::move(items_.front());
    items_.pop_front();
    return out;
}

bool ControlQueue::waiting() const {
    std::lock_guard lock(mu_);
    return !items_.empty();
}

bool ControlQueue::closed() const {
    std::lock_guard lock(mu_);
    return senders_closed_ && items_.empty();
}

void ControlQueue::close_receiver() {
    std::lock_guard lock(mu_);
    receiver_closed_ = true;
    items_.clear();
}

EventQueue::EventQueue(std::size_t capacity, Bell bell)
    : capacity_(capacity), bell_(std::move(bell)) {}

void EventQueue::wake_reader(std::unique_lock<std::mutex>& lock) {
    if (!reader_idle_)
        return;
    reader_idle_ = false;
    lock.unlock();
    // Called under its own lock, so that releasing the reader waits for a wake in progress and
    // the callback never runs after the reader is gone.
    std::lock_guard wake_lock(wake_mu_);
    if (wake_)
        wake_();
    else
        missed_wake_ = true;
}

EventQueue::Push EventQueue::try_push(RpcEvent& event) {
    std::unique_lock lock(mu_);
    if (reader_gone_)
        return Push::closed;
    if (items_.size() >= capacity_)
        return Push::full;
    items_.push_back(std::move(event));
    wake_reader(lock);
    return Push::sent;
}

parvex_base::async::Task<bool> EventQueue::send(RpcEvent event) {
    for (;;) {
        auto reg = room_.register_waiter();
        switch (try_push(event)) {
            case Push::sent:
                co_return true;
            case Push::closed:
                co_return false;
            case Push::full:
                break;
        }
        co_await reg.wait();
    }
}

void EventQueue::end() {
    std::unique_lock lock(mu_);
    ended_ = true;
    reader_idle_ = true;  // wake the reader even mid-batch: it must see the end
    wake_reader(lock);
}

bool EventQueue::reader_gone() const {
    std::lock_guard lock(mu_);
    return reader_gone_;
}

std::optional<RpcEvent> EventQueue::try_next() {
    std::optional<RpcEvent> out;
    bool was_full = false;
    {
        std::lock_guard lock(mu_);
        if (items_.empty()) {
            reader_idle_ = true;
            return std::nullopt;
        }
        was_full = items_.size() >= capacity_;
        out.emplace(std::move(items_.front()));
        items_.pop_front();
    }
    if (was_full) {
        room_.notify_all();
        bell_->notify_all();
    }
    return out;
}

bool EventQueue::closed() const {
    std::lock_guard lock(mu_);
    return ended_ && items_.empty();
}

void EventQueue::set_wake(std::function<void()> wake) {
    std::lock_guard wake_lock(wake_mu_);
    wake_ = std::move(wake);
    if (missed_wake_ && wake_) {
        missed_wake_ = false;
        wake_();
    }
}

void EventQueue::close_reader() {
    {
        std::lock_guard lock(mu_);
        reader_gone_ = true;
        items_.clear();
    }
    {
        std::lock_guard wake_lock(wake_mu_);
        wake_ = nullptr;
    }
    room_.notify_all();
    bell_->notify_all();
}

}  // namespace parvex_client::rpc
