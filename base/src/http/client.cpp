// GCC 12 reports null dereferences that cannot happen inside Asio's scheduler and shared_ptr once
// they are inlined into coroutines at -O2.
#pragma GCC diagnostic ignored "-Wnull-dereference"

#include "parvex_base/http/client.hpp"

#include "url.hpp"

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include <cerrno>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace parvex_base::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;
using Outcome = Result<Response, HttpError>;

namespace {

using Strand = asio::strand<asio::any_io_executor>;

HttpError make_error(ErrorKind kind, std::string message, bool sent = false) {
    return HttpError{kind, std::move(message), sent, 0};
}

// One TCP connection, with TLS on top for https. All of its I/O runs on its own strand, so a
// time limit or a cancellation can close it safely while an operation is pending.
struct Connection {
    Connection(Strand s, asio::ssl::context* tls_context) : strand(std::move(s)) {
        if (tls_context)
            tls = std::make_unique<asio::ssl::stream<tcp::socket>>(strand, *tls_context);
        else
            plain = std::make_unique<tcp::socket>(strand);
    }

    tcp::socket& socket() { return tls ? tls->next_layer() : *plain; }

    void abort() {
        error_code ignored;
        socket().close(ignored);
    }

    // An idle connection is usable when the peer has neither closed it nor sent anything
    // unasked; both would otherwise surface as a failure of the next request.
    bool idle_and_alive() {
        if (!socket().is_open() || buffer.size() != 0)
            return false;
        char byte = 0;
        const auto n = ::recv(socket().native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }

    Strand strand;
    std::unique_ptr<asio::ssl::stream<tcp::socket>> tls;
    std::unique_ptr<tcp::socket> plain;
    beast::flat_buffer buffer;
    Clock::time_point idle_since{};
    bool used = false;
};

// The state of one request, touched only on its connection's strand.
struct Call : std::enable_shared_from_this<Call> {
    Call(std::shared_ptr<Connection> c, std::optional<Clock::time_point> deadline)
        : conn(std::move(c)), timer(conn->strand), total_deadline(deadline) {}

    // Starts the limit of the next phase; the total limit takes over when it comes first.
    void arm(std::optional<std::chrono::milliseconds> phase, ErrorKind kind) {
        ++generation;
        timer.cancel();
        phase_limit = phase;
        phase_kind = kind;
        last_progress = Clock::now();
        schedule();
    }

    // Marks progress within the phase. The timer is not re-armed on every read (that would
    // dominate the cost of a fast transfer); when it fires it checks the last progress instead.
    void progress() { last_progress = Clock::now(); }

    // The next moment a limit runs out, and which.
    std::optional<std::pair<Clock::time_point, ErrorKind>> next_limit() const {
        std::optional<std::pair<Clock::time_point, ErrorKind>> next;
        if (phase_limit)
            next.emplace(last_progress + *phase_limit, phase_kind);
        if (total_deadline && (!next || *total_deadline <= next->first))
            next.emplace(*total_deadline, ErrorKind::timeout_total);
        return next;
    }

    void schedule() {
        const auto next = next_limit();
        if (!next)
            return;
        timer.expires_at(next->first);
        timer.async_wait([self = shared_from_this(), gen = generation](error_code ec) {
            if (ec || gen != self->generation || self->finished || self->fired)
                return;
            const auto due = self->next_limit();
            if (!due)
                return;
            if (due->first > Clock::now()) {
                self->schedule();  // progress was made meanwhile
                return;
            }
            self->fired = due->second;
            self->abort();
        });
    }

    void abort() {
        if (resolver)
            resolver->cancel();
        conn->abort();
    }

    void cancel() {
        if (finished || cancelled)
            return;
        cancelled = true;
        abort();
    }

    void finish() {
        finished = true;
        ++generation;
        timer.cancel();
    }

    // The reason an operation was cut short, if it was this call that cut it.
    std::optional<HttpError> interruption() const {
        if (cancelled)
            return make_error(ErrorKind::cancelled, "The request was cancelled.", sent);
        if (!fired)
            return std::nullopt;
        switch (*fired) {
            case ErrorKind::timeout_connect:
                return make_error(*fired, "Connecting to the server took too long.", sent);
            case ErrorKind::timeout_read:
                return make_error(*fired,
                                  sent ? "The server stopped answering."
                                       : "The server stopped taking the request.",
                                  sent);
            default:
                return make_error(ErrorKind::timeout_total, "The request took too long.", sent);
        }
    }

