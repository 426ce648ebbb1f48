// A value that tasks watch for changes. Every set() raises the version by one; a watcher
// remembers the last version it saw and waits until the version moves past it. Intermediate
// values may be skipped; the latest is never missed.
#pragma once

#include "parvex_base/async/notifier.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace parvex_base::async {

template <typename T>
struct Versioned {
    T value;
    std::uint64_t version = 0;
};

template <typename T>
class Watch {
  public:
    explicit Watch(T initial) : st_(std::make_shared<State>(std::move(initial))) {}

    Versioned<T> get() const {
        std::lock_guard lock(st_->mu);
        return {st_->value, st_->version};
    }
    std::uint64_t version() const {
        std::lock_guard lock(st_->mu);
        return st_->version;
    }
    void set(T value) {
        {
            std::lock_guard lock(st_->mu);
            st_->value = std::move(value);
            ++st_->version;
        }
        st_->changed.notify_all();
    }
    // Changes the value in place; `f` returns false to leave the version (and watchers) alone.
    template <typename F>
    void modify(F&& f) {
        bool changed = false;
        {
            std::lock_guard lock(st_->mu);
            changed = std::forward<F>(f)(st_->value);
            if (changed)
                ++st_->version;
        }
        if (changed)
            st_->changed.notify_all();
    }
    // Ends every wait: changed() then gives nothing once no newer version is left.
    void close() {
        {
            std::lock_guard lock(st_->mu);
            st_->closed = true;
        }
        st_->changed.notify_all();
    }

    // The current value once its version differs from `seen`; nothing when closed first.
    boost::asio::awaitable<std::optional<Versioned<T>>> changed(std::uint64_t seen) const {
        auto st = st_;
        for (;;) {
            auto reg = st->changed.register_waiter();
            {
                std::lock_guard lock(st->mu);
                if (st->version != seen)
                    co_return Versioned<T>{st->value, st->version};
                if (st->closed)
                    co_return std::nullopt;
            }
            co_await reg.wait();
        }
    }

  private:
    struct State {
        explicit State(T v) : value(std::move(v)) {}
        std::mutex mu;
        T value;
        std::uint64_t version = 0;
        bool closed = false;
        Notifier changed;
    };
    std::shared_ptr<State> st_;
};

}  // namespace parvex_base::async
