#include "parvex_gmail/oauth_protocol.hpp"

#include <parvex_base/json_read.hpp>
#include <parvex_mime/base64.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

namespace parvex_gmail::oauth {

std::string_view oauth_error_code(std::string_view code) noexcept {
    static constexpr std::array<std::string_view, 12> kKnown = {
        "access_denied",   "admin_policy_enforced", "internal_failure",      "invalid_client",
        "invalid_grant",   "invalid_request",       "invalid_scope",         "org_internal",
        "rate_limit_exceeded", "server_error",      "temporarily_unavailable", "unauthorized_client"};
    for (auto known : kKnown) {
        if (known == code)
            return known;
    }
    return "other";
}

}  // namespace parvex_gmail::oauth

namespace parvex_gmail::oauth::protocol {

namespace json = parvex_base::json;
namespace http = parvex_base::http;

json::Status read_json(const nlohmann::json& v, TokenResponse& out) {
    json::FieldReader r(v);
    r.required("access_token", out.access_token)
        .required("token_type", out.token_type)
        .optional("expires_in", out.expires_in)
        .optional("refresh_token", out.refresh_token)
        .optional("scope", out.scope);
    return r.finish();
}

json::Status read_json(const nlohmann::json& v, ErrorBody& out) {
    json::FieldReader r(v);
    r.required("error", out.error)
        .optional("error_description", out.error_description)
        .optional("error_uri", out.error_uri);
    return r.finish();
}

namespace {

bool is_token_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// False when arrays and objects nest deeper than `limit` (strings are skipped).
bool nesting_within(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            if (++depth > limit)
                return false;
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        }
    }
    return true;
}

template <typename T>
std::optional<T> json_object(std::string_view body) {
    std::size_t i = 0;
    while (i < body.size() && is_token_space(body[i]))
        ++i;
    if (i == body.size() || body[i] != '{')
        return std::nullopt;
    if (!nesting_within(body, 128))
        return std::nullopt;
    auto r = json::read_text<T>(body, json::Duplicates::Refuse);
    if (!r.ok())
        return std::nullopt;
    return std::move(r).value();
}

// False only when the first Content-Type is present and not JSON (visible ASCII that, lower-cased,
// begins "application/json"); an answer without one may still carry tokens.
bool content_type_allows_json(const http::Headers& headers) {
    auto type = headers.get("Content-Type");
    if (!type)
        return true;
    std::string lower;
    for (char c : *type) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u > 0x7E)
            return false;
        lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
    }
    return lower.starts_with("application/json");
}

ExchangeOutcome unusable(std::optional<std::uint16_t> status) {
    ExchangeOutcome out;
    out.kind = ExchangeOutcome::Kind::Unusable;
    out.status = status;
    return out;
}

}  // namespace

std::optional<TokenResponse> token_response(std::string_view body) {
    return json_object<TokenResponse>(body);
}

std::optional<ErrorBody> error_body(std::string_view body) {
    return json_object<ErrorBody>(body);
}

std::string form_encode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
            c == '*' || c == '-' || c == '.' || c == '_') {
            out.push_back(c);
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(kHex[u >> 4]);
            out.push_back(kHex[u & 15]);
        }
    }
    return out;
}

http::Request token_request(std::string token_url, const GoogleClient& client,
                            const TokenGrant& grant) {
    std::string body;
    auto pair = [&body](std::string_view key, std::string_view value) {
        if (!body.empty())
            body.push_back('&');
        body += form_encode(key);
        body.push_back('=');
        body += form_encode(value);
    };
    if (const auto* code = std::get_if<AuthorizationCode>(&grant)) {
        pair("grant_type", "authorization_code");
        pair("code", code->code);
        pair("code_verifier", code->code_verifier);
    } else {
        pair("grant_type", "refresh_token");
        pair("refresh_token", std::get<RefreshToken>(grant).refresh_token);
    }
    http::Request request;
    request.method = "POST";
    request.url = std::move(token_url);
    request.headers.add("Accept", "application/json");
    request.headers.add("Content-Type", "application/x-www-form-urlencoded");
    if (!client.client_secret.empty()) {
        const std::string credentials =
            form_encode(client.client_id) + ":" + form_encode(client.client_secret);
        request.headers.add("Authorization", "Basic " + parvex_mime::base64::encode(credentials));
    } else {
        pair("client_id", client.client_id);
    }
    if (const auto* code = std::get_if<AuthorizationCode>(&grant))
        pair("redirect_uri", code->redirect_uri);
    request.body = std::move(body);
    request.max_body_bytes = kMaxAnswerBytes;
    return request;
}

boost::asio::awaitable<ExchangeOutcome> exchange(const http::Client& http_client,
                                                 std::string token_url, GoogleClient client,
                                                 TokenGrant grant) {
    auto request = token_request(std::move(token_url), client, grant);
    auto sending = http_client.send(std::move(request));
    auto answer = co_await std::move(sending);
    if (!answer.ok()) {
        // An answer over the size limit still has its status: a busy endpoint's oversized page
        // must read as busy, not as no answer at all.
        const auto& error = answer.error();
        if (error.kind == http::ErrorKind::too_large && error.status > 0 && error.status < 65536)
            co_return unusable(static_cast<std::uint16_t>(error.status));
        co_return unusable(std::nullopt);
    }
    const auto& response = answer.value();
    const auto status = static_cast<std::uint16_t>(response.status);
    if (response.body.size() > kMaxAnswerBytes)
        co_return unusable(status);
    if (response.status == 200) {
        if (!content_type_allows_json(response.headers) || response.body.empty())
            co_return unusable(status);
        auto tokens = token_response(response.body);
        if (!tokens)
            co_return unusable(status);
        ExchangeOutcome out;
        out.kind = ExchangeOutcome::Kind::Tokens;
        out.status = status;
        out.tokens = std::move(*tokens);
        co_return out;
    }
    auto refusal = response.body.empty() ? std::nullopt : error_body(response.body);
    if (!refusal)
        co_return unusable(status);
    ExchangeOutcome out;
    out.kind = ExchangeOutcome::Kind::Rejected;
    out.status = status;
    out.error = std::move(*refusal);
    co_return out;
}

}  // namespace parvex_gmail::oauth::protocol
