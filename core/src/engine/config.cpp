#include "parvex_core/engine/config.hpp"

#include "parvex_core/triage/hooks.hpp"

namespace parvex_core::engine {

EngineConfig EngineConfig::defaults() {
    EngineConfig c;
    c.clock = std::make_shared<parvex_gmail::requests::SystemClock>();
    c.unsubscribe = std::make_shared<unsubscribe::SystemTransport>();
    c.avatars = std::make_shared<avatars::SystemAvatarTransport>();
    // Label changes are triage's; sending, draft sync and avatars add theirs on top of it.
    c.hooks = std::make_shared<triage::TriageHooks>();
    return c;
}

}  // namespace parvex_core::engine
