#include "url.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include <algorithm>

namespace parvex_base::http::detail {

namespace {

HttpError invalid(std::string message) {
    return HttpError{ErrorKind::invalid_request, std::move(message), false, 0};
}

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

Result<Endpoint, HttpError> parse_endpoint(std::string_view url) {
    auto parsed = boost::urls::parse_uri(url);
    if (!parsed)
        return Err{invalid("The URL is not valid: " + std::string(url))};
    const boost::urls::url_view& u = *parsed;

    Endpoint ep;
    if (u.scheme_id() == boost::urls::scheme::https) {
        ep.tls = true;
    } else if (u.scheme_id() != boost::urls::scheme::http) {
        return Err{HttpError{
            ErrorKind::refused_scheme,
            "Only http and https URLs can be fetched, not " + std::string(u.scheme()) + ".", false,
            0}};
    }
    if (u.has_userinfo())
        return Err{invalid("URLs with a user name or password are not sent.")};
    if (!u.has_authority())
        return Err{invalid("The URL has no host.")};

    switch (u.host_type()) {
        case boost::urls::host_type::name: {
            std::string host(u.encoded_host());
            if (host.empty() || host.find('%') != std::string::npos)
                return Err{invalid("The URL's host name is not valid.")};
            std::transform(host.begin(), host.end(), host.begin(), lower);
            ep.host = std::move(host);
            break;
        }
        case boost::urls::host_type::ipv4:
            ep.host = u.host_ipv4_address().to_string();
            ep.host_is_ip = true;
            break;
        case boost::urls::host_type::ipv6:
            ep.host = u.host_ipv6_address().to_string();
            ep.host_is_ip = true;
            break;
        default:
            return Err{invalid("The URL's host is not valid.")};
    }

    ep.port = ep.tls ? 443 : 80;
    if (u.has_port() && !u.port().empty()) {
        const auto port = u.port();
        std::uint32_t value = 0;
        for (char c : port) {
            value = value * 10 + static_cast<std::uint32_t>(c - '0');
            if (value > 65535)
                break;
        }
        if (port.size() > 5 || value == 0 || value > 65535)
            return Err{invalid("The URL's port is not valid.")};
        ep.port = static_cast<std::uint16_t>(value);
    }

    ep.target = std::string(u.encoded_path());
    if (ep.target.empty())
        ep.target = "/";
    if (ep.target.front() != '/')
        return Err{invalid("The URL's path is not valid.")};
    if (u.has_query()) {
        ep.target += '?';
        ep.target += std::string(u.encoded_query());
    }

    const bool v6 = u.host_type() == boost::urls::host_type::ipv6;
    ep.host_header = v6 ? "[" + ep.host + "]" : ep.host;
    if (ep.port != (ep.tls ? 443 : 80))
        ep.host_header += ":" + std::to_string(ep.port);
    return ep;
}

}  // namespace parvex_base::http::detail
