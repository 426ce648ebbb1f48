#include "parvex_tools/gmail_double/server.hpp"

#include "parvex_base/percent_encoding.hpp"

#include <openssl/evp.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "double_mailbox.hpp"

namespace parvex_tools::gmail_double {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using nlohmann::json;
using parvex_base::Err;

constexpr std::size_t kBodyLimit = 64u << 20;  // well above Gmail's 35 MB message limit
constexpr std::string_view kApiPrefix = "/gmail/v1/";
constexpr std::string_view kUsersPrefix = "/gmail/v1/users/";

QueryPairs parse_pairs(std::string_view text) {
    QueryPairs out;
    std::size_t pos = 0;
    while (pos <= text.size() && !text.empty()) {
        std::size_t amp = text.find('&', pos);
        std::string_view piece =
            text.substr(pos, amp == std::string_view::npos ? text.npos : amp - pos);
        if (!piece.empty()) {
            std::size_t eq = piece.find('=');
            out.emplace_back(parvex_base::percent_decode(piece.substr(0, eq), true),
                             eq == std::string_view::npos
                                 ? std::string()
                                 : parvex_base::percent_decode(piece.substr(eq + 1), true));
        }
        if (amp == std::string_view::npos)
            break;
        pos = amp + 1;
    }
    return out;
}

std::optional<std::string> pair_value(const QueryPairs& q, std::string_view name) {
    for (const auto& [k, v] : q) {
        if (k == name)
            return v;
    }
    return std::nullopt;
}

bool path_matches(const std::string& pattern, const std::string& path) {
    if (pattern.empty())
        return true;
    std::string full = pattern.front() == '/' ? pattern : std::string(kApiPrefix) + pattern;
    if (full.back() == '*')
        return path.starts_with(full.substr(0, full.size() - 1));
    return path == full;
}

std::string sha256_base64url(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(text.data(), text.size(), digest, &len, EVP_sha256(), nullptr);
    return mime::base64url_encode(std::string_view(reinterpret_cast<const char*>(digest), len),
                                  false);
}

const char* status_name(int status) {
    switch (status) {
        case 400:
            return "INVALID_ARGUMENT";
        case 401:
            return "UNAUTHENTICATED";
        case 403:
            return "PERMISSION_DENIED";
        case 404:
            return "NOT_FOUND";
        case 409:
            return "ABORTED";
        case 413:
            return "OUT_OF_RANGE";
        case 429:
            return "RESOURCE_EXHAUSTED";
        case 500:
            return "INTERNAL";
        case 503:
            return "UNAVAILABLE";
        default:
            return "UNKNOWN";
    }
}

json error_json(int status, const std::string& message, const std::string& reason,
                const std::string& domain = "global", const char* status_text = nullptr) {
    json entry = {{"message", message}, {"domain", domain}, {"reason", reason}};
    if (status == 401) {
        entry["message"] = "Invalid Credentials";
        entry["location"] = "Authorization";
        entry["locationType"] = "header";
    }
    return {{"error",
             {{"code", status},
              {"message", message},
              {"errors", json::array({entry})},
              {"status", status_text ? status_text : status_name(status)}}}};
}

json fault_body(int status, ErrorShape shape) {
    switch (shape) {
        case ErrorShape::FailedPrecondition:
            return error_json(status, "Mail service not enabled", "failedPrecondition", "global",
                              "FAILED_PRECONDITION");
        case ErrorShape::RateLimit:
            return error_json(status, "Rate Limit Exceeded", "rateLimitExceeded", "usageLimits");
        case ErrorShape::UserRateLimit:
            return error_json(status, "User Rate Limit Exceeded", "userRateLimitExceeded",
                              "usageLimits");
        case ErrorShape::DailyLimit:
            return error_json(status, "Daily Limit Exceeded", "dailyLimitExceeded", "usageLimits");
        case ErrorShape::DomainPolicy:
            return error_json(status, "The domain administrators have disabled Gmail apps.",
                              "domainPolicy");
        case ErrorShape::MailSending:
            return error_json(status, "User-rate limit exceeded (Mail sending)",
                              "rateLimitExceeded", "usageLimits");
        case ErrorShape::LabelNotFound:
            return error_json(status, "Invalid label: Label_0", "invalidArgument");
        case ErrorShape::OAuth:  // answered by the caller, which knows the code
        case ErrorShape::Standard:
            break;
    }
    switch (status) {
        case 400:
            return error_json(status, "Bad Request", "badRequest");
        case 401:
            return error_json(status,
                              "Request had invalid authentication credentials. Expected OAuth 2 "
                              "access token, login cookie or other valid authentication "
                              "credential.",
                              "authError");
        case 403:
            return error_json(status, "Forbidden", "forbidden");
        case 404:
            return error_json(status, "Requested entity was not found.", "notFound");
        case 409:
            return error_json(status, "Label name exists or conflicts", "aborted");
        case 413:
            return error_json(status, "Request payload size exceeds the limit", "uploadTooLarge");
        case 429:
            return error_json(status, "Too many concurrent requests for user", "rateLimitExceeded",
                              "usageLimits");
        case 500:
            return error_json(status, "Internal error encountered.", "backendError");
        case 503:
            return error_json(status, "The service is currently unavailable.", "backendError");
        default:
            return error_json(status, "Error", "unknown");
    }
}

enum class Action { Answer, Reset, Stall, Cut, Lost };

struct Outcome {
    Action action = Action::Answer;
    http::response<http::string_body> res;
};

struct CodeGrant {
    std::string challenge;
    std::string redirect_uri;
    std::string scope;
};

struct AccessToken {
    std::chrono::steady_clock::time_point expires;
    bool expired = false;
};

struct ActiveFault {
    Fault fault;
    int seen = 0;
    int applied = 0;
};

class Session;

}  // namespace

