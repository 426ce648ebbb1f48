// An RAII registration: dropping it (or calling `reset`) undoes what registered it. Toolkit-free.
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace parvex_client::ui {

class Subscription {
  public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, {})) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            reset();
            cancel_ = std::exchange(other.cancel_, {});
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }

    void reset() {
        if (auto cancel = std::exchange(cancel_, {}))
            cancel();
    }
    explicit operator bool() const noexcept { return static_cast<bool>(cancel_); }

  private:
    std::function<void()> cancel_;
};

// Callbacks in registration order. A callback removed while the list runs is not called after its
// removal; one added while it runs waits for the next run.
template <typename... Args>
class CallbackList {
  public:
    using Callback = std::function<void(Args...)>;

    [[nodiscard]] Subscription add(Callback callback) {
        auto entry = std::make_shared<Entry>(Entry{std::move(callback), true});
        entries_.push_back(entry);
        std::weak_ptr<Entry> weak = entry;
        std::weak_ptr<int> alive = alive_;
        return Subscription([this, weak, alive] {
            if (alive.expired())
                return;
            if (auto e = weak.lock()) {
                e->alive = false;
                std::erase(entries_, e);
            }
        });
    }

    void run(Args... args) {
        const auto snapshot = entries_;
        for (const auto& e : snapshot) {
            if (e->alive)
                e->callback(args...);
        }
    }

    bool empty() const noexcept { return entries_.empty(); }

  private:
    struct Entry {
        Callback callback;
        bool alive;
    };
    std::vector<std::shared_ptr<Entry>> entries_;
    // Lets a subscription that outlives the list do nothing.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace parvex_client::ui
