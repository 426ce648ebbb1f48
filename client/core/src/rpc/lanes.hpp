// The session's lanes: where a call waits and which call starts next, without any I/O, so that
// the session loop only carries out its decisions.
//
// Label deletions and attachment downloads have 4 slots each of their own; deliveries (2),
// actions (4) and general requests (8) take turns, at most 8 of the three together. Each lane's
// queue holds at most 128 calls (the action queue 64); a call beyond that is refused with a text.
#pragma once

#include <array>
#include <cstddef>
#include <deque>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "action_queue.hpp"
#include "parvex_client/rpc/events.hpp"

namespace parvex_client::rpc {

inline constexpr std::size_t kLaneQueueLimit = 128;
inline constexpr std::size_t kSharedLaneCap = 8;
inline constexpr std::array<std::size_t, 3> kLaneLimits = {2, 4, 8};  // delivery, action, request
inline constexpr std::size_t kOwnLaneLimit = 4;  // label deletions, attachment downloads

class LaneScheduler {
  public:
    // Accepted (with the Superseded events an action produced, in queue order), or refused with
    // the text to answer the call with.
    using Accepted = std::variant<std::vector<Superseded>, std::string_view>;

    Accepted accept_delivery(Request request);
    Accepted accept_action(Request request);
    // Label deletions and downloads to their own lanes, every other method to the request lane.
    Accepted accept_request(Request request);

    // The next call to start now, counted as running; none when every lane is full or empty.
    std::optional<std::pair<Request, Lane>> next();
    // A started call ended.
    void finished(Lane lane, const std::vector<ActionKey>& keys);

    std::size_t running(Lane lane) const { return in_flight_[static_cast<std::size_t>(lane)]; }
    std::size_t waiting(Lane lane) const;

  private:
    std::optional<Request> take(Lane lane);

    std::array<std::size_t, kLaneCount> in_flight_{};
    std::size_t cursor_ = 0;  // delivery, action, request
    std::deque<Request> delivery_queue_;
    std::deque<Request> request_queue_;
    std::deque<Request> label_delete_queue_;
    std::deque<Request> download_queue_;
    ActionQueue actions_;
};

}  // namespace parvex_client::rpc