// Everything the server keeps; Server::Impl is this under the name the header declares.
struct ServerState {
    explicit ServerState(Options o) : options(o), mailbox(std::move(o)) {}

    Outcome process(http::request<http::string_body>& req);
    Outcome answer(http::request<http::string_body>& req, const LoggedRequest& logged);
    Outcome gmail(const LoggedRequest& r);
    Outcome authorize(const LoggedRequest& r);
    Outcome token(const LoggedRequest& r, const std::string& basic);
    std::string random_token(std::string_view prefix);
    Outcome json_reply(int status, const json& body);
    void accept();
    void close_sessions();
    template <typename F>
    auto on_io(F&& f) -> decltype(f());

    Options options;
    mutable std::mutex mu;
    Mailbox mailbox;
    std::vector<LoggedRequest> log;
    std::vector<ActiveFault> faults;
    std::map<std::string, CodeGrant> codes;
    std::map<std::string, AccessToken> access_tokens;
    std::set<std::string> refresh_tokens;
    std::optional<std::string> next_auth_error;
    std::string granted_scope;
    std::mt19937_64 rng{std::random_device{}()};
    std::uint64_t token_counter = 0;
    std::vector<std::shared_ptr<Session>> stalled;  // guarded by mu

    // I/O-thread state.
    std::vector<std::weak_ptr<Session>> sessions;
    std::uint16_t port = 0;
    bool running = false;
    bool refusing = false;
    asio::io_context io;
    // Keeps the I/O thread running while the listener is closed and no connection is open.
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::optional<tcp::acceptor> acceptor;
    std::thread thread;
};

struct Server::Impl : ServerState {
    using ServerState::ServerState;
};

namespace {

class Session : public std::enable_shared_from_this<Session> {
  public:
    Session(tcp::socket socket, ServerState& impl) : socket_(std::move(socket)), impl_(impl) {}

    void start() { read(); }

    void close(bool reset = false) {
        beast::error_code ec;
        if (reset)
            socket_.set_option(asio::socket_base::linger(true, 0), ec);
        socket_.shutdown(tcp::socket::shutdown_both, ec);
        socket_.close(ec);
    }

