#include "http_client.hpp"

#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace parvex_tools::gmail_double::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

struct HttpClient::Conn {
    asio::io_context io;
    tcp::socket socket{io};
    beast::flat_buffer buffer;
};

HttpClient::HttpClient(std::uint16_t port) : port_(port) {}
HttpClient::~HttpClient() = default;

parvex_base::Result<HttpResponse, std::string> HttpClient::send(
    const std::string& method, const std::string& target, const std::string& body,
    const std::vector<std::pair<std::string, std::string>>& headers) {
    beast::error_code ec;
    if (!conn_ || !conn_->socket.is_open()) {
        conn_ = std::make_unique<Conn>();
        conn_->socket.connect({asio::ip::make_address("127.0.0.1"), port_}, ec);
        if (ec) {
            conn_.reset();
            return parvex_base::Err{"connect: " + ec.message()};
        }
        ++connects_;
    }
    http::request<http::string_body> req{http::string_to_verb(method), target, 11};
    req.set(http::field::host, "127.0.0.1");
    req.keep_alive(true);
    if (!bearer_.empty())
        req.set(http::field::authorization, "Bearer " + bearer_);
    if (!body.empty())
        req.set(http::field::content_type, "application/json");
    for (const auto& [name, value] : headers)
        req.set(name, value);
    req.body() = body;
    req.prepare_payload();
    http::write(conn_->socket, req, ec);
    if (ec) {
        conn_.reset();
        return parvex_base::Err{"write: " + ec.message()};
    }
    http::response_parser<http::string_body> parser;
    parser.body_limit(256u << 20);
    http::read(conn_->socket, conn_->buffer, parser, ec);
    if (ec) {
        conn_.reset();
        return parvex_base::Err{"read: " + ec.message()};
    }
    auto res = parser.release();
    HttpResponse out;
    out.status = res.result_int();
    out.body = res.body();
    for (const auto& field : res) {
        std::string name(field.name_string());
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        out.headers[name] = std::string(field.value());
    }
    if (!res.keep_alive())
        conn_.reset();
    return out;
}

HttpResponse HttpClient::request(const std::string& method, const std::string& target,
                                 const nlohmann::json& body) {
    auto r = send(method, target, body.is_null() ? std::string() : body.dump());
    EXPECT_TRUE(r.ok()) << method << " " << target << ": " << (r.ok() ? "" : r.error());
    return r.ok() ? std::move(r).value() : HttpResponse{};
}

HttpResponse HttpClient::get(const std::string& target) {
    return request("GET", target, nullptr);
}

HttpResponse HttpClient::post(const std::string& target, const nlohmann::json& body) {
    return request("POST", target, body);
}

}  // namespace parvex_tools::gmail_double::testing
