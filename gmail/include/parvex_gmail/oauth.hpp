// The OAuth tokens of a signed-in mailbox and where they are kept.
//
// `OAuthTokens` is the token source of one mailbox (client::TokenSource): it hands every Gmail
// request a current access token, refreshes it at the token endpoint when it expires within 60 s
// (one refresh per expiry, however many requests wait), and writes refreshed tokens to the
// `CredentialVault` before anything uses them. A failed refresh changes nothing and removes
// nothing; a vault that refuses the write keeps the new tokens in memory and is asked again by
// every later call. Once signed out (the session's revocation) it hands out no token and saves
// nothing until it is put back.
//
// `CredentialVault` is the store of `Auth` records by account id; `MemoryVault` keeps them in
// memory (the Secret Service vault implements the same interface elsewhere). Tokens and the
// client secret are never logged.
#pragma once

#include "parvex_gmail/client.hpp"
#include "parvex_gmail/error.hpp"
#include "parvex_gmail/oauth_protocol.hpp"

#include <parvex_base/async/clock.hpp>
#include <parvex_base/async/mutex.hpp>
#include <parvex_base/http/client.hpp>
#include <parvex_base/json_read.hpp>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace parvex_gmail::oauth {

using client::Task;
using requests::GmailResult;

// The OAuth tokens of a mailbox. JSON keys are the field names; absent and null read as absent.
struct Tokens {
    std::optional<std::string> access_token;
    std::optional<std::string> refresh_token;
    std::optional<std::string> scope;
    std::optional<std::string> token_type;
    std::optional<std::string> id_token;
    std::optional<std::int64_t> expiry_date;  // ms since the Unix epoch

    friend bool operator==(const Tokens&, const Tokens&) = default;
};

// One stored credential: the OAuth client the tokens were issued to, and the tokens. JSON keys
// "clientId" and "tokens", both required.
struct Auth {
    std::string client_id;
    Tokens tokens;

    friend bool operator==(const Auth&, const Auth&) = default;
};

parvex_base::json::Status read_json(const nlohmann::json& v, Tokens& out);
parvex_base::json::Status read_json(const nlohmann::json& v, Auth& out);
void write_json(parvex_base::json::Writer& w, const Tokens& t);
void write_json(parvex_base::json::Writer& w, const Auth& a);

// Where credentials are kept, by account id. A `read` error of kind Invalid means the stored
// entry cannot be read (the account connection treats it as nothing stored).
class CredentialVault {
  public:
    virtual ~CredentialVault() = default;
    virtual Task<GmailResult<std::optional<Auth>>> read(std::string key) = 0;
    virtual Task<GmailResult<void>> write(std::string key, Auth auth) = 0;
    // Removing a key that is not there is no error.
    virtual Task<GmailResult<void>> remove(std::string key) = 0;
};

// Credentials in memory; never fails.
class MemoryVault final : public CredentialVault {
  public:
    Task<GmailResult<std::optional<Auth>>> read(std::string key) override;
    Task<GmailResult<void>> write(std::string key, Auth auth) override;
    Task<GmailResult<void>> remove(std::string key) override;

  private:
    std::mutex mu_;
    std::map<std::string, Auth> entries_;
};

// The HTTP client of the token endpoint: no redirects, no retries, 30 s per request.
GmailResult<parvex_base::http::Client> http_client(boost::asio::any_io_executor executor);

inline constexpr std::int64_t kRefreshMarginMs = 60'000;
inline constexpr std::string_view kSignInAgainMessage = "Google needs you to sign in again.";
inline constexpr std::string_view kSignedOutMessage =
    "This account was signed out. Sign in again to continue.";
inline constexpr std::string_view kUnsavedMessage =
    "Gmail refreshed its token, but could not save it in Keychain. Unlock Keychain and try again.";
inline constexpr std::string_view kBadTokenUrlMessage = "Invalid Google token URL.";
inline constexpr std::string_view kRetiredClientMessage =
    "This mailbox was signed in through a Google sign-in setup this version of Parvex no longer "
    "uses. Sign in again to keep syncing. Mail, drafts and preferences on this device are safe.";
inline constexpr std::string_view kTokenServiceDownMessage =
    "Google sign-in is temporarily unavailable.";

// The token source of one mailbox; shared by its session and its Gmail client.
class OAuthTokens final : public client::TokenSource,
                          public std::enable_shared_from_this<OAuthTokens> {
    struct PrivateTag {};

  public:
    // `vault_key`: the account id, or "connecting" while a sign-in is checked. `clock`: where now
    // is read (none: the system's real-time clock). Neither reads nor writes the vault.
    static GmailResult<std::shared_ptr<OAuthTokens>> make(
        boost::asio::any_io_executor executor, std::string vault_key, GoogleClient client,
        Auth auth, std::shared_ptr<CredentialVault> vault, std::string token_url,
        std::shared_ptr<parvex_base::async::Clock> clock = nullptr);

    OAuthTokens(PrivateTag, std::string vault_key, GoogleClient client, Auth auth,
                std::shared_ptr<CredentialVault> vault, std::string token_url,
                parvex_base::http::Client http, std::shared_ptr<parvex_base::async::Clock> clock);

    // A copy of the current credential (also while signed out).
    Task<Auth> auth();

    // "Bearer " and a fresh access token.
    Task<GmailResult<std::string>> authorization() override;
    // Refreshes now, whatever the expiry.
    Task<GmailResult<void>> refresh() override;
    // Marks the access token expired when the state is free at this instant; else nothing.
    void invalidate() override;

    // Takes the token source out of use: waits for a refresh under way, then sets the mark.
    Task<void> sign_out();
    // Puts a signed-out token source back into use.
    void restore() noexcept { signed_out_.store(false, std::memory_order_release); }
    bool signed_out() const noexcept { return signed_out_.load(std::memory_order_acquire); }
    const std::string& vault_key() const noexcept { return vault_key_; }

  private:
    struct State {
        Auth auth;
        bool unsaved = false;
    };
    Task<GmailResult<void>> flush();
    Task<GmailResult<void>> refresh_locked();
    std::int64_t now() const;

    std::string vault_key_;
    GoogleClient client_;
    std::shared_ptr<CredentialVault> vault_;
    std::string token_url_;
    parvex_base::http::Client http_;
    std::shared_ptr<parvex_base::async::Clock> clock_;
    parvex_base::async::Mutex lock_;
    State state_;  // under lock_
    std::atomic<bool> signed_out_{false};
};

}  // namespace parvex_gmail::oauth