  private:
    void read() {
        parser_.emplace();
        parser_->body_limit(kBodyLimit);
        http::async_read(
            socket_, buffer_, *parser_,
            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
    }

    void on_read(beast::error_code ec) {
        if (ec) {
            close();
            return;
        }
        auto req = parser_->release();
        bool keep_alive = req.keep_alive();
        Outcome out;
        try {
            out = impl_.process(req);
        } catch (const std::exception&) {
            // A fault of the double itself must not take the test process down with it.
            out.res.result(http::status::internal_server_error);
            out.res.body() = fault_body(500, ErrorShape::Standard).dump();
        }
        switch (out.action) {
            case Action::Reset:
                close(true);
                return;
            case Action::Lost:
                close();
                return;
            case Action::Stall: {
                std::lock_guard lock(impl_.mu);
                impl_.stalled.push_back(shared_from_this());
                return;
            }
            case Action::Cut: {
                // The head promises the whole body; only half of it follows.
                std::string body = out.res.body();
                auto text = std::make_shared<std::string>(
                    "HTTP/1.1 " + std::to_string(out.res.result_int()) +
                    " OK\r\nContent-Type: application/json; charset=UTF-8\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\n\r\n" + body.substr(0, body.size() / 2));
                asio::async_write(socket_, asio::buffer(*text),
                                  [self = shared_from_this(), text](
                                      beast::error_code, std::size_t) { self->close(); });
                return;
            }
            case Action::Answer:
                break;
        }
        auto res = std::make_shared<http::response<http::string_body>>(std::move(out.res));
        res->keep_alive(keep_alive);
        res->prepare_payload();
        http::async_write(socket_, *res,
                          [self = shared_from_this(), res](beast::error_code wec, std::size_t) {
                              if (wec || !res->keep_alive()) {
                                  self->close();
                              } else {
                                  self->read();
                              }
                          });
    }

    tcp::socket socket_;
    ServerState& impl_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
};

}  // namespace

template <typename F>
auto ServerState::on_io(F&& f) -> decltype(f()) {
    if (!running)
        return f();
    std::packaged_task<decltype(f())()> task(std::forward<F>(f));
    auto future = task.get_future();
    asio::post(io, [&task] { task(); });
    return future.get();
}

void ServerState::accept() {
    acceptor->async_accept([this](beast::error_code ec, tcp::socket socket) {
        if (ec)
            return;  // closed: stopping or refusing
        std::erase_if(sessions, [](const auto& w) { return w.expired(); });
        auto s = std::make_shared<Session>(std::move(socket), *this);
        sessions.push_back(s);
        s->start();
        accept();
    });
}

void ServerState::close_sessions() {
    for (auto& w : sessions) {
        if (auto s = w.lock())
            s->close();
    }
    sessions.clear();
    std::vector<std::shared_ptr<Session>> held;
    {
        std::lock_guard lock(mu);
        held.swap(stalled);
    }
    for (auto& s : held)
        s->close();
}

Outcome ServerState::json_reply(int status, const json& body) {
    Outcome out;
    out.res.result(static_cast<http::status>(status));
    out.res.version(11);
    if (status != 204) {
        out.res.set(http::field::content_type, "application/json; charset=UTF-8");
        // Mail may hold bytes that are not UTF-8 (8-bit headers in legacy charsets).
        out.res.body() = body.dump(-1, ' ', false, json::error_handler_t::replace);
    }
    return out;
}

std::string ServerState::random_token(std::string_view prefix) {
    static const char* const kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out(prefix);
    out += std::to_string(++token_counter) + "-";
    for (int i = 0; i < 32; ++i)
        out.push_back(kAlphabet[rng() % 64]);
    return out;
}

Outcome ServerState::process(http::request<http::string_body>& req) {
    LoggedRequest r;
    r.method = std::string(req.method_string());
    std::string_view target = req.target();
    std::size_t qpos = target.find('?');
    r.path = std::string(target.substr(0, qpos));
    if (qpos != std::string_view::npos)
        r.query = parse_pairs(target.substr(qpos + 1));
    r.body = req.body();
    r.authorization = std::string(req[http::field::authorization]);
    r.content_type = std::string(req[http::field::content_type]);

    std::lock_guard lock(mu);
    log.push_back(r);
    std::optional<Fault> fault;
    for (std::size_t i = 0; i < faults.size(); ++i) {
        auto& a = faults[i];
        if (!a.fault.method.empty() && !mime::iequals(a.fault.method, r.method))
            continue;
        if (!path_matches(a.fault.path, r.path))
            continue;
        if (++a.seen <= a.fault.skip)
            continue;
        fault = a.fault;
        if (a.fault.times != 0 && ++a.applied >= a.fault.times) {
            faults.erase(faults.begin() + static_cast<std::ptrdiff_t>(i));
        }
        break;
    }
    if (!fault)
        return answer(req, r);
    switch (fault->kind) {
        case Fault::Kind::Status: {
            Outcome out =
                json_reply(fault->status, fault->shape == ErrorShape::OAuth
                                              ? json{{"error", fault->oauth_error},
                                                     {"error_description", "Injected by the test."}}
                                              : fault_body(fault->status, fault->shape));
            if (!fault->retry_after.empty())
                out.res.set(http::field::retry_after, fault->retry_after);
            return out;
        }
        case Fault::Kind::Reset:
            return Outcome{Action::Reset, {}};
        case Fault::Kind::Stall:
            return Outcome{Action::Stall, {}};
        case Fault::Kind::CutBody: {
            Outcome out = answer(req, r);
            if (out.action == Action::Answer)
                out.action = Action::Cut;
            return out;
        }
        case Fault::Kind::Oversized: {
            // A well-formed JSON object of exactly the asked size (at least its braces).
            std::string body = "{\"padding\":\"";
            std::size_t want = std::max(fault->size, body.size() + 2);
            body.append(want - body.size() - 2, 'x');
            body += "\"}";
            Outcome out = json_reply(200, nullptr);
            out.res.body() = body;
            return out;
        }
        case Fault::Kind::MalformedJson: {
            Outcome out = json_reply(200, nullptr);
            out.res.body() = "{\"id\": \"1\", \"threadId\": ";
            return out;
        }
        case Fault::Kind::AppliedThenLost: {
            answer(req, r);
            return Outcome{Action::Lost, {}};
        }
        case Fault::Kind::Raw: {
            Outcome out;
            out.res.result(static_cast<http::status>(fault->status));
            out.res.version(11);
            if (!fault->content_type.empty())
                out.res.set(http::field::content_type, fault->content_type);
            out.res.body() = fault->body;
            return out;
        }
    }
    return answer(req, r);
}

Outcome ServerState::answer(http::request<http::string_body>& req, const LoggedRequest& r) {
    if (r.path == "/o/oauth2/v2/auth" && r.method == "GET")
        return authorize(r);
    if (r.path == "/token" && r.method == "POST") {
        return token(r, std::string(req[http::field::authorization]));
    }
    if (r.path.starts_with(kUsersPrefix))
        return gmail(r);
    Outcome out = json_reply(404, error_json(404, "Not Found", "notFound"));
    return out;
}

Outcome ServerState::gmail(const LoggedRequest& r) {
    if (options.require_auth) {
        bool ok = false;
        if (r.authorization.starts_with("Bearer ")) {
            auto it = access_tokens.find(r.authorization.substr(7));
            ok = it != access_tokens.end() && !it->second.expired &&
                 std::chrono::steady_clock::now() < it->second.expires;
        }
        if (!ok) {
            Outcome out = json_reply(401, fault_body(401, ErrorShape::Standard));
            out.res.set(http::field::www_authenticate,
                        "Bearer realm=\"https://accounts.google.com/\", error=\"invalid_token\"");
            return out;
        }
    }
    std::vector<std::string> segments;
    std::string_view rest = std::string_view(r.path).substr(kUsersPrefix.size());
    std::size_t pos = 0;
    while (true) {
        std::size_t slash = rest.find('/', pos);
        segments.push_back(parvex_base::percent_decode(
            rest.substr(pos, slash == std::string_view::npos ? rest.npos : slash - pos), false));
        if (slash == std::string_view::npos)
            break;
        pos = slash + 1;
    }
    const std::string user = segments.front();
    if (user != "me" && !mime::iequals(user, options.email)) {
        return json_reply(403,
                          error_json(403, "Delegation denied for " + options.email, "forbidden"));
    }
    segments.erase(segments.begin());
    ApiResult result = Err{ApiError{400, "Invalid JSON payload received.", "invalidArgument"}};
    try {
        result = mailbox.handle(r.method, segments, r.query, r.body);
    } catch (const json::exception&) {
        // A member of the wrong JSON type; Gmail refuses such a body the same way.
    }
    if (!result) {
        const ApiError& e = result.error();
        return json_reply(e.status, error_json(e.status, e.message, e.reason));
    }
    return json_reply(result->status, result->body);
}

Outcome ServerState::authorize(const LoggedRequest& r) {
    auto text_reply = [](int status, std::string body) {
        Outcome out;
        out.res.result(static_cast<http::status>(status));
        out.res.set(http::field::content_type, "text/plain; charset=utf-8");
        out.res.body() = std::move(body);
        return out;
    };
    auto q = [&](const char* name) { return pair_value(r.query, name).value_or(""); };
    if (q("client_id") != options.client_id) {
        return text_reply(401, "Error 401: invalid_client\nThe OAuth client was not found.");
    }
    std::string redirect = q("redirect_uri");
    bool remote_http = (redirect.starts_with("http://") || redirect.starts_with("https://")) &&
                       !redirect.starts_with("http://127.0.0.1") &&
                       !redirect.starts_with("http://localhost") &&
                       !redirect.starts_with("http://[::1]");
    if (redirect.empty() || redirect.find(':') == std::string::npos || remote_http) {
        return text_reply(400, "Error 400: redirect_uri_mismatch");
    }
    std::string state = q("state");
    auto redirect_with = [&](const std::string& params) {
        Outcome out;
        out.res.result(http::status::found);
        std::string base = redirect.substr(0, redirect.find('#'));
        out.res.set(http::field::location,
                    base + (base.find('?') == std::string::npos ? "?" : "&") + params);
        return out;
    };
    std::string state_pair =
        pair_value(r.query, "state") ? "state=" + parvex_base::percent_encode(state) + "&" : "";
    std::optional<std::string> error;
    if (q("response_type") != "code") {
        error = "unsupported_response_type";
    } else if (q("code_challenge").empty() || q("code_challenge_method") != "S256") {
        error = "invalid_request";
    } else if (q("scope").empty()) {
        error = "invalid_scope";
    } else if (next_auth_error) {
        error = *next_auth_error;
        next_auth_error.reset();
    }
    if (error)
        return redirect_with(state_pair + "error=" + parvex_base::percent_encode(*error));
    std::string code = random_token("4/double-");
    std::string scope = granted_scope.empty() ? q("scope") : granted_scope;
    codes[code] = CodeGrant{q("code_challenge"), redirect, scope};
    return redirect_with(state_pair + "code=" + parvex_base::percent_encode(code) +
                         "&scope=" + parvex_base::percent_encode(scope));
}

Outcome ServerState::token(const LoggedRequest& r, const std::string& basic) {
    auto oauth_error = [&](int status, const std::string& code, const std::string& description) {
        return json_reply(status, {{"error", code}, {"error_description", description}});
    };
    QueryPairs form = parse_pairs(r.body);
    auto f = [&](const char* name) { return pair_value(form, name); };
    std::string id = f("client_id").value_or("");
    std::string secret = f("client_secret").value_or("");
    if (basic.starts_with("Basic ")) {
        auto decoded = mime::base64_decode(basic.substr(6));
        std::size_t colon = decoded ? decoded->find(':') : std::string::npos;
        if (colon == std::string::npos)
            return oauth_error(401, "invalid_client", "Unauthorized");
        id = parvex_base::percent_decode(decoded->substr(0, colon), true);
        secret = parvex_base::percent_decode(decoded->substr(colon + 1), true);
    }
    if (id != options.client_id) {
        return oauth_error(401, "invalid_client", "The OAuth client was not found.");
    }
    if (!options.client_secret.empty() && secret != options.client_secret) {
        return oauth_error(401, "invalid_client", "Unauthorized");
    }
    auto issue_access = [&] {
        std::string access = random_token("ya29.double-");
        access_tokens[access] = AccessToken{
            std::chrono::steady_clock::now() + std::chrono::seconds(options.token_lifetime_seconds),
            false};
        return access;
    };
    std::string grant = f("grant_type").value_or("");
    if (grant == "authorization_code") {
        auto it = codes.find(f("code").value_or(""));
        if (it == codes.end())
            return oauth_error(400, "invalid_grant", "Malformed auth code.");
        CodeGrant g = it->second;
        codes.erase(it);  // a code is good for one exchange only
        auto verifier = f("code_verifier");
        if (!verifier || sha256_base64url(*verifier) != g.challenge) {
            return oauth_error(400, "invalid_grant", "Invalid code verifier.");
        }
        if (f("redirect_uri").value_or("") != g.redirect_uri) {
            return oauth_error(400, "redirect_uri_mismatch", "Bad Request");
        }
        std::string refresh = random_token("1//double-");
        refresh_tokens.insert(refresh);
        return json_reply(200, {{"access_token", issue_access()},
                                {"expires_in", options.token_lifetime_seconds},
                                {"refresh_token", refresh},
                                {"scope", g.scope},
                                {"token_type", "Bearer"}});
    }
    if (grant == "refresh_token") {
        if (!refresh_tokens.count(f("refresh_token").value_or(""))) {
            return oauth_error(400, "invalid_grant", "Token has been expired or revoked.");
        }
        return json_reply(200, {{"access_token", issue_access()},
                                {"expires_in", options.token_lifetime_seconds},
                                {"scope", granted_scope.empty()
                                              ? "https://www.googleapis.com/auth/gmail.modify "
                                                "https://www.googleapis.com/auth/userinfo.profile"
                                              : granted_scope},
                                {"token_type", "Bearer"}});
    }
    return oauth_error(400, "unsupported_grant_type", "Invalid grant_type: " + grant);
}

// -------------------------------------------------------------------------------------------------
// Public surface

std::optional<std::string> LoggedRequest::param(const std::string& name) const {
    return pair_value(query, name);
}

Fault Fault::http(int status_, ErrorShape shape_) {
    Fault f;
    f.kind = Kind::Status;
    f.status = status_;
    f.shape = shape_;
    return f;
}

Fault Fault::oauth(int status_, std::string code) {
    Fault f = http(status_, ErrorShape::OAuth);
    f.path = "/token";
    f.oauth_error = std::move(code);
    return f;
}

Fault Fault::of(Kind kind_) {
    Fault f;
    f.kind = kind_;
    return f;
}

Fault Fault::raw(int status_, std::string content_type_, std::string body_) {
    Fault f;
    f.kind = Kind::Raw;
    f.status = status_;
    f.content_type = std::move(content_type_);
    f.body = std::move(body_);
    return f;
}

Fault& Fault::on(std::string method_, std::string path_) {
    method = std::move(method_);
    path = std::move(path_);
    return *this;
}

Fault& Fault::after(int skip_) {
    skip = skip_;
    return *this;
}

Fault& Fault::count(int times_) {
    times = times_;
    return *this;
}

Fault& Fault::with_retry_after(std::string value) {
    retry_after = std::move(value);
    return *this;
}

Fault& Fault::with_size(std::size_t bytes) {
    size = bytes;
    return *this;
}

Server::Server(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}

Server::~Server() {
    stop();
}

Result<void> Server::start() {
    if (impl_->running)
        return Err{Error{"already started"}};
    if (impl_->io.stopped())
        return Err{Error{"a stopped server cannot start again"}};
    beast::error_code ec;
    tcp::acceptor acceptor(impl_->io);
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), impl_->options.port);
    acceptor.open(endpoint.protocol(), ec);
    if (!ec)
        acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec)
        acceptor.bind(endpoint, ec);
    if (!ec)
        acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec)
        return Err{Error{"cannot listen on 127.0.0.1: " + ec.message()}};
    impl_->port = acceptor.local_endpoint().port();
    impl_->acceptor.emplace(std::move(acceptor));
    impl_->accept();
    impl_->running = true;
    impl_->work.emplace(impl_->io.get_executor());
    impl_->thread = std::thread([this] { impl_->io.run(); });
    return {};
}

