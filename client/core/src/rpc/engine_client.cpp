#include "engine_client.hpp"

#include <deque>
#include <mutex>
#include <unordered_map>
#include <utility>

// clang-format off
#include "parvex_base/async/detail/asio_begin.hpp"
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket/stream.hpp>
#include "parvex_base/async/detail/asio_end.hpp"
// clang-format on

#include "parvex_base/async/mutex.hpp"
#include "parvex_base/async/notifier.hpp"
#include "parvex_base/json_read.hpp"

namespace parvex_client::rpc {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using parvex_base::async::Task;

constexpr auto kClientTuple = net::as_tuple(net::use_awaitable);
constexpr auto kClientClosingTime = std::chrono::seconds(1);

CallOutcome client_failed() {
    return CallOutcome{CallOutcome::Kind::failed, nullptr};
}

}  // namespace

// One sent call: its answer, filled by the reader (or by the loss of the connection).
struct CallSlot {
    std::mutex mu;
    std::optional<CallOutcome> outcome;
    bool deadline_passed = false;
    parvex_base::async::Notifier ready;

    void complete(CallOutcome out) {
        {
            std::lock_guard lock(mu);
            if (outcome)
                return;
            outcome.emplace(std::move(out));
        }
        ready.notify_all();
    }
};

struct EngineClient::State {
    State(parvex_base::async::Executor strand, ClientLimits l, Bell b)
        : ws(std::move(strand)), limits(l), bell(std::move(b)), wire(l.wire_calls) {}

    websocket::stream<beast::tcp_stream> ws;
    const ClientLimits limits;
    const Bell bell;
    parvex_base::async::Semaphore wire;  // places for requests without an answer

    mutable std::mutex mu;
    std::unordered_map<std::uint64_t, std::shared_ptr<CallSlot>> pending;
    std::uint64_t next_id = 0;
    std::deque<std::string> outgoing;
    std::deque<nlohmann::json> notifications;
    std::optional<std::string> lost;

    parvex_base::async::Notifier outgoing_ready;
    parvex_base::async::Notifier notification_room;
    parvex_base::async::JoinHandle<void> reader;
    parvex_base::async::JoinHandle<void> writer;
};

namespace {

using ClientState = EngineClient::State;

// The connection is gone: every call still waiting fails, nothing more is written.
void client_lose(const std::shared_ptr<ClientState>& st, std::string reason) {
    std::unordered_map<std::uint64_t, std::shared_ptr<CallSlot>> failing;
    {
        std::lock_guard lock(st->mu);
        if (st->lost)
            return;
        st->lost = std::move(reason);
        failing.swap(st->pending);
        st->outgoing.clear();
    }
    for (auto& [id, slot] : failing)
        slot->complete(client_failed());
    // Senders waiting for a wire place see the loss once they get one.
    st->wire.add_permits(st->limits.wire_calls);
    st->outgoing_ready.notify_all();
    st->notification_room.notify_all();
    st->bell->notify_all();
}

std::string client_loss_reason(const std::shared_ptr<ClientState>& st, beast::error_code ec) {
    if (ec == websocket::error::closed) {
        const auto& why = st->ws.reason();
        std::string out = "closed by the engine (" + std::to_string(why.code);
        if (!why.reason.empty())
            out += " " + std::string(why.reason.data(), why.reason.size());
        return out + ")";
    }
    return ec.message();
}

void client_answer(const std::shared_ptr<ClientState>& st, nlohmann::json& message,
                   std::uint64_t id) {
    CallOutcome outcome;
    if (auto r = message.find("result"); r != message.end()) {
        outcome = CallOutcome{CallOutcome::Kind::result, std::move(*r)};
    } else if (auto e = message.find("error"); e != message.end() && e->is_object()) {
        outcome = CallOutcome{CallOutcome::Kind::error, std::move(*e)};
    }
    std::shared_ptr<CallSlot> slot;
    {
        std::lock_guard lock(st->mu);
        auto it = st->pending.find(id);
        if (it != st->pending.end()) {
            slot = std::move(it->second);
            st->pending.erase(it);
        }
    }
    if (!slot)
        return;
    // A call that gave up waiting no longer looks: the answer goes nowhere, and the place on the
    // wire is free only now.
    slot->complete(std::move(outcome));
    st->wire.add_permits(1);
}

Task<void> client_queue_notification(std::shared_ptr<ClientState> st, nlohmann::json params) {
    for (;;) {
        auto reg = st->notification_room.register_waiter();
        {
            std::lock_guard lock(st->mu);
            if (st->lost)
                co_return;
            if (st->notifications.size() < st->limits.notification_backlog) {
                st->notifications.push_back(std::move(params));
                break;
            }
        }
        co_await reg.wait();
    }
    st->bell->notify_all();
}

Task<void> client_reader(std::shared_ptr<ClientState> st) {
    beast::flat_buffer buffer;
    for (;;) {
        buffer.clear();
        auto reading = st->ws.async_read(buffer, kClientTuple);
        auto [ec, n] = co_await std::move(reading);
        (void)n;
        if (ec) {
            client_lose(st, client_loss_reason(st, ec));
            co_return;
        }
        const auto data = buffer.cdata();
        auto parsed = parvex_base::json::parse(
            std::string_view(static_cast<const char*>(data.data()), data.size()),
            parvex_base::json::Duplicates::LastWins);
        if (!parsed.ok() || !parsed->is_object())
            continue;  // not a JSON-RPC message: nothing waits for it
        nlohmann::json& message = *parsed;
        if (auto id = message.find("id"); id != message.end()) {
            if (id->is_number_unsigned())
                client_answer(st, message, id->get<std::uint64_t>());
            continue;
        }
        auto method = message.find("method");
        if (method == message.end() || !method->is_string() ||
            method->get_ref<const std::string&>() != "state.changed")
            continue;
        auto params = message.find("params");
        auto queueing = client_queue_notification(
            st, params == message.end() ? nlohmann::json() : std::move(*params));
        co_await std::move(queueing);
    }
}

Task<void> client_writer(std::shared_ptr<ClientState> st) {
    for (;;) {
        std::string text;
        for (;;) {
            auto reg = st->outgoing_ready.register_waiter();
            {
                std::lock_guard lock(st->mu);
                if (st->lost)
                    co_return;
                if (!st->outgoing.empty()) {
                    text = std::move(st->outgoing.front());
                    st->outgoing.pop_front();
                    break;
                }
            }
            co_await reg.wait();
        }
        auto writing = st->ws.async_write(net::buffer(text), kClientTuple);
        auto [ec, n] = co_await std::move(writing);
        (void)n;
        if (ec) {
            client_lose(st, ec.message());
            co_return;
        }
    }
}

}  // namespace

