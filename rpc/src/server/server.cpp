#include "parvex_rpc/server.hpp"

#include <chrono>
#include <vector>

// clang-format off
#include "parvex_base/async/detail/asio_begin.hpp"
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include "parvex_base/async/detail/asio_end.hpp"
// clang-format on

#include <parvex_base/async/time.hpp>
#include <parvex_diagnostics/log.hpp>

#include "../task_log.hpp"
#include "../uuid.hpp"
#include "connection.hpp"
#include "pump.hpp"

namespace parvex_rpc::server {

namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;

constexpr parvex_diagnostics::Logger kServerLog{"parvex_rpc::server"};
constexpr auto kDrainWarning = std::chrono::seconds(10);

}  // namespace

std::string make_token() {
    return random_uuid_v4() + random_uuid_v4();
}

struct Server::Impl {
    Impl(std::shared_ptr<parvex_core::engine::Engine> e, std::string t)
        : engine(std::move(e)),
          token(std::move(t)),
          acceptor(engine->runtime().executor()) {}

    std::shared_ptr<parvex_core::engine::Engine> engine;
    std::string token;
    tcp::acceptor acceptor;
    std::uint16_t port = 0;
    std::shared_ptr<ConnectionContext> context = std::make_shared<ConnectionContext>();
    std::vector<parvex_base::async::JoinHandle<void>> connections;
    bool ran = false;

    void reap_connections(std::string_view phase) {
        std::vector<parvex_base::async::JoinHandle<void>> kept;
        for (auto& c : connections) {
            if (c.is_finished())
                log_task_end(c.wait_blocking(), "rpc_connection_task_failed", phase);
            else
                kept.push_back(std::move(c));
        }
        connections = std::move(kept);
    }

    Task<void> accept_loop() {
        auto& runtime = engine->runtime();
        for (;;) {
            auto strand = runtime.make_strand();
            auto [ec, socket] = co_await acceptor.async_accept(
                strand, net::as_tuple(net::use_awaitable));
            if (ec == net::error::operation_aborted || !acceptor.is_open())
                co_return;
            if (ec) {
                // Dropped without a log line; a short pause keeps a persistent failure (too many
                // open files) from spinning.
                co_await parvex_base::async::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            reap_connections("serve");
            connections.push_back(
                parvex_base::async::spawn(strand, serve_connection(std::move(socket), context)));
        }
    }

    Task<void> drain(rpc::Shared& shared) {
        for (auto& c : connections)
            log_task_end(co_await c.join(), "rpc_connection_task_failed", "shutdown");
        connections.clear();
        for (auto& task : shared.take_background())
            log_task_end(co_await task.join(), "rpc_operation_task_failed", "shutdown");
    }
};

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Server::~Server() = default;

parvex_base::Result<std::unique_ptr<Server>, std::string> Server::bind(
    std::shared_ptr<parvex_core::engine::Engine> engine, std::shared_ptr<rpc::Shared> shared,
    std::string token, ServerOptions options) {
    auto impl = std::make_unique<Impl>(std::move(engine), std::move(token));
    boost::system::error_code ec;
    const tcp::endpoint endpoint(net::ip::address_v4::loopback(), 0);
    impl->acceptor.open(endpoint.protocol(), ec);
    if (!ec)
        impl->acceptor.bind(endpoint, ec);
    if (!ec)
        impl->acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec)
        return parvex_base::Err{ec.message()};
    impl->port = impl->acceptor.local_endpoint(ec).port();
    impl->context->engine = impl->engine;
    impl->context->shared = std::move(shared);
    impl->context->expected_authorization = "Bearer " + impl->token;
    impl->context->limit = options.connection_limit;
    return std::unique_ptr<Server>(new Server(std::move(impl)));
}

std::uint16_t Server::port() const {
    return impl_->port;
}

std::string Server::url() const {
    return "ws://127.0.0.1:" + std::to_string(impl_->port) + "/rpc";
}

const std::string& Server::token() const {
    return impl_->token;
}

std::size_t Server::live_connections() const {
    return impl_->context->live->load();
}

Task<void> Server::run(Task<void> shutdown) {
    auto& im = *impl_;
    if (std::exchange(im.ran, true))
        co_return;
    auto& runtime = im.engine->runtime();
    auto& shared = *im.context->shared;

    // The pump listens before the first connection, so no event is missed.
    auto pump_task = runtime.spawn(pump(im.context->shared, im.engine->subscribe()));

    auto serving = parvex_base::async::race(im.accept_loop(), std::move(shutdown));
    (void)co_await std::move(serving);

    // Shutdown: no more connections, every sign-in and connection told to stop.
    {
        boost::system::error_code ignored;
        im.acceptor.close(ignored);
    }
    shared.draining().set(true);
    shared.end_sign_ins();
    im.context->stop->set(true);

    // The accepted work drains to its end; a warning after 10 s, never a cut.
    auto warning = runtime.spawn([]() -> Task<void> {
        co_await parvex_base::async::sleep_for(kDrainWarning);
        kServerLog.warn("rpc_shutdown_draining_accepted_work",
                        {{"category", "rpc"}, {"phase", "shutdown"}, {"outcome", "draining"}});
    }());
    co_await im.drain(shared);
    warning.abort();
    (void)co_await warning.join();

    pump_task.abort();
    (void)co_await pump_task.join();
}

}  // namespace parvex_rpc::server
