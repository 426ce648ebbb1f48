// The one task that turns the engine's events into the server's state: notices recorded, new
// mail queued for every connection, and the revision raised so that each client reads its state
// again.
#pragma once

#include <memory>

#include <parvex_base/async/broadcast.hpp>
#include <parvex_base/async/task.hpp>
#include <parvex_core/engine/events.hpp>

#include "parvex_rpc/shared.hpp"

namespace parvex_rpc::server {

// Runs until the engine's event broadcast closes (or the task is aborted).
parvex_base::async::Task<void> pump(
    std::shared_ptr<rpc::Shared> shared,
    parvex_base::async::Broadcast<parvex_core::engine::EngineEvent>::Receiver events);

}  // namespace parvex_rpc::server
