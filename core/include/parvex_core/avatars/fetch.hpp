// The only way avatar lookups reach the network: DNS TXT queries for BIMI records, host-name
// resolution, and HTTPS downloads, all guarded. URLs come from untrusted places (DNS records,
// HTML pages, redirects), so a fetch goes only over HTTPS to public addresses, connects to the
// one address that passed the test, follows at most three redirects (each tested again), reads
// no more than the caller's byte limit, takes no compressed answers and gives up after 4 s.
// `Admitted` refuses every call once the engine's background-work window has closed.
#pragma once

#include "parvex_core/unsubscribe/public_address.hpp"

#include <parvex_base/async/task.hpp>
#include <parvex_base/result.hpp>
#include <parvex_gmail/limit.hpp>
#include <parvex_mime/url.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parvex_gmail::requests {
class Clock;
}

namespace parvex_core::avatars::fetch {

using parvex_base::async::Task;
using parvex_core::unsubscribe::IpAddress;
using parvex_mime::url::Url;

// Google's OpenID Connect userinfo endpoint: the only URL a bearer token is ever sent to.
inline constexpr std::string_view kProfileEndpoint =
    "https://openidconnect.googleapis.com/v1/userinfo";

// Missing: the server answered 404 or 410. Failed: everything else, with its message.
struct FetchError {
    enum class Kind : std::uint8_t { Missing, Failed };
    Kind kind = Kind::Failed;
    std::string message;

    static FetchError missing() { return FetchError{Kind::Missing, {}}; }
    static FetchError failed(std::string message) {
        return FetchError{Kind::Failed, std::move(message)};
    }
    bool is_missing() const noexcept { return kind == Kind::Missing; }
    // "Missing", or Failed("message") with quotes, backslashes and control characters escaped.
    std::string debug() const;

    friend bool operator==(const FetchError&, const FetchError&) = default;
};

template <typename T>
using FetchResult = parvex_base::Result<T, FetchError>;

// One answer of `get`.
struct Response {
    std::uint16_t status = 0;
    // The Content-Type's media type: before the first ';', trimmed, ASCII lower case; "" when
    // missing or not readable.
    std::string content_type;
    // The Location header when present and readable.
    std::optional<std::string> location;
    // Raw bytes, at most the limit; empty for 3xx answers.
    std::string body;
};

// The result of a whole guarded fetch.
struct Resource {
    std::string content_type;
    std::string body;
    Url url;  // the final URL after redirects
};

class AvatarTransport {
  public:
    virtual ~AvatarTransport() = default;
    // The TXT records of `name`, one text per record in answer order.
    virtual Task<FetchResult<std::vector<std::string>>> txt(std::string name) = 0;
    virtual Task<FetchResult<std::vector<IpAddress>>> resolve(std::string host) = 0;
    // One request pinned to `address`; the body is held to `limit` bytes.
    virtual Task<FetchResult<Response>> get(Url url, IpAddress address, std::size_t limit,
                                            std::optional<std::string> authorization) = 0;
};

// Where the system transport's DNS resolver takes its name servers from.
struct DnsSettings {
    std::string resolv_conf = "/etc/resolv.conf";
    // A port other than 53 for every name server (tests only).
    std::optional<std::uint16_t> port;
};

// For tests only: lets `get` connect to 127.0.0.1 at `port`, trusting `ca_pem`. The engine never
// builds one; nothing in its configuration or environment reaches it.
struct LoopbackForTests {
    std::uint16_t port = 0;
    std::string ca_pem;
};

class DnsResolver;

// The running engine's transport: the system's address lookup, c-ares for TXT records (created on
// the first TXT query), and one new HTTPS client per request.
class SystemAvatarTransport final : public AvatarTransport {
  public:
    SystemAvatarTransport();
    explicit SystemAvatarTransport(DnsSettings dns,
                                   std::optional<LoopbackForTests> loopback = std::nullopt);
    ~SystemAvatarTransport() override;

    Task<FetchResult<std::vector<std::string>>> txt(std::string name) override;
    Task<FetchResult<std::vector<IpAddress>>> resolve(std::string host) override;
    Task<FetchResult<Response>> get(Url url, IpAddress address, std::size_t limit,
                                    std::optional<std::string> authorization) override;

    // The DNS resolver, made once on first use; null when it could not be built (for good).
    DnsResolver* resolver();

  private:
    DnsSettings dns_settings_;
    std::optional<LoopbackForTests> loopback_;
    std::once_flag dns_once_;
    std::unique_ptr<DnsResolver> dns_;
    struct Lookups;
    std::shared_ptr<Lookups> lookups_;
};

// Refuses every call at once with Failed("Stopped") while the background-work window has no time
// left; otherwise passes it on unchanged.
class Admitted final : public AvatarTransport {
  public:
    Admitted(std::shared_ptr<AvatarTransport> transport,
             std::shared_ptr<parvex_gmail::limit::WorkLimit> work_limit)
        : transport_(std::move(transport)), work_limit_(std::move(work_limit)) {}

    Task<FetchResult<std::vector<std::string>>> txt(std::string name) override;
    Task<FetchResult<std::vector<IpAddress>>> resolve(std::string host) override;
    Task<FetchResult<Response>> get(Url url, IpAddress address, std::size_t limit,
                                    std::optional<std::string> authorization) override;

  private:
    bool open() const;
    std::shared_ptr<AvatarTransport> transport_;
    std::shared_ptr<parvex_gmail::limit::WorkLimit> work_limit_;
};

// Whether the work window is open: no deadline, or time left.
bool window_open(const parvex_gmail::limit::WorkLimit& limit);

// Parses and checks a candidate avatar URL: HTTPS, no credentials, port 443, a host, at most
// 4096 bytes, and an IP-literal host must be public.
FetchResult<Url> avatar_url(std::string_view text);

// Resolves a URL reference against a base URL as browsers do (absolute URLs, scheme-relative,
// path-absolute, path-relative, query and fragment references); none when it cannot.
std::optional<Url> join_url(const Url& base, std::string_view reference);

// The whole guarded fetch of one URL within 4 s (on `clock` when given, else the steady clock).
Task<FetchResult<Resource>> fetch_resource(AvatarTransport& transport, std::string url,
                                           std::size_t limit,
                                           std::optional<std::string> authorization,
                                           const parvex_gmail::requests::Clock* clock = nullptr);

// A Content-Type value reduced to its media type, as `Response::content_type` holds it.
std::string media_type(std::optional<std::string_view> header);
// Whether every byte is visible ASCII (0x20 to 0x7E) or a tab.
bool readable_header(std::string_view value);

}  // namespace parvex_core::avatars::fetch

namespace parvex_core::avatars {
using fetch::Admitted;
using fetch::AvatarTransport;
using fetch::SystemAvatarTransport;
}  // namespace parvex_core::avatars
