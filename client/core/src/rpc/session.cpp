#include "session.hpp"

#include <utility>

#include "parvex_base/json_read.hpp"
#include "parvex_protocol/accounts.hpp"

namespace parvex_client::rpc {
namespace {

using parvex_base::async::Task;

BridgeError session_error(std::string message) {
    return BridgeError(BridgeErrorKind::session, std::move(message));
}

Request session_request(control::Request call) {
    return Request{std::move(call.method), std::move(call.params), call.id, {}};
}

}  // namespace

SessionEnd session_failed(BridgeError error) {
    return SessionEnd{std::move(error), false};
}

Session::Session(parvex_base::async::Runtime& runtime, BridgeChannels channels,
                 std::shared_ptr<EngineClient> client, EngineProcess& child, BridgeTimings timings)
    : runtime_(runtime),
      channels_(std::move(channels)),
      client_(std::move(client)),
      child_(child),
      timings_(timings),
      random_(std::random_device{}()) {}

Task<SessionEnd> Session::run() {
    for (;;) {
        start_calls();
        auto waiting = next_happening();
        auto end = co_await std::move(waiting);
        if (end)
            co_return std::move(*end);
    }
}

Task<void> Session::cancel_calls() {
    for (auto& [serial, handle] : running_)
        handle.abort();
    for (auto& [serial, handle] : running_) {
        auto joining = handle.join();
        (void)co_await std::move(joining);
    }
    running_.clear();
}

// ---- starting calls ----

void Session::start_calls() {
    // Nothing starts while a control message waits: it ends the session.
    while (!control_waiting()) {
        auto next = lanes_.next();
        if (!next)
            return;
        auto& [request, lane] = *next;
        const std::uint64_t serial = ++serial_;
        auto handle =
            runtime_.spawn(spawn_request(std::move(request), client_, channels_.events, lane,
                                         timings_, finished_, channels_.bell, serial));
        running_.emplace(serial, std::move(handle));
    }
}

// ---- waiting ----

Task<std::optional<SessionEnd>> Session::next_happening() {
    for (;;) {
        auto reg = channels_.bell->register_waiter();
        // The control channel first.
        if (auto message = channels_.control->take()) {
            if (std::holds_alternative<control::Restart>(*message))
                co_return SessionEnd{std::nullopt, true};
            co_return SessionEnd{};  // Shutdown; a stray request here is dropped
        }
        if (channels_.control->closed())
            co_return SessionEnd{};
        // The others in a rotating order from a random start.
        const std::size_t first = random_() % kSourceCount;
        for (std::size_t k = 0; k < kSourceCount; ++k) {
            const auto source = static_cast<Source>((first + k) % kSourceCount);
            auto trying = try_source(source);
            auto handled = co_await std::move(trying);
            if (handled.handled)
                co_return std::move(handled.end);
        }
        co_await reg.wait();
    }
}

Task<Session::Handled> Session::try_source(Source source) {
    Handled out;
    out.handled = true;
    switch (source) {
        case Source::connection:
            if (auto why = client_->lost()) {
                out.end = session_failed(BridgeError(BridgeErrorKind::connection, *why)
                                             .context("Mail engine connection closed"));
                co_return out;
            }
            break;
        case Source::engine:
            if (auto status = child_.exit_status()) {
                out.end =
                    session_failed(session_error("Mail engine exited (" + status->text() + ")"));
                co_return out;
            }
            break;
        case Source::notification:
            if (auto params = client_->next_notification()) {
                auto forwarding = on_notification(std::move(*params));
                out.end = co_await std::move(forwarding);
                co_return out;
            }
            break;
        case Source::finished: {
            std::optional<CallEnd> end;
            {
                std::lock_guard lock(finished_->mu);
                if (!finished_->ends.empty()) {
                    end.emplace(std::move(finished_->ends.front()));
                    finished_->ends.pop_front();
                }
            }
            if (end) {
                on_finished(std::move(*end));
                co_return out;
            }
            break;
        }
        case Source::deliveries:
        case Source::actions:
        case Source::requests: {
            auto& channel = source == Source::deliveries ? channels_.deliveries
                            : source == Source::actions  ? channels_.actions
                                                         : channels_.requests;
            const char* closed = source == Source::deliveries
                                     ? "Mail engine delivery channel closed"
                                 : source == Source::actions ? "Mail engine action channel closed"
                                                             : "Mail engine request channel closed";
            if (auto message = channel->take()) {
                auto* call = std::get_if<control::Request>(&*message);
                if (call == nullptr) {
                    out.end = session_failed(session_error(closed));
                    co_return out;
                }
                auto handling = on_call(source, std::move(*call));
                out.end = co_await std::move(handling);
                co_return out;
            }
            if (channel->closed()) {
                out.end = session_failed(session_error(closed));
                co_return out;
            }
            break;
        }
    }
    out.handled = false;
    co_return out;
}

Task<Session::Sent> Session::send_event(RpcEvent event) {
    for (;;) {
        auto reg = channels_.bell->register_waiter();
        if (control_waiting())
            co_return Sent::interrupted;  // the event is dropped
        switch (channels_.events->try_push(event)) {
            case EventQueue::Push::sent:
                co_return Sent::sent;
            case EventQueue::Push::closed:
                co_return Sent::closed;
            case EventQueue::Push::full:
                break;
        }
        co_await reg.wait();
    }
}

namespace {

std::optional<SessionEnd> session_after_send(bool closed) {
    if (closed)
        return session_failed(session_error("Send mail engine event: channel closed"));
    return std::nullopt;
}

}  // namespace

Task<std::optional<SessionEnd>> Session::refuse(const control::Request& call,
                                                std::string_view text) {
    Response response;
    response.method = call.method;
    response.id = call.id;
    response.result.emplace<1>(std::string(text));
    auto sending = send_event(std::move(response));
    const Sent sent = co_await std::move(sending);
    co_return session_after_send(sent == Sent::closed);
}

Task<std::optional<SessionEnd>> Session::on_call(Source source, control::Request call) {
    const control::Request header{call.method, nullptr, call.id};
    Request request = session_request(std::move(call));
    auto accepted = source == Source::deliveries ? lanes_.accept_delivery(std::move(request))
                    : source == Source::actions  ? lanes_.accept_action(std::move(request))
                                                 : lanes_.accept_request(std::move(request));
    if (auto* refusal = std::get_if<std::string_view>(&accepted)) {
        auto refusing = refuse(header, *refusal);
        co_return co_await std::move(refusing);
    }
    for (auto& superseded : std::get<0>(accepted)) {
        auto sending = send_event(std::move(superseded));
        const Sent sent = co_await std::move(sending);
        if (sent == Sent::closed)
            co_return session_after_send(true);
        if (sent == Sent::interrupted)
            break;  // the control message ends the session; the rest go with it
    }
    co_return std::nullopt;
}

Task<std::optional<SessionEnd>> Session::on_notification(nlohmann::json params) {
    parvex_protocol::accounts::StateChanged changed;
    auto decoded = parvex_protocol::accounts::read_json(params, changed);
    if (!decoded.ok()) {
        co_return session_failed(BridgeError(BridgeErrorKind::session, decoded.error().to_string())
                                     .context("Invalid mail update"));
    }
    auto sending = send_event(StateChanged{std::move(changed.account_id), changed.revision});
    const Sent sent = co_await std::move(sending);
    co_return session_after_send(sent == Sent::closed);
}

void Session::on_finished(CallEnd end) {
    lanes_.finished(end.lane, end.keys);
    running_.erase(end.serial);
}

}  // namespace parvex_client::rpc
