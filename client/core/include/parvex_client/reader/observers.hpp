// Observers of the reader's entities: a signal whose listeners are kept by RAII subscriptions.
//
// Dropping a subscription ends the listening at once, also from inside a call of the signal; a
// listener added during a call is first called by the next one. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace parvex_client::reader {

class Subscription {
  public:
    Subscription() = default;
    explicit Subscription(std::function<void()> end) : end_(std::move(end)) {}
    Subscription(Subscription&& other) noexcept : end_(std::exchange(other.end_, nullptr)) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            reset();
            end_ = std::exchange(other.end_, nullptr);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }

    void reset() {
        if (auto end = std::exchange(end_, nullptr))
            end();
    }
    explicit operator bool() const noexcept { return static_cast<bool>(end_); }

  private:
    std::function<void()> end_;
};

template <typename... Args>
class Signal {
  public:
    Subscription connect(std::function<void(Args...)> listener) {
        auto slot = std::make_shared<Slot>(Slot{std::move(listener), true});
        slots_->push_back(slot);
        std::weak_ptr<std::vector<std::shared_ptr<Slot>>> list = slots_;
        std::weak_ptr<Slot> weak = slot;
        return Subscription([list, weak] {
            auto s = weak.lock();
            if (!s)
                return;
            s->live = false;
            if (auto l = list.lock())
                std::erase(*l, s);
        });
    }

    void emit(const Args&... args) const {
        const auto calls = *slots_;  // listeners added meanwhile wait for the next call
        for (const auto& slot : calls) {
            if (slot->live)
                slot->listener(args...);
        }
    }

    std::size_t size() const noexcept { return slots_->size(); }

  private:
    struct Slot {
        std::function<void(Args...)> listener;
        bool live = true;
    };
    std::shared_ptr<std::vector<std::shared_ptr<Slot>>> slots_ =
        std::make_shared<std::vector<std::shared_ptr<Slot>>>();
};

}  // namespace parvex_client::reader
