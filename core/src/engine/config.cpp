#include "parvex_core/engine/config.hpp"

#include "parvex_core/avatars/hooks.hpp"

#include <parvex_gmail/sign_in.hpp>

namespace parvex_core::engine {

namespace {
// Settings of the product build (see the README's developer section); empty by default.
#ifndef PARVEX_GOOGLE_CLIENT_ID
#define PARVEX_GOOGLE_CLIENT_ID ""
#endif
#ifndef PARVEX_GOOGLE_CLIENT_SECRET
#define PARVEX_GOOGLE_CLIENT_SECRET ""
#endif
constexpr std::string_view kBuildClientId = PARVEX_GOOGLE_CLIENT_ID;
constexpr std::string_view kBuildClientSecret = PARVEX_GOOGLE_CLIENT_SECRET;
}  // namespace

EngineConfig EngineConfig::product() {
    auto c = defaults();
    if (parvex_gmail::oauth::valid_client_id(kBuildClientId))
        c.google = parvex_gmail::oauth::GoogleClient{std::string(kBuildClientId),
                                                     std::string(kBuildClientSecret)};
    return c;
}

parvex_gmail::oauth::GoogleClient EngineConfig::build_client() {
    return parvex_gmail::oauth::GoogleClient{std::string(kBuildClientId),
                                             std::string(kBuildClientSecret)};
}

EngineConfig EngineConfig::defaults() {
    EngineConfig c;
    c.vault = std::make_shared<parvex_gmail::oauth::MemoryVault>();
    c.clock = std::make_shared<parvex_gmail::requests::SystemClock>();
    c.unsubscribe = std::make_shared<unsubscribe::SystemTransport>();
    c.avatars = std::make_shared<avatars::SystemAvatarTransport>();
    // Label changes are triage's; sending and draft sync add theirs on top of it, and avatars
    // theirs on top of sending's.
    c.hooks = std::make_shared<avatars::AvatarHooks>();
    return c;
}

}  // namespace parvex_core::engine
