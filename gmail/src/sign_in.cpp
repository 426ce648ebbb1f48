// GCC 12 reports null dereferences inside Asio once inlined into coroutines at -O2, and pairs
// the inlined delete of Asio's coroutine frames with a plain new; both are false positives.
#pragma GCC diagnostic ignored "-Wnull-dereference"
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "parvex_gmail/sign_in.hpp"

#include <parvex_base/async/notifier.hpp>
#include <parvex_base/async/task.hpp>
#include <parvex_base/async/time.hpp>
#include <parvex_base/percent_encoding.hpp>
#include <parvex_diagnostics/log.hpp>
#include <parvex_mime/base64.hpp>
#include <parvex_mime/url.hpp>
#include <parvex_model/unicode_text.hpp>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <mutex>
#include <stdexcept>

namespace parvex_gmail::oauth {

namespace asio = boost::asio;
namespace async = parvex_base::async;
using asio::ip::tcp;
using parvex_base::Err;
using protocol::ExchangeOutcome;

namespace {

constexpr parvex_diagnostics::Logger kSignInLog{"parvex_gmail::oauth"};

constexpr std::size_t kReadPiece = 4096;
constexpr std::size_t kMaxHead = 16'384;
constexpr std::size_t kMaxReturnedUrl = 16'384;

constexpr std::string_view kTryAgainLater = "Google sign-in is temporarily unavailable. Try again.";
constexpr std::string_view kTimedOut = "Sign-in timed out. Try connecting again.";
constexpr std::string_view kUnexpectedAddress = "Sign-in returned to an unexpected address.";
constexpr std::string_view kReceivedPage = "Sign-in received. Return to Parvex to finish connecting.";

GmailError sign_in_error(GmailErrorKind kind, std::string_view message) {
    return GmailError::with_message(kind, std::string(message));
}

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        parvex_model::unicode_text::append_utf8(
            out, parvex_model::unicode_text::next_char(bytes, i));
    }
    return out;
}

std::optional<std::string> first_value(const std::vector<std::pair<std::string, std::string>>& pairs,
                                       std::string_view key) {
    for (const auto& [k, v] : pairs) {
        if (k == key)
            return v;
    }
    return std::nullopt;
}

std::string sha256_base64url(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is unavailable");
    return parvex_mime::base64::encode_url(
        std::string_view(reinterpret_cast<const char*>(digest), length));
}

std::int64_t wall_now(const AuthorizeOptions& options) {
    return options.clock ? options.clock->wall_ms() : client::GmailClient::now();
}

Task<void> sign_in_timer(std::shared_ptr<async::Clock> clock, std::chrono::milliseconds d) {
    if (clock) {
        auto sleeping = clock->sleep_for(d);
        co_await std::move(sleeping);
        co_return;
    }
    auto sleeping = async::sleep_for(d);
    co_await std::move(sleeping);
}

void log_timed_out(std::string_view route) {
    kSignInLog.warn("oauth_sign_in_timed_out", {{"category", "oauth"},
                                                {"stage", "callback"},
                                                {"route", route},
                                                {"oauth_error", "timeout"}});
}

// ---- the loopback route ----

// The one outcome of a loopback wait: the code, or why the sign-in failed. The first wins.
struct LoopbackState {
    std::mutex mu;
    std::optional<GmailResult<std::string>> outcome;
    std::vector<async::AbortHandle> connections;
    async::Notifier wake;

    void finish(GmailResult<std::string> result) {
        {
            std::lock_guard lock(mu);
            if (outcome)
                return;
            outcome = std::move(result);
        }
        wake.notify_all();
    }
    std::optional<GmailResult<std::string>> take() {
        std::lock_guard lock(mu);
        return outcome;
    }
    // Ends the connections still being served (idle ones included).
    void close_connections() {
        std::vector<async::AbortHandle> all;
        {
            std::lock_guard lock(mu);
            all.swap(connections);
        }
        for (auto& c : all)
            c.abort();
    }
};