void Server::stop() {
    if (!impl_ || !impl_->running)
        return;
    impl_->on_io([this] {
        beast::error_code ec;
        if (impl_->acceptor)
            impl_->acceptor->close(ec);
        impl_->close_sessions();
    });
    impl_->work.reset();
    impl_->io.stop();
    impl_->thread.join();
    impl_->running = false;
}

std::uint16_t Server::port() const {
    return impl_->port;
}
std::string Server::origin() const {
    return "http://127.0.0.1:" + std::to_string(impl_->port);
}
std::string Server::base_url() const {
    return origin() + std::string(kApiPrefix);
}
std::string Server::token_url() const {
    return origin() + "/token";
}
std::string Server::authorization_url() const {
    return origin() + "/o/oauth2/v2/auth";
}

Result<std::string> Server::add_message(const NewMessage& message) {
    std::lock_guard lock(impl_->mu);
    return impl_->mailbox.add(message);
}

Result<std::size_t> Server::seed(const std::filesystem::path& path) {
    std::lock_guard lock(impl_->mu);
    return load_seed(impl_->mailbox, path);
}

Result<std::size_t> Server::seed_json(const json& seed, const std::filesystem::path& dir) {
    std::lock_guard lock(impl_->mu);
    return load_seed_json(impl_->mailbox, seed, dir);
}

