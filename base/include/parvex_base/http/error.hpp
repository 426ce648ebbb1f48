// Failures of the HTTP client, as values: a kind that callers branch on and a message for people.
#pragma once

#include <string>
#include <string_view>

namespace parvex_base::http {

enum class ErrorKind {
    invalid_request,  // the URL, method or a header cannot be sent as given
    refused_scheme,   // not http/https, or plain http to an address that is not loopback
    resolve,          // the host name did not resolve to a usable address
    connect,          // no TCP connection could be made
    tls,              // handshake failed: certificate, host name or protocol
    timeout_connect,  // resolving, connecting and the TLS handshake took longer than allowed
    timeout_total,    // the whole request took longer than allowed
    timeout_read,     // the peer went silent (or stopped taking the request) for too long
    send,             // writing the request failed
    protocol,         // the answer's head is not valid HTTP/1.x
    body,             // the answer's body framing is broken (bad chunk, bad length)
    truncated,        // the connection ended before the answer was complete
    too_large,        // the answer is larger than the limit (head or body)
    cancelled,        // the caller cancelled the request
};

std::string_view to_string(ErrorKind kind) noexcept;

struct HttpError {
    ErrorKind kind = ErrorKind::invalid_request;
    std::string message;
    // True once any byte of the request may have reached the peer: the server may have acted on
    // it even though no answer arrived.
    bool request_sent = false;
    // The answer's status when its body was refused for its size (too_large): the head had
    // arrived. 0 otherwise.
    int status = 0;

    bool is_timeout() const noexcept {
        return kind == ErrorKind::timeout_connect || kind == ErrorKind::timeout_total ||
               kind == ErrorKind::timeout_read;
    }
    // No connection was made, so the request certainly did not reach the server.
    bool is_connect_failure() const noexcept {
        return kind == ErrorKind::resolve || kind == ErrorKind::connect || kind == ErrorKind::tls ||
               kind == ErrorKind::timeout_connect;
    }

    friend bool operator==(const HttpError&, const HttpError&) = default;
};

}  // namespace parvex_base::http