struct LoopbackAnswer {
    int status = 200;
    std::string_view reason = "OK";
    std::string body;
    std::optional<GmailResult<std::string>> outcome;  // none: keep waiting
};

LoopbackAnswer decide(std::string_view head, const std::string& state) {
    const std::string text = lossy_utf8(head);
    std::string_view line = text;
    if (auto lf = line.find('\n'); lf != std::string_view::npos)
        line = line.substr(0, lf);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size() && words.size() < 2) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        if (i > start)
            words.push_back(line.substr(start, i - start));
    }
    const std::string_view method = words.empty() ? std::string_view() : words[0];
    const std::string_view target = words.size() < 2 ? std::string_view() : words[1];
    const std::string_view path = target.substr(0, target.find('?'));
    if (method != "GET" || path != "/")
        return LoopbackAnswer{404, "Not Found", "Not found", std::nullopt};
    const auto pairs = query_params(target);
    const auto got_state = first_value(pairs, "state");
    if (!got_state || *got_state != state)
        return LoopbackAnswer{400, "Bad Request", "Invalid OAuth state.", std::nullopt};
    if (auto error = first_value(pairs, "error")) {
        auto [page, failure] = callback_error(*error, "browser");
        return LoopbackAnswer{200, "OK", std::move(page), GmailResult<std::string>(Err{std::move(failure)})};
    }
    auto code = first_value(pairs, "code");
    if (code && !code->empty())
        return LoopbackAnswer{200, "OK", std::string(kReceivedPage), GmailResult<std::string>(*code)};
    return LoopbackAnswer{400, "Bad Request", "Missing code.", std::nullopt};
}

// Reads up to the blank line that ends the request head; none when the peer closes, a read
// fails or the head grows past 16 KiB.
Task<std::optional<std::string>> read_head(tcp::socket& socket) {
    std::string buffer;
    char piece[kReadPiece];
    for (;;) {
        auto [ec, n] = co_await socket.async_read_some(asio::buffer(piece),
                                                        asio::as_tuple(asio::use_awaitable));
        if (ec || n == 0)
            co_return std::nullopt;
        buffer.append(piece, n);
        if (auto end = buffer.find("\r\n\r\n"); end != std::string::npos) {
            buffer.resize(end);
            co_return buffer;
        }
        if (buffer.size() > kMaxHead)
            co_return std::nullopt;
    }
}

// Connections are served side by side, so the read limit only bounds what an idle one holds.
Task<void> serve_connection(tcp::socket socket, std::string state,
                            std::chrono::milliseconds read_limit,
                            std::shared_ptr<LoopbackState> shared) {
    auto reading = async::with_timeout(read_limit, read_head(socket));
    auto head = co_await std::move(reading);
    if (!head || !*head) {
        boost::system::error_code ignored;
        socket.close(ignored);
        co_return;
    }
    LoopbackAnswer answer = decide(**head, state);
    std::string response = "HTTP/1.1 " + std::to_string(answer.status) + " " +
                           std::string(answer.reason) +
                           "\r\nContent-Type: text/plain; charset=utf-8\r\nCache-Control: "
                           "no-store\r\nContent-Length: " +
                           std::to_string(answer.body.size()) + "\r\nConnection: close\r\n\r\n" +
                           answer.body;
    // Write and shutdown failures do not change the outcome.
    co_await asio::async_write(socket, asio::buffer(response), asio::as_tuple(asio::use_awaitable));
    boost::system::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_send, ignored);
    socket.close(ignored);
    if (answer.outcome)
        shared->finish(std::move(*answer.outcome));
}