Result<void> Server::modify_message(const std::string& id, const std::vector<std::string>& add,
                                    const std::vector<std::string>& remove) {
    std::lock_guard lock(impl_->mu);
    return impl_->mailbox.modify(id, add, remove);
}

Result<void> Server::delete_message(const std::string& id) {
    std::lock_guard lock(impl_->mu);
    return impl_->mailbox.remove(id);
}

Result<std::string> Server::add_label(const std::string& name,
                                      std::optional<std::pair<std::string, std::string>> color) {
    std::lock_guard lock(impl_->mu);
    return impl_->mailbox.create_label(name, std::move(color));
}

void Server::set_send_as(const json& entries) {
    std::lock_guard lock(impl_->mu);
    impl_->mailbox.set_send_as(entries);
}

Result<std::pair<int, json>> Server::call(const std::string& method, const std::string& path,
                                          const json& body) {
    std::vector<std::string> segments;
    std::size_t pos = 0;
    while (true) {
        const std::size_t slash = path.find('/', pos);
        segments.push_back(path.substr(pos, slash == std::string::npos ? std::string::npos
                                                                      : slash - pos));
        if (slash == std::string::npos)
            break;
        pos = slash + 1;
    }
    std::lock_guard lock(impl_->mu);
    ApiResult result = Err{ApiError{400, "Invalid JSON payload received.", "invalidArgument"}};
    try {
        result = impl_->mailbox.handle(method, segments, {}, body.is_null() ? "" : body.dump());
    } catch (const json::exception&) {
    }
    if (!result.ok())
        return Err{Error{std::to_string(result.error().status) + " " + result.error().message}};
    return std::pair<int, json>{result->status, result->body};
}

