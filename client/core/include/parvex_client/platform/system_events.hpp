// The bookkeeping of a system-events watcher, apart from where the events come from: the
// platform layer feeds it wake-ups and network updates from its own threads, and the client's
// one-second tick takes the pending flag and reads the cost.
#pragma once

#include <atomic>

namespace parvex_client::platform {

class SystemEventsState {
  public:
    // The computer woke from sleep.
    void wake() noexcept;
    // A network update. Only a change from unavailable to available counts as an event: the
    // first update with the network up does not.
    void network(bool available, bool metered, bool constrained) noexcept;
    // True once after an event; many events before a take count as one.
    bool take() noexcept;
    // -1 before the first network update, then 0, 1 (metered) or 2 (constrained, which wins).
    int cost() const noexcept { return cost_.load(); }
    // Events after a stop are not recorded (the cost still follows the network).
    void stop() noexcept { active_.store(false); }

  private:
    std::atomic<bool> pending_{false};
    std::atomic<bool> active_{true};
    std::atomic<int> cost_{-1};
    // Only the network updates' thread touches it.
    bool last_available_ = true;
};

}  // namespace parvex_client::platform