    std::shared_ptr<Connection> conn;
    asio::steady_timer timer;
    std::optional<Clock::time_point> total_deadline;
    std::optional<tcp::resolver> resolver;
    std::uint64_t generation = 0;
    std::optional<std::chrono::milliseconds> phase_limit;
    ErrorKind phase_kind = ErrorKind::timeout_total;
    Clock::time_point last_progress{};
    std::optional<ErrorKind> fired;
    bool cancelled = false;
    bool finished = false;
    bool sent = false;
};

bool is_tchar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view s) {
    if (s.empty())
        return false;
    for (char c : s)
        if (!is_tchar(c))
            return false;
    return true;
}

bool is_field_value(std::string_view s) {
    for (char c : s)
        if (c == '\r' || c == '\n' || c == '\0')
            return false;
    return true;
}

bool is_loopback(const asio::ip::address& a) {
    if (a.is_v6() && a.to_v6().is_v4_mapped())
        return asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6()).is_loopback();
    return a.is_loopback();
}

constexpr std::size_t kReadBufferBytes = 64 * 1024;

const char* const kPlainHttpRefused =
    "Plain http is allowed only to loopback addresses; use https.";

// Maps a failure of a network operation to the client's error kinds.
HttpError classify(const Call& call, const error_code& ec, ErrorKind fallback,
                   std::uint64_t body_limit, std::uint32_t header_limit) {
    if (auto why = call.interruption())
        return *why;
    const bool sent = call.sent;
    if (ec == bhttp::error::body_limit)
        return make_error(ErrorKind::too_large,
                          "The answer is larger than " + std::to_string(body_limit) + " bytes.",
                          sent);
    if (ec == bhttp::error::header_limit || ec == bhttp::error::buffer_overflow)
        return make_error(
            ErrorKind::too_large,
            "The answer's header is larger than " + std::to_string(header_limit) + " bytes.", sent);
    if (ec == bhttp::error::end_of_stream)
        return make_error(ErrorKind::truncated,
                          "The server closed the connection without an answer.", sent);
    if (ec == bhttp::error::partial_message || ec == asio::ssl::error::stream_truncated ||
        ec == asio::error::eof || ec == asio::error::connection_reset)
        return make_error(ErrorKind::truncated,
                          "The connection ended before the answer was complete.", sent);
    if (ec == bhttp::error::bad_chunk || ec == bhttp::error::bad_chunk_extension ||
        ec == bhttp::error::bad_content_length || ec == bhttp::error::bad_transfer_encoding ||
        ec == bhttp::error::multiple_content_length)
        return make_error(ErrorKind::body, "The answer's body is malformed: " + ec.message(), sent);
    if (ec.category() == bhttp::make_error_code(bhttp::error::bad_version).category())
        return make_error(ErrorKind::protocol, "The answer is not valid HTTP: " + ec.message(),
                          sent);
    return make_error(fallback, ec.message(), sent);
}

}  // namespace

struct Client::Impl {
    Impl(asio::any_io_executor ex, ClientOptions opts)
        : executor(std::move(ex)), options(std::move(opts)), tls(asio::ssl::context::tls_client) {}

    std::shared_ptr<Connection> take(const std::string& key) {
        std::vector<std::shared_ptr<Connection>> stale;  // closed outside the lock
        std::shared_ptr<Connection> found;
        {
            std::lock_guard lock(mutex);
            prune_locked(stale);
            auto it = idle.find(key);
            if (it != idle.end()) {
                while (!it->second.empty() && !found) {
                    auto c = std::move(it->second.back());  // most recently used first
                    it->second.pop_back();
                    if (c->idle_and_alive())
                        found = std::move(c);
                    else
                        stale.push_back(std::move(c));
                }
                if (it->second.empty())
                    idle.erase(it);
            }
        }
        for (auto& c : stale)
            c->abort();
        return found;
    }