// Accepts browser connections and serves each on its own task; ends only when accepting fails.
Task<void> accept_loop(tcp::acceptor& acceptor, std::string state,
                       std::chrono::milliseconds read_limit, std::shared_ptr<LoopbackState> shared) {
    auto executor = co_await asio::this_coro::executor;
    for (;;) {
        auto [ec, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
        if (ec == asio::error::operation_aborted)
            co_return;
        if (ec) {
            shared->finish(
                Err{sign_in_error(GmailErrorKind::Authentication, "The sign-in listener failed.")});
            co_return;
        }
        auto served = async::spawn(executor, serve_connection(std::move(socket), state, read_limit, shared));
        std::lock_guard lock(shared->mu);
        shared->connections.push_back(served.abort_handle());
    }
}

Task<GmailResult<std::string>> wait_outcome(std::shared_ptr<LoopbackState> shared) {
    for (;;) {
        auto registration = shared->wake.register_waiter();
        if (auto outcome = shared->take())
            co_return std::move(*outcome);
        auto waiting = registration.wait();
        co_await std::move(waiting);
    }
}

// Runs the browser opener on its own task and reports only its failure; it is never cancelled.
Task<void> watch_opener(async::JoinHandle<GmailResult<void>> opener,
                        std::shared_ptr<LoopbackState> shared) {
    auto joining = opener.join();
    auto joined = co_await std::move(joining);
    if (!joined.ok()) {
        shared->finish(
            Err{sign_in_error(GmailErrorKind::Authentication, "Could not open your browser.")});
    } else if (!joined->ok()) {
        shared->finish(Err{std::move(*joined).error()});
    }
}

Task<GmailResult<void>> run_opener(BrowserOpener open, std::string url) {
    auto opening = open(std::move(url));
    co_return co_await std::move(opening);
}

Task<GmailResult<std::string>> loopback_code(tcp::acceptor& acceptor, std::string url,
                                             std::string state, AuthorizeOptions options) {
    auto executor = co_await asio::this_coro::executor;
    auto shared = std::make_shared<LoopbackState>();
    async::ScopeGuard close_all([shared] { shared->close_connections(); });
    auto opener = async::spawn(executor, run_opener(options.open_browser, url));
    async::spawn(executor, watch_opener(std::move(opener), shared));

    auto waiting = async::race(wait_outcome(shared), accept_loop(acceptor, state, options.connection_read_limit, shared));
    auto raced =
        co_await async::race(std::move(waiting), sign_in_timer(options.clock, options.timeout));
    boost::system::error_code ignored;
    acceptor.close(ignored);
    if (raced.index() == 1) {
        log_timed_out("browser");
        co_return Err{sign_in_error(GmailErrorKind::Authentication, kTimedOut)};
    }
    auto& inner = std::get<0>(raced);
    if (inner.index() == 0)
        co_return std::move(std::get<0>(inner));
    co_return shared->take().value_or(
        GmailResult<std::string>(Err{sign_in_error(GmailErrorKind::Authentication,
                                                   "The sign-in listener failed.")}));
}

// ---- the app-redirect route ----

Task<GmailResult<std::string>> app_code(AppRedirect app, std::string url, std::string state,
                                        AuthorizeOptions options) {
    auto waiting = app.await_redirect(std::move(url));
    auto raced =
        co_await async::race(std::move(waiting), sign_in_timer(options.clock, options.timeout));
    if (raced.index() == 1) {
        log_timed_out("app");
        co_return Err{sign_in_error(GmailErrorKind::Authentication, kTimedOut)};
    }
    auto returned = std::move(std::get<0>(raced));
    if (!returned.ok())
        co_return Err{std::move(returned).error()};
    std::string_view back = *returned;
    if (back.size() > kMaxReturnedUrl)
        co_return Err{sign_in_error(GmailErrorKind::Authentication, kUnexpectedAddress)};
    back = back.substr(0, back.find('#'));
    if (back.substr(0, back.find('?')) != app.redirect_uri)
        co_return Err{sign_in_error(GmailErrorKind::Authentication, kUnexpectedAddress)};
    const auto pairs = query_params(back);
    const auto got_state = first_value(pairs, "state");
    if (!got_state || *got_state != state) {
        co_return Err{sign_in_error(GmailErrorKind::Authentication,
                                    "Sign-in could not be verified. Try connecting again.")};
    }
    if (auto error = first_value(pairs, "error"))
        co_return Err{callback_error(*error, "app").second};
    auto code = first_value(pairs, "code");
    if (!code || code->empty()) {
        co_return Err{sign_in_error(GmailErrorKind::Authentication,
                                    "Google sign-in did not return a code.")};
    }
    co_return std::move(*code);
}

// ---- the code exchange ----

void log_exchange_failed(std::optional<std::uint16_t> status, std::string_view code) {
    if (status) {
        kSignInLog.warn("oauth_token_exchange_failed", {{"category", "oauth"},
                                                        {"stage", "token_exchange"},
                                                        {"http_status", *status},
                                                        {"oauth_error", code}});
    } else {
        kSignInLog.warn("oauth_token_exchange_failed",
                        {{"category", "oauth"}, {"stage", "token_exchange"}, {"oauth_error", code}});
    }
}

GmailError exchange_error(const ExchangeOutcome& outcome) {
    const int status = outcome.status ? *outcome.status : 0;
    const bool busy = status >= 500 || status == 429;
    if (outcome.kind == ExchangeOutcome::Kind::Unusable) {
        log_exchange_failed(outcome.status, "unusable_response");
        if (busy)
            return sign_in_error(GmailErrorKind::Server, kTryAgainLater);
        return sign_in_error(GmailErrorKind::Offline,
                             "Could not reach Google to finish sign-in. Try again.");
    }
    const auto code = oauth_error_code(outcome.error.error);
    log_exchange_failed(outcome.status, code);
    if (busy || code == "server_error" || code == "internal_failure" ||
        code == "temporarily_unavailable") {
        return sign_in_error(GmailErrorKind::Server, kTryAgainLater);
    }
    if (code == "org_internal") {
        return sign_in_error(GmailErrorKind::Authentication,
                             "This Google sign-in is restricted to another organization.");
    }
    if (code == "invalid_client" || code == "unauthorized_client") {
        return sign_in_error(
            GmailErrorKind::Authentication,
            "This build's Google sign-in setup was rejected. Update Parvex and try again.");
    }
    if (code == "admin_policy_enforced") {
        return sign_in_error(GmailErrorKind::Authentication,
                             "Your Google Workspace administrator blocked sign-in for Parvex.");
    }
    return sign_in_error(GmailErrorKind::Authentication,
                         "Google could not finish sign-in. Try connecting again.");
}

bool scope_granted(const std::optional<std::string>& granted, std::string_view required) {
    std::string_view rest = granted ? std::string_view(*granted) : std::string_view();
    for (;;) {
        const auto space = rest.find(' ');
        if (rest.substr(0, space) == required)
            return true;
        if (space == std::string_view::npos)
            return false;
        rest.remove_prefix(space + 1);
    }
}

// The authorization URL: the configured one with the sign-in's pairs appended to its query.
std::optional<std::string> authorization_url(const AuthorizeOptions& options,
                                             const GoogleClient& client,
                                             const std::string& redirect_uri,
                                             const std::string& state,
                                             const std::string& challenge) {
    auto url = parvex_mime::url::parse(options.authorization_url);
    if (!url)
        return std::nullopt;
    std::string scopes;
    for (const auto& s : options.scopes) {
        if (!scopes.empty())
            scopes.push_back(' ');
        scopes += s;
    }
    std::vector<std::pair<std::string_view, std::string_view>> pairs = {
        {"response_type", "code"},
        {"client_id", client.client_id},
        {"state", state},
        {"code_challenge", challenge},
        {"code_challenge_method", "S256"},
        {"redirect_uri", redirect_uri},
        {"scope", scopes},
        {"access_type", "offline"},
        {"prompt", options.login_hint ? "consent" : "select_account consent"},
    };
    if (options.include_granted_scopes)
        pairs.emplace_back("include_granted_scopes", "true");
    if (options.login_hint)
        pairs.emplace_back("login_hint", *options.login_hint);
    std::string query = url->query.value_or("");
    for (const auto& [k, v] : pairs) {
        if (!query.empty())
            query.push_back('&');
        query += protocol::form_encode(k);
        query.push_back('=');
        query += protocol::form_encode(v);
    }
    url->query = std::move(query);
    return url->href();
}

Task<GmailResult<void>> no_browser(std::string) {
    co_return GmailResult<void>{};
}

}  // namespace

