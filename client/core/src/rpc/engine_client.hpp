// The bridge's JSON-RPC 2.0 client over the engine's WebSocket.
//
// One reader and one writer run on the connection's strand; calls from any task hand their text
// to the writer and wait for the answer with the same wire id (the client's own counter). Every
// `state.changed` notification is queued for the session, which also sees the connection's loss.
// The engine closes a connection that sends a request while 32 of its requests are running and
// loses every answer still owed on it, so the client never has more than 32 requests without an
// answer on the wire: a call that gave up waiting (its deadline passed) still holds its place
// until the engine answers, because the engine is still running it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "bridge_channels.hpp"
#include "handshake.hpp"
#include "parvex_base/async/mutex.hpp"
#include "parvex_base/async/task.hpp"
#include "parvex_base/result.hpp"
#include "parvex_client/rpc/bridge_error.hpp"

namespace parvex_client::rpc {

struct CallOutcome {
    enum class Kind { result, error, failed } kind = Kind::failed;
    nlohmann::json value;  // the result, or the engine's error object
};

struct ClientLimits {
    std::size_t request_bytes = 1'048'576;   // an outgoing request, whole
    std::size_t message_bytes = 4'194'304;   // an incoming message
    std::size_t wire_calls = 32;             // requests without an answer
    std::size_t notification_backlog = 256;  // the reader waits while this many are untaken
};

class EngineClient {
  public:
    struct State;

    // Opens the connection (TCP and the WebSocket opening, within `connect`) and starts reading.
    // The bell rings on every notification and on the loss of the connection.
    static parvex_base::async::Task<parvex_base::Result<std::shared_ptr<EngineClient>, BridgeError>>
    open(parvex_base::async::Executor io, Endpoint endpoint, std::chrono::milliseconds connect,
         ClientLimits limits, Bell bell);
    ~EngineClient();

    // A sent call, waiting for its answer.
    class Pending {
      public:
        Pending(Pending&&) noexcept;
        Pending& operator=(Pending&&) noexcept;
        ~Pending();
        // The answer, or none when `deadline` passes first (the call then still waits for it and
        // may be asked again). Cancellable.
        parvex_base::async::Task<std::optional<CallOutcome>> answer(
            std::optional<std::chrono::steady_clock::time_point> deadline);

      private:
        friend class EngineClient;
        struct Impl;
        explicit Pending(std::unique_ptr<Impl> impl);
        std::unique_ptr<Impl> impl_;
    };

    // Sends one call once a wire place is free; a failed outcome when it cannot be sent (too
    // large, the connection gone). Cancellable before the call is sent.
    parvex_base::async::Task<std::variant<Pending, CallOutcome>> send(std::string_view method,
                                                                      const nlohmann::json& params);

    // The same without waiting: none when no wire place is free now.
    std::optional<std::variant<Pending, CallOutcome>> try_send(std::string_view method,
                                                               const nlohmann::json& params);

    // Never wait: the session looks at these when its bell rings.
    std::optional<std::string> lost() const;
    std::optional<nlohmann::json> next_notification();

    // Requests sent and not answered (given up or not).
    std::size_t unanswered() const;

    // Stops the reader and the writer and closes the socket; calls still waiting fail.
    parvex_base::async::Task<void> close();

  private:
    explicit EngineClient(std::shared_ptr<State> st);
    std::variant<Pending, CallOutcome> queue_request(parvex_base::async::Semaphore::Permit permit,
                                                     const std::string& tail);
    std::shared_ptr<State> st_;
};

}  // namespace parvex_client::rpc