    void put(const std::string& key, std::shared_ptr<Connection> conn) {
        std::vector<std::shared_ptr<Connection>> stale;
        {
            std::lock_guard lock(mutex);
            prune_locked(stale);
            if (options.max_idle_per_host == 0) {
                stale.push_back(std::move(conn));
            } else {
                conn->idle_since = Clock::now();
                auto& list = idle[key];
                list.push_back(std::move(conn));
                while (list.size() > options.max_idle_per_host) {
                    stale.push_back(std::move(list.front()));
                    list.pop_front();
                }
            }
        }
        for (auto& c : stale)
            c->abort();
    }

    // Drops connections idle for longer than allowed; they are closed by the caller.
    void prune_locked(std::vector<std::shared_ptr<Connection>>& stale) {
        const auto oldest = Clock::now() - options.idle_timeout;
        for (auto it = idle.begin(); it != idle.end();) {
            auto& list = it->second;
            while (!list.empty() && list.front()->idle_since <= oldest) {
                stale.push_back(std::move(list.front()));
                list.pop_front();
            }
            it = list.empty() ? idle.erase(it) : std::next(it);
        }
    }

    asio::any_io_executor executor;
    ClientOptions options;
    asio::ssl::context tls;
    mutable std::mutex mutex;
    std::map<std::string, std::deque<std::shared_ptr<Connection>>> idle;
};

