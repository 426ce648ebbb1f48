// The credential vault of signed-in Gmail accounts: one Secret Service item (the desktop's
// keyring, reached through libsecret) per account, holding the OAuth client id and token set as
// one compact JSON object. Every write is read back and compared before it counts as saved.
//
// Keyring calls block on D-Bus, so they run on the runtime's blocking pool, each cut off after a
// time-out; the vault keeps no state of its own and logs nothing: every failure reaches the
// caller as a GmailError whose text the user can act on.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <parvex_base/async/blocking.hpp>
#include <parvex_base/result.hpp>
#include <parvex_gmail/oauth.hpp>

namespace parvex_keychain {

using parvex_base::async::Task;
using parvex_gmail::GmailError;
using parvex_gmail::oauth::Auth;
template <typename T>
using GmailResult = parvex_gmail::requests::GmailResult<T>;

inline constexpr std::string_view kProductService = "com.brixo.parvex.core.oauth";
inline constexpr std::size_t kAccountLimit = 512;
inline constexpr auto kKeyringTimeout = std::chrono::seconds(10);

inline constexpr std::string_view kInvalidAccount = "Invalid credential account.";
inline constexpr std::string_view kEmptyEntry =
    "Parvex's keyring entry is empty. Sign in to Google again.";
inline constexpr std::string_view kInvalidEntry =
    "Parvex's keyring entry is invalid. Sign in to Google again.";
inline constexpr std::string_view kRefusedCredentials = "Refusing to save invalid Gmail credentials.";
inline constexpr std::string_view kVerificationFailed =
    "Keyring verification failed. Unlock keyring and try again.";

// What a keyring call answered when it failed: a short text naming the failure.
struct KeyringStatus {
    std::string text;
};

// The item store under the vault: one secret per (service, account). Implementations are
// blocking and thread-safe; `cancel` is raised when the caller's time-out passes.
class SecretBackend {
  public:
    virtual ~SecretBackend() = default;
    // The stored bytes, or none when there is no item.
    virtual parvex_base::Result<std::optional<std::string>, KeyringStatus> lookup(
        const std::string& service, const std::string& account) = 0;
    // Creates the item or replaces its secret.
    virtual parvex_base::Result<void, KeyringStatus> store(const std::string& service,
                                                           const std::string& account,
                                                           const std::string& secret) = 0;
    // Deleting a missing item succeeds.
    virtual parvex_base::Result<void, KeyringStatus> clear(const std::string& service,
                                                           const std::string& account) = 0;
};

// The Secret Service of the session bus, through libsecret; calls give up after `timeout`.
std::shared_ptr<SecretBackend> secret_service_backend(
    std::chrono::milliseconds timeout = kKeyringTimeout);

// The key checked: non-empty, at most 512 bytes, no NUL byte.
GmailResult<std::string> account_name(std::string_view key);
// A keyring failure as the user sees it.
GmailError keyring_error(std::string_view status);
// The item's JSON: `clientId` first, `tokens` second, absent token members left out.
std::string serialise_auth(const Auth& auth);
// The item's JSON read back: members in either order, unknown members ignored; a missing or
// repeated member, a wrong type or trailing text is refused.
std::optional<Auth> parse_auth(std::string_view text);

class KeychainVault final : public parvex_gmail::oauth::CredentialVault {
  public:
    KeychainVault(std::string service, parvex_base::async::BlockingPool& pool,
                  std::shared_ptr<SecretBackend> backend);

    Task<GmailResult<std::optional<Auth>>> read(std::string key) override;
    Task<GmailResult<void>> write(std::string key, Auth auth) override;
    Task<GmailResult<void>> remove(std::string key) override;

    // The blocking forms the pool runs.
    GmailResult<std::optional<Auth>> read_sync(const std::string& key);
    GmailResult<void> write_sync(const std::string& key, const Auth& auth);
    GmailResult<void> remove_sync(const std::string& key);

    const std::string& service() const noexcept { return service_; }

  private:
    std::string service_;
    parvex_base::async::BlockingPool& pool_;
    std::shared_ptr<SecretBackend> backend_;
};

}  // namespace parvex_keychain
