// The engine configuration of a product launch: the build's Google desktop client and the
// credential vault its Gmail accounts keep their tokens in.
#pragma once

#include <parvex_base/async/runtime.hpp>
#include <parvex_core/engine/config.hpp>

namespace parvex_engine {

// The product configuration: the build's Google client, checked (its failure text in its place
// when unusable), and the system keyring as the credential vault.
parvex_core::engine::EngineConfig product_engine_config(parvex_base::async::Runtime& runtime);

}  // namespace parvex_engine
