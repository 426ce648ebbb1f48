// The engine's single preview state: the keys being rendered now, a notifier that wakes every
// waiter when one is released, and two render slots.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include <parvex_base/async/mutex.hpp>
#include <parvex_base/async/notifier.hpp>
#include <parvex_base/async/runtime.hpp>

namespace parvex_core::thumbnails {

inline constexpr std::size_t kPendingLimit = 32;
inline constexpr std::uint64_t kPreviewRenderSlots = 2;

struct PendingState {
    std::mutex mu;
    std::set<std::string> keys;
    parvex_base::async::Notifier released;
};

struct ThumbnailWork {
    explicit ThumbnailWork(parvex_base::async::Runtime& rt) : runtime(rt) {}

    parvex_base::async::Runtime& runtime;
    std::shared_ptr<PendingState> pending = std::make_shared<PendingState>();
    std::shared_ptr<parvex_base::async::Semaphore> slots =
        std::make_shared<parvex_base::async::Semaphore>(kPreviewRenderSlots);
    // Set at shutdown: no further render starts ("Preview rendering stopped.").
    std::atomic<bool> closed{false};
};

// Proof that one request owns one pending key; dropping it releases the key and wakes every
// waiter, on every path.
class PendingGuard {
  public:
    PendingGuard(std::string key, std::shared_ptr<PendingState> state)
        : key_(std::move(key)), state_(std::move(state)) {}
    PendingGuard(PendingGuard&&) noexcept = default;
    PendingGuard& operator=(PendingGuard&&) = delete;
    PendingGuard(const PendingGuard&) = delete;
    PendingGuard& operator=(const PendingGuard&) = delete;
    ~PendingGuard() { release(); }

    void release() {
        if (!state_)
            return;
        {
            std::lock_guard lock(state_->mu);
            state_->keys.erase(key_);
        }
        state_->released.notify_all();
        state_.reset();
    }

  private:
    std::string key_;
    std::shared_ptr<PendingState> state_;
};

}  // namespace parvex_core::thumbnails
