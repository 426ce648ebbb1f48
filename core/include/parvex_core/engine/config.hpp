// The configuration the engine is opened with and keeps for its whole life: where Gmail and
// Google's token service are reached, the shared clock and transports, and the durations the
// Gmail clients and the label-change paths use.
#pragma once

#include "parvex_core/engine/hooks.hpp"
#include "parvex_core/engine/transports.hpp"

#include <parvex_gmail/oauth.hpp>
#include <parvex_gmail/requests.hpp>

#include <chrono>
#include <memory>
#include <string>

namespace parvex_core::engine {

inline constexpr std::string_view kDefaultGmailBase = "https://gmail.googleapis.com/gmail/v1/";
inline constexpr std::string_view kDefaultTokenEndpoint = "https://oauth2.googleapis.com/token";
inline constexpr std::string_view kDefaultAuthorizationEndpoint =
    "https://accounts.google.com/o/oauth2/v2/auth";

struct EngineConfig {
    // The Google desktop client sign-in presents; none means sign-in is not configured.
    std::optional<parvex_gmail::oauth::GoogleClient> google;
    // Why the build's Google client is unusable, in place of the client: what a sign-in answers.
    std::optional<std::string> google_unavailable;
    std::shared_ptr<parvex_gmail::oauth::CredentialVault> vault;
    std::string gmail_base = std::string(kDefaultGmailBase);
    std::string token_endpoint = std::string(kDefaultTokenEndpoint);
    // Where the browser signs in (tests point it at the Gmail double).
    std::string authorization_endpoint = std::string(kDefaultAuthorizationEndpoint);
    std::shared_ptr<parvex_gmail::requests::Clock> clock;
    std::shared_ptr<unsubscribe::UnsubscribeTransport> unsubscribe;
    std::shared_ptr<avatars::AvatarTransport> avatars;

    std::chrono::milliseconds request_timeout = std::chrono::seconds(30);
    std::chrono::milliseconds retry_delay = std::chrono::seconds(1);
    bool client_flag = false;  // the Gmail clients' read-only mark
    std::chrono::milliseconds short_delay = std::chrono::seconds(2);
    std::chrono::milliseconds long_delay = std::chrono::seconds(8);
    // How long a label change whose Gmail request got no definite answer is held before it is
    // read back.
    std::chrono::milliseconds label_change_hold = std::chrono::seconds(120);
    // How long one call waits for the HTML work of a message document (sanitising, image and
    // tracker scans) before it answers that the work is busy.
    std::chrono::milliseconds html_budget = std::chrono::seconds(2);
    // The work of the subsystems built on the engine core (see hooks.hpp).
    std::shared_ptr<EngineHooks> hooks;

    // Every shared component new: an empty in-memory vault, a system clock starting now and the
    // two system transports; no Google client.
    static EngineConfig defaults();
    // The defaults with the Google desktop client this build was configured with, when it has
    // one that reads as a Google desktop client; otherwise none, and sign-in answers that it is
    // not configured.
    static EngineConfig product();
    // The Google desktop client this build was configured with, as configured (unchecked).
    static parvex_gmail::oauth::GoogleClient build_client();
};

}  // namespace parvex_core::engine
