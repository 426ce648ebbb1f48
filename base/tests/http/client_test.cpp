// GCC 12 reports null dereferences that cannot happen inside Asio's scheduler once it is inlined
// into coroutines at -O2.
#pragma GCC diagnostic ignored "-Wnull-dereference"

#include "parvex_base/http/client.hpp"

#include "test_server.hpp"

#include <gtest/gtest.h>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/post.hpp>

#include <chrono>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace parvex_test_http;
using parvex_base::http::Client;
using parvex_base::http::ClientOptions;
using parvex_base::http::ErrorKind;
using parvex_base::http::Headers;
using parvex_base::http::Request;
using parvex_base::http::Timeouts;

Client make_client(asio::io_context& ioc, ClientOptions options = {}) {
    auto client = Client::create(ioc.get_executor(), std::move(options));
    EXPECT_TRUE(client.ok());
    return std::move(client).value();
}

Request get(std::string url) {
    Request r;
    r.url = std::move(url);
    return r;
}

// Serves every request on a connection with the same answer until the client closes it.
TestServer::Handler serve_all(std::string reply, std::atomic<int>* requests = nullptr) {
    return [reply = std::move(reply), requests](Peer& peer) {
        bhttp::request<bhttp::string_body> req;
        while (peer.read_request(req)) {
            if (requests)
                ++*requests;
            if (!peer.send(reply))
                return;
        }
    };
}

TEST(HttpHeaders, LookupIgnoresCaseAndKeepsRepeatedFieldsInOrder) {
    Headers h{{"Accept", "a"}, {"X-Tag", "1"}, {"x-tag", "2"}};
    h.add("X-TAG", "3");
    EXPECT_EQ(h.get("x-TaG"), "1");
    EXPECT_EQ(h.get_all("X-Tag"), (std::vector<std::string_view>{"1", "2", "3"}));
    EXPECT_FALSE(h.get("X-Ta").has_value());

    h.set("x-tag", "only");
    EXPECT_EQ(h.get_all("X-Tag"), (std::vector<std::string_view>{"only"}));
    EXPECT_EQ(h.size(), 2u);
    EXPECT_EQ(h.remove("ACCEPT"), 1u);
    EXPECT_EQ(h.remove("Accept"), 0u);
    EXPECT_FALSE(h.contains("accept"));
}

