#include "parvex_keychain/vault.hpp"

#include <set>

#include <nlohmann/json.hpp>

namespace parvex_keychain {

namespace {

using parvex_gmail::GmailErrorKind;
using parvex_gmail::oauth::Tokens;

GmailError vault_error(GmailErrorKind kind, std::string_view text) {
    return GmailError::with_message(kind, std::string(text));
}

bool vault_optional_string(const nlohmann::json& object, const char* key,
                           std::optional<std::string>& out) {
    auto it = object.find(key);
    if (it == object.end())
        return true;
    if (!it->is_string())
        return false;
    out = it->get<std::string>();
    return true;
}

}  // namespace

GmailResult<std::string> account_name(std::string_view key) {
    if (key.empty() || key.size() > kAccountLimit || key.find('\0') != std::string_view::npos)
        return parvex_base::Err{vault_error(GmailErrorKind::Authentication, kInvalidAccount)};
    return std::string(key);
}

GmailError keyring_error(std::string_view status) {
    return vault_error(GmailErrorKind::Authentication,
                       "Parvex could not access its keyring entry (" + std::string(status) + ").");
}

std::string serialise_auth(const Auth& auth) {
    // Written by hand: `clientId` before `tokens`, and the token members in their fixed order.
    nlohmann::ordered_json tokens = nlohmann::ordered_json::object();
    const auto& t = auth.tokens;
    if (t.access_token)
        tokens["access_token"] = *t.access_token;
    if (t.refresh_token)
        tokens["refresh_token"] = *t.refresh_token;
    if (t.scope)
        tokens["scope"] = *t.scope;
    if (t.token_type)
        tokens["token_type"] = *t.token_type;
    if (t.id_token)
        tokens["id_token"] = *t.id_token;
    if (t.expiry_date)
        tokens["expiry_date"] = *t.expiry_date;
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["clientId"] = auth.client_id;
    object["tokens"] = std::move(tokens);
    return object.dump();
}

std::optional<Auth> parse_auth(std::string_view text) {
    // Repeated members of the top object are refused; nlohmann would keep the last one.
    std::set<std::string> seen;
    bool repeated = false;
    auto watch = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        if (event == nlohmann::json::parse_event_t::key && depth == 1 &&
            !seen.insert(parsed.get<std::string>()).second)
            repeated = true;
        return true;
    };
    auto value = nlohmann::json::parse(text, watch, false);
    if (value.is_discarded() || repeated || !value.is_object())
        return std::nullopt;
    auto client = value.find("clientId");
    auto tokens = value.find("tokens");
    if (client == value.end() || tokens == value.end() || !client->is_string() ||
        !tokens->is_object())
        return std::nullopt;
    Auth auth;
    auth.client_id = client->get<std::string>();
    Tokens& t = auth.tokens;
    if (!vault_optional_string(*tokens, "access_token", t.access_token) ||
        !vault_optional_string(*tokens, "refresh_token", t.refresh_token) ||
        !vault_optional_string(*tokens, "scope", t.scope) ||
        !vault_optional_string(*tokens, "token_type", t.token_type) ||
        !vault_optional_string(*tokens, "id_token", t.id_token))
        return std::nullopt;
    if (auto expiry = tokens->find("expiry_date"); expiry != tokens->end()) {
        if (!expiry->is_number_integer())
            return std::nullopt;
        t.expiry_date = expiry->get<std::int64_t>();
    }
    return auth;
}

KeychainVault::KeychainVault(std::string service, parvex_base::async::BlockingPool& pool,
                             std::shared_ptr<SecretBackend> backend)
    : service_(std::move(service)), pool_(pool), backend_(std::move(backend)) {}

GmailResult<std::optional<Auth>> KeychainVault::read_sync(const std::string& key) {
    auto account = account_name(key);
    if (!account.ok())
        return parvex_base::Err{std::move(account).error()};
    auto found = backend_->lookup(service_, *account);
    if (!found.ok())
        return parvex_base::Err{keyring_error(found.error().text)};
    if (!*found)
        return std::optional<Auth>{};
    if ((*found)->empty())
        return parvex_base::Err{vault_error(GmailErrorKind::Invalid, kEmptyEntry)};
    auto auth = parse_auth(**found);
    if (!auth)
        return parvex_base::Err{vault_error(GmailErrorKind::Invalid, kInvalidEntry)};
    return std::optional<Auth>{std::move(*auth)};
}

GmailResult<void> KeychainVault::write_sync(const std::string& key, const Auth& auth) {
    if (auth.client_id.empty() || (!auth.tokens.access_token && !auth.tokens.refresh_token))
        return parvex_base::Err{vault_error(GmailErrorKind::Authentication, kRefusedCredentials)};
    auto account = account_name(key);
    if (!account.ok())
        return parvex_base::Err{std::move(account).error()};
    auto stored = backend_->store(service_, *account, serialise_auth(auth));
    if (!stored.ok())
        return parvex_base::Err{keyring_error(stored.error().text)};
    auto back = read_sync(*account);
    if (!back.ok())
        return parvex_base::Err{std::move(back).error()};
    if (!*back || (*back)->client_id != auth.client_id || (*back)->tokens != auth.tokens)
        return parvex_base::Err{vault_error(GmailErrorKind::Authentication, kVerificationFailed)};
    return {};
}

GmailResult<void> KeychainVault::remove_sync(const std::string& key) {
    auto account = account_name(key);
    if (!account.ok())
        return parvex_base::Err{std::move(account).error()};
    auto cleared = backend_->clear(service_, *account);
    if (!cleared.ok())
        return parvex_base::Err{keyring_error(cleared.error().text)};
    return {};
}

// The jobs are named before they are awaited (g++ 12 destroys a capturing lambda written inside
// a co_await expression twice).
Task<GmailResult<std::optional<Auth>>> KeychainVault::read(std::string key) {
    auto job = [this, key = std::move(key)] { return read_sync(key); };
    auto running = pool_.run(std::move(job));
    co_return co_await std::move(running);
}

Task<GmailResult<void>> KeychainVault::write(std::string key, Auth auth) {
    auto job = [this, key = std::move(key), auth = std::move(auth)] { return write_sync(key, auth); };
    auto running = pool_.run(std::move(job));
    co_return co_await std::move(running);
}

Task<GmailResult<void>> KeychainVault::remove(std::string key) {
    auto job = [this, key = std::move(key)] { return remove_sync(key); };
    auto running = pool_.run(std::move(job));
    co_return co_await std::move(running);
}

}  // namespace parvex_keychain
