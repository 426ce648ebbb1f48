// Google sign-in end to end against the double's authorization and token endpoints: PKCE and
// state, the loopback listener's answers to every kind of browser request (idle pre-connects
// included), the app-redirect route, time-outs, refusals and the scope check.
#include "parvex_gmail/sign_in.hpp"

#include "../support/double_fixture.hpp"

#include <parvex_base/async/clock.hpp>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

namespace {

using namespace parvex_gmail;
using namespace parvex_gmail::oauth;
using namespace parvex_gmail::testing;
using tcp = boost::asio::ip::tcp;

const GoogleClient kSignInClient{"parvex-test-client.apps.googleusercontent.com", "parvex-test-secret"};

struct RawAnswer {
    int status = 0;  // 0: the connection closed without an answer
    std::string location;
    std::string body;
};

std::uint16_t port_of(const std::string& url) {
    std::smatch m;
    std::regex re(R"(^http://127\.0\.0\.1:(\d+))");
    EXPECT_TRUE(std::regex_search(url, m, re)) << url;
    return static_cast<std::uint16_t>(std::stoi(m[1]));
}

// The request target a browser sends for the URL: its path ("/" when it has none) and query.
std::string target_of(const std::string& url) {
    auto start = url.find_first_of("/?", url.find("//") + 2);
    if (start == std::string::npos)
        return "/";
    return url[start] == '?' ? "/" + url.substr(start) : url.substr(start);
}

// Sends `bytes` to 127.0.0.1:port and reads until the peer closes.
RawAnswer exchange_raw(std::uint16_t port, const std::string& bytes) {
    boost::asio::io_context io;
    tcp::socket socket(io);
    boost::system::error_code ec;
    socket.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port), ec);
    if (ec)
        return {};
    boost::asio::write(socket, boost::asio::buffer(bytes), ec);
    std::string all;
    char buf[4096];
    for (;;) {
        auto n = socket.read_some(boost::asio::buffer(buf), ec);
        all.append(buf, n);
        if (ec)
            break;
    }
    RawAnswer a;
    if (all.size() < 12)
        return a;
    a.status = std::stoi(all.substr(9, 3));
    auto head_end = all.find("\r\n\r\n");
    a.body = head_end == std::string::npos ? "" : all.substr(head_end + 4);
    std::smatch m;
    std::string head = all.substr(0, head_end);
    if (std::regex_search(head, m, std::regex(R"(\r\n[Ll]ocation: ([^\r]*))")))
        a.location = m[1];
    return a;
}

RawAnswer get(const std::string& url) {
    return exchange_raw(port_of(url), "GET " + target_of(url) +
                                          " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

bool connects(std::uint16_t port) {
    boost::asio::io_context io;
    tcp::socket socket(io);
    boost::system::error_code ec;
    socket.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port), ec);
    return !ec;
}

// A browser played by a thread: it is handed the authorization URL and runs a script.
class Browser {
  public:
    using Script = std::function<void(const std::string& url)>;
    explicit Browser(Script script) : script_(std::move(script)) {}
    ~Browser() {
        for (auto& t : threads_)
            t.join();
    }
    BrowserOpener opener() {
        return [this](std::string url) { return open(this, std::move(url)); };
    }
    std::string url() {
        std::lock_guard lock(mu_);
        return url_;
    }

  private:
    static Task<GmailResult<void>> open(Browser* self, std::string url) {
        {
            std::lock_guard lock(self->mu_);
            self->url_ = url;
            self->threads_.emplace_back([self, url] { self->script_(url); });
        }
        co_return GmailResult<void>{};
    }
    Script script_;
    std::mutex mu_;
    std::string url_;
    std::vector<std::thread> threads_;
};

class SignIn : public DoubleFixture {
  protected:
    AuthorizeOptions options(BrowserOpener opener) {
        auto o = AuthorizeOptions::make(std::move(opener));
        o.token_url = server.token_url();
        o.authorization_url = server.authorization_url();
        return o;
    }
    // The double's authorization step: the redirect it would send the browser to.
    static std::string authorize_at_double(const std::string& url) {
        auto a = get(url);
        EXPECT_EQ(a.status, 302) << a.body;
        return a.location;
    }
    static std::string param(const std::string& url, const std::string& key) {
        for (auto& [k, v] : query_params(url)) {
            if (k == key)
                return v;
        }
        return "";
    }
    static std::string replace_param(std::string url, const std::string& key,
                                     const std::string& value) {
        std::regex re("([?&]" + key + "=)[^&]*");
        return std::regex_replace(url, re, "$1" + value);
    }
};

