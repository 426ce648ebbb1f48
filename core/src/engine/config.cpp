#include "parvex_core/engine/config.hpp"

namespace parvex_core::engine {

EngineConfig EngineConfig::defaults() {
    EngineConfig c;
    c.clock = std::make_shared<parvex_gmail::requests::SystemClock>();
    c.unsubscribe = std::make_shared<unsubscribe::SystemTransport>();
    c.avatars = std::make_shared<avatars::SystemAvatarTransport>();
    c.hooks = std::make_shared<EngineHooks>();
    return c;
}

}  // namespace parvex_core::engine
