#include "lanes.hpp"

#include "parvex_client/rpc/bridge.hpp"

namespace parvex_client::rpc {
namespace {

LaneScheduler::Accepted lanes_enqueue(std::deque<Request>& queue, Request request,
                                      std::string_view refusal) {
    if (queue.size() >= kLaneQueueLimit)
        return refusal;
    queue.push_back(std::move(request));
    return std::vector<Superseded>{};
}

std::optional<Request> lanes_pop(std::deque<Request>& queue) {
    if (queue.empty())
        return std::nullopt;
    Request out = std::move(queue.front());
    queue.pop_front();
    return out;
}

}  // namespace

LaneScheduler::Accepted LaneScheduler::accept_delivery(Request request) {
    return lanes_enqueue(delivery_queue_, std::move(request), kDeliveryQueueFull);
}

LaneScheduler::Accepted LaneScheduler::accept_action(Request request) {
    if (request.keys.empty())
        request.keys = action_keys(request.method, request.params);
    if (request.keys.empty())  // not an action after all
        return accept_request(std::move(request));
    auto pushed = actions_.push(std::move(request));
    if (pushed.index() == 1)
        return kTooManyActions;
    return std::move(std::get<0>(pushed));
}

LaneScheduler::Accepted LaneScheduler::accept_request(Request request) {
    request.keys.clear();
    std::deque<Request>& queue = request.method == "attachment.download" ? download_queue_
                                 : request.method == "label.delete"      ? label_delete_queue_
                                                                         : request_queue_;
    return lanes_enqueue(queue, std::move(request), kSessionRequestQueueFull);
}

std::optional<Request> LaneScheduler::take(Lane lane) {
    switch (lane) {
        case Lane::delivery:
            return lanes_pop(delivery_queue_);
        case Lane::action:
            return actions_.ready();
        case Lane::request:
            return lanes_pop(request_queue_);
        case Lane::label_delete:
            return lanes_pop(label_delete_queue_);
        case Lane::attachment_download:
            return lanes_pop(download_queue_);
    }
    return std::nullopt;
}

std::optional<std::pair<Request, Lane>> LaneScheduler::next() {
    for (Lane lane : {Lane::label_delete, Lane::attachment_download}) {
        if (running(lane) >= kOwnLaneLimit)
            continue;
        if (auto request = take(lane)) {
            ++in_flight_[static_cast<std::size_t>(lane)];
            return std::pair{std::move(*request), lane};
        }
    }
    if (in_flight_[0] + in_flight_[1] + in_flight_[2] >= kSharedLaneCap)
        return std::nullopt;
    for (std::size_t k = 0; k < 3; ++k) {
        const std::size_t index = (cursor_ + k) % 3;
        if (in_flight_[index] >= kLaneLimits[index])
            continue;
        const auto lane = static_cast<Lane>(index);
        auto request = take(lane);
        if (!request)
            continue;
        ++in_flight_[index];
        cursor_ = (index + 1) % 3;
        return std::pair{std::move(*request), lane};
    }
    return std::nullopt;
}

void LaneScheduler::finished(Lane lane, const std::vector<ActionKey>& keys) {
    auto& count = in_flight_[static_cast<std::size_t>(lane)];
    if (count > 0)
        --count;
    if (lane == Lane::action)
        actions_.finish(keys);
}

std::size_t LaneScheduler::waiting(Lane lane) const {
    switch (lane) {
        case Lane::delivery:
            return delivery_queue_.size();
        case Lane::action:
            return actions_.waiting();
        case Lane::request:
            return request_queue_.size();
        case Lane::label_delete:
            return label_delete_queue_.size();
        case Lane::attachment_download:
            return download_queue_.size();
    }
    return 0;
}

}  // namespace parvex_client::rpc
