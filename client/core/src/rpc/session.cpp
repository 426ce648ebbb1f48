#include "session.hpp"

#include <utility>

// clang-format off
#include "parvex_base/async/detail/asio_begin.hpp"
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include "parvex_base/async/detail/asio_end.hpp"
// clang-format on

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
    finished_->session_over.store(true);
    for (auto& [serial, call] : running_) {
        boost::asio::post(call.strand, [signal = call.signal] {
            signal->emit(boost::asio::cancellation_type::terminal);
        });
    }
    // Every call hands its end back, however it ends.
    for (;;) {
        auto reg = channels_.bell->register_waiter();
        drain_finished();
        if (running_.empty())
            co_return;
        co_await reg.wait();
    }
}

void Session::drain_finished() {
    for (;;) {
        std::optional<CallEnd> end;
        {
            std::lock_guard lock(finished_->mu);
            if (finished_->ends.empty())
                return;
            end.emplace(std::move(finished_->ends.front()));
            finished_->ends.pop_front();
        }
        on_finished(std::move(*end));
    }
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
        // Each call on a strand of its own; the signal lives as long as its frame may use it.
        Running call{runtime_.make_strand(), std::make_shared<boost::asio::cancellation_signal>()};
        boost::asio::co_spawn(
            call.strand,
            spawn_request(std::move(request), client_, channels_.events, lane, timings_, finished_,
                          channels_.bell, serial),
            boost::asio::bind_cancellation_slot(call.signal->slot(),
                                                [signal = call.signal](std::exception_ptr) {}));
        running_.emplace(serial, std::move(call));
    }
}

// ---- waiting ----

Task<std::optional<SessionEnd>> Session::next_happening() {
    // A first look without registering on the bell: while busy, something is nearly always
    // there; only an idle session pays for a registration.
    for (bool registered = false;; registered = true) {
        std::optional<parvex_base::async::Notifier::Registration> reg;
        if (registered)
            reg.emplace(channels_.bell->register_waiter());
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
            Polled polled = poll(static_cast<Source>((first + k) % kSourceCount));
            if (!polled.happened)
                continue;
            if (polled.end)
                co_return std::move(polled.end);
            if (polled.events.empty())
                co_return std::nullopt;
            auto delivering = deliver(std::move(polled.events));
            co_return co_await std::move(delivering);
        }
        if (reg)
            co_await reg->wait();
    }
}

Session::Polled Session::poll(Source source) {
    Polled out;
    out.happened = true;
    switch (source) {
        case Source::connection:
            if (auto why = client_->lost()) {
                out.end = session_failed(BridgeError(BridgeErrorKind::connection, *why)
                                             .context("Mail engine connection closed"));
                return out;
            }
            break;
        case Source::engine:
            if (auto status = child_.exit_status()) {
                out.end =
                    session_failed(session_error("Mail engine exited (" + status->text() + ")"));
                return out;
            }
            break;
        case Source::notification:
            if (auto params = client_->next_notification())
                return on_notification(*params);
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
                return out;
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
                if (auto* call = std::get_if<control::Request>(&*message))
                    return on_call(source, std::move(*call));
                out.end = session_failed(session_error(closed));
                return out;
            }
            if (channel->closed()) {
                out.end = session_failed(session_error(closed));
                return out;
            }
            break;
        }
    }
    out.happened = false;
    return out;
}

Task<Session::Sent> Session::send_event(RpcEvent& event) {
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

Task<std::optional<SessionEnd>> Session::deliver(std::vector<RpcEvent> events) {
    for (auto& event : events) {
        if (!control_waiting() && channels_.events->try_push(event) == EventQueue::Push::sent)
            continue;
        auto sending = send_event(event);
        const Sent sent = co_await std::move(sending);
        if (sent == Sent::closed)
            co_return session_after_send(true);
        if (sent == Sent::interrupted)
            break;  // the control message ends the session; the rest go with it
    }
    co_return std::nullopt;
}

Session::Polled Session::on_call(Source source, control::Request call) {
    Polled out;
    out.happened = true;
    Response header;
    header.method = call.method;
    header.id = call.id;
    Request request = session_request(std::move(call));
    auto accepted = source == Source::deliveries ? lanes_.accept_delivery(std::move(request))
                    : source == Source::actions  ? lanes_.accept_action(std::move(request))
                                                 : lanes_.accept_request(std::move(request));
    if (auto* refusal = std::get_if<std::string_view>(&accepted)) {
        header.result.emplace<1>(std::string(*refusal));
        out.events.emplace_back(std::move(header));
        return out;
    }
    for (auto& superseded : std::get<0>(accepted))
        out.events.emplace_back(std::move(superseded));
    return out;
}

Session::Polled Session::on_notification(const nlohmann::json& params) {
    Polled out;
    out.happened = true;
    parvex_protocol::accounts::StateChanged changed;
    auto decoded = parvex_protocol::accounts::read_json(params, changed);
    if (!decoded.ok()) {
        out.end = session_failed(BridgeError(BridgeErrorKind::session, decoded.error().to_string())
                                     .context("Invalid mail update"));
        return out;
    }
    out.events.emplace_back(StateChanged{std::move(changed.account_id), changed.revision});
    return out;
}

void Session::on_finished(CallEnd end) {
    lanes_.finished(end.lane, end.keys);
    running_.erase(end.serial);
}

}  // namespace parvex_client::rpc
