#include "connection.hpp"

#include <chrono>
#include <cstring>
#include <variant>

// clang-format off
#include "parvex_base/async/detail/asio_begin.hpp"
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/beast/websocket/stream.hpp>
#include "parvex_base/async/detail/asio_end.hpp"
// clang-format on

#include <openssl/crypto.h>

#include <parvex_base/async/scope_guard.hpp>
#include <parvex_base/async/time.hpp>
#include <parvex_protocol/accounts.hpp>

#include "../request_steps.hpp"
#include "../task_log.hpp"
#include "continuation.hpp"
#include "output_queue.hpp"
#include "parvex_rpc/handle.hpp"
#include "parvex_rpc/mail_rpc.hpp"
#include "parvex_rpc/params.hpp"
#include "parvex_rpc/server.hpp"

namespace parvex_rpc::server {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using parvex_base::async::Task;

constexpr auto kHandshakeTime = std::chrono::seconds(5);
constexpr auto kClosingTime = std::chrono::seconds(1);
constexpr std::size_t kHeaderLimit = 16 * 1024;
constexpr std::size_t kWriteBuffer = 131072;

constexpr auto kTuple = net::as_tuple(net::use_awaitable);
// The round trip's own reads and writes: resumed on the thread that started them.
constexpr auto kGoOn = AsContinuation<std::decay_t<decltype(kTuple)>>{kTuple};

using WebSocket = websocket::stream<beast::tcp_stream>;

// The state of one admitted connection, shared by its tasks.
struct Conn {
    explicit Conn(beast::tcp_stream stream) : ws(std::move(stream)) {}
    WebSocket ws;
    OutputQueue out{kOutputQueue};
    std::atomic<std::size_t> requests{0};  // request tasks not yet ended
    parvex_base::async::Notifier requests_idle;
    std::atomic<std::size_t> background{0};  // the writer and the notifier
    parvex_base::async::Notifier background_idle;
    std::atomic<bool> ending{false};  // the connection waits for its last requests
    // A message is being written, by the writer or by the reader sending its own answer; the
    // other waits for `write_free`. Both run on the connection's strand.
    std::atomic<bool> writing{false};
    std::atomic<bool> writer_holding{false};  // the writer took a message and has not sent it
    parvex_base::async::Notifier write_free;
};

enum class Verdict { Drop, Unauthorized, NotFound, Accept };

bool connection_key_valid(std::string_view key) {
    // The base-64 text of 16 bytes: 22 letters of the alphabet and "==".
    if (key.size() != 24 || key.substr(22) != "==")
        return false;
    for (char c : key.substr(0, 22)) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == '+' || c == '/';
        if (!ok)
            return false;
    }
    return true;
}

bool connection_blank(char c) {
    return c == ' ' || c == '\t';
}

bool connection_names_field(std::string_view line, std::string_view name) {
    if (line.size() <= name.size() || line[name.size()] != ':')
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = line[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != name[i])
            return false;
    }
    return true;
}

// The value of the first `authorization` field as the client sent it. The HTTP parser trims
// trailing blanks and joins folded lines, which would let "Bearer <token> " pass; here the value
// runs from the first byte after the colon's blanks to the end of its line, trailing blanks
// included, and a folded continuation is kept with its line break, which no token holds.
std::optional<std::string> connection_raw_authorization(std::string_view head) {
    const auto first_break = head.find("\r\n");
    if (first_break == std::string_view::npos)
        return std::nullopt;
    std::size_t at = first_break + 2;  // past the request line
    while (at < head.size()) {
        auto end = head.find("\r\n", at);
        if (end == std::string_view::npos || end == at)
            break;  // the empty line ends the fields
        const std::string_view line = head.substr(at, end - at);
        at = end + 2;
        if (!connection_names_field(line, "authorization"))
            continue;
        std::string_view rest = line.substr(std::string_view("authorization:").size());
        while (!rest.empty() && connection_blank(rest.front()))
            rest.remove_prefix(1);
        std::string value(rest);
        while (at < head.size() && connection_blank(head[at])) {
            end = head.find("\r\n", at);
            if (end == std::string_view::npos)
                break;
            value += "\r\n";
            value += head.substr(at, end - at);
            at = end + 2;
        }
        return value;
    }
    return std::nullopt;
}

