#include "parvex_gmail/oauth.hpp"

#include <parvex_diagnostics/log.hpp>
#include <parvex_mime/url.hpp>

#include <nlohmann/json.hpp>

// g++ 12 wrongly pairs the inlined delete of Asio's coroutine frames with a plain new here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace parvex_gmail::oauth {

namespace json = parvex_base::json;
namespace http = parvex_base::http;
using parvex_base::Err;
using protocol::ExchangeOutcome;

namespace {
constexpr parvex_diagnostics::Logger kTokenLog{"parvex_gmail::oauth"};

GmailError token_error(GmailErrorKind kind, std::string_view message) {
    return GmailError::with_message(kind, std::string(message));
}
}  // namespace

// ---- records ----

json::Status read_json(const nlohmann::json& v, Tokens& out) {
    json::FieldReader r(v);
    r.optional("access_token", out.access_token)
        .optional("refresh_token", out.refresh_token)
        .optional("scope", out.scope)
        .optional("token_type", out.token_type)
        .optional("id_token", out.id_token)
        .optional("expiry_date", out.expiry_date);
    return r.finish();
}

json::Status read_json(const nlohmann::json& v, Auth& out) {
    json::FieldReader r(v);
    r.required("clientId", out.client_id).required("tokens", out.tokens);
    return r.finish();
}

void write_json(json::Writer& w, const Tokens& t) {
    w.begin_object();
    json::optional_field(w, "access_token", t.access_token);
    json::optional_field(w, "refresh_token", t.refresh_token);
    json::optional_field(w, "scope", t.scope);
    json::optional_field(w, "token_type", t.token_type);
    json::optional_field(w, "id_token", t.id_token);
    json::optional_field(w, "expiry_date", t.expiry_date);
    w.end_object();
}

void write_json(json::Writer& w, const Auth& a) {
    w.begin_object();
    json::field(w, "clientId", a.client_id);
    json::field(w, "tokens", a.tokens);
    w.end_object();
}

// ---- the memory vault ----

Task<GmailResult<std::optional<Auth>>> MemoryVault::read(std::string key) {
    std::lock_guard lock(mu_);
    auto it = entries_.find(key);
    if (it == entries_.end())
        co_return std::optional<Auth>{};
    co_return std::optional<Auth>(it->second);
}

Task<GmailResult<void>> MemoryVault::write(std::string key, Auth auth) {
    std::lock_guard lock(mu_);
    entries_.insert_or_assign(std::move(key), std::move(auth));
    co_return GmailResult<void>{};
}

Task<GmailResult<void>> MemoryVault::remove(std::string key) {
    std::lock_guard lock(mu_);
    entries_.erase(key);
    co_return GmailResult<void>{};
}

// ---- the token endpoint client ----

GmailResult<http::Client> http_client(boost::asio::any_io_executor executor) {
    http::ClientOptions options;
    options.timeouts = http::Timeouts{.total = std::chrono::seconds(30),
                                      .connect = std::chrono::seconds(30),
                                      .read = std::chrono::seconds(30)};
    options.max_body_bytes = protocol::kMaxAnswerBytes;
    auto made = http::Client::create(std::move(executor), options);
    if (!made.ok())
        return Err{token_error(GmailErrorKind::Invalid, made.error().message)};
    return std::move(made).value();
}

// ---- the token source ----

GmailResult<std::shared_ptr<OAuthTokens>> OAuthTokens::make(
    boost::asio::any_io_executor executor, std::string vault_key, GoogleClient client, Auth auth,
    std::shared_ptr<CredentialVault> vault, std::string token_url,
    std::shared_ptr<parvex_base::async::Clock> clock) {
    auto http_made = http_client(std::move(executor));
    if (!http_made.ok())
        return Err{std::move(http_made).error()};
    return std::make_shared<OAuthTokens>(PrivateTag{}, std::move(vault_key), std::move(client),
                                         std::move(auth), std::move(vault), std::move(token_url),
                                         std::move(http_made).value(), std::move(clock));
}

OAuthTokens::OAuthTokens(PrivateTag, std::string vault_key, GoogleClient client, Auth auth,
                         std::shared_ptr<CredentialVault> vault, std::string token_url,
                         http::Client http, std::shared_ptr<parvex_base::async::Clock> clock)
    : vault_key_(std::move(vault_key)),
      client_(std::move(client)),
      vault_(std::move(vault)),
      token_url_(std::move(token_url)),
      http_(std::move(http)),
      clock_(std::move(clock)) {
    state_.auth = std::move(auth);
}

std::int64_t OAuthTokens::now() const {
    return clock_ ? clock_->wall_ms() : client::GmailClient::now();
}

Task<Auth> OAuthTokens::auth() {
    auto self = shared_from_this();
    auto locking = lock_.lock();
    auto guard = co_await std::move(locking);
    co_return state_.auth;
}