TEST(SignInHelpers, ClientIds) {
    struct Case {
        std::string id;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"123-abc.apps.googleusercontent.com", true},
        {"  123-abc.apps.googleusercontent.com\n", true},
        {".apps.googleusercontent.com", false},
        {"-abc.apps.googleusercontent.com", false},
        {"a_b.apps.googleusercontent.com", false},
        {"ab.apps.googleusercontent.org", false},
        {"é1.apps.googleusercontent.com", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(valid_client_id(c.id), c.valid) << c.id;
}

TEST(SignInHelpers, RandomTokensQueryParamsAndCallbackErrors) {
    EXPECT_EQ(random_token(32).size(), 43u);
    EXPECT_EQ(random_token(16).size(), 22u);
    EXPECT_NE(random_token(16), random_token(16));
    EXPECT_TRUE(std::regex_match(random_token(32), std::regex("[A-Za-z0-9_-]+")));

    using Pairs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(query_params("/no/query"), Pairs{});
    EXPECT_EQ(query_params("/?a=1&&b&c=x+y%21&a=2&%ff=z"),
              (Pairs{{"a", "1"}, {"b", ""}, {"c", "x y!"}, {"a", "2"}, {"\xEF\xBF\xBD", "z"}}));

    struct Case {
        std::string code, page;
        GmailErrorKind kind;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"access_denied", "Sign-in cancelled. Return to Parvex.", GmailErrorKind::Authentication,
         "Google sign-in was declined."},
        {"org_internal", "Sign-in unavailable for this account. Return to Parvex.",
         GmailErrorKind::Authentication, "This Google sign-in is restricted to another organization."},
        {"admin_policy_enforced", "Sign-in blocked by your organization. Return to Parvex.",
         GmailErrorKind::Authentication,
         "Your Google Workspace administrator blocked sign-in for Parvex."},
        {"temporarily_unavailable", "Google sign-in is temporarily unavailable. Return to Parvex.",
         GmailErrorKind::Server, "Google sign-in is temporarily unavailable. Try again."},
        {"made_up", "Sign-in could not be completed. Return to Parvex.",
         GmailErrorKind::Authentication, "Google sign-in could not be completed. Try again."},
    };
    for (const auto& c : cases) {
        auto [page, error] = callback_error(c.code, "browser");
        EXPECT_EQ(page, c.page) << c.code;
        EXPECT_EQ(error.kind, c.kind) << c.code;
        EXPECT_EQ(error.message, c.message) << c.code;
    }
}

TEST(XdgOpenOpener, RunsTheProgramWithoutAShell) {
    parvex_base::async::Runtime rt{{.worker_threads = 1, .blocking_threads = 1}};
    auto open = [&](const std::string& program, const std::string& url) {
        auto opener = xdg_open_opener(rt.blocking(), program);
        return rt.spawn(opener(url)).wait_blocking().value();
    };
    // `test URL` succeeds for one non-empty argument; through a shell "; false" would fail it.
    EXPECT_TRUE(open("test", "https://example.com/?a=1; false").ok());
    auto failed = open("false", "https://example.com/");
    EXPECT_EQ(failed.error().kind, GmailErrorKind::Offline);
    EXPECT_EQ(failed.error().message, "The browser could not be opened.");
    auto missing = open("parvex-no-such-program", "https://example.com/");
    EXPECT_EQ(missing.error().kind, GmailErrorKind::Offline);
    EXPECT_NE(missing.error().message, "The browser could not be opened.");
    EXPECT_FALSE(open("test", "file:///etc/passwd").ok());
    EXPECT_FALSE(open("test", "--help").ok());
}