namespace {

struct Prepared {
    Request request;
    detail::Endpoint endpoint;
    std::optional<asio::ip::address> connect_address;
    std::string pool_key;
    Timeouts timeouts;
    std::uint64_t body_limit = 0;
};

template <typename Stream>
asio::awaitable<Outcome> exchange(std::shared_ptr<Client::Impl> impl, std::shared_ptr<Call> call,
                                  Stream& stream, Prepared& p) {
    const auto& opts = impl->options;
    auto& conn = *call->conn;
    error_code ec;

    bhttp::request<bhttp::string_body> req;
    req.version(11);
    req.method_string(p.request.method);
    req.target(p.endpoint.target);
    for (const auto& [name, value] : p.request.headers) {
        // Framing and the Host field are the client's to write.
        if (iequals(name, "Host") || iequals(name, "Content-Length") ||
            iequals(name, "Transfer-Encoding"))
            continue;
        req.insert(name, value);
    }
    req.set(bhttp::field::host, p.endpoint.host_header);
    if (!opts.user_agent.empty() && !p.request.headers.contains("User-Agent"))
        req.set(bhttp::field::user_agent, opts.user_agent);
    req.body() = std::move(p.request.body);
    if (!req.body().empty() || p.request.method == "POST" || p.request.method == "PUT" ||
        p.request.method == "PATCH")
        req.content_length(req.body().size());

    if (auto why = call->interruption())
        co_return Err{*why};
    // Written piece by piece so that a large upload that keeps moving is not taken for a stall.
    call->arm(p.timeouts.read, ErrorKind::timeout_read);
    call->sent = true;
    bhttp::request_serializer<bhttp::string_body> serializer(req);
    while (!serializer.is_done()) {
        call->progress();
        co_await bhttp::async_write_some(stream, serializer,
                                         asio::redirect_error(asio::use_awaitable, ec));
        if (ec)
            co_return Err{
                classify(*call, ec, ErrorKind::send, p.body_limit, opts.max_header_bytes)};
        if (auto why = call->interruption())
            co_return Err{*why};
    }

    const bool head = p.request.method == "HEAD";
    std::optional<bhttp::response_parser<bhttp::string_body>> parser;
    auto fresh_parser = [&] {
        parser.emplace();
        parser->header_limit(opts.max_header_bytes);
        parser->body_limit(p.body_limit);
        parser->skip(head);
    };
    fresh_parser();
    call->arm(p.timeouts.read, ErrorKind::timeout_read);
    // Room for large reads: the parser reads no more than the buffer has space for.
    conn.buffer.reserve(kReadBufferBytes);
    int interim = 0;
    bool stopped = false;  // the watcher had seen enough
    for (;;) {
        if (auto why = call->interruption())
            co_return Err{*why};
        call->progress();
        co_await bhttp::async_read_some(stream, conn.buffer, *parser,
                                        asio::redirect_error(asio::use_awaitable, ec));
        if (ec == asio::ssl::error::stream_truncated && parser->is_header_done() &&
            !parser->chunked() && !parser->content_length()) {
            // Many servers end a body delimited by the close without a TLS close_notify.
            ec = {};
            parser->put_eof(ec);
        }
        if (ec) {
            auto error =
                classify(*call, ec, ErrorKind::truncated, p.body_limit, opts.max_header_bytes);
            // A body over the limit comes after the status line (a length field too large is
            // judged after it as well): callers may still want the status.
            if (ec == bhttp::error::body_limit && error.kind == ErrorKind::too_large)
                error.status = parser->get().result_int();
            co_return Err{std::move(error)};
        }
        if (p.request.watch && parser->is_header_done() && !parser->is_done()) {
            const int seen_status = parser->get().result_int();
            if (seen_status < 100 || seen_status >= 200 || seen_status == 101) {
                Headers seen;
                for (const auto& field : parser->get())
                    seen.add(std::string(field.name_string()), std::string(field.value()));
                if (!p.request.watch(seen_status, seen, parser->get().body())) {
                    stopped = true;
                    break;
                }
            }
        }
        if (!parser->is_done())
            continue;
        const int status = parser->get().result_int();
        if (status >= 100 && status < 200 && status != 101) {
            // An interim answer (100 Continue, 103 Early Hints): the real one follows.
            if (++interim > 16)
                co_return Err{make_error(ErrorKind::protocol, "Too many interim answers.", true)};
            fresh_parser();
            continue;
        }
        break;
    }

    // The call is over: no limit may close the connection once it is handed back.
    call->finish();
    auto msg = parser->release();
    Response response;
    response.status = static_cast<int>(msg.result_int());
    response.reason = std::string(msg.reason());
    for (const auto& field : msg)
        response.headers.add(std::string(field.name_string()), std::string(field.value()));
    response.body = std::move(msg.body());

    const bool reusable = !stopped && msg.keep_alive() && !iequals(req[bhttp::field::connection], "close") &&
                          response.status != 101 && conn.socket().is_open() &&
                          conn.buffer.size() == 0 && !call->fired && !call->cancelled;
    if (reusable)
        impl->put(p.pool_key, call->conn);
    else
        conn.abort();
    co_return response;
}

asio::awaitable<std::optional<Outcome>> run(std::shared_ptr<Client::Impl> impl,
                                            std::shared_ptr<Call> call, Prepared p) {
    auto& conn = *call->conn;
    error_code ec;

    if (!conn.used) {
        conn.used = true;
        call->arm(p.timeouts.connect, ErrorKind::timeout_connect);

        std::vector<tcp::endpoint> targets;
        if (p.connect_address) {
            targets.emplace_back(*p.connect_address, p.endpoint.port);
        } else if (p.endpoint.host_is_ip) {
            targets.emplace_back(asio::ip::make_address(p.endpoint.host), p.endpoint.port);
        } else {
            call->resolver.emplace(conn.strand);
            auto results = co_await call->resolver->async_resolve(
                p.endpoint.host, std::to_string(p.endpoint.port),
                asio::redirect_error(asio::use_awaitable, ec));
            call->resolver.reset();
            if (auto why = call->interruption())
                co_return Err{*why};
            if (ec)
                co_return Err{make_error(
                    ErrorKind::resolve, "Could not find " + p.endpoint.host + ": " + ec.message())};
            for (const auto& r : results)
                targets.push_back(r.endpoint());
        }
        if (!p.endpoint.tls) {
            std::erase_if(targets,
                          [](const tcp::endpoint& e) { return !is_loopback(e.address()); });
            if (targets.empty())
                co_return Err{make_error(ErrorKind::refused_scheme, kPlainHttpRefused)};
        }
        if (targets.empty())
            co_return Err{
                make_error(ErrorKind::resolve, "Could not find " + p.endpoint.host + ".")};

        // One address after the other. Not asio::async_connect: it would reopen the socket for
        // the next address after a time limit or a cancellation has closed it.
        for (const auto& target : targets) {
            if (auto why = call->interruption())
                co_return Err{*why};
            error_code ignored;
            conn.socket().close(ignored);
            co_await conn.socket().async_connect(target,
                                                 asio::redirect_error(asio::use_awaitable, ec));
            if (!ec)
                break;
        }
        if (auto why = call->interruption())
            co_return Err{*why};
        if (ec)
            co_return Err{
                make_error(ErrorKind::connect,
                           "Could not connect to " + p.endpoint.host_header + ": " + ec.message())};
        conn.socket().set_option(tcp::no_delay(true), ec);

        if (conn.tls) {
            SSL* ssl = conn.tls->native_handle();
            X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
            X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
            int set = 0;
            if (p.endpoint.host_is_ip) {
                set = X509_VERIFY_PARAM_set1_ip_asc(param, p.endpoint.host.c_str());
            } else {
                // SSL_set_tlsext_host_name, without the macro's C cast.
                set = SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                               const_cast<char*>(p.endpoint.host.c_str())) == 1 &&
                      X509_VERIFY_PARAM_set1_host(param, p.endpoint.host.data(),
                                                  p.endpoint.host.size()) == 1;
            }
            if (set != 1)
                co_return Err{make_error(ErrorKind::tls,
                                         "Could not set up TLS for " + p.endpoint.host + ".")};
            co_await conn.tls->async_handshake(asio::ssl::stream_base::client,
                                               asio::redirect_error(asio::use_awaitable, ec));
            if (auto why = call->interruption())
                co_return Err{*why};
            if (ec) {
                std::string detail = ec.message();
                const long verify = SSL_get_verify_result(ssl);
                if (verify != X509_V_OK)
                    detail = X509_verify_cert_error_string(verify);
                co_return Err{make_error(ErrorKind::tls,
                                         "TLS with " + p.endpoint.host + " failed: " + detail)};
            }
        }
    }