// ---- public helpers ----

bool valid_client_id(std::string_view text) {
    text = parvex_model::unicode_text::trim(text);
    if (text.size() <= kClientIdSuffix.size() || !text.ends_with(kClientIdSuffix))
        return false;
    const std::string_view label = text.substr(0, text.size() - kClientIdSuffix.size());
    auto alnum = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    };
    if (!alnum(label.front()))
        return false;
    for (char c : label) {
        if (!alnum(c) && c != '-')
            return false;
    }
    return true;
}

std::string random_token(std::size_t bytes) {
    std::string raw(bytes, '\0');
    if (bytes > 0 &&
        RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes)) != 1) {
        throw std::runtime_error("the secure random generator failed");
    }
    return parvex_mime::base64::encode_url(raw);
}

std::vector<std::pair<std::string, std::string>> query_params(std::string_view target) {
    std::vector<std::pair<std::string, std::string>> out;
    const auto q = target.find('?');
    if (q == std::string_view::npos)
        return out;
    std::string_view rest = target.substr(q + 1);
    while (!rest.empty()) {
        const auto amp = rest.find('&');
        const std::string_view piece = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
        if (piece.empty())
            continue;
        const auto eq = piece.find('=');
        const std::string_view key = piece.substr(0, eq);
        const std::string_view value =
            eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
        out.emplace_back(lossy_utf8(parvex_base::percent_decode(key, true)),
                         lossy_utf8(parvex_base::percent_decode(value, true)));
    }
    return out;
}