std::optional<json> Server::message(const std::string& id) const {
    std::lock_guard lock(impl_->mu);
    return impl_->mailbox.message_json(id);
}

std::vector<std::string> Server::labels_of(const std::string& message_id) const {
    std::lock_guard lock(impl_->mu);
    return impl_->mailbox.labels_of(message_id);
}

std::vector<std::string> Server::message_ids() const {
    std::lock_guard lock(impl_->mu);
    return impl_->mailbox.message_ids();
}

std::vector<std::string> Server::thread_ids() const {
    std::lock_guard lock(impl_->mu);
    return impl_->mailbox.thread_ids();
}

std::optional<std::string> Server::thread_of(const std::string& message_id) const {
    std::lock_guard lock(impl_->mu);
    return impl_->mailbox.thread_of(message_id);
}

std::vector<std::string> Server::draft_ids() const {
    std::lock_guard lock(impl_->mu);
    return impl_->mailbox.draft_ids();
}

std::optional<std::string> Server::label_id(const std::string& name) const {
    std::lock_guard lock(impl_->mu);
    return impl_->mailbox.label_id(name);
}

json Server::labels() const {
    std::lock_guard lock(impl_->mu);
    return impl_->mailbox.label_list();
}

std::uint64_t Server::history_id() const {
    std::lock_guard lock(impl_->mu);
    return impl_->mailbox.history_id();
}

