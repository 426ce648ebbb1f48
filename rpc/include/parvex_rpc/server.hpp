// The engine's front door: a WebSocket listener on 127.0.0.1 (a port the system picks) that
// serves JSON-RPC 2.0 at the path /rpc to clients presenting the bearer token.
//
// Handshake checks, in order: any Origin header is refused (401), the `authorization` header
// must be "Bearer " and the token (compared in constant time; 401 otherwise), the path must be
// /rpc (404 otherwise); the whole exchange must end within 5 seconds. At most 16 connections are
// served (the 17th is closed with 1008 "Engine unavailable"), an incoming message holds at most
// 1 MiB, a connection runs at most 32 requests at once (the 33rd closes it with 1008 "Too many
// requests"), binary messages close it with 1003 "Text frames only", and shutdown closes every
// connection with 1001 "Engine stopping" after its running requests have finished their work.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <parvex_base/async/task.hpp>
#include <parvex_base/result.hpp>
#include <parvex_core/engine/engine.hpp>

#include "parvex_rpc/shared.hpp"

namespace parvex_rpc::server {

using parvex_base::async::Task;

inline constexpr std::size_t kConnectionLimit = 16;
inline constexpr std::size_t kRequestLimit = 32;
inline constexpr std::size_t kMessageLimit = 1'048'576;
inline constexpr std::size_t kOutputQueue = 64;

struct ServerOptions {
    std::size_t connection_limit = kConnectionLimit;
};

// The per-run bearer token: two random version-4 UUIDs, 72 characters.
std::string make_token();

class Server {
  public:
    struct Impl;

    // Binds 127.0.0.1 on a port the system picks; the error text when that fails.
    static parvex_base::Result<std::unique_ptr<Server>, std::string> bind(
        std::shared_ptr<parvex_core::engine::Engine> engine,
        std::shared_ptr<rpc::Shared> shared, std::string token, ServerOptions options = {});
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    std::uint16_t port() const;
    // "ws://127.0.0.1:" followed by the port and "/rpc".
    std::string url() const;
    const std::string& token() const;
    // Connections admitted and not yet ended.
    std::size_t live_connections() const;

    // Serves until `shutdown` completes, then stops accepting, closes every connection, drains
    // the accepted work (warning once after 10 s, never cutting it short) and returns. Once.
    Task<void> run(Task<void> shutdown);

  private:
    explicit Server(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace parvex_rpc::server