TEST(HttpClient, SendsTheRequestAndReadsStatusHeadersAndBody) {
    std::promise<bhttp::request<bhttp::string_body>> seen;
    TestServer server([&](Peer& peer) {
        bhttp::request<bhttp::string_body> req;
        if (!peer.read_request(req))
            return;
        seen.set_value(req);
        peer.send(
            "HTTP/1.1 201 Made\r\nContent-Length: 5\r\nSet-Cookie: a=1\r\nX-Mixed: one\r\n"
            "set-cookie: b=2\r\n\r\nhello");
        peer.wait_for_close();
    });
    asio::io_context ioc;
    auto client = make_client(ioc);

    Request r;
    r.method = "POST";
    r.url = server.url("/upload/v1?x=1&y=%20z#frag");
    r.headers = Headers{{"Authorization", "Bearer t"}, {"Content-Length", "999"}};
    r.body = "payload";
    auto out = run(ioc, client.send(r));

    ASSERT_TRUE(out.ok()) << out.error().message;
    EXPECT_EQ(out->status, 201);
    EXPECT_EQ(out->reason, "Made");
    EXPECT_EQ(out->body, "hello");
    EXPECT_EQ(out->headers.get("x-mixed"), "one");
    EXPECT_EQ(out->headers.get("SET-COOKIE"), "a=1");
    EXPECT_EQ(out->headers.get_all("Set-Cookie"), (std::vector<std::string_view>{"a=1", "b=2"}));
    EXPECT_FALSE(out->headers.get("Location").has_value());

    auto req = seen.get_future().get();
    EXPECT_EQ(req.method_string(), "POST");
    EXPECT_EQ(req.target(), "/upload/v1?x=1&y=%20z");
    EXPECT_EQ(req[bhttp::field::host], "127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(req[bhttp::field::authorization], "Bearer t");
    // The client frames the body itself; a caller's Content-Length cannot contradict it.
    EXPECT_EQ(req[bhttp::field::content_length], "7");
    EXPECT_EQ(req.body(), "payload");
    EXPECT_EQ(req[bhttp::field::user_agent], "Parvex");
}

TEST(HttpClient, ReturnsRedirectsAndErrorStatusesWithoutFollowingThem) {
    std::atomic<int> requests{0};
    TestServer server([&](Peer& peer) {
        bhttp::request<bhttp::string_body> req;
        while (peer.read_request(req)) {
            ++requests;
            const bool redirect = req.target() == "/old";
            peer.send(redirect ? answer(302, "", "Location: /new\r\n") : answer(503, "busy"));
        }
    });
    asio::io_context ioc;
    auto client = make_client(ioc);

    auto moved = run(ioc, client.send(get(server.url("/old"))));
    ASSERT_TRUE(moved.ok());
    EXPECT_EQ(moved->status, 302);
    EXPECT_EQ(moved->headers.get("location"), "/new");

    auto busy = run(ioc, client.send(get(server.url("/x"))));
    ASSERT_TRUE(busy.ok());
    EXPECT_EQ(busy->status, 503);
    EXPECT_EQ(busy->body, "busy");
    EXPECT_EQ(requests.load(), 2);  // neither followed nor retried
}

TEST(HttpClient, HeadAndInterimAnswers) {
    TestServer server([](Peer& peer) {
        bhttp::request<bhttp::string_body> req;
        while (peer.read_request(req)) {
            if (req.method() == bhttp::verb::head) {
                // A HEAD answer announces a length but carries no body.
                peer.send("HTTP/1.1 200 OK\r\nContent-Length: 1234\r\n\r\n");
            } else {
                peer.send("HTTP/1.1 100 Continue\r\n\r\n" + answer(200, "after interim"));
            }
        }
    });
    asio::io_context ioc;
    auto client = make_client(ioc);

    Request head = get(server.url());
    head.method = "HEAD";
    auto h = run(ioc, client.send(head));
    ASSERT_TRUE(h.ok()) << h.error().message;
    EXPECT_EQ(h->status, 200);
    EXPECT_EQ(h->body, "");

    // The same connection carries on after the body-less answer.
    auto g = run(ioc, client.send(get(server.url())));
    ASSERT_TRUE(g.ok()) << g.error().message;
    EXPECT_EQ(g->status, 200);
    EXPECT_EQ(g->body, "after interim");
    EXPECT_EQ(server.connections(), 1);
}

struct ReuseCase {
    const char* name;
    std::size_t max_idle;
    std::chrono::milliseconds idle_timeout;
    std::string reply;
    int expected_connections;
    std::size_t idle_after;
};

TEST(HttpClient, ReusesIdleConnectionsPerHostAsConfigured) {
    const std::vector<ReuseCase> cases = {
        {"keep-alive", 4, 60s, answer(200, "ok"), 1, 1},
        {"no idle pool", 0, 60s, answer(200, "ok"), 3, 0},
        {"idle time-out elapsed", 4, 0ms, answer(200, "ok"), 3, 1},
        {"server says close", 4, 60s, answer(200, "ok", "Connection: close\r\n"), 3, 0},
        {"HTTP/1.0 answer", 4, 60s, "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok", 3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> requests{0};
        TestServer server(serve_all(c.reply, &requests));
        asio::io_context ioc;
        ClientOptions options;
        options.max_idle_per_host = c.max_idle;
        options.idle_timeout = c.idle_timeout;
        auto client = make_client(ioc, options);
        for (int i = 0; i < 3; ++i) {
            auto out = run(ioc, client.send(get(server.url())));
            ASSERT_TRUE(out.ok()) << out.error().message;
            EXPECT_EQ(out->body, "ok");
        }
        EXPECT_EQ(requests.load(), 3);
        EXPECT_EQ(server.connections(), c.expected_connections);
        EXPECT_EQ(client.idle_connections(), c.idle_after);
        client.close_idle();
        EXPECT_EQ(client.idle_connections(), 0u);
    }
}

TEST(HttpClient, AnIdleConnectionTheServerClosedIsNotReused) {
    std::atomic<int> accepted{0};
    TestServer server([&](Peer& peer) {
        const int n = ++accepted;
        bhttp::request<bhttp::string_body> req;
        if (!peer.read_request(req))
            return;
        // Promises keep-alive, then drops the connection while it sits in the pool.
        peer.send(answer(200, "ok"));
        if (n == 1)
            return;
        peer.wait_for_close();
    });
    asio::io_context ioc;
    auto client = make_client(ioc);
    auto first = run(ioc, client.send(get(server.url())));
    ASSERT_TRUE(first.ok()) << first.error().message;
    // Wait until the server has closed its end.
    while (server.closed() == 0)
        std::this_thread::yield();
    auto second = run(ioc, client.send(get(server.url())));
    ASSERT_TRUE(second.ok()) << second.error().message;
    EXPECT_EQ(server.connections(), 2);
}

TEST(HttpClient, ConcurrentRequestsOnSeveralThreadsEachGetTheirOwnAnswer) {
    TestServer server([](Peer& peer) {
        bhttp::request<bhttp::string_body> req;
        while (peer.read_request(req)) {
            if (!peer.send(answer(200, std::string(req.target()))))
                return;
        }
    });
    constexpr int kTasks = 8;
    asio::io_context ioc;
    ClientOptions options;
    // Room for every task's connection: no request ever needs a new one after its first.
    options.max_idle_per_host = kTasks;
    auto client = make_client(ioc, options);

    constexpr int kRounds = 5;
    std::atomic<int> good{0};
    for (int t = 0; t < kTasks; ++t) {
        asio::co_spawn(
            ioc,
            [&, t]() -> asio::awaitable<void> {
                for (int i = 0; i < kRounds; ++i) {
                    const std::string path = "/t" + std::to_string(t) + "/" + std::to_string(i);
                    auto out = co_await client.send(get(server.url(path)));
                    if (out.ok() && out->body == path)
                        ++good;
                }
            },
            asio::detached);
    }
    std::thread other([&] { ioc.run(); });
    ioc.run();
    other.join();
    EXPECT_EQ(good.load(), kTasks * kRounds);
    EXPECT_LE(client.idle_connections(), static_cast<std::size_t>(kTasks));
    EXPECT_LE(server.connections(), kTasks);
}

struct RefusedCase {
    const char* name;
    std::string method;
    std::string url;
    std::optional<std::string> connect_address;
    Headers headers;
    ErrorKind kind;
};

TEST(HttpClient, RefusesBadRequestsAndPlainHttpOffLoopbackWithoutConnecting) {
    const std::vector<RefusedCase> cases = {
        {"public address", "GET", "http://192.0.2.1/", {}, {}, ErrorKind::refused_scheme},
        {"public v6 address",
         "GET",
         "http://[2001:db8::1]:8080/",
         {},
         {},
         ErrorKind::refused_scheme},
        {"host name", "GET", "http://example.com/", {}, {}, ErrorKind::refused_scheme},
        {"loopback name, public address",
         "GET",
         "http://127.0.0.1/",
         "192.0.2.1",
         {},
         ErrorKind::refused_scheme},
        {"other scheme", "GET", "ftp://127.0.0.1/x", {}, {}, ErrorKind::refused_scheme},
        {"not a URL", "GET", "no url here", {}, {}, ErrorKind::invalid_request},
        {"relative", "GET", "/just/a/path", {}, {}, ErrorKind::invalid_request},
        {"credentials", "GET", "https://u:p@example.com/", {}, {}, ErrorKind::invalid_request},
        {"port zero", "GET", "https://example.com:0/", {}, {}, ErrorKind::invalid_request},
        {"port too big", "GET", "https://example.com:70000/", {}, {}, ErrorKind::invalid_request},
        {"method with space", "GE T", "http://127.0.0.1:9/", {}, {}, ErrorKind::invalid_request},
        {"header injection",
         "GET",
         "http://127.0.0.1:9/",
         {},
         Headers{{"X-A", "1\r\nX-B: 2"}},
         ErrorKind::invalid_request},
        {"bad header name",
         "GET",
         "http://127.0.0.1:9/",
         {},
         Headers{{"X A", "1"}},
         ErrorKind::invalid_request},
        {"connect address not an IP",
         "GET",
         "https://example.com/",
         "example.org",
         {},
         ErrorKind::invalid_request},
    };
    asio::io_context ioc;
    auto client = make_client(ioc);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Request r;
        r.method = c.method;
        r.url = c.url;
        r.headers = c.headers;
        r.connect_address = c.connect_address;
        auto out = run(ioc, client.send(r));
        ASSERT_FALSE(out.ok());
        EXPECT_EQ(out.error().kind, c.kind) << out.error().message;
        EXPECT_FALSE(out.error().request_sent);
        EXPECT_FALSE(out.error().message.empty());
    }
    auto refused = run(ioc, client.send(get("http://192.0.2.1/")));
    EXPECT_EQ(refused.error().message,
              "Plain http is allowed only to loopback addresses; use https.");
}

TEST(HttpClient, PlainHttpToAChosenLoopbackAddressSendsTheUrlsHostName) {
    std::promise<std::string> host;
    TestServer server([&](Peer& peer) {
        bhttp::request<bhttp::string_body> req;
        if (!peer.read_request(req))
            return;
        host.set_value(std::string(req[bhttp::field::host]));
        peer.send(answer(200, "ok"));
        peer.wait_for_close();
    });
    asio::io_context ioc;
    auto client = make_client(ioc);
    Request r = get("http://gmail.test:" + std::to_string(server.port()) + "/x");
    r.connect_address = "127.0.0.1";
    auto out = run(ioc, client.send(r));
    ASSERT_TRUE(out.ok()) << out.error().message;
    EXPECT_EQ(host.get_future().get(), "gmail.test:" + std::to_string(server.port()));
}

TEST(HttpClient, ARefusedConnectionIsAConnectFailure) {
    std::uint16_t port = 0;
    {
        asio::io_context tmp;
        tcp::acceptor a(tmp, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        port = a.local_endpoint().port();
    }  // closed: nothing listens there any more
    asio::io_context ioc;
    auto client = make_client(ioc);
    auto out = run(ioc, client.send(get("http://127.0.0.1:" + std::to_string(port) + "/")));
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().kind, ErrorKind::connect) << out.error().message;
    EXPECT_TRUE(out.error().is_connect_failure());
    EXPECT_FALSE(out.error().request_sent);
}

// Answers that end early or are not HTTP.
struct BrokenCase {
    const char* name;
    std::string reply;  // sent after reading the request, then the server closes
    ErrorKind kind;
};

TEST(HttpClient, CutOffAndMalformedAnswersAreTold) {
    const std::vector<BrokenCase> cases = {
        {"closed without answer", "", ErrorKind::truncated},
        {"body shorter than its length", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten..",
         ErrorKind::truncated},
        {"chunked without last chunk",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n",
         ErrorKind::truncated},
        {"head cut off", "HTTP/1.1 200 OK\r\nContent-Len", ErrorKind::truncated},
        {"not HTTP", "SSH-2.0-OpenSSH\r\n\r\n", ErrorKind::protocol},
        {"bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n",
         ErrorKind::body},
        {"two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nabc",
         ErrorKind::body},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestServer server([&](Peer& peer) {
            bhttp::request<bhttp::string_body> req;
            if (!peer.read_request(req))
                return;
            peer.send(c.reply);
        });
        asio::io_context ioc;
        auto client = make_client(ioc);
        auto out = run(ioc, client.send(get(server.url())));
        ASSERT_FALSE(out.ok());
        EXPECT_EQ(out.error().kind, c.kind) << out.error().message;
        EXPECT_TRUE(out.error().request_sent);
        EXPECT_EQ(client.idle_connections(), 0u);
    }
}

TEST(HttpClient, AnEofDelimitedBodyEndsWithTheConnection) {
    TestServer server([](Peer& peer) {
        bhttp::request<bhttp::string_body> req;
        if (!peer.read_request(req))
            return;
        peer.send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nall of it");
    });
    asio::io_context ioc;
    auto client = make_client(ioc);
    auto out = run(ioc, client.send(get(server.url())));
    ASSERT_TRUE(out.ok()) << out.error().message;
    EXPECT_EQ(out->body, "all of it");
    EXPECT_EQ(client.idle_connections(), 0u);
}

// Oversized answers. The server never stops on its own (it stalls or streams forever), so an
// answer must be refused while it is being read, not after.
struct LimitCase {
    const char* name;
    std::function<void(Peer&)> reply;
    std::uint64_t limit;
    bool ok;
    int status = 0;  // carried by the refusal once the status line was read
};

void stream_forever(Peer& peer, std::string_view chunk) {
    while (peer.send(chunk)) {
    }
}

TEST(HttpClient, AnswerSizeLimitIsEnforcedWhileReading) {
    const std::string kb(1024, 'x');
    const std::vector<LimitCase> cases = {
        {"declared length over the limit, body never sent",
         [](Peer& p) {
             p.send("HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\n");
             p.wait_for_close();
         },
         1000, false, 200},
        {"a busy page's declared length over the limit",
         [](Peer& p) {
             p.send("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 5000\r\n\r\n");
             p.wait_for_close();
         },
         1000, false, 503},
        {"chunked body that keeps growing",
         [&](Peer& p) {
             p.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
             stream_forever(p, "400\r\n" + kb + "\r\n");
         },
         64 * 1024, false, 200},
        {"body until close that keeps growing",
         [&](Peer& p) {
             p.send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
             stream_forever(p, kb);
         },
         64 * 1024, false, 200},
        {"endless header",
         [&](Peer& p) {
             p.send("HTTP/1.1 200 OK\r\n");
             stream_forever(p, "X-Filler: " + kb + "\r\n");
         },
         1000, false},
        {"exactly at the limit",
         [&](Peer& p) {
             p.send(answer(200, kb));
             p.wait_for_close();
         },
         1024, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestServer server([&](Peer& peer) {
            bhttp::request<bhttp::string_body> req;
            if (!peer.read_request(req))
                return;
            c.reply(peer);
        });
        asio::io_context ioc;
        ClientOptions options;
        // A limit that waited for the end would show up as a time-out instead.
        options.timeouts = Timeouts{.total = 20s, .connect = 20s, .read = 20s};
        auto client = make_client(ioc, options);
        Request r = get(server.url());
        r.max_body_bytes = c.limit;
        auto out = run(ioc, client.send(r));
        if (c.ok) {
            ASSERT_TRUE(out.ok()) << out.error().message;
            EXPECT_EQ(out->body.size(), c.limit);
        } else {
            ASSERT_FALSE(out.ok());
            EXPECT_EQ(out.error().kind, ErrorKind::too_large) << out.error().message;
            EXPECT_EQ(out.error().status, c.status);
        }
        client.close_idle();
    }
}

struct TimeoutCase {
    const char* name;
    Timeouts timeouts;
    std::function<void(Peer&)> behaviour;  // after the request was read
    ErrorKind kind;
};

TEST(HttpClient, EachTimeLimitIsReportedAsItsOwnKind) {
    const std::vector<TimeoutCase> cases = {
        {"silent server, read limit first", Timeouts{.total = 20s, .connect = 20s, .read = 100ms},
         [](Peer& p) { p.wait_for_close(); }, ErrorKind::timeout_read},
        {"silent in the middle of the body", Timeouts{.total = {}, .connect = {}, .read = 100ms},
         [](Peer& p) {
             p.send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhalf");
             p.wait_for_close();
         },
         ErrorKind::timeout_read},
        {"silent server, total limit first", Timeouts{.total = 100ms, .connect = 20s, .read = 20s},
         [](Peer& p) { p.wait_for_close(); }, ErrorKind::timeout_total},
        {"total limit without a read limit", Timeouts{.total = 100ms, .connect = {}, .read = {}},
         [](Peer& p) {
             p.send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhalf");
             p.wait_for_close();
         },
         ErrorKind::timeout_total},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestServer server([&](Peer& peer) {
            bhttp::request<bhttp::string_body> req;
            if (!peer.read_request(req))
                return;
            c.behaviour(peer);
        });
        asio::io_context ioc;
        auto client = make_client(ioc);
        Request r = get(server.url());
        r.timeouts = c.timeouts;
        auto out = run(ioc, client.send(r));
        ASSERT_FALSE(out.ok());
        EXPECT_EQ(out.error().kind, c.kind) << out.error().message;
        EXPECT_TRUE(out.error().is_timeout());
        EXPECT_TRUE(out.error().request_sent);
        EXPECT_EQ(client.idle_connections(), 0u);
    }
}

TEST(HttpClient, AnUploadTheServerStopsTakingHitsTheReadLimit) {
    std::promise<void> done;
    auto finished = done.get_future().share();
    TestServer server([finished](Peer&) { finished.wait(); });  // never reads
    asio::io_context ioc;
    auto client = make_client(ioc);
    Request r = get(server.url());
    r.method = "PUT";
    r.body.assign(16 * 1024 * 1024, 'u');  // far more than the socket buffers hold
    r.timeouts = Timeouts{.total = {}, .connect = 20s, .read = 100ms};
    auto out = run(ioc, client.send(r));
    done.set_value();
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().kind, ErrorKind::timeout_read) << out.error().message;
    EXPECT_TRUE(out.error().request_sent);
}

TEST(HttpClient, AConnectThatHangsHitsTheConnectLimit) {
    // A listener that never accepts, with its queue full: further connection attempts go
    // unanswered.
    asio::io_context tmp;
    tcp::acceptor full(tmp);
    const tcp::endpoint where(asio::ip::make_address("127.0.0.1"), 0);
    full.open(where.protocol());
    full.bind(where);
    full.listen(0);
    const auto port = full.local_endpoint().port();
    std::vector<tcp::socket> fillers;
    for (int i = 0; i < 4; ++i) {
        // Started but never waited for (tmp never runs): the connect must not block here.
        fillers.emplace_back(tmp).async_connect(tcp::endpoint(where.address(), port),
                                                [](boost::system::error_code) {});
    }

    asio::io_context ioc;
    auto client = make_client(ioc);
    Request r = get("http://127.0.0.1:" + std::to_string(port) + "/");
    r.timeouts = Timeouts{.total = 20s, .connect = 100ms, .read = 20s};
    auto out = run(ioc, client.send(r));
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().kind, ErrorKind::timeout_connect) << out.error().message;
    EXPECT_TRUE(out.error().is_connect_failure());
    EXPECT_FALSE(out.error().request_sent);
}