// The engine ignores SIGPIPE for itself; the browser it starts must not inherit that.
TEST(XdgOpenOpener, TheProgramStartsWithDefaultSignals) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("parvex-opener-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto script = (dir / "check-signals").string();
    {
        std::ofstream out(script);
        // Exits 0 only when SIGPIPE (bit 13 of the mask of ignored signals) is not ignored.
        out << "#!/bin/sh\n"
               "mask=$(sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status)\n"
               "[ $(( 0x$mask & 0x1000 )) -eq 0 ]\n";
    }
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    struct sigaction ignore {};
    struct sigaction before {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &before), 0);
    {
        parvex_base::async::Runtime rt{{.worker_threads = 1, .blocking_threads = 1}};
        auto opener = xdg_open_opener(rt.blocking(), script);
        auto opened = rt.spawn(opener("https://example.com/")).wait_blocking().value();
        EXPECT_TRUE(opened.ok()) << opened.error().message;
    }
    ::sigaction(SIGPIPE, &before, nullptr);
    std::filesystem::remove_all(dir);
}

TEST_F(SignIn, LoopbackWithPkceAndState) {
    Browser browser([](const std::string& url) { get(authorize_at_double(url)); });
    auto auth = run(authorize(kSignInClient, options(browser.opener())));
    ASSERT_TRUE(auth.ok()) << auth.error();
    EXPECT_EQ(auth->client_id, kSignInClient.client_id);
    EXPECT_TRUE(auth->tokens.access_token);
    EXPECT_TRUE(auth->tokens.refresh_token);
    EXPECT_EQ(auth->tokens.token_type, "Bearer");
    EXPECT_FALSE(auth->tokens.id_token);
    ASSERT_TRUE(auth->tokens.expiry_date);
    EXPECT_NEAR(static_cast<double>(*auth->tokens.expiry_date - client::GmailClient::now()),
                3'599'000.0, 60'000.0);
    // The token endpoint checked the verifier against the challenge and the redirect URI.
    const auto url = browser.url();
    EXPECT_NE(url.find("prompt=select_account+consent"), std::string::npos) << url;
    EXPECT_NE(url.find("scope=https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fgmail.modify+https%3A%2F%2F"),
              std::string::npos);
    const auto asked = server.requests_to("/o/oauth2/v2/auth").at(0);
    std::vector<std::string> keys;
    for (auto& [k, v] : asked.query)
        keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"response_type", "client_id", "state",
                                              "code_challenge", "code_challenge_method",
                                              "redirect_uri", "scope", "access_type", "prompt",
                                              "include_granted_scopes"}));
    EXPECT_EQ(asked.param("state")->size(), 22u);
    EXPECT_EQ(asked.param("code_challenge")->size(), 43u);
    EXPECT_TRUE(std::regex_match(*asked.param("redirect_uri"),
                                 std::regex(R"(http://127\.0\.0\.1:\d+)")));
    const auto exchanged = server.requests_to("/token").at(0);
    EXPECT_NE(exchanged.body.find("code_verifier="), std::string::npos);
    EXPECT_TRUE(exchanged.authorization.starts_with("Basic "));
    // The port is closed once the sign-in ended.
    EXPECT_FALSE(connects(port_of(*asked.param("redirect_uri"))));
}

