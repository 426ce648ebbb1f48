// One lookup: the account's profile photo, or a sender's BIMI logo, site icons and favicon.
#include "parvex_core/avatars/resolve.hpp"

#include "parvex_core/engine/session.hpp"

#include <nlohmann/json.hpp>
#include <parvex_base/async/time.hpp>
#include <parvex_gmail/requests.hpp>
#include <parvex_mime/html_head_links.hpp>
#include <parvex_model/unicode_text.hpp>
#include <parvex_store/awaitable.hpp>

#include <algorithm>
#include <array>
#include <cstdio>

namespace parvex_core::avatars {

namespace resolve {

namespace {

namespace ut = parvex_model::unicode_text;
using fetch::FetchError;

constexpr std::array<std::string_view, 2> kPhotoHosts = {"googleusercontent.com", "ggpht.com"};

std::string cut_chars(std::string_view text, std::size_t limit) {
    std::size_t i = 0;
    std::size_t n = 0;
    while (i < text.size() && n < limit) {
        ut::next_char(text, i);
        ++n;
    }
    return std::string(text.substr(0, i));
}

std::string name_of(const nlohmann::json& value, const char* key) {
    if (!value.is_object())
        return "";
    auto it = value.find(key);
    if (it == value.end() || !it->is_string())
        return "";
    return cut_chars(ut::trim(it->get_ref<const std::string&>()), kNameLimit);
}

// ---- application/x-www-form-urlencoded ----

std::string form_decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::string form_encode(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

bool options_fit(std::string_view options) {
    std::size_t start = 0;
    bool first = true;
    for (;;) {
        const std::size_t dash = options.find('-', start);
        const std::string_view piece =
            options.substr(start, dash == std::string_view::npos ? dash : dash - start);
        const bool fits =
            first ? std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; })
                  : std::all_of(piece.begin(), piece.end(), [](char c) { return c >= 'a' && c <= 'z'; });
        if (!fits)
            return false;
        if (dash == std::string_view::npos)
            return true;
        first = false;
        start = dash + 1;
    }
}

// The page as UTF-8, invalid sequences replaced by U+FFFD.
std::string page_text_utf8(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    std::size_t i = 0;
    while (i < in.size()) {
        const auto c = static_cast<unsigned char>(in[i]);
        const std::size_t len =
            c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool ok = len > 0 && i + len <= in.size();
        char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1f) : len == 3 ? (c & 0x0f) : (c & 0x07);
        for (std::size_t k = 1; ok && k < len; ++k) {
            const auto d = static_cast<unsigned char>(in[i + k]);
            ok = (d & 0xc0) == 0x80;
            cp = (cp << 6) | (d & 0x3f);
        }
        ok = ok && !(len == 2 && cp < 0x80) && !(len == 3 && cp < 0x800) &&
             !(len == 4 && (cp < 0x10000 || cp > 0x10ffff)) && !(cp >= 0xd800 && cp <= 0xdfff);
        if (ok) {
            out.append(in.substr(i, len));
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

struct Logo {
    std::optional<image::Bytes> png;
    std::optional<FetchError> error;
};

Task<Logo> fetch_logo(const Context& ctx, const AvatarTarget& target, std::string url,
                      bool svg_only, image::DecodeStatus* status) {
    auto fetching = fetch::fetch_resource(*ctx.transport, std::move(url), kPictureLimit,
                                          std::nullopt, ctx.clock.get());
    auto fetched = co_await std::move(fetching);
    if (!fetched.ok())
        co_return Logo{std::nullopt, std::move(fetched).error()};
    auto resource = std::move(fetched).value();
    if (svg_only && resource.content_type != "image/svg+xml")
        co_return Logo{};
    const std::string host = resource.url.host.value_or("");
    if (target.via_platform && target::is_platform(host) && host != target.domain)
        co_return Logo{};
    auto decoding = image::decode(ctx.runtime->blocking(), std::move(resource.body),
                                  resource.content_type, status);
    auto decoded = co_await std::move(decoding);
    if (!decoded.ok())
        co_return Logo{std::nullopt, FetchError::failed(decoded.error().message)};
    if (!decoded->has_value())
        co_return Logo{std::nullopt, FetchError::failed("Avatar SVG decoder busy")};
    co_return Logo{std::move(**decoded), std::nullopt};
}

// The TXT records of one BIMI name within 1.5 s; none with `timed_out` set when it took longer.
Task<std::optional<fetch::FetchResult<std::vector<std::string>>>> bimi_records(
    const Context& ctx, std::string name) {
    auto asking = ctx.transport->txt(std::move(name));
    auto deadline = ctx.clock->sleep(static_cast<double>(kBimiQueryMs));
    auto raced = co_await parvex_base::async::race(std::move(asking), std::move(deadline));
    if (raced.index() == 0)
        co_return std::move(std::get<0>(raced));
    co_return std::nullopt;
}

}  // namespace

ProfileNames ProfileNames::from_userinfo(const nlohmann::json& value) {
    return ProfileNames{name_of(value, "given_name"), name_of(value, "name")};
}

std::optional<fetch::Url> picture_url(const nlohmann::json& value) {
    if (!value.is_object())
        return std::nullopt;
    auto it = value.find("picture");
    if (it == value.end() || !it->is_string())
        return std::nullopt;
    auto url = parvex_mime::url::parse(it->get_ref<const std::string&>());
    if (!url || url->scheme != "https" || !url->host)
        return std::nullopt;
    const std::string& host = *url->host;
    for (auto domain : kPhotoHosts) {
        if (host == domain ||
            (host.size() > domain.size() && host.ends_with(domain) &&
             host[host.size() - domain.size() - 1] == '.'))
            return url;
    }
    return std::nullopt;
}

std::string resized_picture_url(const fetch::Url& url) {
    fetch::Url out = url;
    const std::string path = url.pathname();
    const std::size_t at = path.rfind("=s");
    if (at != std::string::npos && !url.opaque_path && options_fit(std::string_view(path).substr(at + 2))) {
        const std::string new_path = path.substr(0, at) + "=s96-c";
        auto reparsed = parvex_mime::url::parse(url.scheme + "://" + url.host.value_or("") +
                                                (url.port ? ":" + std::to_string(*url.port) : "") +
                                                new_path + (url.query ? "?" + *url.query : "") +
                                                (url.fragment ? "#" + *url.fragment : ""));
        if (reparsed)
            return reparsed->href();
    }
    std::string query;
    std::string_view q = url.query ? std::string_view(*url.query) : std::string_view();
    std::size_t start = 0;
    while (start <= q.size() && !q.empty()) {
        const std::size_t amp = q.find('&', start);
        const std::string_view piece =
            q.substr(start, amp == std::string_view::npos ? amp : amp - start);
        if (!piece.empty()) {
            const std::size_t eq = piece.find('=');
            const std::string name = form_decode(piece.substr(0, eq));
            const std::string value =
                eq == std::string_view::npos ? "" : form_decode(piece.substr(eq + 1));
            if (name != "sz") {
                if (!query.empty())
                    query += '&';
                query += form_encode(name) + "=" + form_encode(value);
            }
        }
        if (amp == std::string_view::npos)
            break;
        start = amp + 1;
    }
    if (!query.empty())
        query += '&';
    query += "sz=96";
    out.query = query;
    return out.href();
}

std::optional<std::string> bimi_logo(const std::vector<std::string>& records) {
    const std::string* chosen = nullptr;
    for (const auto& record : records) {
        const std::string lower = ut::ascii_lowercase(record);
        if (!lower.starts_with("v=bimi1"))
            continue;
        const std::string_view rest = ut::trim(std::string_view(record).substr(7));
        // trim() takes both ends; only the leading white space matters, and a rest that starts
        // with ';' after it is the same either way.
        if (rest.empty() || rest.front() != ';')
            continue;
        if (chosen != nullptr)
            return std::nullopt;
        chosen = &record;
    }
    if (chosen == nullptr)
        return std::nullopt;
    std::optional<std::string> location;
    int tags = 0;
    std::size_t start = 0;
    const std::string_view text = *chosen;
    for (;;) {
        const std::size_t semi = text.find(';', start);
        const std::string_view piece =
            ut::trim(text.substr(start, semi == std::string_view::npos ? semi : semi - start));
        if (!piece.empty() && (piece[0] == 'l' || piece[0] == 'L')) {
            std::string_view after = piece.substr(1);
            const std::string_view lead = ut::trim(after);
            after = after.substr(static_cast<std::size_t>(lead.data() - after.data()));
            if (after.starts_with("=")) {
                ++tags;
                std::string_view value = after.substr(1);
                const std::string_view trimmed = ut::trim(value);
                value = value.substr(static_cast<std::size_t>(trimmed.data() - value.data()));
                location = std::string(value);
            }
        }
        if (semi == std::string_view::npos)
            break;
        start = semi + 1;
    }
    if (tags != 1 || !location)
        return std::nullopt;
    auto url = fetch::avatar_url(*location);
    if (!url.ok())
        return std::nullopt;
    return url->href();
}

std::uint32_t icon_size(std::string_view token) {
    if (token == "any")
        return 96;
    const std::size_t x = token.find('x');
    if (x == std::string_view::npos || x == 0 || x + 1 >= token.size())
        return 0;
    auto number = [](std::string_view digits) -> std::optional<std::uint32_t> {
        std::uint64_t v = 0;
        for (char c : digits) {
            if (c < '0' || c > '9')
                return std::nullopt;
            v = v * 10 + static_cast<std::uint64_t>(c - '0');
            if (v > 0xffffffffull)
                return std::nullopt;
        }
        return static_cast<std::uint32_t>(v);
    };
    auto w = number(token.substr(0, x));
    auto h = number(token.substr(x + 1));
    if (!w || !h)
        return 0;
    return std::min(*w, *h);
}

namespace {

std::vector<std::string> split_white(std::string_view text) {
    std::vector<std::string> out;
    std::string current;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t before = i;
        const char32_t c = ut::next_char(text, i);
        if (ut::is_white_space(c)) {
            if (!current.empty())
                out.push_back(std::move(current));
            current.clear();
        } else {
            current.append(text.substr(before, i - before));
        }
    }
    if (!current.empty())
        out.push_back(std::move(current));
    return out;
}

const std::string* first_attribute(
    const parvex_mime::html::head_links::Links::AttributeList& attributes, std::string_view name) {
    for (const auto& [n, v] : attributes) {
        if (n == name)
            return &v;
    }
    return nullptr;
}

}  // namespace

std::vector<std::string> site_icons(std::string_view html, const fetch::Url& page_url) {
    std::size_t cut = std::min<std::size_t>(html.size(), 65536);
    while (cut < html.size() && cut > 0 && (static_cast<unsigned char>(html[cut]) & 0xc0) == 0x80)
        --cut;
    struct Candidate {
        std::string url;
        bool touch = false;
        std::uint32_t size = 0;
    };
    std::vector<Candidate> candidates;
    for (const auto& link : parvex_mime::html::head_links::collect(html.substr(0, cut))) {
        const std::string* rel = first_attribute(link, "rel");
        const auto tokens = split_white(ut::lowercase(rel ? *rel : std::string()));
        auto has = [&](std::string_view t) {
            return std::find(tokens.begin(), tokens.end(), t) != tokens.end();
        };
        bool touch = false;
        if (has("apple-touch-icon") || has("apple-touch-icon-precomposed"))
            touch = true;
        else if (!has("icon"))
            continue;
        std::uint32_t size = 0;
        if (const std::string* sizes = first_attribute(link, "sizes")) {
            for (const auto& token : split_white(*sizes))
                size = std::max(size, icon_size(token));
        }
        if (!touch && size < 64)
            continue;
        const std::string* href = first_attribute(link, "href");
        if (href == nullptr || href->empty())
            continue;
        auto resolved = fetch::join_url(page_url, *href);
        if (!resolved)
            continue;
        auto checked = fetch::avatar_url(resolved->href());
        if (!checked.ok())
            continue;
        candidates.push_back(Candidate{checked->href(), touch, size});
    }
    auto distance = [](std::uint32_t s) { return s > 96 ? s - 96 : 96 - s; };
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](const Candidate& a, const Candidate& b) {
                         if (a.touch != b.touch)
                             return a.touch;
                         return distance(a.size) < distance(b.size);
                     });
    std::vector<std::string> out;
    for (std::size_t i = 0; i < candidates.size() && i < kIconLimit; ++i)
        out.push_back(std::move(candidates[i].url));
    return out;
}

