// The bridge session's record of one call, its lanes, and the action queue that coalesces
// optimistic conversation changes (read, star, mute, labels).
//
// A newer action takes over the conversations of an older, still waiting action that changes the
// same attribute of the same conversation; the older one is trimmed to the conversations it keeps
// or dropped. Two actions sharing an (account, conversation, attribute) key never run at the same
// time. The queue is owned by the session loop alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "parvex_client/rpc/events.hpp"

namespace parvex_client::rpc {

// The lanes of a session; the value indexes the in-flight counters.
enum class Lane : std::uint8_t {
    delivery = 0,
    action = 1,
    request = 2,
    label_delete = 3,
    attachment_download = 4,
};
inline constexpr std::size_t kLaneCount = 5;

// One attribute of one conversation of one account; equal when all three are equal byte for byte.
struct ActionKey {
    std::string account_id;
    std::string thread_id;
    std::string attribute;
    friend bool operator==(const ActionKey&, const ActionKey&) = default;
};

struct ActionKeyHash {
    std::size_t operator()(const ActionKey& k) const noexcept;
};

// The attribute a mute changes: a NUL character and "muted", so that no label id can share it.
inline const std::string kMuteAttribute = std::string("\0muted", 6);

// The keys a call changes; empty for calls the action queue does not take. One key per distinct
// conversation id, in the order the ids first appear.
std::vector<ActionKey> action_keys(std::string_view method, const nlohmann::json& params);

// A call held by the session.
struct Request {
    std::string method;
    nlohmann::json params;
    std::uint64_t id = 0;
    std::vector<ActionKey> keys;  // empty outside the action lane
};

class ActionQueue {
  public:
    static constexpr std::size_t kCapacity = 64;
    static constexpr std::size_t kRunLimit = 4;

    // The events of the calls the new one trimmed or dropped, in queue order; or the request
    // handed back when the queue is full (then nothing changed).
    using PushResult = std::variant<std::vector<Superseded>, Request>;

    PushResult push(Request request);
    // The oldest waiting call none of whose keys is in flight, while fewer than 4 run.
    std::optional<Request> ready();
    // A started call ended: its keys leave the set in flight.
    void finish(const std::vector<ActionKey>& keys);

    std::size_t waiting() const noexcept { return queued_.size(); }
    std::size_t in_flight() const noexcept { return in_flight_; }
    const std::deque<Request>& queued() const noexcept { return queued_; }
    bool in_flight(const ActionKey& key) const { return in_flight_keys_.count(key) != 0; }

  private:
    std::deque<Request> queued_;
    std::unordered_set<ActionKey, ActionKeyHash> in_flight_keys_;
    std::size_t in_flight_ = 0;
};

}  // namespace parvex_client::rpc
