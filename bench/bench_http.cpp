// Round trips through the HTTP client to a loopback server, with and without keep-alive.

// GCC 12 reports null dereferences that cannot happen inside Asio's scheduler once it is inlined
// into coroutines at -O2.
#pragma GCC diagnostic ignored "-Wnull-dereference"

#include "parvex_base/http/client.hpp"

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using parvex_base::http::Client;
using parvex_base::http::ClientOptions;
using parvex_base::http::Request;

// Answers every request with a fixed body; one thread per connection.
class EchoServer {
  public:
    explicit EchoServer(std::size_t body_size)
        : reply_("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body_size) + "\r\n\r\n" +
                 std::string(body_size, 'b')),
          acceptor_(ioc_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
        port_ = acceptor_.local_endpoint().port();
        accept_ = std::thread([this] {
            for (;;) {
                auto s = std::make_shared<tcp::socket>(ioc_);
                boost::system::error_code ec;
                acceptor_.accept(*s, ec);
                if (ec || stop_)
                    return;
                s->set_option(tcp::no_delay(true), ec);
                std::lock_guard lock(mutex_);
                threads_.emplace_back([this, s] { serve(*s); });
            }
        });
    }
    ~EchoServer() {
        stop_ = true;
        {
            asio::io_context ioc;
            tcp::socket s(ioc);
            boost::system::error_code ec;
            s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_), ec);
        }
        accept_.join();
        for (auto& t : threads_)
            t.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/ping"; }

  private:
    void serve(tcp::socket& s) {
        boost::beast::flat_buffer buffer;
        for (;;) {
            bhttp::request<bhttp::string_body> req;
            boost::system::error_code ec;
            bhttp::read(s, buffer, req, ec);
            if (ec)
                return;
            asio::write(s, asio::buffer(reply_), ec);
            if (ec)
                return;
        }
    }

    std::string reply_;
    asio::io_context ioc_;
    tcp::acceptor acceptor_;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::thread> threads_;
    std::thread accept_;
};

void round_trips(benchmark::State& state, std::size_t max_idle) {
    EchoServer server(static_cast<std::size_t>(state.range(0)));
    std::atomic<long> failures{0};
    {
        asio::io_context ioc;
        ClientOptions options;
        options.max_idle_per_host = max_idle;
        auto client = Client::create(ioc.get_executor(), options).value();
        Request request;
        request.url = server.url();
        asio::co_spawn(
            ioc,
            [&]() -> asio::awaitable<void> {
                for (auto _ : state) {
                    auto out = co_await client.send(request);
                    if (!out.ok())
                        ++failures;
                    benchmark::DoNotOptimize(out);
                }
            },
            asio::detached);
        ioc.run();
        client.close_idle();
    }
    state.counters["round_trips_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    if (failures)
        state.SkipWithError("a request failed");
}

void BM_HttpKeepAlive(benchmark::State& state) {
    round_trips(state, 4);
}
void BM_HttpNewConnectionEachTime(benchmark::State& state) {
    round_trips(state, 0);
}

BENCHMARK(BM_HttpKeepAlive)->Arg(16)->Arg(64 * 1024)->UseRealTime();
BENCHMARK(BM_HttpNewConnectionEachTime)->Arg(16)->UseRealTime();

}  // namespace