Task<GmailResult<void>> OAuthTokens::flush() {
    if (signed_out())
        co_return Err{token_error(GmailErrorKind::Authentication, kSignedOutMessage)};
    if (!state_.unsaved)
        co_return GmailResult<void>{};
    auto writing = vault_->write(vault_key_, state_.auth);
    auto written = co_await std::move(writing);
    if (!written.ok())
        co_return Err{token_error(GmailErrorKind::Authentication, kUnsavedMessage)};
    state_.unsaved = false;
    co_return GmailResult<void>{};
}

Task<GmailResult<void>> OAuthTokens::refresh_locked() {
    auto& tokens = state_.auth.tokens;
    if (!tokens.refresh_token)
        co_return Err{token_error(GmailErrorKind::Authentication, kSignInAgainMessage)};
    if (!parvex_mime::url::parse(token_url_))
        co_return Err{token_error(GmailErrorKind::Invalid, kBadTokenUrlMessage)};
    auto exchanging = protocol::exchange(http_, token_url_, client_,
                                         protocol::RefreshToken{*tokens.refresh_token});
    auto outcome = co_await std::move(exchanging);
    if (outcome.kind == ExchangeOutcome::Kind::Tokens) {
        const auto at = now();
        auto& answer = outcome.tokens;
        tokens.access_token = std::move(answer.access_token);
        if (answer.refresh_token)
            tokens.refresh_token = std::move(answer.refresh_token);
        tokens.expiry_date.reset();
        if (answer.expires_in) {
            const auto seconds = std::min<std::uint64_t>(*answer.expires_in, 1ull << 40);
            tokens.expiry_date = at + static_cast<std::int64_t>(seconds) * 1000;
        }
        if (answer.scope)
            tokens.scope = std::move(answer.scope);
        state_.unsaved = true;
        co_return GmailResult<void>{};
    }
    const bool rejected = outcome.kind == ExchangeOutcome::Kind::Rejected;
    const std::string_view code =
        rejected ? oauth_error_code(outcome.error.error) : std::string_view("unusable_response");
    const std::int64_t status = outcome.status ? *outcome.status : 0;
    if (outcome.status) {
        kTokenLog.warn("oauth_token_refresh_failed", {{"category", "oauth"},
                                                      {"stage", "token_refresh"},
                                                      {"http_status", status},
                                                      {"oauth_error", code}});
    } else {
        kTokenLog.warn("oauth_token_refresh_failed",
                       {{"category", "oauth"}, {"stage", "token_refresh"}, {"oauth_error", code}});
    }
    const bool busy = status >= 500 || status == 429;
    if (busy || (rejected && (code == "server_error" || code == "internal_failure" ||
                              code == "temporarily_unavailable"))) {
        co_return Err{token_error(GmailErrorKind::Server, kTokenServiceDownMessage)};
    }
    if (!rejected)
        co_return Err{GmailError::make(GmailErrorKind::Offline)};
    if (code == "unauthorized_client" || code == "invalid_client")
        co_return Err{token_error(GmailErrorKind::Authentication, kRetiredClientMessage)};
    co_return Err{token_error(GmailErrorKind::Authentication, kSignInAgainMessage)};
}

Task<GmailResult<std::string>> OAuthTokens::authorization() {
    auto self = shared_from_this();
    auto locking = lock_.lock();
    auto guard = co_await std::move(locking);
    auto flushing = flush();
    auto step1 = co_await std::move(flushing);
    if (!step1.ok())
        co_return Err{std::move(step1).error()};
    const auto& tokens = state_.auth.tokens;
    const bool fresh = tokens.access_token &&
                       (!tokens.expiry_date || *tokens.expiry_date > now() + kRefreshMarginMs);
    if (!fresh) {
        auto refreshing = refresh_locked();
        auto step2 = co_await std::move(refreshing);
        if (!step2.ok())
            co_return Err{std::move(step2).error()};
    }
    auto saving = flush();
    auto step3 = co_await std::move(saving);
    if (!step3.ok())
        co_return Err{std::move(step3).error()};
    if (!state_.auth.tokens.access_token)
        co_return Err{token_error(GmailErrorKind::Authentication, kSignInAgainMessage)};
    co_return "Bearer " + *state_.auth.tokens.access_token;
}

Task<GmailResult<void>> OAuthTokens::refresh() {
    auto self = shared_from_this();
    auto locking = lock_.lock();
    auto guard = co_await std::move(locking);
    auto flushing = flush();
    auto step4 = co_await std::move(flushing);
    if (!step4.ok())
        co_return Err{std::move(step4).error()};
    auto refreshing = refresh_locked();
    auto step5 = co_await std::move(refreshing);
    if (!step5.ok())
        co_return Err{std::move(step5).error()};
    auto saving = flush();
    co_return co_await std::move(saving);
}

void OAuthTokens::invalidate() {
    if (auto guard = lock_.try_lock())
        state_.auth.tokens.expiry_date = 0;
}

Task<void> OAuthTokens::sign_out() {
    auto self = shared_from_this();
    auto locking = lock_.lock();
    auto guard = co_await std::move(locking);
    signed_out_.store(true, std::memory_order_release);
}

}  // namespace parvex_gmail::oauth