void Server::set_history_expiry(std::uint64_t oldest_valid) {
    std::lock_guard lock(impl_->mu);
    impl_->mailbox.set_history_expiry(oldest_valid);
}

Tokens Server::issue_tokens() {
    std::lock_guard lock(impl_->mu);
    Tokens t{impl_->random_token("ya29.double-"), impl_->random_token("1//double-")};
    impl_->access_tokens[t.access_token] =
        AccessToken{std::chrono::steady_clock::now() +
                        std::chrono::seconds(impl_->options.token_lifetime_seconds),
                    false};
    impl_->refresh_tokens.insert(t.refresh_token);
    return t;
}

void Server::expire_access_tokens() {
    std::lock_guard lock(impl_->mu);
    for (auto& [token, state] : impl_->access_tokens)
        state.expired = true;
}

void Server::revoke_refresh_tokens() {
    std::lock_guard lock(impl_->mu);
    impl_->refresh_tokens.clear();
}

void Server::fail_next_authorization(std::string error) {
    std::lock_guard lock(impl_->mu);
    impl_->next_auth_error = std::move(error);
}

void Server::set_granted_scope(std::string scope) {
    std::lock_guard lock(impl_->mu);
    impl_->granted_scope = std::move(scope);
}

void Server::inject(Fault fault) {
    std::lock_guard lock(impl_->mu);
    impl_->faults.push_back(ActiveFault{std::move(fault)});
}