std::pair<std::string, GmailError> callback_error(std::string_view code, std::string_view route) {
    const auto known = oauth_error_code(code);
    kSignInLog.warn("oauth_callback_error", {{"category", "oauth"},
                                             {"stage", "callback"},
                                             {"route", route},
                                             {"oauth_error", known}});
    using K = GmailErrorKind;
    if (known == "access_denied")
        return {"Sign-in cancelled. Return to Parvex.",
                sign_in_error(K::Authentication, "Google sign-in was declined.")};
    if (known == "org_internal")
        return {"Sign-in unavailable for this account. Return to Parvex.",
                sign_in_error(K::Authentication,
                              "This Google sign-in is restricted to another organization.")};
    if (known == "admin_policy_enforced")
        return {"Sign-in blocked by your organization. Return to Parvex.",
                sign_in_error(K::Authentication,
                              "Your Google Workspace administrator blocked sign-in for Parvex.")};
    if (known == "server_error" || known == "temporarily_unavailable")
        return {"Google sign-in is temporarily unavailable. Return to Parvex.",
                sign_in_error(K::Server, kTryAgainLater)};
    return {"Sign-in could not be completed. Return to Parvex.",
            sign_in_error(K::Authentication, "Google sign-in could not be completed. Try again.")};
}

AuthorizeOptions AuthorizeOptions::make(BrowserOpener open_browser) {
    AuthorizeOptions o;
    o.scopes = {std::string(kGmailModifyScope), std::string(kProfileScope)};
    o.token_url = std::string(kGoogleTokenUrl);
    o.authorization_url = std::string(kGoogleAuthorizationUrl);
    o.open_browser = std::move(open_browser);
    return o;
}

AuthorizeOptions AuthorizeOptions::for_route(SignInRoute route) {
    if (auto* loopback = std::get_if<LoopbackRoute>(&route))
        return make(std::move(loopback->open_browser));
    auto o = make(no_browser);
    o.app_redirect = std::move(std::get<AppRedirect>(route));
    return o;
}

// ---- authorize ----

