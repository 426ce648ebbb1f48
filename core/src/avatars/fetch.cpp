// The guarded fetch: URL checks, redirects and the work-window gate. The system transport is in
// system_transport.cpp.
#include "parvex_core/avatars/fetch.hpp"

#include <parvex_base/async/time.hpp>
#include <parvex_gmail/requests.hpp>
#include <parvex_model/unicode_text.hpp>

#include <algorithm>
#include <cstdio>
#include <variant>

namespace parvex_core::avatars::fetch {

namespace {

constexpr std::size_t kMaxUrlBytes = 4096;
constexpr int kMaxHops = 3;
constexpr double kFetchLimitMs = 4000.0;

FetchError unsafe_url() {
    return FetchError::failed("Unsafe avatar URL");
}

bool is_redirect(std::uint16_t status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The host text without surrounding brackets.
std::string bare_host(const Url& url) {
    std::string host = url.host.value_or("");
    while (!host.empty() && (host.front() == '[' || host.front() == ']'))
        host.erase(host.begin());
    while (!host.empty() && (host.back() == '[' || host.back() == ']'))
        host.pop_back();
    return host;
}

// A whole IPv4 literal of four decimal parts, or an IPv6 literal.
std::optional<IpAddress> ip_literal(const std::string& host) {
    auto ip = IpAddress::parse(host);
    if (!ip)
        return std::nullopt;
    if (ip->is_v4()) {
        int dots = 0;
        for (char c : host) {
            if (c == '.')
                ++dots;
            else if (c < '0' || c > '9')
                return std::nullopt;
        }
        if (dots != 3)
            return std::nullopt;
    }
    return ip;
}

Task<FetchResult<Resource>> fetch_hops(AvatarTransport& transport, Url current, std::size_t limit,
                                       std::optional<std::string> authorization) {
    for (int hop = 0; hop <= kMaxHops; ++hop) {
        const std::string host = bare_host(current);
        std::vector<IpAddress> addresses;
        if (auto literal = ip_literal(host)) {
            addresses.push_back(*literal);
        } else {
            auto resolving = transport.resolve(host);
            auto resolved = co_await std::move(resolving);
            if (!resolved.ok())
                co_return parvex_base::Err{std::move(resolved).error()};
            addresses = std::move(resolved).value();
        }
        if (addresses.empty() ||
            !std::all_of(addresses.begin(), addresses.end(), unsubscribe::public_address))
            co_return parvex_base::Err{FetchError::failed("Unsafe avatar DNS")};
        auto chosen = std::find_if(addresses.begin(), addresses.end(),
                                   [](const IpAddress& a) { return a.is_v4(); });
        const IpAddress address = chosen != addresses.end() ? *chosen : addresses.front();

        auto getting = transport.get(current, address, limit, authorization);
        auto answered = co_await std::move(getting);
        if (!answered.ok())
            co_return parvex_base::Err{std::move(answered).error()};
        Response answer = std::move(answered).value();
        if (answer.body.size() > limit)
            co_return parvex_base::Err{FetchError::failed("Avatar byte limit")};
        if (answer.status == 200)
            co_return Resource{std::move(answer.content_type), std::move(answer.body),
                               std::move(current)};
        if (answer.status == 404 || answer.status == 410)
            co_return parvex_base::Err{FetchError::missing()};
        if (is_redirect(answer.status)) {
            if (authorization || !answer.location || hop == kMaxHops)
                co_return parvex_base::Err{FetchError::failed("Avatar redirect limit")};
            auto next = join_url(current, *answer.location);
            if (!next)
                co_return parvex_base::Err{unsafe_url()};
            auto checked = avatar_url(next->href());
            if (!checked.ok())
                co_return parvex_base::Err{std::move(checked).error()};
            current = std::move(checked).value();
            continue;
        }
        co_return parvex_base::Err{
            FetchError::failed("Avatar status " + std::to_string(answer.status))};
    }
    co_return parvex_base::Err{FetchError::failed("Avatar redirect limit")};
}

Task<void> fetch_deadline(const parvex_gmail::requests::Clock* clock) {
    if (clock != nullptr) {
        co_await clock->sleep(kFetchLimitMs);
    } else {
        co_await parvex_base::async::sleep_for(
            std::chrono::milliseconds(static_cast<int>(kFetchLimitMs)));
    }
}

}  // namespace

std::string FetchError::debug() const {
    if (kind == Kind::Missing)
        return "Missing";
    std::string out = "Failed(\"";
    for (unsigned char c : message) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char buf[12];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += "\")";
    return out;
}

bool readable_header(std::string_view value) {
    return std::all_of(value.begin(), value.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c == '\t' || (c >= 0x20 && c <= 0x7e);
    });
}

std::string media_type(std::optional<std::string_view> header) {
    if (!header || !readable_header(*header))
        return "";
    std::string_view v = header->substr(0, header->find(';'));
    return parvex_model::unicode_text::ascii_lowercase(parvex_model::unicode_text::trim(v));
}

bool window_open(const parvex_gmail::limit::WorkLimit& limit) {
    auto left = limit.remaining();
    return !left || left->count() > 0;
}

FetchResult<Url> avatar_url(std::string_view text) {
    auto url = parvex_mime::url::parse(text);
    if (!url)
        return parvex_base::Err{unsafe_url()};
    if (url->scheme != "https" || !url->username.empty() || !url->password.empty() ||
        url->port.has_value() || !url->host || url->host->empty() ||
        url->href().size() > kMaxUrlBytes)
        return parvex_base::Err{unsafe_url()};
    if (auto ip = IpAddress::parse(bare_host(*url))) {
        if (!unsubscribe::public_address(*ip))
            return parvex_base::Err{FetchError::failed("Private avatar URL")};
    }
    return std::move(*url);
}

std::optional<Url> join_url(const Url& base, std::string_view reference) {
    // Leading and trailing controls and spaces go, and tabs and newlines anywhere, as the URL
    // parser itself does.
    while (!reference.empty() && static_cast<unsigned char>(reference.front()) <= 0x20)
        reference.remove_prefix(1);
    while (!reference.empty() && static_cast<unsigned char>(reference.back()) <= 0x20)
        reference.remove_suffix(1);
    std::string ref;
    for (char c : reference) {
        if (c != '\t' && c != '\n' && c != '\r')
            ref += c;
    }
    const bool special = base.special();
    auto is_slash = [&](char c) { return c == '/' || (special && c == '\\'); };

    // A reference with a scheme of its own.
    std::size_t colon = 0;
    if (!ref.empty() && std::isalpha(static_cast<unsigned char>(ref[0]))) {
        colon = 1;
        while (colon < ref.size() &&
               (std::isalnum(static_cast<unsigned char>(ref[colon])) || ref[colon] == '+' ||
                ref[colon] == '-' || ref[colon] == '.'))
            ++colon;
        if (colon < ref.size() && ref[colon] == ':') {
            const std::string scheme =
                parvex_model::unicode_text::ascii_lowercase(std::string_view(ref).substr(0, colon));
            const std::string rest = ref.substr(colon + 1);
            const bool authority = rest.size() >= 2 && is_slash(rest[0]) && is_slash(rest[1]);
            if (scheme != base.scheme || !special || authority)
                return parvex_mime::url::parse(ref);
            ref = rest;  // "https:path" against an https base is relative
        }
    }
    if (base.opaque_path || !base.host)
        return std::nullopt;
    std::string origin = base.scheme + "://" + *base.host;
    if (base.port)
        origin += ":" + std::to_string(*base.port);

    if (ref.size() >= 2 && is_slash(ref[0]) && is_slash(ref[1]))
        return parvex_mime::url::parse(base.scheme + ":" + ref);
    if (!ref.empty() && is_slash(ref[0]))
        return parvex_mime::url::parse(origin + ref);
    const std::string query = base.query ? "?" + *base.query : "";
    if (ref.empty())
        return parvex_mime::url::parse(origin + base.pathname() + query);
    if (ref[0] == '?')
        return parvex_mime::url::parse(origin + base.pathname() + ref);
    if (ref[0] == '#')
        return parvex_mime::url::parse(origin + base.pathname() + query + ref);
    // Path-relative: the base's directory, then the reference.
    std::string directory;
    for (std::size_t i = 0; i + 1 < base.segments.size(); ++i)
        directory += "/" + base.segments[i];
    return parvex_mime::url::parse(origin + directory + "/" + ref);
}

Task<FetchResult<Resource>> fetch_resource(AvatarTransport& transport, std::string url,
                                           std::size_t limit,
                                           std::optional<std::string> authorization,
                                           const parvex_gmail::requests::Clock* clock) {
    auto checked = avatar_url(url);
    if (!checked.ok())
        co_return parvex_base::Err{std::move(checked).error()};
    Url current = std::move(checked).value();
    if (authorization) {
        const bool endpoint = current.href() == kProfileEndpoint;
        if (!endpoint)
            co_return parvex_base::Err{FetchError::failed("Invalid profile endpoint")};
    }
    auto work = fetch_hops(transport, std::move(current), limit, std::move(authorization));
    auto deadline = fetch_deadline(clock);
    auto raced = co_await parvex_base::async::race(std::move(work), std::move(deadline));
    if (raced.index() == 0)
        co_return std::move(std::get<0>(raced));
    co_return parvex_base::Err{FetchError::failed("Avatar request timed out")};
}

// ---- the work-window gate ----

bool Admitted::open() const {
    return !work_limit_ || window_open(*work_limit_);
}

Task<FetchResult<std::vector<std::string>>> Admitted::txt(std::string name) {
    if (!open())
        co_return parvex_base::Err{FetchError::failed("Stopped")};
    co_return co_await transport_->txt(std::move(name));
}

Task<FetchResult<std::vector<IpAddress>>> Admitted::resolve(std::string host) {
    if (!open())
        co_return parvex_base::Err{FetchError::failed("Stopped")};
    co_return co_await transport_->resolve(std::move(host));
}

Task<FetchResult<Response>> Admitted::get(Url url, IpAddress address, std::size_t limit,
                                          std::optional<std::string> authorization) {
    if (!open())
        co_return parvex_base::Err{FetchError::failed("Stopped")};
    co_return co_await transport_->get(std::move(url), address, limit, std::move(authorization));
}

}  // namespace parvex_core::avatars::fetch
