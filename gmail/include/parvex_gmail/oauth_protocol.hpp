// The client side of Google's OAuth 2.0 token endpoint: the token request for the two grants the
// engine uses (an authorization code at sign-in, a refresh token afterwards), its answer read
// under a 64 KiB limit and classified as tokens, a refusal or an unusable answer, and OAuth error
// codes reduced to a fixed list so that only known codes reach logs and decisions.
//
// Nothing here retries, logs or stores; the sign-in and the token source map the outcomes to
// their own errors. The client secret travels only in the Authorization header.
#pragma once

#include <parvex_base/http/client.hpp>

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace parvex_gmail::oauth {

// The OAuth client the engine presents to Google. An empty secret authenticates by the client id
// in the request body instead of HTTP Basic authentication.
struct GoogleClient {
    std::string client_id;
    std::string client_secret;
};

// One of the known OAuth error codes (compared exactly), or "other".
std::string_view oauth_error_code(std::string_view code) noexcept;

}  // namespace parvex_gmail::oauth

namespace parvex_gmail::oauth::protocol {

inline constexpr std::size_t kMaxAnswerBytes = 65'536;

struct AuthorizationCode {
    std::string code;
    std::string code_verifier;
    std::string redirect_uri;
};
struct RefreshToken {
    std::string refresh_token;
};
using TokenGrant = std::variant<AuthorizationCode, RefreshToken>;

// A successful answer.
struct TokenResponse {
    std::string access_token;
    std::string token_type;
    std::optional<std::uint64_t> expires_in;  // seconds
    std::optional<std::string> refresh_token;
    std::optional<std::string> scope;
};

// A refusal's body. Only `error` is ever used; the rest is never shown or logged.
struct ErrorBody {
    std::string error;
    std::optional<std::string> error_description;
    std::optional<std::string> error_uri;
};

struct ExchangeOutcome {
    enum class Kind : std::uint8_t {
        Tokens,    // status 200 and a usable JSON body
        Rejected,  // another status with an error body
        Unusable,  // no answer (no status), or an answer that does not read
    };
    Kind kind = Kind::Unusable;
    std::optional<std::uint16_t> status;
    TokenResponse tokens;  // Tokens
    ErrorBody error;       // Rejected
};

// application/x-www-form-urlencoded: A-Z a-z 0-9 * - . _ kept, space as "+", else %XX.
std::string form_encode(std::string_view text);

// The POST request of a grant (form body, Accept and Content-Type, client authentication).
parvex_base::http::Request token_request(std::string token_url, const GoogleClient& client,
                                         const TokenGrant& grant);

// One JSON object of the expected record from a body: leading white space, then "{", the record
// read strictly (repeated or missing required keys, wrong types, nesting over 128 refused), then
// only white space. Nothing when any of that fails.
std::optional<TokenResponse> token_response(std::string_view body);
std::optional<ErrorBody> error_body(std::string_view body);

// Sends the grant's request and classifies the answer; never fails otherwise.
boost::asio::awaitable<ExchangeOutcome> exchange(const parvex_base::http::Client& http,
                                                 std::string token_url, GoogleClient client,
                                                 TokenGrant grant);

}  // namespace parvex_gmail::oauth::protocol