TEST(HttpClient, TheReadLimitAppliesBetweenReadsNotToTheWholeBody) {
    // Eight pieces 250 ms apart: the whole body takes at least 2 s, clearly over the 1.5 s read
    // limit, while each silence stays far under it, so a stalled test thread on a loaded machine
    // does not turn a gap into a timeout. A limit on the whole body would fail this request.
    constexpr auto kGap = 250ms;
    constexpr auto kReadLimit = 1500ms;
    constexpr int kPieces = 8;
    static_assert(kGap * kPieces > kReadLimit);
    TestServer server([&](Peer& peer) {
        bhttp::request<bhttp::string_body> req;
        if (!peer.read_request(req))
            return;
        peer.send("HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n");
        for (int i = 0; i < kPieces; ++i) {
            std::this_thread::sleep_for(kGap);
            if (!peer.send("x"))
                return;
        }
        peer.wait_for_close();
    });
    asio::io_context ioc;
    auto client = make_client(ioc);
    Request r = get(server.url());
    r.timeouts = Timeouts{.total = {}, .connect = 20s, .read = kReadLimit};
    const auto started = std::chrono::steady_clock::now();
    auto out = run(ioc, client.send(r));
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(out.ok()) << out.error().message;
    EXPECT_EQ(out->body, "xxxxxxxx");
    EXPECT_GT(took, kReadLimit);  // the body really outlasted the limit
}