Task<Outcome> account_profile(const Context& ctx, const Job& job, image::DecodeStatus* status) {
    if (ctx.limit && !fetch::window_open(*ctx.limit))
        co_return Outcome::failure("Stopped");
    auto session = job.session.lock();
    if (!session)
        co_return Outcome::failure("Closed");
    auto tokens = session->tokens();
    session.reset();
    if (!tokens)
        co_return Outcome::failure("Not connected");
    auto authorizing = tokens->authorization();
    auto authorization = co_await std::move(authorizing);
    if (!authorization.ok())
        co_return Outcome::failure(authorization.error().message);

    auto fetching = fetch::fetch_resource(*ctx.transport, std::string(fetch::kProfileEndpoint),
                                          kUserinfoLimit, std::move(authorization).value(),
                                          ctx.clock.get());
    auto fetched = co_await std::move(fetching);
    if (!fetched.ok())
        co_return Outcome::failure(fetched.error().debug());
    if (fetched->content_type != "application/json")
        co_return Outcome::failure("Profile response");
    nlohmann::json value;
    try {
        value = nlohmann::json::parse(fetched->body);
    } catch (const nlohmann::json::exception& e) {
        co_return Outcome::failure(e.what());
    }
    const ProfileNames names = ProfileNames::from_userinfo(value);
    std::optional<std::string> picture;
    if (auto url = picture_url(value))
        picture = resized_picture_url(*url);

    if (ctx.current(job)) {
        auto store = ctx.store.upgrade();
        if (!store)
            co_return Outcome::failure("Closed");
        auto first = parvex_store::co_call(
            store->set_preference(std::string(kFirstNamePrefix) + job.account, names.first));
        auto saved_first = co_await std::move(first);
        if (!saved_first.ok())
            co_return Outcome::failure(saved_first.error().message());
        auto full = parvex_store::co_call(
            store->set_preference(std::string(kFullNamePrefix) + job.account, names.full));
        auto saved_full = co_await std::move(full);
        if (!saved_full.ok())
            co_return Outcome::failure(saved_full.error().message());
    }
    if (!picture)
        co_return Outcome::none();
    auto getting = fetch::fetch_resource(*ctx.transport, *picture, kPictureLimit, std::nullopt,
                                         ctx.clock.get());
    auto got = co_await std::move(getting);
    if (!got.ok())
        co_return Outcome::failure(got.error().debug());
    auto resource = std::move(got).value();
    auto decoding = image::decode(ctx.runtime->blocking(), std::move(resource.body),
                                  resource.content_type, status);
    auto decoded = co_await std::move(decoding);
    if (!decoded.ok())
        co_return Outcome::failure(decoded.error().message);
    if (!decoded->has_value())
        co_return Outcome::failure("Avatar SVG decoder busy");
    co_return Outcome::picture(std::move(**decoded));
}

