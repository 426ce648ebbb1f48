// Google sign-in: the OAuth 2.0 authorization-code flow for installed applications with PKCE
// (S256) and a random state, ending in the user's first tokens.
//
// `authorize` builds the authorization URL, hands it to the browser, waits for the redirect on
// one of two routes, checks it (path, state, Google's error), exchanges the code at the token
// endpoint and checks that Gmail access was granted:
//   - loopback: a listener on 127.0.0.1 with a port the system picks serves the browser's
//     redirect itself with a short plain-text page. Connections are served concurrently, each
//     with its own read time-out, so an idle pre-connect of a browser never holds back the real
//     redirect;
//   - app redirect: the client application opens the URL and hands back the redirect URL it
//     received under its own redirect URI.
// The wait for the browser is limited to 180 s. Dropping the operation cancels it: the listener
// closes and a late redirect finds nothing. The verifier, the state and the code are never
// logged; log events carry fixed texts and normalised codes only.
#pragma once

#include "parvex_gmail/client.hpp"
#include "parvex_gmail/oauth.hpp"
#include "parvex_gmail/oauth_protocol.hpp"

#include <parvex_base/async/blocking.hpp>
#include <parvex_base/async/clock.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace parvex_gmail::oauth {

inline constexpr std::string_view kGmailModifyScope = "https://www.googleapis.com/auth/gmail.modify";
inline constexpr std::string_view kProfileScope = "https://www.googleapis.com/auth/userinfo.profile";
inline constexpr std::string_view kGoogleTokenUrl = "https://oauth2.googleapis.com/token";
inline constexpr std::string_view kGoogleAuthorizationUrl =
    "https://accounts.google.com/o/oauth2/v2/auth";
inline constexpr std::string_view kClientIdSuffix = ".apps.googleusercontent.com";
inline constexpr std::string_view kNotConfiguredMessage =
    "Google sign-in is not configured for this build.";

// Opens the authorization URL in the user's browser.
using BrowserOpener = std::function<Task<GmailResult<void>>(std::string url)>;

// The client application's route: its redirect URI, and the wait for the URL it captured.
struct AppRedirect {
    std::string redirect_uri;
    std::function<Task<GmailResult<std::string>>(std::string url)> await_redirect;
};

struct LoopbackRoute {
    BrowserOpener open_browser;
};
using SignInRoute = std::variant<LoopbackRoute, AppRedirect>;

struct AuthorizeOptions {
    std::vector<std::string> scopes;
    std::string token_url;
    std::string authorization_url;
    std::optional<std::string> login_hint;
    std::optional<AppRedirect> app_redirect;
    std::chrono::milliseconds timeout = std::chrono::seconds(180);
    BrowserOpener open_browser;
    bool include_granted_scopes = true;
    // The clock of the time-out and of token expiry (none: the real clocks).
    std::shared_ptr<parvex_base::async::Clock> clock;
    // How long one loopback connection may take to send its request head (real time).
    std::chrono::milliseconds connection_read_limit = std::chrono::seconds(10);

    // Google's endpoints and the Gmail-modify and profile scopes, the loopback route.
    static AuthorizeOptions make(BrowserOpener open_browser);
    static AuthorizeOptions for_route(SignInRoute route);
};

// Signs in. Without a client: Invalid, "Google sign-in is not configured for this build.".
Task<GmailResult<Auth>> authorize(std::optional<GoogleClient> client, AuthorizeOptions options);

// A Google desktop client id: trimmed, a non-empty label of ASCII letters, digits and "-"
// (starting with a letter or digit) followed by Google's client-id suffix.
bool valid_client_id(std::string_view text);

// `bytes` random bytes from a secure generator in URL-safe base64 without padding.
std::string random_token(std::size_t bytes);

// The decoded query pairs of a URL or request target, in order ("+" as space, invalid UTF-8
// replaced).
std::vector<std::pair<std::string, std::string>> query_params(std::string_view target);

// The browser page text and the error for Google's `error` parameter on a route ("browser" or
// "app"); logs the normalised code.
std::pair<std::string, GmailError> callback_error(std::string_view code, std::string_view route);

// The system browser through `xdg-open`, run without a shell with the URL as one argument; the
// wait for it runs on `pool`. Only http and https URLs are opened.
BrowserOpener xdg_open_opener(parvex_base::async::BlockingPool& pool,
                              std::string program = "xdg-open");

}  // namespace parvex_gmail::oauth
