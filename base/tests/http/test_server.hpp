// Loopback servers and a runner for the HTTP client's tests. Each server listens on 127.0.0.1 on a
// port the system picks and serves every connection on its own thread with a scripted handler.
#pragma once

// GCC 12 reports null dereferences that cannot happen inside Asio's scheduler once it is inlined
// into coroutines at -O2.
#pragma GCC diagnostic ignored "-Wnull-dereference"

#include "parvex_base/http/client.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace parvex_test_http {

namespace asio = boost::asio;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

using Outcome = parvex_base::Result<parvex_base::http::Response, parvex_base::http::HttpError>;

// Reads and writes the raw bytes of one accepted connection (plain or TLS).
struct Peer {
    std::function<std::size_t(asio::mutable_buffer, boost::system::error_code&)> read_some;
    std::function<void(std::string_view, boost::system::error_code&)> write;
    boost::beast::flat_buffer buffer;

    // Reads one request; false when the client closed the connection or sent garbage.
    bool read_request(bhttp::request<bhttp::string_body>& out) {
        bhttp::request_parser<bhttp::string_body> parser;
        while (!parser.is_done()) {
            if (buffer.size() == 0) {
                boost::system::error_code ec;
                auto n = read_some(buffer.prepare(16384), ec);
                if (ec)
                    return false;
                buffer.commit(n);
            }
            boost::system::error_code ec;
            auto used = parser.put(buffer.data(), ec);
            buffer.consume(used);
            if (ec == bhttp::error::need_more) {
                boost::system::error_code rec;
                auto n = read_some(buffer.prepare(16384), rec);
                if (rec)
                    return false;
                buffer.commit(n);
                continue;
            }
            if (ec)
                return false;
        }
        out = parser.release();
        return true;
    }

    bool send(std::string_view bytes) {
        boost::system::error_code ec;
        write(bytes, ec);
        return !ec;
    }

    // Blocks until the client closes the connection (or sends more); true when it closed.
    bool wait_for_close() {
        char byte = 0;
        boost::system::error_code ec;
        read_some(asio::buffer(&byte, 1), ec);
        return static_cast<bool>(ec);
    }
};

class TestServer {
  public:
    using Handler = std::function<void(Peer&)>;
    // Wraps an accepted socket into a Peer (TLS servers do their handshake here); returning false
    // drops the connection.
    using Wrap = std::function<bool(tcp::socket&, Peer&, std::shared_ptr<void>& keep)>;

    explicit TestServer(Handler handler, Wrap wrap = {})
        : handler_(std::move(handler)),
          wrap_(std::move(wrap)),
          acceptor_(ioc_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
        port_ = acceptor_.local_endpoint().port();
        accept_thread_ = std::thread([this] { accept_loop(); });
    }

    ~TestServer() {
        stopping_ = true;
        {
            // Wakes the blocking accept.
            boost::system::error_code ec;
            asio::io_context ioc;
            tcp::socket s(ioc);
            s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_), ec);
        }
        accept_thread_.join();
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(mutex_);
            threads.swap(threads_);
        }
        for (auto& t : threads)
            t.join();
    }

    std::uint16_t port() const { return port_; }
    int connections() const { return connections_.load(); }
    // Connections the server has closed.
    int closed() const { return closed_.load(); }
    std::string url(std::string_view path = "/") const {
        return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
    }

  private:
    void accept_loop() {
        for (;;) {
            auto socket = std::make_shared<tcp::socket>(ioc_);
            boost::system::error_code ec;
            acceptor_.accept(*socket, ec);
            if (stopping_ || ec)
                return;
            ++connections_;
            std::lock_guard lock(mutex_);
            threads_.emplace_back([this, socket] {
                Peer peer;
                std::shared_ptr<void> keep;
                if (wrap_) {
                    if (!wrap_(*socket, peer, keep))
                        return;
                } else {
                    peer.read_some = [socket](asio::mutable_buffer b,
                                              boost::system::error_code& e) {
                        return socket->read_some(b, e);
                    };
                    peer.write = [socket](std::string_view s, boost::system::error_code& e) {
                        asio::write(*socket, asio::buffer(s), e);
                    };
                }
                handler_(peer);
                boost::system::error_code ignored;
                socket->shutdown(tcp::socket::shutdown_both, ignored);
                socket->close(ignored);
                ++closed_;
            });
        }
    }

    Handler handler_;
    Wrap wrap_;
    asio::io_context ioc_;
    tcp::acceptor acceptor_;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::atomic<int> closed_{0};
    std::mutex mutex_;
    std::vector<std::thread> threads_;
    std::thread accept_thread_;
};

// A well-formed answer with a Content-Length.
inline std::string answer(int status, std::string_view body, std::string_view extra_headers = "") {
    return "HTTP/1.1 " + std::to_string(status) +
           " Status\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
           std::string(extra_headers) + "\r\n" + std::string(body);
}

inline asio::awaitable<void> store(std::optional<Outcome>& out, asio::awaitable<Outcome> task) {
    out.emplace(co_await std::move(task));
}

// Runs one request to completion on the given io_context (in this thread) and returns it.
inline Outcome run(asio::io_context& ioc, asio::awaitable<Outcome> task) {
    std::optional<Outcome> out;
    asio::co_spawn(ioc, store(out, std::move(task)), [](std::exception_ptr e) {
        if (e)
            std::rethrow_exception(e);
    });
    ioc.restart();
    ioc.run();
    return std::move(*out);
}

}  // namespace parvex_test_http
