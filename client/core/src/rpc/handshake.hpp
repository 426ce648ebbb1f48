// Bringing the engine up: start the program, read and check the one line it prints when it is
// ready, and check the endpoint it announces before connecting to it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "engine_process.hpp"
#include "parvex_base/async/task.hpp"
#include "parvex_base/result.hpp"
#include "parvex_client/rpc/bridge.hpp"
#include "parvex_client/rpc/bridge_error.hpp"
#include "parvex_client/rpc/launch.hpp"

namespace parvex_client::rpc {

inline constexpr std::size_t kReadyLineLimit = 4096;
inline constexpr std::size_t kTokenMin = 16;
inline constexpr std::size_t kTokenMax = 256;

// The engine's ready line.
struct Ready {
    std::uint32_t protocol_version = 0;
    std::string url;
    std::string token;
    friend bool operator==(const Ready&, const Ready&) = default;
};

// An object with the three members (any order, others ignored) or an array of the three values.
parvex_base::Result<Ready, BridgeError> parse_ready(std::string_view line);

// Where and how to connect, once the ready line passed every check.
struct Endpoint {
    std::uint16_t port = 0;
    std::string host_header;    // "127.0.0.1:" and the port
    std::string authorization;  // "Bearer " and the token
    friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

// The URL is parsed, then the protocol version tested, then the endpoint rules and the token.
parvex_base::Result<Endpoint, BridgeError> check_endpoint(const Ready& ready);

// The first line of a stream, as the ready line is read: up to a line feed (a carriage return
// before it dropped too), or the rest at the end of the stream.
struct FirstLine {
    enum class Kind { line, end_of_output, too_long, read_error } kind = Kind::line;
    std::string text;  // the line, or the read error
};
// Reads at most a little past `limit` bytes: a longer line is refused anyway.
parvex_base::async::Task<FirstLine> read_first_line(int fd, std::size_t limit);

struct StartedEngine {
    std::unique_ptr<EngineProcess> child;
    Ready ready;
};

// Starts the engine of `launch` and reads its ready line within the timings' limits. On failure
// the engine is killed (its handle dropped).
parvex_base::async::Task<parvex_base::Result<StartedEngine, BridgeError>> spawn_private_engine(
    const EngineLaunch& launch, std::string locale, BridgeTimings timings,
    std::function<void()> on_exit, std::function<void(int)> on_started);

}  // namespace parvex_client::rpc
