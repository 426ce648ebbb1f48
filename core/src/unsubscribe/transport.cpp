// The one-click POST with its address guard, and the system transport behind it.
#include "parvex_core/unsubscribe/transport.hpp"

#include "parvex_core/unsubscribe/public_address.hpp"

#include <parvex_base/async/time.hpp>
#include <parvex_base/http/client.hpp>
#include <parvex_mime/url.hpp>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <array>

namespace parvex_core::unsubscribe {

namespace {

namespace ip = boost::asio::ip;
using parvex_base::Err;

constexpr std::string_view kUnsafeUrl = "Unsafe unsubscribe URL";
constexpr std::string_view kUnsafeAddress = "Unsafe unsubscribe address";
constexpr std::size_t kMaxUnsubscribeUrl = 4096;

std::optional<ip::address> ip_of(std::string_view text) {
    boost::system::error_code ec;
    auto a = ip::make_address(std::string(text), ec);
    if (ec)
        return std::nullopt;
    return a;
}

bool admitted_address(std::string_view text, LoopbackForTests loopback) {
    auto a = ip_of(text);
    if (!a)
        return false;
    if (loopback.admit && a->is_loopback())
        return true;
    return public_address(text);
}

}  // namespace

bool public_address(std::string_view address) {
    auto a = IpAddress::parse(address);
    return a && public_address(*a);
}

parvex_base::async::Task<parvex_base::Result<std::uint16_t, PostFailure>> post_unsubscribe(
    std::shared_ptr<UnsubscribeTransport> transport, std::chrono::milliseconds timeout,
    std::string url, BeforeSend before_send, LoopbackForTests loopback) {
    auto refuse = [](std::string_view why) {
        return Err{PostFailure{PostStage::BeforeSend, std::string(why)}};
    };
    if (url.size() > kMaxUnsubscribeUrl)
        co_return refuse(kUnsafeUrl);
    auto parsed = parvex_mime::url::parse(url);
    if (!parsed || parsed->scheme != "https" || !parsed->username.empty() ||
        !parsed->password.empty() || parsed->fragment || !parsed->host ||
        parsed->host->empty() || (parsed->port && *parsed->port != 443 && !loopback.admit))
        co_return refuse(kUnsafeUrl);
    std::string host = *parsed->host;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (ip_of(host) && !admitted_address(host, loopback))
        co_return refuse(kUnsafeUrl);

    auto resolving = transport->resolve(host);
    auto resolved = co_await parvex_base::async::with_timeout(timeout, std::move(resolving));
    if (!resolved)
        co_return refuse("Unsubscribe address lookup timed out");
    if (!resolved->ok())
        co_return refuse(resolved->error());
    const auto& addresses = resolved->value();
    if (addresses.empty())
        co_return refuse(kUnsafeAddress);
    for (const auto& a : addresses) {
        if (!admitted_address(a, loopback))
            co_return refuse(kUnsafeAddress);
    }
    std::string chosen = addresses.front();
    for (const auto& a : addresses) {
        if (ip_of(a)->is_v4()) {
            chosen = a;
            break;
        }
    }
    if (before_send) {
        auto stepping = before_send();
        auto stepped = co_await std::move(stepping);
        if (!stepped.ok())
            co_return refuse(stepped.error());
    }
    auto posting = transport->post(url, chosen);
    auto posted = co_await parvex_base::async::with_timeout(timeout, std::move(posting));
    if (!posted)
        co_return Err{PostFailure{PostStage::Sending, "The unsubscribe request timed out."}};
    if (!posted->ok())
        co_return Err{PostFailure{PostStage::Sending, posted->error()}};
    co_return posted->value();
}

parvex_base::async::Task<parvex_base::Result<std::vector<std::string>, std::string>>
SystemTransport::resolve(std::string host) {
    auto executor = co_await boost::asio::this_coro::executor;
    ip::tcp::resolver resolver(executor);
    boost::system::error_code ec;
    auto results = co_await resolver.async_resolve(
        host, "443", boost::asio::redirect_error(boost::asio::use_awaitable, ec));
    if (ec)
        co_return Err{ec.message()};
    std::vector<std::string> out;
    for (const auto& entry : results)
        out.push_back(entry.endpoint().address().to_string());
    co_return out;
}

parvex_base::async::Task<parvex_base::Result<std::uint16_t, std::string>> SystemTransport::post(
    std::string url, std::string address) {
    auto parsed = parvex_mime::url::parse(url);
    if (!parsed || !parsed->host || parsed->host->empty())
        co_return Err{std::string("missing host")};
    auto executor = co_await boost::asio::this_coro::executor;
    parvex_base::http::ClientOptions options;
    options.max_idle_per_host = 0;
    options.timeouts = {};  // the caller bounds the whole request
    options.trusted_ca_pem = trusted_ca_pem_;
    auto made = parvex_base::http::Client::create(executor, std::move(options));
    if (!made.ok())
        co_return Err{made.error().message};
    parvex_base::http::Request request;
    request.method = "POST";
    request.url = url;
    request.headers.add("Content-Type", "application/x-www-form-urlencoded");
    request.body = "List-Unsubscribe=One-Click";
    request.connect_address = address;
    // The status is the answer: stop once the head is in, whatever the body does.
    request.watch = [](int, const parvex_base::http::Headers&, std::string_view) { return false; };
    auto client = std::move(made).value();
    auto sending = client.send(std::move(request));
    auto sent = co_await std::move(sending);
    if (!sent.ok())
        co_return Err{sent.error().message};
    co_return static_cast<std::uint16_t>(sent->status);
}

}  // namespace parvex_core::unsubscribe