void Server::clear_faults() {
    std::lock_guard lock(impl_->mu);
    impl_->faults.clear();
}

Result<void> Server::set_refusing(bool refusing) {
    if (!impl_->running)
        return Err{Error{"not running"}};
    return impl_->on_io([&]() -> Result<void> {
        if (refusing == impl_->refusing)
            return {};
        beast::error_code ec;
        if (refusing) {
            impl_->acceptor->close(ec);
            impl_->close_sessions();
            impl_->refusing = true;
            return {};
        }
        tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), impl_->port);
        tcp::acceptor acceptor(impl_->io);
        acceptor.open(endpoint.protocol(), ec);
        if (!ec)
            acceptor.set_option(asio::socket_base::reuse_address(true), ec);
        if (!ec)
            acceptor.bind(endpoint, ec);
        if (!ec)
            acceptor.listen(asio::socket_base::max_listen_connections, ec);
        if (ec)
            return Err{Error{"cannot listen again: " + ec.message()}};
        impl_->acceptor.emplace(std::move(acceptor));
        impl_->accept();
        impl_->refusing = false;
        return {};
    });
}

std::size_t Server::stalled_count() const {
    std::lock_guard lock(impl_->mu);
    return impl_->stalled.size();
}

void Server::release_stalled() {
    if (!impl_->running)
        return;
    impl_->on_io([this] {
        std::vector<std::shared_ptr<Session>> held;
        {
            std::lock_guard lock(impl_->mu);
            held.swap(impl_->stalled);
        }
        for (auto& s : held)
            s->close();
    });
}

std::vector<LoggedRequest> Server::requests() const {
    std::lock_guard lock(impl_->mu);
    return impl_->log;
}

std::vector<LoggedRequest> Server::requests_to(const std::string& path) const {
    std::lock_guard lock(impl_->mu);
    std::vector<LoggedRequest> out;
    for (const auto& r : impl_->log) {
        if (path_matches(path, r.path))
            out.push_back(r);
    }
    return out;
}

void Server::clear_requests() {
    std::lock_guard lock(impl_->mu);
    impl_->log.clear();
}

}  // namespace parvex_tools::gmail_double
