// The engine configuration of the product: the built-in Google desktop client, checked once at
// start, and the credential vault the program gives. A client that fails the check never stops
// the engine: its failure text travels in the configuration and is what a sign-in answers.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <parvex_core/engine/config.hpp>
#include <parvex_gmail/oauth.hpp>

namespace parvex_rpc::launch {

// The failure text of a client id and secret (both trimmed of Unicode white space first); none
// when they make a usable Google desktop client.
std::optional<std::string> client_problem(std::string_view client_id,
                                          std::string_view client_secret);

// The defaults with the checked client (trimmed) or its failure text, and `vault` in place of
// the in-memory vault. Logs one warning when the client is unusable.
parvex_core::engine::EngineConfig product_engine_config(
    std::string_view client_id, std::string_view client_secret,
    std::shared_ptr<parvex_gmail::oauth::CredentialVault> vault);

// The same with the client this build was configured with.
parvex_core::engine::EngineConfig product_engine_config(
    std::shared_ptr<parvex_gmail::oauth::CredentialVault> vault);

}  // namespace parvex_rpc::launch
