// A value behind its own short lock: read by copying, written in one short section. Never held
// across an await.
#pragma once

#include <mutex>
#include <utility>

namespace parvex_core {

template <typename T>
class Locked {
  public:
    Locked() = default;
    explicit Locked(T value) : value_(std::move(value)) {}
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

    T get() const {
        std::lock_guard lock(mu_);
        return value_;
    }
    void set(T value) {
        std::lock_guard lock(mu_);
        value_ = std::move(value);
    }
    // Replaces the value and hands back the old one.
    T exchange(T value) {
        std::lock_guard lock(mu_);
        std::swap(value_, value);
        return value;
    }
    // Runs `f` on the value under the lock and returns what it returns.
    template <typename F>
    auto with(F&& f) -> decltype(f(std::declval<T&>())) {
        std::lock_guard lock(mu_);
        return std::forward<F>(f)(value_);
    }
    template <typename F>
    auto with(F&& f) const -> decltype(f(std::declval<const T&>())) {
        std::lock_guard lock(mu_);
        return std::forward<F>(f)(value_);
    }

  private:
    mutable std::mutex mu_;
    T value_{};
};

}  // namespace parvex_core