    if (conn.tls)
        co_return co_await exchange(impl, call, *conn.tls, p);
    co_return co_await exchange(impl, call, *conn.plain, p);
}

Result<Prepared, HttpError> prepare(const Client::Impl& impl, Request request) {
    PARVEX_TRY(endpoint, detail::parse_endpoint(request.url));
    if (!is_token(request.method))
        return Err{make_error(ErrorKind::invalid_request, "The request method is not valid.")};
    for (const auto& [name, value] : request.headers) {
        if (!is_token(name) || !is_field_value(value))
            return Err{make_error(ErrorKind::invalid_request,
                                  "The request header field " + name + " is not valid.")};
    }

    Prepared p;
    if (request.connect_address) {
        error_code ec;
        auto address = asio::ip::make_address(*request.connect_address, ec);
        if (ec)
            return Err{make_error(ErrorKind::invalid_request,
                                  "The address to connect to is not an IP address.")};
        p.connect_address = address;
    }
    if (!endpoint.tls) {
        // Decided before any name lookup or connection, except for "localhost", whose
        // resolved addresses are filtered to loopback ones.
        bool allowed = false;
        if (p.connect_address)
            allowed = is_loopback(*p.connect_address);
        else if (endpoint.host_is_ip)
            allowed = is_loopback(asio::ip::make_address(endpoint.host));
        else
            allowed = endpoint.host == "localhost";
        if (!allowed)
            return Err{make_error(ErrorKind::refused_scheme, kPlainHttpRefused)};
    }

    p.pool_key = (endpoint.tls ? "https://" : "http://") + endpoint.host + ":" +
                 std::to_string(endpoint.port);
    if (p.connect_address)
        p.pool_key += "@" + p.connect_address->to_string();
    p.timeouts = request.timeouts.value_or(impl.options.timeouts);
    p.body_limit = request.max_body_bytes.value_or(impl.options.max_body_bytes);
    p.endpoint = std::move(endpoint);
    p.request = std::move(request);
    return p;
}

// The system's trusted certificates, read once per process (reading the bundle takes tens of
// milliseconds) and shared by every client; OpenSSL locks the store internally.
X509_STORE* system_trust_store() {
    static X509_STORE* const store = [] {
        X509_STORE* s = X509_STORE_new();
        if (s && X509_STORE_set_default_paths(s) != 1) {
            X509_STORE_free(s);
            s = nullptr;
        }
        return s;
    }();
    return store;
}

}  // namespace

