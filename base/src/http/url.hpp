// Splitting a request URL into what the connection and the request line need.
#pragma once

#include "parvex_base/http/error.hpp"
#include "parvex_base/result.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace parvex_base::http::detail {

struct Endpoint {
    bool tls = false;
    std::string host;  // lower-case name or IP literal without brackets
    bool host_is_ip = false;
    std::uint16_t port = 0;
    std::string target;       // origin form: path and query
    std::string host_header;  // host[:port] as the Host field carries it
};

Result<Endpoint, HttpError> parse_endpoint(std::string_view url);

}  // namespace parvex_base::http::detail
