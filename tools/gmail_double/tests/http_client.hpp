// A small blocking HTTP/1.1 client for the double's tests: one kept-alive connection,
// reopened when the server closed it.
#pragma once

#include "parvex_base/percent_encoding.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include <parvex_base/result.hpp>

namespace parvex_tools::gmail_double::testing {

struct HttpResponse {
    int status = 0;
    std::string body;
    std::map<std::string, std::string> headers;  // lower-case names

    nlohmann::json json() const { return nlohmann::json::parse(body, nullptr, false); }
    std::string header(const std::string& lower_name) const {
        auto it = headers.find(lower_name);
        return it == headers.end() ? std::string() : it->second;
    }
};

class HttpClient {
  public:
    explicit HttpClient(std::uint16_t port);
    ~HttpClient();

    // The failure text on a transport failure (refused, reset, cut off, closed).
    parvex_base::Result<HttpResponse, std::string> send(
        const std::string& method, const std::string& target, const std::string& body = {},
        const std::vector<std::pair<std::string, std::string>>& headers = {});

    // Shorthands that fail the test on a transport failure.
    HttpResponse get(const std::string& target);
    HttpResponse post(const std::string& target, const nlohmann::json& body);
    HttpResponse request(const std::string& method, const std::string& target,
                         const nlohmann::json& body);

    void set_bearer(std::string token) { bearer_ = std::move(token); }
    int connects() const { return connects_; }

  private:
    struct Conn;
    std::uint16_t port_;
    std::string bearer_;
    int connects_ = 0;
    std::unique_ptr<Conn> conn_;
};

// Percent-encodes a query value.
inline std::string encode(const std::string& text) {
    return parvex_base::percent_encode(text);
}

}  // namespace parvex_tools::gmail_double::testing