Task<Outcome> resolve_sender(const Context& ctx, const Job& job, image::DecodeStatus* status) {
    const AvatarTarget& t = *job.target;
    {
        auto store = ctx.store.upgrade();
        if (!store)
            co_return Outcome::failure("Closed");
        auto reading = parvex_store::co_call(store->sender_logos());
        auto on = co_await std::move(reading);
        if (!on.ok() || !*on)
            co_return Outcome::failure("Sender logos are off");
    }
    std::optional<std::string> last_error;
    const auto site = target::site_domain(t.domain);

    std::vector<std::string> names;
    if (t.via_platform && target::is_platform(t.domain)) {
        names.push_back(t.domain);
    } else {
        names.push_back(t.domain);
        if (site && *site != t.domain)
            names.push_back(*site);
    }
    for (const auto& d : names) {
        auto asking = bimi_records(ctx, "default._bimi." + d);
        auto answered = co_await std::move(asking);
        if (!answered) {
            last_error = "BIMI lookup timed out";
            continue;
        }
        if (!answered->ok()) {
            if (!answered->error().is_missing())
                last_error = answered->error().message;
            continue;
        }
        auto location = bimi_logo(answered->value());
        if (!location)
            continue;
        auto fetching = fetch_logo(ctx, t, *location, true, status);
        auto logo = co_await std::move(fetching);
        if (logo.png)
            co_return Outcome::picture(std::move(*logo.png));
        if (logo.error && !logo.error->is_missing())
            last_error = logo.error->message;
    }

    const std::string home = t.via_platform ? t.domain : site.value_or(t.domain);
    std::vector<std::string> candidates;
    {
        auto fetching = fetch::fetch_resource(*ctx.transport, "https://" + home + "/",
                                              kHomePageLimit, std::nullopt, ctx.clock.get());
        auto page = co_await std::move(fetching);
        if (!page.ok()) {
            if (!page.error().is_missing())
                last_error = page.error().message;
        } else {
            const std::string h = page->url.host.value_or("");
            if (t.via_platform && target::is_platform(h) && h != t.domain) {
                if (last_error)
                    co_return Outcome::failure(*last_error);
                co_return Outcome::none();
            }
            if (page->content_type == "text/html" || page->content_type == "application/xhtml+xml") {
                candidates = site_icons(page_text_utf8(page->body), page->url);
            }
        }
    }
    candidates.push_back("https://" + home + "/favicon.ico");
    std::vector<std::string> tried;
    for (const auto& candidate : candidates) {
        if (std::find(tried.begin(), tried.end(), candidate) != tried.end())
            continue;
        tried.push_back(candidate);
        auto fetching = fetch_logo(ctx, t, candidate, false, status);
        auto logo = co_await std::move(fetching);
        if (logo.png)
            co_return Outcome::picture(std::move(*logo.png));
        if (logo.error && !logo.error->is_missing())
            last_error = logo.error->message;
    }
    if (last_error)
        co_return Outcome::failure(*last_error);
    co_return Outcome::none();
}

}  // namespace resolve

Task<Outcome> Context::lookup(Job job, image::DecodeStatus* status) const {
    if (!job.target) {
        auto looking = resolve::account_profile(*this, job, status);
        co_return co_await std::move(looking);
    }
    auto looking = resolve::resolve_sender(*this, job, status);
    co_return co_await std::move(looking);
}

}  // namespace parvex_core::avatars
