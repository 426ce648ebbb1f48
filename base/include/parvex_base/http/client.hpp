// HTTP/1.1 client over TCP and TLS with a per-host pool of idle connections.
//
// No redirects are followed (a 3xx is an ordinary response) and nothing is retried. Plain http is
// allowed only to loopback addresses; everything else must be https, checked against the system's
// trusted certificates and the URL's host name.
#pragma once

#include "parvex_base/http/error.hpp"
#include "parvex_base/http/message.hpp"
#include "parvex_base/result.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace parvex_base::http {

struct ClientOptions {
    // Default limits of every request; a request may bring its own.
    Timeouts timeouts{.total = std::chrono::seconds(30),
                      .connect = std::chrono::seconds(30),
                      .read = std::chrono::seconds(30)};
    // Idle connections kept per scheme, host, port (and chosen address); 0 turns reuse off.
    std::size_t max_idle_per_host = 4;
    // An idle connection older than this is closed instead of reused.
    std::chrono::milliseconds idle_timeout = std::chrono::seconds(60);
    // Largest answer body accepted (a request may set its own).
    std::uint64_t max_body_bytes = 16 * 1024 * 1024;
    // Largest answer head (status line and header fields).
    std::uint32_t max_header_bytes = 64 * 1024;
    // Sent when a request has no User-Agent of its own; empty sends none.
    std::string user_agent = "Parvex";
    // PEM certificates to trust instead of the system's store (for tests against a test CA).
    std::optional<std::string> trusted_ca_pem;
};

// Copies share one connection pool and may be used from several threads at once. Destroy every
// copy (and let its requests finish) before the io_context behind the executor goes away.
class Client {
  public:
    // Fails only when the TLS settings cannot be built (for example an unreadable CA PEM).
    static Result<Client, HttpError> create(boost::asio::any_io_executor executor,
                                            ClientOptions options = {});

    // Sends one request and reads its whole answer; a 3xx comes back as it is. Failures are
    // values, never exceptions.
    // Cancelling the awaiting operation (terminal cancellation through its slot, e.g. losing an
    // awaitable-operators race) closes the connection and gives ErrorKind::cancelled.
    boost::asio::awaitable<Result<Response, HttpError>> send(Request request) const;

    // Idle connections held right now, over all hosts.
    std::size_t idle_connections() const;
    // Closes every idle connection.
    void close_idle() const;

    const ClientOptions& options() const noexcept;

    struct Impl;

  private:
    explicit Client(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
    std::shared_ptr<Impl> impl_;
};

}  // namespace parvex_base::http