Result<Client, HttpError> Client::create(asio::any_io_executor executor, ClientOptions options) {
    auto impl = std::make_shared<Impl>(std::move(executor), std::move(options));
    error_code ec;
    impl->tls.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                              asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                              asio::ssl::context::no_tlsv1_1,
                          ec);
    SSL_CTX_set_min_proto_version(impl->tls.native_handle(), TLS1_2_VERSION);
    impl->tls.set_verify_mode(asio::ssl::verify_peer, ec);
    if (impl->options.trusted_ca_pem) {
        impl->tls.add_certificate_authority(asio::buffer(*impl->options.trusted_ca_pem), ec);
        if (ec)
            return Err{make_error(ErrorKind::tls,
                                  "The trusted certificates could not be read: " + ec.message())};
    } else {
        X509_STORE* store = system_trust_store();
        if (!store)
            return Err{make_error(ErrorKind::tls,
                                  "The system's trusted certificates could not be loaded.")};
        SSL_CTX_set1_cert_store(impl->tls.native_handle(), store);
    }
    return Client(std::move(impl));
}

asio::awaitable<Outcome> Client::send(Request request) const {
    auto impl = impl_;
    // Awaiting an operation in a coroutine that is already cancelled would throw; answer with
    // the error value instead.
    const auto state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none)
        co_return Err{make_error(ErrorKind::cancelled, "The request was cancelled.")};
    auto prepared = prepare(*impl, std::move(request));
    if (!prepared)
        co_return Err{std::move(prepared).error()};

    std::optional<Clock::time_point> deadline;
    if (prepared->timeouts.total)
        deadline = Clock::now() + *prepared->timeouts.total;

    auto conn = impl->take(prepared->pool_key);
    if (!conn)
        conn = std::make_shared<Connection>(asio::make_strand(impl->executor),
                                            prepared->endpoint.tls ? &impl->tls : nullptr);
    auto call = std::make_shared<Call>(std::move(conn), deadline);

    auto initiate = [impl, call, p = std::move(prepared).value()](auto handler) mutable {
        auto slot = asio::get_associated_cancellation_slot(handler);
        if (slot.is_connected()) {
            slot.assign([call](asio::cancellation_type type) {
                if (type == asio::cancellation_type::none)
                    return;
                asio::post(call->conn->strand, [call] { call->cancel(); });
            });
        }
        auto caller = asio::get_associated_executor(handler);
        asio::co_spawn(
            call->conn->strand, run(impl, call, std::move(p)),
            [handler = std::move(handler), caller, call](std::exception_ptr failure,
                                                         std::optional<Outcome> out) mutable {
                call->finish();
                if (failure || !out) {
                    call->conn->abort();
                    std::string what = "The request failed unexpectedly.";
                    try {
                        if (failure)
                            std::rethrow_exception(failure);
                    } catch (const std::exception& e) {
                        what = std::string("The request failed unexpectedly: ") + e.what();
                    } catch (...) {
                    }
                    out.emplace(Err{make_error(ErrorKind::protocol, what, call->sent)});
                } else if (!out->ok()) {
                    call->conn->abort();
                }
                // Resume the caller on its own executor, never inline on the connection's.
                asio::post(caller,
                           [handler = std::move(handler), result = std::move(*out)]() mutable {
                               std::move(handler)(std::move(result));
                           });
            });
    };
    co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(Outcome)>(
        std::move(initiate), asio::use_awaitable);
}

std::size_t Client::idle_connections() const {
    std::lock_guard lock(impl_->mutex);
    std::size_t n = 0;
    for (const auto& [key, list] : impl_->idle)
        n += list.size();
    return n;
}

void Client::close_idle() const {
    std::map<std::string, std::deque<std::shared_ptr<Connection>>> idle;
    {
        std::lock_guard lock(impl_->mutex);
        idle.swap(impl_->idle);
    }
    for (auto& [key, list] : idle)
        for (auto& c : list)
            c->abort();
}

const ClientOptions& Client::options() const noexcept {
    return impl_->options;
}

}  // namespace parvex_base::http
