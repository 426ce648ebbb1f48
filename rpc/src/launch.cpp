#include "parvex_rpc/launch.hpp"

#include <parvex_diagnostics/log.hpp>
#include <parvex_gmail/sign_in.hpp>
#include <parvex_model/unicode_text.hpp>

namespace parvex_rpc::launch {

namespace {

constexpr parvex_diagnostics::Logger kLaunchLog{"parvex_rpc::launch::oauth"};

constexpr std::size_t kLaunchSecretMaxBytes = 4096;

constexpr std::string_view kLaunchNoClient =
    "Google sign-in is not configured for this build. Set PARVEX_GOOGLE_CLIENT_ID and "
    "PARVEX_GOOGLE_CLIENT_SECRET, then restart. See docs/google-oauth.md.";
constexpr std::string_view kLaunchBadClientId =
    "PARVEX_GOOGLE_CLIENT_ID is not a Google Desktop app client ID. See docs/google-oauth.md.";
constexpr std::string_view kLaunchNoSecret =
    "PARVEX_GOOGLE_CLIENT_SECRET is missing. Google requires it for Desktop app clients. See "
    "docs/google-oauth.md.";
constexpr std::string_view kLaunchBadSecret =
    "PARVEX_GOOGLE_CLIENT_SECRET is malformed. See docs/google-oauth.md.";

bool launch_secret_malformed(std::string_view secret) {
    return secret.size() > kLaunchSecretMaxBytes ||
           secret.find('\0') != std::string_view::npos ||
           parvex_model::unicode_text::contains_white_space(secret);
}

}  // namespace

std::optional<std::string> client_problem(std::string_view client_id,
                                          std::string_view client_secret) {
    const auto id = parvex_model::unicode_text::trim(client_id);
    const auto secret = parvex_model::unicode_text::trim(client_secret);
    if (id.empty())
        return std::string(kLaunchNoClient);
    if (!parvex_gmail::oauth::valid_client_id(id))
        return std::string(kLaunchBadClientId);
    if (secret.empty())
        return std::string(kLaunchNoSecret);
    if (launch_secret_malformed(secret))
        return std::string(kLaunchBadSecret);
    return std::nullopt;
}

parvex_core::engine::EngineConfig product_engine_config(
    std::string_view client_id, std::string_view client_secret,
    std::shared_ptr<parvex_gmail::oauth::CredentialVault> vault) {
    auto config = parvex_core::engine::EngineConfig::defaults();
    if (auto problem = client_problem(client_id, client_secret)) {
        // The failure text names build settings only; it is not logged.
        kLaunchLog.warn("google_oauth_client_unavailable", {{"category", "oauth"},
                                                            {"outcome", "unconfigured"},
                                                            {"error_kind", "oauth.client_config"}});
        config.google.reset();
        config.google_unavailable = std::move(problem);
    } else {
        config.google = parvex_gmail::oauth::GoogleClient{
            std::string(parvex_model::unicode_text::trim(client_id)),
            std::string(parvex_model::unicode_text::trim(client_secret))};
        config.google_unavailable.reset();
    }
    if (vault)
        config.vault = std::move(vault);
    return config;
}

parvex_core::engine::EngineConfig product_engine_config(
    std::shared_ptr<parvex_gmail::oauth::CredentialVault> vault) {
    const auto client = parvex_core::engine::EngineConfig::build_client();
    return product_engine_config(client.client_id, client.client_secret, std::move(vault));
}

}  // namespace parvex_rpc::launch