struct EngineClient::Pending::Impl {
    std::shared_ptr<CallSlot> slot;
};

EngineClient::Pending::Pending(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
EngineClient::Pending::Pending(Pending&&) noexcept = default;
EngineClient::Pending& EngineClient::Pending::operator=(Pending&&) noexcept = default;
EngineClient::Pending::~Pending() = default;

Task<std::optional<CallOutcome>> EngineClient::Pending::answer(
    std::optional<std::chrono::steady_clock::time_point> deadline) {
    const std::shared_ptr<CallSlot> slot = impl_->slot;
    // A timer that only marks the deadline: racing two coroutines would cost a cancellation (an
    // exception) for every call that is answered in time.
    std::optional<net::steady_timer> timer;
    if (deadline) {
        timer.emplace(co_await net::this_coro::executor, *deadline);
        timer->async_wait([slot](const boost::system::error_code& ec) {
            if (ec)
                return;
            {
                std::lock_guard lock(slot->mu);
                slot->deadline_passed = true;
            }
            slot->ready.notify_all();
        });
    }
    for (;;) {
        auto reg = slot->ready.register_waiter();
        {
            std::lock_guard lock(slot->mu);
            if (slot->outcome) {
                CallOutcome out = std::move(*slot->outcome);
                slot->outcome.reset();
                co_return out;
            }
            if (slot->deadline_passed) {
                slot->deadline_passed = false;
                co_return std::nullopt;
            }
        }
        co_await reg.wait();
    }
}

EngineClient::EngineClient(std::shared_ptr<State> st) : st_(std::move(st)) {}

EngineClient::~EngineClient() {
    // close() is the orderly end; this only makes sure nothing keeps waiting.
    client_lose(st_, "closed by the client");
    st_->reader.abort();
    st_->writer.abort();
}

Task<parvex_base::Result<std::shared_ptr<EngineClient>, BridgeError>> EngineClient::open(
    parvex_base::async::Executor io, Endpoint endpoint, std::chrono::milliseconds connect,
    ClientLimits limits, Bell bell) {
    auto st = std::make_shared<State>(net::make_strand(io), limits, std::move(bell));
    const auto failed = [](beast::error_code ec) {
        return parvex_base::Err{BridgeError(BridgeErrorKind::connection, ec.message())};
    };
    auto& stream = beast::get_lowest_layer(st->ws);
    stream.expires_after(connect);
    {
        auto connecting = stream.async_connect(
            tcp::endpoint(net::ip::address_v4::loopback(), endpoint.port), kClientTuple);
        auto [ec] = co_await std::move(connecting);
        if (ec)
            co_return failed(ec);
    }
    {
        beast::error_code ignored;
        stream.socket().set_option(tcp::no_delay(true), ignored);
    }
    st->ws.set_option(websocket::stream_base::decorator(
        [auth = endpoint.authorization](websocket::request_type& req) {
            req.set(beast::http::field::authorization, auth);
        }));
    st->ws.read_message_max(limits.message_bytes);
    {
        auto opening = st->ws.async_handshake(endpoint.host_header, "/rpc", kClientTuple);
        auto [ec] = co_await std::move(opening);
        if (ec)
            co_return failed(ec);
    }
    stream.expires_never();
    websocket::stream_base::timeout timing{};
    timing.handshake_timeout = kClientClosingTime;
    timing.idle_timeout = websocket::stream_base::none();
    timing.keep_alive_pings = false;
    st->ws.set_option(timing);
    st->ws.text(true);

    const auto strand = st->ws.get_executor();
    st->reader = parvex_base::async::spawn(strand, client_reader(st));
    st->writer = parvex_base::async::spawn(strand, client_writer(st));
    co_return std::shared_ptr<EngineClient>(new EngineClient(std::move(st)));
}

namespace {

// The request's text after its id, or none when it is larger than a request may be.
std::optional<std::string> client_request_tail(const ClientLimits& limits, std::string_view method,
                                               const nlohmann::json& params) {
    std::string tail = R"(,"method":)";
    tail += parvex_base::json::dump(nlohmann::json(std::string(method)));
    tail += R"(,"params":)";
    tail += parvex_base::json::dump(params);
    tail += '}';
    // The head is {"jsonrpc":"2.0","id": and at most 20 digits.
    if (tail.size() + 48 > limits.request_bytes)
        return std::nullopt;
    return tail;
}

}  // namespace

// Queues the request under a wire place the caller holds.
std::variant<EngineClient::Pending, CallOutcome> EngineClient::queue_request(
    parvex_base::async::Semaphore::Permit permit, const std::string& tail) {
    using Sent = std::variant<Pending, CallOutcome>;
    auto slot = std::make_shared<CallSlot>();
    {
        std::lock_guard lock(st_->mu);
        if (st_->lost)
            return Sent(client_failed());
        const std::uint64_t id = ++st_->next_id;
        std::string text = R"({"jsonrpc":"2.0","id":)" + std::to_string(id);
        text += tail;
        st_->outgoing.push_back(std::move(text));
        st_->pending.emplace(id, slot);
    }
    permit.forget();
    st_->outgoing_ready.notify_all();
    return Sent(Pending(std::make_unique<Pending::Impl>(Pending::Impl{std::move(slot)})));
}

std::optional<std::variant<EngineClient::Pending, CallOutcome>> EngineClient::try_send(
    std::string_view method, const nlohmann::json& params) {
    using Sent = std::variant<Pending, CallOutcome>;
    auto tail = client_request_tail(st_->limits, method, params);
    if (!tail)
        return Sent(client_failed());
    auto permit = st_->wire.try_acquire(1);
    if (!permit)
        return std::nullopt;
    return queue_request(std::move(*permit), *tail);
}

Task<std::variant<EngineClient::Pending, CallOutcome>> EngineClient::send(
    std::string_view method, const nlohmann::json& params) {
    using Sent = std::variant<Pending, CallOutcome>;
    auto tail = client_request_tail(st_->limits, method, params);
    if (!tail)
        co_return Sent(client_failed());
    auto acquiring = st_->wire.acquire(1);
    auto permit = co_await std::move(acquiring);
    co_return queue_request(std::move(permit), *tail);
}

std::optional<std::string> EngineClient::lost() const {
    std::lock_guard lock(st_->mu);
    return st_->lost;
}

std::optional<nlohmann::json> EngineClient::next_notification() {
    std::optional<nlohmann::json> out;
    bool was_full = false;
    {
        std::lock_guard lock(st_->mu);
        if (st_->notifications.empty())
            return std::nullopt;
        was_full = st_->notifications.size() >= st_->limits.notification_backlog;
        out.emplace(std::move(st_->notifications.front()));
        st_->notifications.pop_front();
    }
    if (was_full)
        st_->notification_room.notify_all();
    return out;
}

std::size_t EngineClient::unanswered() const {
    std::lock_guard lock(st_->mu);
    return st_->pending.size();
}

Task<void> EngineClient::close() {
    auto st = st_;
    client_lose(st, "closed by the client");
    // The socket belongs to the strand of the reader and the writer.
    net::post(st->ws.get_executor(), [st] {
        beast::error_code ignored;
        auto& socket = beast::get_lowest_layer(st->ws).socket();
        socket.shutdown(tcp::socket::shutdown_both, ignored);
        socket.close(ignored);
    });
    st->reader.abort();
    st->writer.abort();
    if (st->reader.valid()) {
        auto joining = st->reader.join();
        (void)co_await std::move(joining);
    }
    if (st->writer.valid()) {
        auto joining = st->writer.join();
        (void)co_await std::move(joining);
    }
}

}  // namespace parvex_client::rpc
