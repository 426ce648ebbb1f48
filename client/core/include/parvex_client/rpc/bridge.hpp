// The application's handle on the engine bridge.
//
// `RpcBridge::start` creates the bridge thread "mail-engine", which starts the engine program,
// reads its ready line, connects to it over the local WebSocket with the bearer token and carries
// every call through its lanes and action queue, one session at a time; it restarts the engine on
// request and stops it when the handle is released. The main thread never waits on it: `request`
// and `restart` only offer a message to a channel, and events are taken with `try_next`, the
// reader being woken once per batch through the callback given to `set_wake`.
//
// Releasing the handle sends Shutdown and closes the channels without waiting; the thread then
// stops the engine (closing its standard input, killing it if it does not exit in time) and ends.
// Whoever must outlive that (the process's exit, tests) waits on an `EndWatch`.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "parvex_base/result.hpp"
#include "parvex_client/rpc/bridge_error.hpp"
#include "parvex_client/rpc/events.hpp"
#include "parvex_client/rpc/launch.hpp"

namespace parvex_client::rpc {

inline constexpr std::string_view kStoppedBeforeFinished =
    "The mail engine stopped before this finished.";
inline constexpr std::string_view kEngineStopped = "Parvex's mail engine stopped.";
inline constexpr std::string_view kShutdownTimedOut =
    "Mail engine shutdown timed out. Review any pending delivery before trying again.";
inline constexpr std::string_view kDeliveryQueueFull =
    "Mail engine delivery queue is full. Try again.";
inline constexpr std::string_view kSessionRequestQueueFull =
    "Mail engine request queue is full. Try again.";
inline constexpr std::string_view kTooManyActions = "Too many pending mail actions. Try again.";

// The bridge's waits. Tests shorten them; the defaults are the product's.
struct BridgeTimings {
    std::chrono::milliseconds ready{15'000};  // for the ready line
    std::chrono::milliseconds early_exit{
        5'000};                                  // for the exit of an engine that closed its output
    std::chrono::milliseconds connect{2'000};    // TCP connection and WebSocket opening
    std::chrono::milliseconds shutdown{35'000};  // for the exit after a restart or shutdown
    std::chrono::milliseconds failed_shutdown{12'000};  // for the exit after a failed session
    std::chrono::milliseconds call{15'000};             // every call but searches
    std::chrono::milliseconds search{60'000};           // search.run, search.more
};

struct BridgeOptions {
    BridgeTimings timings;
    // The engine's PARVEX_LOCALE; none: engine_locale().
    std::optional<std::string> locale;
    // Told the process id of every engine started, on the bridge thread (diagnostics, tests).
    std::function<void(int pid)> on_engine_started;
};

class RpcBridge final : public BridgePort, public EventSource {
  public:
    // Waits for the end of the bridge thread (and so of its engine).
    class EndWatch {
      public:
        bool ended() const;
        bool wait_for(std::chrono::milliseconds limit) const;

        struct State;

      private:
        friend class RpcBridge;
        std::shared_ptr<State> st_;
    };

    // Starts the bridge thread; the error when the thread cannot be created.
    static parvex_base::Result<std::unique_ptr<RpcBridge>, BridgeError> start(
        EngineLaunch launch, BridgeOptions options = {});
    ~RpcBridge() override;
    RpcBridge(const RpcBridge&) = delete;
    RpcBridge& operator=(const RpcBridge&) = delete;

    // BridgePort
    parvex_base::Result<std::uint64_t, std::string> request(std::string method,
                                                            nlohmann::json params) override;
    std::optional<std::string> restart() override;
    const std::string& data_dir() const override;

    // EventSource
    std::optional<RpcEvent> try_next() override;
    bool closed() const override;
    void set_wake(std::function<void()> wake) override;

    EndWatch end_watch() const;

    struct Shared;

  private:
    explicit RpcBridge(std::shared_ptr<Shared> shared);
    std::shared_ptr<Shared> shared_;
};

}  // namespace parvex_client::rpc
