// One connected session of the bridge: the loop that takes calls from the application's channels
// into its lane queues and the action queue, starts them within the lanes' limits, forwards the
// engine's `state.changed` notifications, and watches the connection and the engine process; and
// the call tasks, each of which sends one request, waits within its deadline and answers the
// application with one `Response`.
//
// The loop alone owns the counters, queues and action queue. Call tasks share only the client
// and the event queue, and give their lane and action keys back through the finished list, so a
// slot is freed exactly when the loop sees the task's end (also when a task ends abnormally).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <vector>

#include "action_queue.hpp"
#include "bridge_channels.hpp"
#include "engine_client.hpp"
#include "engine_process.hpp"
#include "lanes.hpp"
#include "parvex_base/async/runtime.hpp"
#include "parvex_client/rpc/bridge.hpp"
#include "parvex_client/rpc/bridge_error.hpp"

namespace parvex_client::rpc {

// The application's four channels and the way back, shared by the bridge thread's steps.
struct BridgeChannels {
    Bell bell;
    std::shared_ptr<ControlQueue> control;
    std::shared_ptr<ControlQueue> deliveries;
    std::shared_ptr<ControlQueue> actions;
    std::shared_ptr<ControlQueue> requests;
    std::shared_ptr<EventQueue> events;
};

// The end of a call task, handed back to the loop.
struct CallEnd {
    std::uint64_t serial = 0;
    Lane lane = Lane::request;
    std::vector<ActionKey> keys;
};

struct FinishedCalls {
    std::mutex mu;
    std::deque<CallEnd> ends;
    // Set when the session ends: a call that comes to answer after that stays silent.
    std::atomic<bool> session_over{false};
};

// Sends `request` to the engine and answers the application with one Response (and, for a
// delivery past its deadline, one DeliveryUnconfirmed before it).
parvex_base::async::Task<void> spawn_request(Request request, std::shared_ptr<EngineClient> client,
                                             std::shared_ptr<EventQueue> events, Lane lane,
                                             BridgeTimings timings,
                                             std::shared_ptr<FinishedCalls> finished, Bell bell,
                                             std::uint64_t serial);

struct SessionEnd {
    std::optional<BridgeError> failure;
    bool restart = false;
};

class Session {
  public:
    Session(parvex_base::async::Runtime& runtime, BridgeChannels channels,
            std::shared_ptr<EngineClient> client, EngineProcess& child, BridgeTimings timings);

    // Runs until a restart, a shutdown, a closed control channel or a failure.
    parvex_base::async::Task<SessionEnd> run();
    // Cancels every call still running and waits for their ends; they answer nothing more.
    parvex_base::async::Task<void> cancel_calls();

  private:
    enum class Sent { sent, interrupted, closed };
    enum class Source : std::uint8_t {
        connection,
        engine,
        notification,
        finished,
        deliveries,
        actions,
        requests,
    };
    static constexpr std::size_t kSourceCount = 7;

    void start_calls();
    bool control_waiting() const { return channels_.control->waiting(); }

    // What one source had: nothing, a handled happening, the session's end, or events of the
    // loop's own to send to the application (in order).
    struct Polled {
        bool happened = false;
        std::optional<SessionEnd> end;
        std::vector<RpcEvent> events;
    };

    // Handles one happening; a value when the session ends.
    parvex_base::async::Task<std::optional<SessionEnd>> next_happening();
    Polled poll(Source source);
    // Sends the loop's own events; stops at a control message (the rest are dropped with it).
    parvex_base::async::Task<std::optional<SessionEnd>> deliver(std::vector<RpcEvent> events);
    parvex_base::async::Task<Sent> send_event(RpcEvent& event);
    Polled on_call(Source source, control::Request call);
    Polled on_notification(const nlohmann::json& params);
    void on_finished(CallEnd end);
    void drain_finished();

    parvex_base::async::Runtime& runtime_;
    BridgeChannels channels_;
    std::shared_ptr<EngineClient> client_;
    EngineProcess& child_;
    const BridgeTimings timings_;

    LaneScheduler lanes_;
    std::shared_ptr<FinishedCalls> finished_ = std::make_shared<FinishedCalls>();
    // Running calls by serial: the strand each runs on and the signal that cancels it.
    struct Running {
        parvex_base::async::Executor strand;
        std::shared_ptr<boost::asio::cancellation_signal> signal;
    };
    std::map<std::uint64_t, Running> running_;
    std::uint64_t serial_ = 0;
    std::minstd_rand random_;
};

SessionEnd session_failed(BridgeError error);

}  // namespace parvex_client::rpc
