#include "parvex_engine/credentials.hpp"

#include <parvex_keychain/vault.hpp>
#include <parvex_rpc/launch.hpp>

namespace parvex_engine {

parvex_core::engine::EngineConfig product_engine_config(parvex_base::async::Runtime& runtime) {
    return parvex_rpc::launch::product_engine_config(std::make_shared<parvex_keychain::KeychainVault>(
        std::string(parvex_keychain::kProductService), runtime.blocking(),
        parvex_keychain::secret_service_backend()));
}

}  // namespace parvex_engine
