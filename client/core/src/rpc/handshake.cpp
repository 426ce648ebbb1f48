#include "handshake.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <utility>

#include <nlohmann/json.hpp>

// clang-format off
#include "parvex_base/async/detail/asio_begin.hpp"
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>
#include "parvex_base/async/detail/asio_end.hpp"
// clang-format on

#include "parvex_base/async/time.hpp"
#include "parvex_base/json_read.hpp"

namespace parvex_client::rpc {
namespace {

namespace net = boost::asio;
using parvex_base::Err;
using parvex_base::async::Task;

constexpr auto kHandshakeTuple = net::as_tuple(net::use_awaitable);

constexpr std::string_view kInvalidStartup = "Invalid mail engine startup message";
constexpr std::string_view kUnsupportedEndpoint = "Unsupported mail engine endpoint";

Err<BridgeError> handshake_error(BridgeErrorKind kind, std::string_view message) {
    return Err{BridgeError(kind, std::string(message))};
}

// Valid UTF-8; with `partial`, a sequence cut off by the end still counts as valid.
bool handshake_utf8(std::string_view s, bool partial) {
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n =
            static_cast<unsigned char>(s[i]) < 0x80 ? 1 : parvex_base::json::utf8_length(s, i);
        if (n != 0) {
            i += n;
            continue;
        }
        if (!partial || s.size() - i >= 4)
            return false;
        // A lead byte and continuation bytes up to the end: the rest of the sequence is missing.
        const auto lead = static_cast<unsigned char>(s[i]);
        const std::size_t want = lead >= 0xF0 && lead <= 0xF4   ? 4
                                 : lead >= 0xE0 && lead <= 0xEF ? 3
                                 : lead >= 0xC2 && lead <= 0xDF ? 2
                                                                : 0;
        if (want == 0 || s.size() - i >= want)
            return false;
        for (std::size_t k = i + 1; k < s.size(); ++k) {
            if ((static_cast<unsigned char>(s[k]) & 0xC0) != 0x80)
                return false;
        }
        return true;
    }
    return true;
}

// What a header value may hold: tab, visible ASCII, space, and bytes of 0x80 and above.
bool handshake_header_value(std::string_view value) {
    for (char c : value) {
        const auto b = static_cast<unsigned char>(c);
        if (b != '\t' && (b < 0x20 || b == 0x7F))
            return false;
    }
    return true;
}

}  // namespace

parvex_base::Result<Ready, BridgeError> parse_ready(std::string_view line) {
    const auto invalid = [](const parvex_base::json::Error& e) {
        return Err{BridgeError(BridgeErrorKind::startup, e.to_string())
                       .context(std::string(kInvalidStartup))};
    };
    auto parsed = parvex_base::json::parse(line, parvex_base::json::Duplicates::Refuse);
    if (!parsed.ok())
        return invalid(parsed.error());
    Ready ready;
    parvex_base::json::FieldReader r(*parsed);
    r.required("protocolVersion", ready.protocol_version);
    r.required("url", ready.url);
    r.required("token", ready.token);
    auto st = r.finish();
    if (!st.ok())
        return invalid(st.error());
    return ready;
}

parvex_base::Result<Endpoint, BridgeError> check_endpoint(const Ready& ready) {
    // 1. A URI at all.
    auto parsed = boost::urls::parse_uri(ready.url);
    if (!parsed) {
        return Err{BridgeError(BridgeErrorKind::endpoint, parsed.error().message())
                       .context("Invalid mail engine endpoint")};
    }
    const boost::urls::url_view url = *parsed;
    // 2. The version before the endpoint's rules.
    if (ready.protocol_version != 1)
        return Err{setup_error("Quit and reopen Parvex to finish updating.")};
    // 3. ws://127.0.0.1:<port>/rpc and a token of 16 to 256 bytes.
    std::uint16_t port = 0;
    {
        const auto text = url.port();
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
        if (ec != std::errc() || end != text.data() + text.size() || text.empty())
            port = 0;
    }
    const bool shape = url.scheme() == "ws" && url.has_authority() && !url.has_userinfo() &&
                       url.host_type() == boost::urls::host_type::ipv4 &&
                       url.encoded_host() == "127.0.0.1" && url.has_port() && port != 0 &&
                       url.encoded_path() == "/rpc" && !url.has_query() && !url.has_fragment();
    if (!shape || ready.token.size() < kTokenMin || ready.token.size() > kTokenMax)
        return handshake_error(BridgeErrorKind::endpoint, kUnsupportedEndpoint);
    // 4. The header must hold the token as it stands: nothing may end the line early.
    if (!handshake_header_value(ready.token))
        return handshake_error(BridgeErrorKind::endpoint, "failed to parse header value");
    Endpoint out;
    out.port = port;
    out.host_header = "127.0.0.1:" + std::to_string(port);
    out.authorization = "Bearer " + ready.token;
    return out;
}

