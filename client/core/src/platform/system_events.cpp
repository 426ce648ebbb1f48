#include "parvex_client/platform/system_events.hpp"

namespace parvex_client::platform {

void SystemEventsState::wake() noexcept {
    if (active_.load())
        pending_.store(true);
}

void SystemEventsState::network(bool available, bool metered, bool constrained) noexcept {
    cost_.store(constrained ? 2 : metered ? 1 : 0);
    if (!active_.load())
        return;
    if (available && !last_available_)
        pending_.store(true);
    last_available_ = available;
}

bool SystemEventsState::take() noexcept {
    return pending_.exchange(false);
}

}  // namespace parvex_client::platform