TEST(HttpClient, CancellingAbortsTheConnectionOfARequestInFlight) {
    asio::io_context ioc;
    asio::cancellation_signal cancel;
    std::promise<bool> server_saw_close;
    TestServer server([&](Peer& peer) {
        bhttp::request<bhttp::string_body> req;
        if (!peer.read_request(req))
            return;
        // The request is in flight: cancel it from the client's side, then see the socket go.
        asio::post(ioc, [&] { cancel.emit(asio::cancellation_type::terminal); });
        server_saw_close.set_value(peer.wait_for_close());
    });
    ClientOptions options;
    options.timeouts = Timeouts{.total = 20s, .connect = 20s, .read = 20s};
    auto client = make_client(ioc, options);

    std::optional<Outcome> out;
    asio::co_spawn(ioc, store(out, client.send(get(server.url()))),
                   asio::bind_cancellation_slot(cancel.slot(), [](std::exception_ptr) {}));
    ioc.run();
    ASSERT_TRUE(out.has_value());
    ASSERT_FALSE(out->ok());
    EXPECT_EQ(out->error().kind, ErrorKind::cancelled) << out->error().message;
    EXPECT_TRUE(out->error().request_sent);
    EXPECT_EQ(client.idle_connections(), 0u);
    auto closed = server_saw_close.get_future();
    ASSERT_EQ(closed.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(closed.get());
}

}  // namespace