Task<FirstLine> read_first_line(int fd, std::size_t limit) {
    auto ex = co_await net::this_coro::executor;
    net::posix::stream_descriptor stream(ex, fd);
    std::string buffer;
    char chunk[1024];
    FirstLine out;
    for (;;) {
        auto reading = stream.async_read_some(net::buffer(chunk), kHandshakeTuple);
        auto [ec, n] = co_await std::move(reading);
        const std::size_t before = buffer.size();
        buffer.append(chunk, n);
        const auto feed = buffer.find('\n', before);
        if (feed != std::string::npos) {
            buffer.resize(feed);
            break;
        }
        if (ec == net::error::eof) {
            if (buffer.empty()) {
                out.kind = FirstLine::Kind::end_of_output;
                co_return out;
            }
            break;
        }
        if (ec) {
            out.kind = FirstLine::Kind::read_error;
            out.text = ec.message();
            co_return out;
        }
        // Past the limit and a carriage return: too long whatever follows.
        if (buffer.size() > limit + 1) {
            if (!handshake_utf8(buffer, true)) {
                out.kind = FirstLine::Kind::read_error;
                out.text = "stream did not contain valid UTF-8";
            } else {
                out.kind = FirstLine::Kind::too_long;
            }
            co_return out;
        }
    }
    if (!buffer.empty() && buffer.back() == '\r')
        buffer.pop_back();
    if (!handshake_utf8(buffer, false)) {
        out.kind = FirstLine::Kind::read_error;
        out.text = "stream did not contain valid UTF-8";
    } else if (buffer.size() > limit) {
        out.kind = FirstLine::Kind::too_long;
    } else {
        out.text = std::move(buffer);
    }
    co_return out;
}

Task<parvex_base::Result<StartedEngine, BridgeError>> spawn_private_engine(
    const EngineLaunch& launch, std::string locale, BridgeTimings timings,
    std::function<void()> on_exit, std::function<void(int)> on_started) {
    const auto environment = engine_environment({
        {"PARVEX_DATA_DIR", launch.data_dir},
        {"PARVEX_PRODUCT_MODE", launch.demo ? "0" : "1"},
        {"PARVEX_BACKGROUND", launch.demo ? "1" : "0"},
        {"PARVEX_LOCALE", std::move(locale)},
    });
    auto spawned = EngineProcess::spawn(launch.engine_path, environment, std::move(on_exit));
    if (!spawned.ok())
        co_return Err{std::move(spawned).error()};
    std::unique_ptr<EngineProcess> child = std::move(spawned).value();
    if (on_started)
        on_started(child->pid());

    auto reading = parvex_base::async::with_timeout(
        timings.ready, read_first_line(child->take_stdout(), kReadyLineLimit));
    auto first = co_await std::move(reading);
    if (!first) {
        co_return Err{BridgeError(BridgeErrorKind::startup, "deadline has elapsed")
                          .context("Mail engine startup timed out")};
    }
    switch (first->kind) {
        case FirstLine::Kind::read_error:
            co_return handshake_error(BridgeErrorKind::startup, first->text);
        case FirstLine::Kind::too_long:
            co_return handshake_error(BridgeErrorKind::startup, kInvalidStartup);
        case FirstLine::Kind::end_of_output: {
            // The engine has exited or is exiting: its exit code says why.
            auto waiting = parvex_base::async::with_timeout(timings.early_exit, child->wait());
            auto status = co_await std::move(waiting);
            if (status && !status->signalled && status->value == 4)
                co_return Err{setup_error("This mailbox needs a newer version of Parvex.")};
            if (status && !status->signalled && status->value == 3)
                co_return Err{mailbox_busy_error()};
            co_return handshake_error(BridgeErrorKind::startup,
                                      "Mail engine stopped before it was ready");
        }
        case FirstLine::Kind::line:
            break;
    }
    auto ready = parse_ready(first->text);
    if (!ready.ok())
        co_return Err{std::move(ready).error()};
    co_return StartedEngine{std::move(child), std::move(ready).value()};
}

}  // namespace parvex_client::rpc
