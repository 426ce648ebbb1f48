#include "../../src/rpc/handshake.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "parvex_base/async/runtime.hpp"

namespace handshake_test {
using namespace parvex_client::rpc;

const std::string kToken16 = "0123456789abcdef";

std::string ready_line(const std::string& url, const std::string& token = kToken16,
                       const std::string& version = "1") {
    return R"({"protocolVersion":)" + version + R"(,"url":")" + url + R"(","token":")" + token +
           R"("})";
}

TEST(ReadyLine, IsAnObjectInAnyOrderOrAnArrayOfTheThreeValues) {
    struct Case {
        const char* name;
        std::string line;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"the engine's own form", ready_line("ws://127.0.0.1:5000/rpc"), true},
        {"another order, extra members",
         R"({"token":"0123456789abcdef","extra":[1,2],"url":"ws://127.0.0.1:5/rpc","protocolVersion":1})",
         true},
        {"an array of the three values", R"([1,"ws://127.0.0.1:5/rpc","0123456789abcdef"])", true},
        {"an array of four values", R"([1,"ws://127.0.0.1:5/rpc","0123456789abcdef",4])", false},
        {"an array of two values", R"([1,"ws://127.0.0.1:5/rpc"])", false},
        {"no token", R"({"protocolVersion":1,"url":"ws://127.0.0.1:5/rpc"})", false},
        {"a negative version", ready_line("ws://127.0.0.1:5/rpc", kToken16, "-1"), false},
        {"a fractional version", ready_line("ws://127.0.0.1:5/rpc", kToken16, "1.5"), false},
        {"a version past 32 bits", ready_line("ws://127.0.0.1:5/rpc", kToken16, "4294967296"),
         false},
        {"a url that is not text", R"({"protocolVersion":1,"url":5,"token":"0123456789abcdef"})",
         false},
        {"a key twice",
         R"({"protocolVersion":1,"protocolVersion":1,"url":"ws://127.0.0.1:5/rpc","token":"0123456789abcdef"})",
         false},
        {"not JSON", "ready", false},
        {"JSON and more", ready_line("ws://127.0.0.1:5/rpc") + " x", false},
    };
    for (const auto& c : cases) {
        auto got = parse_ready(c.line);
        EXPECT_EQ(got.ok(), c.ok) << c.name;
        if (!got.ok()) {
            EXPECT_EQ(got.error().text().rfind("Invalid mail engine startup message: ", 0), 0u)
                << c.name << ": " << got.error().text();
        }
    }
    auto parsed = parse_ready(R"([1,"ws://127.0.0.1:5/rpc","0123456789abcdef"])");
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(*parsed, (Ready{1, "ws://127.0.0.1:5/rpc", kToken16}));
}

TEST(ReadyLine, EndpointRulesParseFirstThenTheVersionThenTheShape) {
    struct Case {
        const char* name;
        Ready ready;
        std::string error;  // empty: accepted
        bool setup = false;
    };
    const std::string unsupported = "Unsupported mail engine endpoint";
    const std::vector<Case> cases = {
        {"accepted", {1, "ws://127.0.0.1:5000/rpc", kToken16}, ""},
        {"a token of 256 bytes", {1, "ws://127.0.0.1:5000/rpc", std::string(256, 't')}, ""},
        {"a token of 257 bytes",
         {1, "ws://127.0.0.1:5000/rpc", std::string(257, 't')},
         unsupported},
        {"a token of 15 bytes", {1, "ws://127.0.0.1:5000/rpc", std::string(15, 't')}, unsupported},
        {"localhost", {1, "ws://localhost:5000/rpc", kToken16}, unsupported},
        {"another address", {1, "ws://127.0.0.2:5000/rpc", kToken16}, unsupported},
        {"the secure scheme", {1, "wss://127.0.0.1:5000/rpc", kToken16}, unsupported},
        {"an upper-case scheme", {1, "WS://127.0.0.1:5000/rpc", kToken16}, unsupported},
        {"http", {1, "http://127.0.0.1:5000/rpc", kToken16}, unsupported},
        {"no port", {1, "ws://127.0.0.1/rpc", kToken16}, unsupported},
        {"an empty port", {1, "ws://127.0.0.1:/rpc", kToken16}, unsupported},
        {"a port past 65535", {1, "ws://127.0.0.1:70000/rpc", kToken16}, unsupported},
        {"a trailing slash", {1, "ws://127.0.0.1:5000/rpc/", kToken16}, unsupported},
        {"a query", {1, "ws://127.0.0.1:5000/rpc?x=1", kToken16}, unsupported},
        {"a fragment", {1, "ws://127.0.0.1:5000/rpc#x", kToken16}, unsupported},
        {"another path", {1, "ws://127.0.0.1:5000/", kToken16}, unsupported},
        {"user information", {1, "ws://me@127.0.0.1:5000/rpc", kToken16}, unsupported},
        {"no authority", {1, "ws:/rpc", kToken16}, unsupported},
        {"version 2 with a bad endpoint: the version first",
         {2, "ws://localhost:5000/rpc/", kToken16},
         "Quit and reopen Parvex to finish updating.",
         true},
        {"version 0",
         {0, "ws://127.0.0.1:5000/rpc", kToken16},
         "Quit and reopen Parvex to finish updating.",
         true},
        {"version 2 with a url that does not parse: parsing first",
         {2, "not a url", kToken16},
         "Invalid mail engine endpoint: "},
        {"a token that would end the header line",
         {1, "ws://127.0.0.1:5000/rpc", kToken16 + "\r\nX-Evil: 1"},
         "failed to parse header value"},
        {"a token with a DEL",
         {1, "ws://127.0.0.1:5000/rpc", kToken16 + "\x7f"},
         "failed to parse header value"},
    };
    for (const auto& c : cases) {
        auto got = check_endpoint(c.ready);
        if (c.error.empty()) {
            ASSERT_TRUE(got.ok()) << c.name << ": " << got.error().text();
            EXPECT_EQ(got->port, 5000);
            EXPECT_EQ(got->host_header, "127.0.0.1:5000");
            EXPECT_EQ(got->authorization, "Bearer " + c.ready.token);
            continue;
        }
        ASSERT_FALSE(got.ok()) << c.name;
        EXPECT_EQ(got.error().text().substr(0, c.error.size()), c.error) << c.name;
        EXPECT_EQ(got.error().setup_text().has_value(), c.setup) << c.name;
    }
}

// Writes `bytes` into a pipe (then closes it) and reads the first line back.
FirstLine first_line_of(const std::string& bytes, bool close_after = true) {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    std::thread writer([&] {
        // The reader may stop early: the write then fails instead of raising SIGPIPE.
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fds[1], bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        if (close_after)
            ::close(fds[1]);
    });
    parvex_base::async::Runtime runtime({.worker_threads = 1, .blocking_threads = 1});
    auto got = runtime.spawn(read_first_line(fds[0], kReadyLineLimit)).wait_blocking();
    if (!close_after)
        ::close(fds[1]);
    writer.join();
    runtime.shutdown();
    return got.ok() ? *got : FirstLine{FirstLine::Kind::read_error, "task failed"};
}

TEST(ReadyLine, IsReadUpToTheLineFeedWithinItsLimit) {
    using Kind = FirstLine::Kind;
    struct Case {
        const char* name;
        std::string bytes;
        Kind kind;
        std::string text;
    };
    const std::string exact(4096, 'a');
    const std::vector<Case> cases = {
        {"a line", "hello\nrest", Kind::line, "hello"},
        {"a carriage return before the feed is dropped", "hello\r\n", Kind::line, "hello"},
        {"the rest at the end of the output", "hello", Kind::line, "hello"},
        {"nothing at all", "", Kind::end_of_output, ""},
        {"4096 bytes", exact + "\n", Kind::line, exact},
        {"4096 bytes and a carriage return", exact + "\r\n", Kind::line, exact},
        {"4097 bytes", exact + "b\n", Kind::too_long, ""},
        {"a long line without end", std::string(100'000, 'x'), Kind::too_long, ""},
        {"not UTF-8", "caf\xe9\n", Kind::read_error, "stream did not contain valid UTF-8"},
        {"multi-byte text", "caf\xc3\xa9\n", Kind::line, "caf\xc3\xa9"},
    };
    for (const auto& c : cases) {
        const auto got = first_line_of(c.bytes);
        EXPECT_EQ(got.kind, c.kind) << c.name;
        EXPECT_EQ(got.text, c.text) << c.name;
    }
    // A line ends the read without waiting for the end of the output.
    const auto open_output = first_line_of("ready\n", false);
    EXPECT_EQ(open_output.kind, Kind::line);
    EXPECT_EQ(open_output.text, "ready");
}

}  // namespace handshake_test
