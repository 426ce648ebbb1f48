// The account's stored Gmail credentials at opening.
#include "parvex_core/engine/engine.hpp"

namespace parvex_core::engine {

Task<void> Engine::restore(std::shared_ptr<Session> /*session*/) {
    co_return;
}

}  // namespace parvex_core::engine
