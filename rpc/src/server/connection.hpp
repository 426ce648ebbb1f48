// One accepted TCP connection served as a WebSocket: the handshake and its checks, admission
// under the connection limit, the reader loop with its limits, the writer, the change notifier,
// the request tasks and the orderly end. Only the server's two Beast files include this.
#pragma once

#include <atomic>
#include <memory>
#include <string>

// clang-format off
#include "parvex_base/async/detail/asio_begin.hpp"
#include <boost/asio/ip/tcp.hpp>
#include "parvex_base/async/detail/asio_end.hpp"
// clang-format on

#include <parvex_base/async/task.hpp>
#include <parvex_base/async/watch.hpp>
#include <parvex_core/engine/engine.hpp>

#include "parvex_rpc/shared.hpp"

namespace parvex_rpc::server {

// What every connection of one server shares.
struct ConnectionContext {
    std::shared_ptr<parvex_core::engine::Engine> engine;
    std::shared_ptr<rpc::Shared> shared;
    std::string expected_authorization;  // "Bearer " and the token
    std::shared_ptr<std::atomic<std::size_t>> live = std::make_shared<std::atomic<std::size_t>>(0);
    std::size_t limit = 16;
    // Set once, at shutdown.
    std::shared_ptr<parvex_base::async::Watch<bool>> stop =
        std::make_shared<parvex_base::async::Watch<bool>>(false);
};

// Serves one connection from its first handshake byte to its last clean-up step. The socket's
// executor must be a strand: the connection's reader and writer both run on it.
parvex_base::async::Task<void> serve_connection(boost::asio::ip::tcp::socket socket,
                                                std::shared_ptr<ConnectionContext> context);

}  // namespace parvex_rpc::server