TEST_F(SignIn, TheListenerAnswersEveryBrowserRequestAndKeepsWaiting) {
    std::vector<RawAnswer> answers;
    std::mutex mu;
    {
    Browser browser([&](const std::string& url) {
        const auto redirect = authorize_at_double(url);
        const auto port = port_of(redirect);
        // An idle pre-connect, as browsers open: it must not hold back anything below.
        boost::asio::io_context io;
        tcp::socket idle(io);
        idle.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
        auto ask = [&](const std::string& bytes) {
            auto a = exchange_raw(port, bytes);
            std::lock_guard lock(mu);
            answers.push_back(a);
        };
        const std::string target = target_of(redirect);
        const std::string state = param(redirect, "state");
        ask("GET /favicon.ico HTTP/1.1\r\n\r\n");
        ask("GET /?code=abc HTTP/1.1\r\n\r\n");
        ask("GET /?state=wrong&code=abc HTTP/1.1\r\n\r\n");
        ask("GET /?state=" + state + "&code= HTTP/1.1\r\n\r\n");
        ask("POST " + target + " HTTP/1.1\r\nContent-Length: 0\r\n\r\n");
        ask(std::string(16'385, 'x'));
        ask("GET /?error=access_denied HTTP/1.1\r\n\r\n");
        // Two state pairs: only the first counts.
        ask("GET " + target + "&state=other HTTP/1.1\r\n\r\n");
    });
    // Were connections served one at a time, the idle one would hold the rest back past the
    // sign-in's own time-out.
    auto opts = options(browser.opener());
    opts.connection_read_limit = std::chrono::hours(1);
    opts.timeout = std::chrono::seconds(60);
    auto auth = run(authorize(kSignInClient, opts));
    ASSERT_TRUE(auth.ok()) << auth.error();
    }  // the browser has finished its script
    struct Expect {
        int status;
        std::string body;
    };
    const std::vector<Expect> expected = {
        {404, "Not found"},
        {400, "Invalid OAuth state."},
        {400, "Invalid OAuth state."},
        {400, "Missing code."},
        {404, "Not found"},
        {0, ""},
        {400, "Invalid OAuth state."},
        {200, "Sign-in received. Return to Parvex to finish connecting."},
    };
    ASSERT_EQ(answers.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(answers[i].status, expected[i].status) << i;
        EXPECT_EQ(answers[i].body, expected[i].body) << i;
    }
}

TEST_F(SignIn, GoogleRefusalsOnTheLoopbackRoute) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        GmailErrorKind kind;
        std::string message;
        int page_status;
        std::string page;
    };
    const std::vector<Case> cases = {
        {"declined in the browser", [&] { server.fail_next_authorization("access_denied"); },
         GmailErrorKind::Authentication, "Google sign-in was declined.", 200,
         "Sign-in cancelled. Return to Parvex."},
        {"only the profile scope granted",
         [&] { server.set_granted_scope(std::string(kProfileScope)); },
         GmailErrorKind::Authentication,
         "Gmail permission was not granted. Sign in again and allow Gmail access.", 200,
         "Sign-in received. Return to Parvex to finish connecting."},
        {"token endpoint busy", [&] { server.inject(gd::Fault::oauth(429, "invalid_grant")); },
         GmailErrorKind::Server, "Google sign-in is temporarily unavailable. Try again.", 200, ""},
        {"token endpoint busy with a page over the size limit",
         [&] {
             server.inject(
                 gd::Fault::raw(503, "text/html", std::string(70'000, 'x')).on("POST", "/token"));
         },
         GmailErrorKind::Server, "Google sign-in is temporarily unavailable. Try again.", 200, ""},
        {"token endpoint answers a page",
         [&] { server.inject(gd::Fault::raw(400, "text/html", "<html/>").on("POST", "/token")); },
         GmailErrorKind::Offline, "Could not reach Google to finish sign-in. Try again.", 200, ""},
        {"client refused", [&] { server.inject(gd::Fault::oauth(401, "unauthorized_client")); },
         GmailErrorKind::Authentication,
         "This build's Google sign-in setup was rejected. Update Parvex and try again.", 200, ""},
        {"blocked by policy",
         [&] { server.inject(gd::Fault::oauth(400, "admin_policy_enforced")); },
         GmailErrorKind::Authentication,
         "Your Google Workspace administrator blocked sign-in for Parvex.", 200, ""},
        {"code already used", [&] { server.inject(gd::Fault::oauth(400, "invalid_grant")); },
         GmailErrorKind::Authentication, "Google could not finish sign-in. Try connecting again.",
         200, ""},
    };
    for (const auto& c : cases) {
        server.clear_faults();
        server.set_granted_scope("");
        c.arrange();
        RawAnswer page;
        {
            Browser browser([&](const std::string& url) { page = get(authorize_at_double(url)); });
            auto r = run(authorize(kSignInClient, options(browser.opener())));
            ASSERT_FALSE(r.ok()) << c.name;
            EXPECT_EQ(r.error().kind, c.kind) << c.name;
            EXPECT_EQ(r.error().message, c.message) << c.name;
        }
        EXPECT_EQ(page.status, c.page_status) << c.name;
        if (!c.page.empty()) {
            EXPECT_EQ(page.body, c.page) << c.name;
        }
    }
}

TEST_F(SignIn, ConfigurationAndOpenerFailures) {
    auto never = [](std::string) -> Task<GmailResult<void>> { co_return GmailResult<void>{}; };
    auto none = run(authorize(std::nullopt, options(never)));
    EXPECT_EQ(none.error().kind, GmailErrorKind::Invalid);
    EXPECT_EQ(none.error().message, kNotConfiguredMessage);
    auto bad = run(authorize(GoogleClient{"bad id", "s"}, options(never)));
    EXPECT_EQ(bad.error().message, "This build's Google Desktop app client ID is invalid.");
    auto opts = options(never);
    opts.token_url = "not a url";
    EXPECT_EQ(run(authorize(kSignInClient, opts)).error().message, "Invalid Google token URL.");
    opts = options(never);
    opts.authorization_url = "::";
    EXPECT_EQ(run(authorize(kSignInClient, opts)).error().message, "Invalid Google authorization URL.");

    auto failing = [](std::string) -> Task<GmailResult<void>> {
        co_return parvex_base::Err{
            GmailError::with_message(GmailErrorKind::Offline, "The browser could not be opened.")};
    };
    auto r = run(authorize(kSignInClient, options(failing)));
    EXPECT_EQ(r.error().kind, GmailErrorKind::Offline);
    EXPECT_EQ(r.error().message, "The browser could not be opened.");
}

TEST_F(SignIn, TimesOutOnTheClockAndCancelsByDropping) {
    auto clock = std::make_shared<parvex_base::async::ManualClock>();
    auto never = [](std::string) -> Task<GmailResult<void>> { co_return GmailResult<void>{}; };
    auto opts = options(never);
    opts.clock = clock;
    auto job = rt.spawn(authorize(kSignInClient, opts));
    ASSERT_TRUE(eventually([&] { return clock->sleepers() == 1; }));
    clock->advance(std::chrono::seconds(179));
    EXPECT_FALSE(job.is_finished());
    clock->advance(std::chrono::seconds(1));
    auto r = job.wait_blocking().value();
    EXPECT_EQ(r.error().kind, GmailErrorKind::Authentication);
    EXPECT_EQ(r.error().message, "Sign-in timed out. Try connecting again.");

    // Dropped while waiting: the listener closes.
    std::string seen;
    std::mutex mu;
    auto remember = [&](std::string url) -> Task<GmailResult<void>> {
        std::lock_guard lock(mu);
        seen = url;
        co_return GmailResult<void>{};
    };
    auto waiting = rt.spawn(authorize(kSignInClient, options(remember)));
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(mu);
        return !seen.empty();
    }));
    std::string redirect;
    {
        std::lock_guard lock(mu);
        redirect = param(seen, "redirect_uri");
    }
    EXPECT_TRUE(connects(port_of(redirect)));
    waiting.abort();
    EXPECT_FALSE(waiting.wait_blocking().ok());
    EXPECT_TRUE(eventually([&] { return !connects(port_of(redirect)); }));
}