// `head`: the request's bytes up to and including the empty line that ends its fields.
Verdict connection_verdict(const http::request<http::empty_body>& req, std::string_view head,
                           std::string_view expected) {
    if (!websocket::is_upgrade(req))
        return Verdict::Drop;
    if (req[http::field::sec_websocket_version] != "13" ||
        !connection_key_valid(req[http::field::sec_websocket_key]))
        return Verdict::Drop;
    if (req.find(http::field::origin) != req.end())
        return Verdict::Unauthorized;
    const auto raw = connection_raw_authorization(head);
    if (!raw)
        return Verdict::Unauthorized;
    const std::string_view value(*raw);
    for (char c : value) {
        const auto b = static_cast<unsigned char>(c);
        if (b != '\t' && (b < 32 || b > 126))
            return Verdict::Unauthorized;
    }
    if (value.size() != expected.size() ||
        CRYPTO_memcmp(value.data(), expected.data(), expected.size()) != 0)
        return Verdict::Unauthorized;
    std::string_view target(req.target().data(), req.target().size());
    if (auto q = target.find('?'); q != std::string_view::npos)
        target = target.substr(0, q);
    if (target != "/rpc")
        return Verdict::NotFound;
    return Verdict::Accept;
}

Task<void> connection_refuse(beast::tcp_stream& stream, Verdict verdict) {
    const std::string_view text = verdict == Verdict::NotFound
                                      ? "HTTP/1.1 404 Not Found\r\n\r\nNot found"
                                      : "HTTP/1.1 401 Unauthorized\r\n\r\nUnauthorized";
    auto [ec, n] = co_await net::async_write(stream, net::buffer(text.data(), text.size()), kTuple);
    (void)n;
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream.socket().close(ignored);
    (void)ec;
}

std::string connection_state_changed(const std::string& account_id, std::uint64_t revision) {
    parvex_base::json::TextWriter w(std::string{});
    w.begin_object();
    w.key("jsonrpc");
    w.string("2.0");
    w.key("method");
    w.string(parvex_protocol::accounts::kStateChangedMethod);
    w.key("params");
    write_json(w, parvex_protocol::accounts::StateChanged{account_id, revision});
    w.end_object();
    return w.take();
}

// Counts a task of the writer-and-notifier pair down when it ends by any path.
auto connection_background_guard(const std::shared_ptr<Conn>& c) {
    return parvex_base::async::ScopeGuard([c] {
        if (c->background.fetch_sub(1) == 1)
            c->background_idle.notify_all();
    });
}

// Writes one message, with the turn to write held; false when the write failed, which ends the
// connection without a close frame.
Task<bool> connection_write(const std::shared_ptr<Conn>& c, const std::string& message) {
    c->writing.store(true);
    c->ws.text(true);
    auto [ec, n] = co_await c->ws.async_write(net::buffer(message), kGoOn);
    (void)n;
    c->writing.store(false);
    c->write_free.notify_all();
    if (ec) {
        c->out.close(std::nullopt);
        co_return false;
    }
    co_return true;
}

Task<void> connection_writer(std::shared_ptr<Conn> c) {
    auto done = connection_background_guard(c);
    for (;;) {
        auto message = co_await c->out.next();
        if (!message)
            break;
        // The reader may be sending an answer of its own; that answer was finished first.
        c->writer_holding.store(true);
        for (;;) {
            auto reg = c->write_free.register_waiter();
            if (!c->writing.load())
                break;
            co_await reg.wait();
        }
        auto writing = connection_write(c, *message);
        const bool sent = co_await std::move(writing);
        c->writer_holding.store(false);
        if (!sent)
            co_return;
    }
    websocket::close_reason reason;
    if (auto frame = c->out.frame()) {
        reason.code = frame->code;
        reason.reason = frame->reason;
    }
    auto [ec] = co_await c->ws.async_close(reason, kTuple);
    (void)ec;
}

Task<void> connection_notifier(std::shared_ptr<Conn> c, std::shared_ptr<rpc::MailRpc> rpc,
                               parvex_base::async::Broadcast<std::uint64_t>::Receiver revisions) {
    auto done = connection_background_guard(c);
    using parvex_base::async::BroadcastGap;
    for (;;) {
        auto racing = parvex_base::async::race(revisions.recv(), c->out.wait_closing());
        auto next = co_await std::move(racing);
        if (next.index() == 1)
            co_return;
        auto& revision = std::get<0>(next);
        if (!revision.ok()) {
            if (revision.error().kind == BroadcastGap::Kind::lagged)
                continue;  // the oldest raises are skipped
            break;
        }
        auto sending = c->out.send(connection_state_changed(rpc->account_id(), *revision));
        if (!co_await std::move(sending))
            co_return;
    }
    c->out.close(std::nullopt);
}

Task<void> connection_stop_listener(std::shared_ptr<Conn> c,
                                    std::shared_ptr<parvex_base::async::Watch<bool>> stop) {
    auto current = stop->get();
    if (!current.value) {
        auto racing = parvex_base::async::race(stop->changed(current.version), c->out.wait_closing());
        (void)co_await std::move(racing);
    }
    c->out.close(CloseFrame{1001, "Engine stopping"});
}

