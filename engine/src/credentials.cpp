#include "parvex_engine/credentials.hpp"

namespace parvex_engine {

parvex_core::engine::EngineConfig product_engine_config(parvex_base::async::Runtime& runtime) {
    (void)runtime;
    return parvex_core::engine::EngineConfig::product();
}

}  // namespace parvex_engine