TEST_F(SignIn, AppRedirectRoute) {
    const std::string redirect_uri = "com.example.parvex:/oauth2redirect";
    struct Case {
        const char* name;
        std::function<std::string(const std::string& returned)> change;
        std::string message;  // empty: signs in
    };
    const std::vector<Case> cases = {
        {"with a fragment after the query", [](const std::string& r) { return r + "#x"; }, ""},
        {"a trailing slash on the path",
         [&](const std::string& r) { return redirect_uri + "/" + r.substr(redirect_uri.size()); },
         "Sign-in returned to an unexpected address."},
        {"another state",
         [&](const std::string& r) { return replace_param(r, "state", "forged"); },
         "Sign-in could not be verified. Try connecting again."},
        {"no code", [&](const std::string& r) { return replace_param(r, "code", ""); },
         "Google sign-in did not return a code."},
        {"an address too long",
         [](const std::string& r) { return r + "&pad=" + std::string(16'384, 'x'); },
         "Sign-in returned to an unexpected address."},
    };
    for (const auto& c : cases) {
        AppRedirect app;
        app.redirect_uri = redirect_uri;
        auto change = c.change;
        app.await_redirect = [change](std::string url) -> Task<GmailResult<std::string>> {
            co_return change(authorize_at_double(url));
        };
        auto opts = AuthorizeOptions::for_route(app);
        opts.token_url = server.token_url();
        opts.authorization_url = server.authorization_url();
        opts.login_hint = "user@example.com";
        auto r = run(authorize(kSignInClient, opts));
        if (c.message.empty()) {
            ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
            const auto asked = server.requests_to("/o/oauth2/v2/auth").back();
            EXPECT_EQ(asked.param("prompt"), "consent");
            EXPECT_EQ(asked.query.back().first, "login_hint");
            EXPECT_EQ(asked.param("redirect_uri"), redirect_uri);
        } else {
            ASSERT_FALSE(r.ok()) << c.name;
            EXPECT_EQ(r.error().message, c.message) << c.name;
        }
    }
}

}  // namespace