// Counts a request down when it ends by any path; the last one wakes the connection's end.
auto connection_request_guard(const std::shared_ptr<Conn>& c) {
    return parvex_base::async::ScopeGuard([c] {
        if (c->requests.fetch_sub(1) == 1)
            c->requests_idle.notify_all();
    });
}

Task<void> connection_request(std::shared_ptr<Conn> c, std::shared_ptr<rpc::MailRpc> rpc,
                              rpc::ParsedRequest request) {
    auto done = connection_request_guard(c);
    bool finished = false;
    auto failed = parvex_base::async::ScopeGuard([&finished, c] {
        if (!finished)
            log_task_failure("rpc_request_task_failed", c->ending.load() ? "drain" : "serve",
                             true);
    });
    try {
        auto running = rpc::run_request(*rpc, std::move(request));
        auto reply = co_await std::move(running);
        if (reply) {
            auto sending = c->out.send(std::move(*reply));
            (void)co_await std::move(sending);
        }
        finished = true;
    } catch (const boost::system::system_error& e) {
        if (e.code() == net::error::operation_aborted)
            throw;  // cancelled: logged by the guard while unwinding
        finished = true;
        log_task_failure("rpc_request_task_failed", c->ending.load() ? "drain" : "serve", false);
    } catch (...) {
        finished = true;
        log_task_failure("rpc_request_task_failed", c->ending.load() ? "drain" : "serve", false);
    }
}

// An answer made by the reader itself, when the queue was full: it waits for room like the
// answer of any request task, and counts as a running request until it is queued or dropped.
Task<void> connection_send_later(std::shared_ptr<Conn> c, std::string answer) {
    auto done = connection_request_guard(c);
    auto sending = c->out.send(std::move(answer));
    (void)co_await std::move(sending);
}

// Queues an answer the reader made itself. The reader never waits for room: a full queue hands
// the answer to a task, so the reader keeps seeing closes, pings and the request limit.
void connection_pass_on(const std::shared_ptr<Conn>& c, const parvex_base::async::Executor& strand,
                        std::string answer) {
    if (c->out.offer(answer) != OutputQueue::Offer::Full)
        return;  // queued, or dropped because the connection is closing
    c->requests.fetch_add(1);
    parvex_base::async::spawn(strand, connection_send_later(c, std::move(answer)));
}

// Sends an answer the reader made itself. With nothing queued and nothing being written it is
// written at once, without a hand-over to the writer; otherwise it queues behind the others.
Task<void> connection_answer(std::shared_ptr<Conn> c, parvex_base::async::Executor strand,
                             std::string answer) {
    if (!c->writing.load() && !c->writer_holding.load() && c->out.idle()) {
        auto writing = connection_write(c, answer);
        (void)co_await std::move(writing);
        co_return;
    }
    connection_pass_on(c, strand, std::move(answer));
}

Task<void> connection_reader(std::shared_ptr<Conn> c, std::shared_ptr<rpc::MailRpc> rpc) {
    // Request tasks run on the connection's strand: a request and its answer then stay on one
    // worker thread, without a hand-over between threads on the way in or out. They still run
    // side by side at every wait (the store, the engine, Gmail).
    const auto strand = c->ws.get_executor();
    beast::flat_buffer buffer;
    for (;;) {
        buffer.clear();
        auto [ec, n] = co_await c->ws.async_read(buffer, kGoOn);
        (void)n;
        if (ec) {
            // The peer's close (already answered by the WebSocket layer), the end of the
            // stream, an oversized message or any other read error.
            c->out.close(std::nullopt);
            co_return;
        }
        if (c->out.closing())
            continue;  // reading on only to see the peer's close
        if (!c->ws.got_text()) {
            c->out.close(CloseFrame{1003, "Text frames only"});
            continue;
        }
        if (rpc->shared().is_draining()) {
            c->out.close(CloseFrame{1001, "Engine stopping"});
            continue;
        }
        if (c->requests.load() >= kRequestLimit) {
            c->out.close(CloseFrame{1008, "Too many requests"});
            continue;
        }
        const auto data = buffer.cdata();
        auto parsed = rpc::parse_request(
            std::string_view(static_cast<const char*>(data.data()), data.size()));
        if (auto* refused = std::get_if<std::string>(&parsed)) {
            auto answering = connection_answer(c, strand, std::move(*refused));
            co_await std::move(answering);
            continue;
        }
        auto& request = std::get<rpc::ParsedRequest>(parsed);
        if (rpc->answers_at_once(request.method)) {
            // Answered here, without a task or a hand-over: the method never waits, so this
            // holds up reading no longer than its own work in memory. Its answer is queued
            // before the next message is read, which is also the order in which it finished.
            std::optional<std::string> reply;
            try {
                auto running = rpc::run_request(*rpc, std::move(request));
                reply = co_await std::move(running);
            } catch (...) {
                log_task_failure("rpc_request_task_failed", "serve", false);
            }
            if (reply) {
                auto answering = connection_answer(c, strand, std::move(*reply));
                co_await std::move(answering);
            }
            continue;
        }
        c->requests.fetch_add(1);
        parvex_base::async::spawn(strand, connection_request(c, rpc, std::move(request)));
    }
}

