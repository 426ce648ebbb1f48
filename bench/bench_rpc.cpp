// The JSON-RPC server's round trips over loopback: a small method (`mail.systemSync`) answered
// on one connection and on eight at once, with the client in this program (Boost.Beast, blocking,
// one thread per connection). Reports requests per second and the latency percentiles.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// clang-format off
#include "parvex_base/async/detail/asio_begin.hpp"
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket/stream.hpp>
#include "parvex_base/async/detail/asio_end.hpp"
// clang-format on

#include <parvex_base/async/clock.hpp>
#include <parvex_base/async/runtime.hpp>
#include <parvex_base/async/watch.hpp>
#include <parvex_core/engine/engine.hpp>
#include <parvex_rpc/server.hpp>
#include <parvex_rpc/shared.hpp>

namespace async = parvex_base::async;
namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

namespace {

// One engine and server for the whole program.
struct RpcServerUnderTest {
    std::string dir;
    async::Runtime runtime{{.worker_threads = 2, .blocking_threads = 2}};
    std::shared_ptr<parvex_core::engine::Engine> engine;
    std::shared_ptr<parvex_rpc::rpc::Shared> shared;
    std::unique_ptr<parvex_rpc::server::Server> server;
    std::shared_ptr<async::Watch<bool>> stop = std::make_shared<async::Watch<bool>>(false);
    async::JoinHandle<void> running;

    RpcServerUnderTest() {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "parvex-bench-rpc-XXXXXX").string();
        dir = ::mkdtemp(tmpl.data()) != nullptr ? tmpl : std::string("/tmp");
        parvex_core::engine::LaunchSettings launch;
        launch.data_dir = dir + "/data";
        launch.background = true;
        auto opened = runtime
                          .spawn(parvex_core::engine::Engine::open_for_launch(
                              runtime, launch, parvex_core::engine::EngineConfig::defaults()))
                          .wait_blocking();
        engine = std::move(opened).value().value();
        shared = std::make_shared<parvex_rpc::rpc::Shared>(std::string("bench"), false,
                                                           parvex_rpc::rpc::BrowserOpener{});
        server = std::move(parvex_rpc::server::Server::bind(engine, shared,
                                                             parvex_rpc::server::make_token()))
                     .value();
        running = runtime.spawn(server->run([](std::shared_ptr<async::Watch<bool>> s) -> async::Task<void> {
            auto seen = s->get();
            if (!seen.value)
                (void)co_await s->changed(seen.version);
        }(stop)));
    }

    ~RpcServerUnderTest() {
        stop->set(true);
        (void)running.wait_blocking();
        server.reset();
        shared.reset();
        engine.reset();
        runtime.shutdown();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

RpcServerUnderTest& server_under_test() {
    static RpcServerUnderTest s;
    return s;
}

// A blocking client of one connection.
class BenchClient {
  public:
    BenchClient(std::uint16_t port, const std::string& token) : ws_(io_) {
        tcp::resolver resolver(io_);
        net::connect(ws_.next_layer(), resolver.resolve("127.0.0.1", std::to_string(port)));
        ws_.next_layer().set_option(tcp::no_delay(true));
        ws_.set_option(websocket::stream_base::decorator([token](websocket::request_type& req) {
            req.set(beast::http::field::authorization, "Bearer " + token);
        }));
        ws_.handshake("127.0.0.1:" + std::to_string(port), "/rpc");
        ws_.text(true);
    }
    ~BenchClient() {
        beast::error_code ec;
        ws_.close(websocket::close_code::normal, ec);
    }

    // One request and its answer (notifications are skipped).
    void round_trip(std::uint64_t id) {
        const std::string request =
            R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"mail.systemSync"})";
        ws_.write(net::buffer(request));
        for (;;) {
            buffer_.clear();
            ws_.read(buffer_);
            const auto data = buffer_.cdata();
            const std::string_view text(static_cast<const char*>(data.data()), data.size());
            if (text.find("\"result\"") != std::string_view::npos)
                return;
        }
    }

  private:
    net::io_context io_;
    websocket::stream<tcp::socket> ws_;
    beast::flat_buffer buffer_;
};

std::mutex g_latency_mu;
std::vector<double> g_latencies;

void record(std::vector<double>& mine) {
    std::lock_guard lock(g_latency_mu);
    g_latencies.insert(g_latencies.end(), mine.begin(), mine.end());
}

double percentile(std::vector<double>& v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const auto k = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1));
    return v[k];
}

void BM_RpcRoundTrip(benchmark::State& state) {
    auto& s = server_under_test();
    if (state.thread_index() == 0) {
        std::lock_guard lock(g_latency_mu);
        g_latencies.clear();
    }
    BenchClient client(s.server->port(), s.server->token());
    std::vector<double> mine;
    mine.reserve(1 << 16);
    std::uint64_t id = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        client.round_trip(++id);
        mine.push_back(std::chrono::duration<double, std::micro>(
                           std::chrono::steady_clock::now() - t0)
                           .count());
    }
    record(mine);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    // The percentiles over every connection's round trips, reported once.
    if (state.thread_index() == 0) {
        // Wait until every thread has recorded (they finish their loops together).
        for (int i = 0; i < 1000; ++i) {
            {
                std::lock_guard lock(g_latency_mu);
                if (g_latencies.size() >= mine.size() * static_cast<std::size_t>(state.threads()))
                    break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::lock_guard lock(g_latency_mu);
        auto all = g_latencies;
        state.counters["p50_us"] = percentile(all, 0.50);
        state.counters["p99_us"] = percentile(all, 0.99);
        state.counters["max_us"] = all.empty() ? 0.0 : all.back();
    }
}

}  // namespace

BENCHMARK(BM_RpcRoundTrip)->Threads(1)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_RpcRoundTrip)->Threads(8)->UseRealTime()->MinTime(3.0);
