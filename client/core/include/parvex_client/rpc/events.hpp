// What crosses between the client's main thread and the engine bridge thread.
//
// The application hands calls to the bridge through a `BridgePort` (never waiting: a call gets
// its request id at once or a refusal text) and reads the bridge's `RpcEvent`s, in order, from
// an `EventSource`. The real bridge implements both over its own thread; tests use fakes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "parvex_base/result.hpp"

namespace parvex_client::rpc {

// A JSON value handed between threads without copying. Never null where a value is expected.
using JsonPtr = std::shared_ptr<const nlohmann::json>;

// The handshake succeeded; a session starts.
struct Connected {
    friend bool operator==(const Connected&, const Connected&) = default;
};
// One `state.changed` notification.
struct StateChanged {
    std::string account_id;
    std::uint64_t revision = 0;
    friend bool operator==(const StateChanged&, const StateChanged&) = default;
};
// A delivery call passed its deadline without an answer; it goes on waiting.
struct DeliveryUnconfirmed {
    std::uint64_t id = 0;
    friend bool operator==(const DeliveryUnconfirmed&, const DeliveryUnconfirmed&) = default;
};
// A queued action lost these conversations to a newer action; `dropped` when it kept none.
struct Superseded {
    std::uint64_t id = 0;
    std::vector<std::string> thread_ids;
    bool dropped = false;
    friend bool operator==(const Superseded&, const Superseded&) = default;
};
// The answer to one request: the engine's result value, or an error text (see errors.hpp).
struct Response {
    std::string method;
    std::variant<JsonPtr, std::string> result;
    std::uint64_t id = 0;

    bool ok() const noexcept { return result.index() == 0; }
    const nlohmann::json& value() const { return *std::get<0>(result); }
    const std::string& error() const { return std::get<1>(result); }
};
// The engine could not be started or its session failed: the whole technical error chain.
struct Failed {
    std::string text;
    friend bool operator==(const Failed&, const Failed&) = default;
};
// As Failed, but the chain held an error meant for the user: that text alone.
struct Stopped {
    std::string text;
    friend bool operator==(const Stopped&, const Stopped&) = default;
};

using RpcEvent = std::variant<Connected, StateChanged, DeliveryUnconfirmed, Superseded, Response,
                              Failed, Stopped>;

inline constexpr std::string_view kRequestQueueFull =
    "Mail engine request queue is full or closed. Try again.";
inline constexpr std::string_view kRestartUnavailable =
    "Quit and reopen Parvex to restart its mail engine.";

// The application's handle on the bridge.
class BridgePort {
  public:
    virtual ~BridgePort() = default;
    // Queues one call without waiting: its request id (ids increase in call order, the first is
    // 1, a refused call uses one up), or kRequestQueueFull.
    virtual parvex_base::Result<std::uint64_t, std::string> request(std::string method,
                                                                    nlohmann::json params) = 0;
    // Asks for a fresh engine; none, or kRestartUnavailable once the bridge has ended.
    virtual std::optional<std::string> restart() = 0;
    // The data folder the engine runs on, for the application's own files.
    virtual const std::string& data_dir() const = 0;
};

// The receiving end of the bridge's events. `try_next` never waits; `closed` is true once the
// bridge has ended and every event was taken. The wake callback is called from the bridge thread
// whenever events arrive after the reader found none (many events, one wake): it must only
// schedule a drain on the reader's own thread.
class EventSource {
  public:
    virtual ~EventSource() = default;
    virtual std::optional<RpcEvent> try_next() = 0;
    virtual bool closed() const = 0;
    virtual void set_wake(std::function<void()> wake) = 0;
};

}  // namespace parvex_client::rpc
