// A call task: one request to the engine, its deadline, and its one answer to the application.
#include <chrono>
#include <utility>

#include "parvex_base/async/scope_guard.hpp"
#include "parvex_base/async/time.hpp"
#include "parvex_client/rpc/errors.hpp"
#include "session.hpp"

namespace parvex_client::rpc {
namespace {

using parvex_base::async::Task;
using Clock = std::chrono::steady_clock;

// What a call does when its deadline passes before the answer.
enum class OnDeadline {
    fail,         // gives up: the call fails
    unconfirmed,  // deliveries: reported unconfirmed, then waits on
    wait,         // label deletions and attachment downloads: waits on
};

OnDeadline call_on_deadline(std::string_view method) {
    if (method == "delivery.queue" || method == "delivery.schedule")
        return OnDeadline::unconfirmed;
    if (method == "label.delete" || method == "attachment.download")
        return OnDeadline::wait;
    return OnDeadline::fail;
}

Clock::duration call_remaining(Clock::time_point until) {
    const auto now = Clock::now();
    return until > now ? until - now : Clock::duration::zero();
}

CallOutcome call_failed() {
    return CallOutcome{CallOutcome::Kind::failed, nullptr};
}

// The deadline passed: false when the call ends here as failed.
Task<bool> call_deadline_passed(OnDeadline on_deadline, EventQueue& events, std::uint64_t id) {
    if (on_deadline == OnDeadline::fail)
        co_return false;
    if (on_deadline == OnDeadline::unconfirmed) {
        auto reporting = events.send(DeliveryUnconfirmed{id});
        if (!co_await std::move(reporting))
            co_return false;
    }
    co_return true;
}

// The request's outcome; for a delivery past its deadline, DeliveryUnconfirmed is sent first.
Task<CallOutcome> call_with_deadline(const Request& request, EngineClient& client,
                                     EventQueue& events, BridgeTimings timings) {
    if (!request.params.is_object())
        co_return call_failed();
    const OnDeadline on_deadline = call_on_deadline(request.method);
    const auto length = request.method == "search.run" || request.method == "search.more"
                            ? timings.search
                            : timings.call;
    const auto until = Clock::now() + length;
    bool waiting_on = on_deadline == OnDeadline::wait;

    // Sending: at once when a wire place is free, else within the deadline.
    auto sent = client.try_send(request.method, request.params);
    if (!sent) {
        if (waiting_on) {
            auto sending = client.send(request.method, request.params);
            sent.emplace(co_await std::move(sending));
        } else {
            auto sending = parvex_base::async::with_timeout(
                call_remaining(until), client.send(request.method, request.params));
            auto timed = co_await std::move(sending);
            if (timed) {
                sent.emplace(std::move(*timed));
            } else {
                auto passing = call_deadline_passed(on_deadline, events, request.id);
                if (!co_await std::move(passing))
                    co_return call_failed();
                waiting_on = true;
                auto again = client.send(request.method, request.params);
                sent.emplace(co_await std::move(again));
            }
        }
    }
    if (auto* outcome = std::get_if<CallOutcome>(&*sent))
        co_return std::move(*outcome);
    auto& pending = std::get<EngineClient::Pending>(*sent);

    // The answer.
    if (!waiting_on) {
        auto answering = pending.answer(until);
        auto timed = co_await std::move(answering);
        if (timed)
            co_return std::move(*timed);
        // A call that fails here leaves its answer to nobody.
        auto passing = call_deadline_passed(on_deadline, events, request.id);
        if (!co_await std::move(passing))
            co_return call_failed();
    }
    auto answering = pending.answer(std::nullopt);
    auto answer = co_await std::move(answering);
    co_return answer ? std::move(*answer) : call_failed();
}

Response call_response(const Request& request, CallOutcome outcome) {
    Response out;
    out.method = request.method;
    out.id = request.id;
    switch (outcome.kind) {
        case CallOutcome::Kind::result:
            out.result.emplace<0>(std::make_shared<const nlohmann::json>(std::move(outcome.value)));
            break;
        case CallOutcome::Kind::error:
            out.result.emplace<1>(response_error(outcome.value));
            break;
        case CallOutcome::Kind::failed:
            out.result.emplace<1>(transport_error());
            break;
    }
    return out;
}

}  // namespace

Task<void> spawn_request(Request request, std::shared_ptr<EngineClient> client,
                         std::shared_ptr<EventQueue> events, Lane lane, BridgeTimings timings,
                         std::shared_ptr<FinishedCalls> finished, Bell bell, std::uint64_t serial) {
    // The lane and keys go back to the loop however the task ends, a fault or a cancellation
    // included, so no slot and no key is ever lost.
    parvex_base::async::ScopeGuard give_back(
        [finished, bell, end = CallEnd{serial, lane, std::move(request.keys)}]() mutable {
            {
                std::lock_guard lock(finished->mu);
                finished->ends.push_back(std::move(end));
            }
            bell->notify_all();
        });
    auto calling = call_with_deadline(request, *client, *events, timings);
    auto outcome = co_await std::move(calling);
    if (finished->session_over.load())
        co_return;  // the session ended: calls in flight answer nothing
    RpcEvent response = call_response(request, std::move(outcome));
    if (events->try_push(response) == EventQueue::Push::full) {
        auto sending = events->send(std::move(response));
        (void)co_await std::move(sending);
    }
}

}  // namespace parvex_client::rpc
