// The channels between the application's main thread and the bridge thread.
//
// Application to bridge: `ControlQueue`s of requests (bounded) and of control messages
// (unbounded). Offering never waits. Every arrival rings the bridge's bell, one notifier on which
// the bridge thread waits for the first of many sources (channels, the engine's exit, the
// connection, finished calls): it registers on the bell, looks at its sources, and waits only when
// none had anything, so no arrival is missed.
//
// Bridge to application: the `EventQueue` of 256 events. The bridge waits for room when it is
// full (nothing is dropped); the reader takes events without waiting and is woken once per batch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "parvex_base/async/notifier.hpp"
#include "parvex_base/async/task.hpp"
#include "parvex_client/rpc/events.hpp"

namespace parvex_client::rpc {

namespace control {
struct Request {
    std::string method;
    nlohmann::json params;
    std::uint64_t id = 0;
};
struct Restart {};
struct Shutdown {};
}  // namespace control

using Control = std::variant<control::Request, control::Restart, control::Shutdown>;

using Bell = std::shared_ptr<parvex_base::async::Notifier>;

class ControlQueue {
  public:
    enum class Offer { accepted, full, closed };

    // `capacity` 0: unbounded.
    ControlQueue(std::size_t capacity, Bell bell);

    // Application side: never waits.
    Offer offer(Control message);
    // The application released its end: nothing more will come.
    void close_senders();

    // Bridge side.
    std::optional<Control> take();
    bool waiting() const;
    // Every sender is gone and nothing is left.
    bool closed() const;
    // The bridge thread ended: later offers are refused, queued messages dropped.
    void close_receiver();

  private:
    mutable std::mutex mu_;
    std::deque<Control> items_;
    const std::size_t capacity_;
    bool senders_closed_ = false;
    bool receiver_closed_ = false;
    Bell bell_;
};

class EventQueue {
  public:
    static constexpr std::size_t kCapacity = 256;

    enum class Push { sent, full, closed };

    EventQueue(std::size_t capacity, Bell bell);

    // Bridge side. `try_push` takes the event only when it answers `sent`.
    Push try_push(RpcEvent& event);
    // Waits for room; false when the reader is gone (the event is dropped). Cancellable.
    parvex_base::async::Task<bool> send(RpcEvent event);
    // The bridge thread ended: the reader sees the channel closed once it has taken every event.
    void end();
    bool reader_gone() const;

    // Reader side.
    std::optional<RpcEvent> try_next();
    bool closed() const;
    // Called from the bridge's threads when events arrive after the reader found none.
    void set_wake(std::function<void()> wake);
    // The application released its end: queued events are dropped, waiting senders fail.
    void close_reader();

  private:
    void wake_reader(std::unique_lock<std::mutex>& lock);

    mutable std::mutex mu_;
    std::deque<RpcEvent> items_;
    const std::size_t capacity_;
    bool ended_ = false;
    bool reader_gone_ = false;
    bool reader_idle_ = true;  // the reader found the queue empty and waits for a wake
    std::mutex wake_mu_;
    bool missed_wake_ = false;    // under wake_mu_
    std::function<void()> wake_;  // under wake_mu_
    parvex_base::async::Notifier room_;
    Bell bell_;
};

}  // namespace parvex_client::rpc
