// The account's stored Gmail credentials: restored at opening, replaced safely when the account
// connects again.
#include "parvex_core/engine/engine.hpp"

#include <parvex_diagnostics/log.hpp>
#include <parvex_model/mail.hpp>
#include <parvex_store/awaitable.hpp>
#include <parvex_store/preferences.hpp>

namespace parvex_core::engine {

using parvex_gmail::GmailError;
using parvex_gmail::GmailErrorKind;
using parvex_gmail::oauth::Auth;
using parvex_gmail::oauth::MemoryVault;

namespace {

constexpr parvex_diagnostics::Logger kConnectLog{"parvex_core::oauth"};
constexpr std::string_view kAlreadyOpen = "Sign-in is already open in your browser.";
constexpr std::string_view kNotConfigured = "Google sign-in is not configured for this build.";
constexpr std::string_view kBadProfile = "Gmail returned an invalid account profile.";
constexpr std::string_view kCancelled = "Google sign-in was cancelled.";
constexpr std::uint32_t kConnectContext = parvex_gmail::requests::kUrgent;

bool same_credentials(const std::optional<Auth>& a, const std::optional<Auth>& b) {
    if (!a || !b)
        return a.has_value() == b.has_value();
    return a->client_id == b->client_id && a->tokens == b->tokens;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

bool SignInCancel::commit() {
    std::lock_guard lock(mu_);
    if (state_ == State::Cancelled)
        return false;
    state_ = State::Committed;
    return true;
}

bool SignInCancel::cancel() {
    std::lock_guard lock(mu_);
    if (state_ != State::Running)
        return false;
    state_ = State::Cancelled;
    return true;
}

bool SignInCancel::cancelled() const {
    std::lock_guard lock(mu_);
    return state_ == State::Cancelled;
}

CredentialTransition::~CredentialTransition() {
    if (!session_)
        return;
    switch (state_) {
        case State::Restore:
            if (tokens_) {
                tokens_->restore();
                session_->put_tokens(std::move(tokens_));
            }
            break;
        case State::Unsafe:
            session_->clear_connection();
            session_->set_unavailable(std::string(kUnsafeCredentialsText));
            session_->sync.with([](background::SyncStatus& st) {
                st.failing = true;
                st.needs_sign_in = true;
                st.error_flag = false;
                st.running = false;
                st.retry_at.reset();
                st.message = std::string(kUnsafeCredentialsText);
            });
            break;
        case State::Committed:
            break;
    }
}

// ---------------------------------------------------------------------------------------------

Task<void> Engine::restore(std::shared_ptr<Session> s) {
    auto reading = config_.vault->read(s->account_id);
    auto stored = co_await std::move(reading);
    if (!stored.ok()) {
        s->set_unavailable(stored.error().message);
        co_return;
    }
    if (!*stored)
        co_return;
    const Auth& auth = **stored;
    if (!config_.google) {
        s->set_unavailable(std::string(kNotConfigured));
        co_return;
    }
    if (auth.client_id != config_.google->client_id) {
        s->set_unavailable(std::string(parvex_gmail::oauth::kRetiredClientMessage));
        co_return;
    }
    if (s->connected())
        co_return;
    auto tokens = parvex_gmail::oauth::OAuthTokens::make(runtime_.executor(), s->account_id,
                                                         *config_.google, auth, config_.vault,
                                                         config_.token_endpoint);
    if (!tokens.ok()) {
        s->set_unavailable(tokens.error().message);
        co_return;
    }
    auto made = client(*tokens, s->requests);
    if (!made.ok()) {
        s->set_unavailable(made.error().message());
        co_return;
    }
    if (auto set = s->set_gmail(*made, *tokens); !set.ok())
        s->set_unavailable(set.error().message());
}

Task<EngineResult<std::string>> Engine::connect_via(parvex_gmail::oauth::SignInRoute route,
                                                    std::shared_ptr<SignInCancel> cancel,
                                                    std::optional<std::string> expected) {
    auto gate = sign_in_gate.try_acquire();
    if (!gate)
        co_return parvex_base::Err{EngineError::user_facing(std::string(kAlreadyOpen))};
    if (!config_.google)
        co_return parvex_base::Err{EngineError::user_facing(
            config_.google_unavailable.value_or(std::string(kNotConfigured)))};
    const auto google = *config_.google;

    // The browser sign-in.
    auto options = parvex_gmail::oauth::AuthorizeOptions::for_route(std::move(route));
    options.token_url = config_.token_endpoint;
    options.authorization_url = config_.authorization_endpoint;
    options.login_hint = expected;
    auto authorizing = parvex_gmail::oauth::authorize(google, std::move(options));
    auto signed_in = co_await std::move(authorizing);
    if (!signed_in.ok())
        co_return parvex_base::Err{EngineError(std::move(signed_in).error())};

    // The new tokens, checked against the mailbox before anything is stored: a refresh during
    // the check stays in a vault of its own.
    auto check_vault = std::make_shared<MemoryVault>();
    auto checking = parvex_gmail::oauth::OAuthTokens::make(
        runtime_.executor(), "connecting", google, *signed_in, check_vault, config_.token_endpoint);
    if (!checking.ok())
        co_return parvex_base::Err{EngineError(std::move(checking).error())};
    auto check_client = client(*checking, Requests::make(config_.clock));
    if (!check_client.ok())
        co_return parvex_base::Err{std::move(check_client).error()};
    auto reading_profile = (*check_client)->profile(kConnectContext);
    auto profile = co_await std::move(reading_profile);
    if (!profile.ok()) {
        const auto& e = profile.error();
        kConnectLog.warn("oauth_profile_check_failed",
                         {{"category", "oauth"},
                          {"stage", "profile_check"},
                          {"error_kind", e.kind_string()},
                          {"http_status", e.status ? *e.status : 0},
                          {"gmail_reason", e.reason ? *e.reason : std::string_view()}});
        co_return parvex_base::Err{EngineError(std::move(profile).error())};
    }
    auto reading_auth = (*checking)->auth();
    Auth auth = co_await std::move(reading_auth);
    if (profile->email_address.find('@') == std::string::npos)
        co_return parvex_base::Err{EngineError::user_facing(std::string(kBadProfile))};
    const std::string account_id = parvex_model::account_id_for(profile->email_address);
    if (expected && parvex_model::account_id_for(*expected) != account_id) {
        co_return parvex_base::Err{
            EngineError::user_facing("Sign in with " + *expected + " to keep using this mailbox.")};
    }
    if (!cancel->commit())
        co_return parvex_base::Err{EngineError::user_facing(std::string(kCancelled))};

    // From here on the sign-in goes through; a cancel request has no effect.
    std::shared_ptr<Session> existing;
    parvex_base::async::Mutex::Guard mailbox;
    std::shared_ptr<OAuthTokens> revoked;
    if (auto found = session(account_id); found.ok()) {
        existing = std::move(found).value();
        auto locking = existing->mailbox_lock.lock();
        mailbox = co_await std::move(locking);
        auto revoking = existing->revoke_tokens();
        revoked = co_await std::move(revoking);
    }
    CredentialTransition transition(existing, revoked);

    auto reading_vault = config_.vault->read(account_id);
    auto before = co_await std::move(reading_vault);
    std::optional<Auth> previous_stored;
    if (before.ok())
        previous_stored = *before;
    else if (before.error().kind != GmailErrorKind::Invalid)
        co_return parvex_base::Err{EngineError(std::move(before).error())};

    // A new sign-in without a refresh token keeps the one the same Google client issued before.
    if (!auth.tokens.refresh_token) {
        std::optional<Auth> previous;
        if (revoked) {
            auto current = revoked->auth();
            previous = co_await std::move(current);
        } else {
            previous = previous_stored;
        }
        if (previous && previous->client_id == auth.client_id)
            auth.tokens.refresh_token = previous->tokens.refresh_token;
    }
    // The address as the account id has it: trimmed and lower-cased.
    const std::string address = account_id.substr(std::string_view("gmail:").size());

    transition.set(CredentialTransition::State::Unsafe);
    auto writing = config_.vault->write(account_id, auth);
    auto written = co_await std::move(writing);
    if (!written.ok()) {
        auto rereading = config_.vault->read(account_id);
        auto now_stored = co_await std::move(rereading);
        if (now_stored.ok() && same_credentials(*now_stored, previous_stored))
            transition.set(CredentialTransition::State::Restore);
        co_return parvex_base::Err{EngineError(std::move(written).error())};
    }

    auto ensuring = parvex_store::co_atomic(store_, [account_id, address](
                                                        parvex_store::Connection& db) {
        return parvex_store::ensure_account(db, account_id, address, "gmail");
    });
    auto ensured = co_await std::move(ensuring);
    if (!ensured.ok())
        co_return parvex_base::Err{EngineError(std::move(ensured).error())};
    auto installing = install_session(account_id, address, "gmail");
    auto installed = co_await std::move(installing);
    if (!installed.ok())
        co_return parvex_base::Err{std::move(installed).error()};
    auto s = std::move(installed).value();
    auto tokens = parvex_gmail::oauth::OAuthTokens::make(runtime_.executor(), account_id, google,
                                                         auth, config_.vault,
                                                         config_.token_endpoint);
    if (!tokens.ok())
        co_return parvex_base::Err{EngineError(std::move(tokens).error())};
    auto made = client(*tokens, s->requests);
    if (!made.ok())
        co_return parvex_base::Err{std::move(made).error()};
    if (auto set = s->set_gmail(*made, *tokens); !set.ok())
        co_return parvex_base::Err{std::move(set).error()};
    s->sync.set(background::SyncStatus{});

    auto resuming = resume_after_sign_in(account_id);
    auto resumed = co_await std::move(resuming);
    if (!resumed.ok()) {
        kConnectLog.warn("resume_after_sign_in_failed",
                         {{"category", "cache"},
                          {"account_id", account_id},
                          {"outcome", "failed"},
                          {"error_kind", resumed.error().error_kind()}});
    }
    transition.set(CredentialTransition::State::Committed);
    co_return account_id;
}

}  // namespace parvex_core::engine
