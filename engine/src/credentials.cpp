#include "parvex_engine/credentials.hpp"

#include <parvex_keychain/vault.hpp>

namespace parvex_engine {

parvex_core::engine::EngineConfig product_engine_config(parvex_base::async::Runtime& runtime) {
    auto config = parvex_core::engine::EngineConfig::product();
    config.vault = std::make_shared<parvex_keychain::KeychainVault>(
        std::string(parvex_keychain::kProductService), runtime.blocking(),
        parvex_keychain::secret_service_backend());
    return config;
}

}  // namespace parvex_engine