Task<GmailResult<Auth>> authorize(std::optional<GoogleClient> client, AuthorizeOptions options) {
    if (!client)
        co_return Err{sign_in_error(GmailErrorKind::Invalid, kNotConfiguredMessage)};
    if (!valid_client_id(client->client_id)) {
        co_return Err{sign_in_error(GmailErrorKind::Authentication,
                                    "This build's Google Desktop app client ID is invalid.")};
    }
    auto executor = co_await asio::this_coro::executor;

    // The route: a listener on a port the system picks, or the client application's redirect.
    std::optional<tcp::acceptor> acceptor;
    std::string redirect_uri;
    if (!options.app_redirect) {
        boost::system::error_code ec;
        acceptor.emplace(executor);
        const tcp::endpoint local(asio::ip::make_address_v4("127.0.0.1"), 0);
        acceptor->open(local.protocol(), ec);
        if (!ec)
            acceptor->bind(local, ec);
        if (!ec)
            acceptor->listen(asio::socket_base::max_listen_connections, ec);
        const auto bound = ec ? tcp::endpoint() : acceptor->local_endpoint(ec);
        if (ec) {
            co_return Err{sign_in_error(GmailErrorKind::Authentication,
                                        "Could not open the sign-in listener.")};
        }
        redirect_uri = "http://127.0.0.1:" + std::to_string(bound.port());
    } else {
        redirect_uri = options.app_redirect->redirect_uri;
    }
    if (!parvex_mime::url::parse(options.token_url))
        co_return Err{sign_in_error(GmailErrorKind::Invalid, kBadTokenUrlMessage)};
    if (!parvex_mime::url::parse(redirect_uri))
        co_return Err{sign_in_error(GmailErrorKind::Invalid, "Invalid redirect URL.")};

    const std::string verifier = random_token(32);
    const std::string state = random_token(16);
    const std::string challenge = sha256_base64url(verifier);
    auto url = authorization_url(options, *client, redirect_uri, state, challenge);
    if (!url)
        co_return Err{sign_in_error(GmailErrorKind::Invalid, "Invalid Google authorization URL.")};

    GmailResult<std::string> code = Err{GmailError()};
    if (acceptor) {
        auto waiting = loopback_code(*acceptor, *url, state, options);
        code = co_await std::move(waiting);
    } else {
        auto waiting = app_code(*options.app_redirect, *url, state, options);
        code = co_await std::move(waiting);
    }
    if (!code.ok())
        co_return Err{std::move(code).error()};

    auto http = http_client(executor);
    if (!http.ok())
        co_return Err{std::move(http).error()};
    auto exchanging =
        protocol::exchange(*http, options.token_url, *client,
                           protocol::AuthorizationCode{*code, verifier, redirect_uri});
    auto outcome = co_await std::move(exchanging);
    if (outcome.kind != ExchangeOutcome::Kind::Tokens)
        co_return Err{exchange_error(outcome)};

    const std::string_view required =
        options.scopes.empty() ? kGmailModifyScope : std::string_view(options.scopes.front());
    if (!scope_granted(outcome.tokens.scope, required)) {
        kSignInLog.warn("oauth_required_scope_missing", {{"category", "oauth"},
                                                         {"stage", "scope_check"},
                                                         {"oauth_error", "missing_required_scope"}});
        co_return Err{sign_in_error(
            GmailErrorKind::Authentication,
            "Gmail permission was not granted. Sign in again and allow Gmail access.")};
    }
    Auth auth;
    auth.client_id = client->client_id;
    auth.tokens.access_token = std::move(outcome.tokens.access_token);
    auth.tokens.refresh_token = std::move(outcome.tokens.refresh_token);
    auth.tokens.scope = std::move(outcome.tokens.scope);
    auth.tokens.token_type = "Bearer";
    if (outcome.tokens.expires_in) {
        const auto seconds = std::min<std::uint64_t>(*outcome.tokens.expires_in, 1ull << 40);
        auth.tokens.expiry_date = wall_now(options) + static_cast<std::int64_t>(seconds) * 1000;
    }
    co_return auth;
}

}  // namespace parvex_gmail::oauth