Task<void> connection_wait(parvex_base::async::Notifier& idle, std::atomic<std::size_t>& count) {
    for (;;) {
        auto reg = idle.register_waiter();
        if (count.load() == 0)
            co_return;
        co_await reg.wait();
    }
}

}  // namespace

Task<void> serve_connection(tcp::socket socket, std::shared_ptr<ConnectionContext> context) {
    // The handshake, all of it within 5 seconds.
    const auto deadline = std::chrono::steady_clock::now() + kHandshakeTime;
    {
        // Answers leave at once: a request waits for its answer, never for a fuller packet.
        beast::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
    }
    beast::tcp_stream stream(std::move(socket));
    stream.expires_at(deadline);
    // The request's head is kept as it arrived: the token is compared on the raw field value.
    std::string head;
    http::request_parser<http::empty_body> parser;
    parser.header_limit(kHeaderLimit);
    {
        auto [ec, n] = co_await net::async_read_until(
            stream, net::dynamic_buffer(head, kHeaderLimit), "\r\n\r\n", kTuple);
        if (ec)
            co_return;
        head.resize(n);  // nothing may follow the head before the answer; what did is dropped
        beast::error_code parsed;
        parser.put(net::buffer(head), parsed);
        if (parsed || !parser.is_done())
            co_return;
    }
    const auto verdict = connection_verdict(parser.get(), head, context->expected_authorization);
    if (verdict == Verdict::Drop)
        co_return;
    if (verdict != Verdict::Accept) {
        co_await connection_refuse(stream, verdict);
        co_return;
    }
    stream.expires_never();
    auto c = std::make_shared<Conn>(std::move(stream));
    {
        websocket::stream_base::timeout timing{};
        timing.handshake_timeout = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::max(deadline - std::chrono::steady_clock::now(),
                     std::chrono::steady_clock::duration::zero()));
        timing.idle_timeout = websocket::stream_base::none();
        timing.keep_alive_pings = false;
        c->ws.set_option(timing);
        c->ws.read_message_max(kMessageLimit);
        c->ws.write_buffer_bytes(kWriteBuffer);
        auto [ec] = co_await c->ws.async_accept(parser.get(), kTuple);
        if (ec)
            co_return;
        timing.handshake_timeout = kClosingTime;  // from now on the closing handshake's limit
        c->ws.set_option(timing);
    }

    // Admission under the connection limit.
    const std::size_t before = context->live->fetch_add(1);
    if (before >= context->limit) {
        context->live->fetch_sub(1);
        auto [ec] = co_await c->ws.async_close(
            websocket::close_reason(websocket::close_code::policy_error, "Engine unavailable"),
            kTuple);
        (void)ec;
        co_return;
    }
    auto admitted = parvex_base::async::ScopeGuard([live = context->live] { live->fetch_sub(1); });

    auto rpc = rpc::MailRpc::open(context->engine, context->shared);
    auto& runtime = context->engine->runtime();
    auto strand = c->ws.get_executor();
    c->background.store(2);
    auto writer = parvex_base::async::spawn(strand, connection_writer(c));
    auto notifier =
        runtime.spawn(connection_notifier(c, rpc, context->shared->subscribe_revisions()));
    auto stopper = runtime.spawn(connection_stop_listener(c, context->stop));
    auto reader = parvex_base::async::spawn(strand, connection_reader(c, rpc));

    // Serving goes on until the output is closing.
    co_await c->out.wait_closing();

    // The end: every running request finishes its work (its answer is no longer sent), the
    // writer and the notifier get one second, then the socket closes and the place is free.
    c->ending.store(true);
    co_await connection_wait(c->requests_idle, c->requests);
    auto waiting = parvex_base::async::with_timeout(
        kClosingTime, connection_wait(c->background_idle, c->background));
    auto ended = co_await std::move(waiting);
    if (!ended) {
        writer.abort();
        notifier.abort();
        beast::get_lowest_layer(c->ws).cancel();
        co_await connection_wait(c->background_idle, c->background);
    }
    stopper.abort();
    {
        beast::error_code ignored;
        beast::get_lowest_layer(c->ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(c->ws).socket().close(ignored);
    }
    (void)co_await reader.join();
    (void)co_await writer.join();
    (void)co_await notifier.join();
    (void)co_await stopper.join();
}

}  // namespace parvex_rpc::server
