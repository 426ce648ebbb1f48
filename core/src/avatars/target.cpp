#include "parvex_core/avatars/target.hpp"

#include <libpsl.h>
#include <parvex_mime/url.hpp>
#include <parvex_model/unicode_text.hpp>

#include <algorithm>
#include <array>
#include <vector>

namespace parvex_core::avatars::target {

namespace {

namespace ut = parvex_model::unicode_text;

// Registrable domains of free-mail providers.
constexpr std::array<std::string_view, 28> kFreemailDomains = {
    "gmail.com",    "googlemail.com", "yahoo.com",    "ymail.com",      "rocketmail.com",
    "hotmail.com",  "outlook.com",    "live.com",     "msn.com",        "aol.com",
    "icloud.com",   "me.com",         "mac.com",      "proton.me",      "protonmail.com",
    "pm.me",        "gmx.com",        "gmx.net",      "gmx.de",         "web.de",
    "mail.com",     "yandex.com",     "yandex.ru",    "mail.ru",        "zoho.com",
    "fastmail.com", "tutanota.com",   "hey.com"};

// Provider names that stand for every country domain of the provider.
constexpr std::array<std::string_view, 8> kFreemailProviders = {
    "gmail", "googlemail", "yahoo", "hotmail", "outlook", "aol", "gmx", "yandex"};

// Platforms whose sub-domains name one publication; the first is the publication platform, whose
// senders' local parts name their publication.
constexpr std::array<std::string_view, 8> kNewsletterPlatforms = {
    "substack.com", "beehiiv.com", "ghost.io",        "ck.page",
    "medium.com",   "wordpress.com", "buttondown.email", "typepad.com"};
constexpr std::string_view kPublicationPlatform = kNewsletterPlatforms[0];

// Shared sending services and newsletter platforms (the newsletter platforms among them).
constexpr std::array<std::string_view, 27> kPlatformDomains = {
    "substack.com",     "beehiiv.com",         "ghost.io",          "ck.page",
    "medium.com",       "wordpress.com",       "buttondown.email",  "typepad.com",
    "amazonses.com",    "sendgrid.net",        "mailgun.org",       "mailgun.net",
    "mcsv.net",         "mcdlv.net",           "list-manage.com",   "mandrillapp.com",
    "sparkpostmail.com", "mailjet.com",        "sendinblue.com",    "constantcontact.com",
    "hubspotemail.net", "klaviyomail.com",     "postmarkapp.com",   "customeriomail.com",
    "rsgsv.net",        "cmail.com",           "mktomail.com"};

// Numbered ".com" families of sending services: the stem, and whether the number may be absent.
struct Family {
    std::string_view stem;
    bool number_optional;
};
constexpr std::array<Family, 3> kPlatformFamilies = {
    Family{"createsend", true}, Family{"cmail", false}, Family{"mktomail", false}};

constexpr std::array<std::string_view, 17> kGenericLabels = {
    "www",   "app",    "api",   "mail",   "list",   "news",    "send",       "email",      "links",
    "click", "reply",  "emails", "mailer", "support", "newsletter", "unsubscribe",
    "notifications"};

constexpr std::array<std::string_view, 6> kRoleMailboxes = {
    "info", "hello", "noreply", "support", "no-reply", "notifications"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

const psl_ctx_t* suffixes() {
    static const psl_ctx_t* const ctx = psl_builtin();
    return ctx;
}

bool ascii_lower(char c) {
    return c >= 'a' && c <= 'z';
}
bool ascii_digit(char c) {
    return c >= '0' && c <= '9';
}
bool host_char(char c) {
    return ascii_lower(c) || ascii_digit(c) || c == '.' || c == '-';
}
bool host_char_any_case(char c) {
    return host_char(c) || (c >= 'A' && c <= 'Z');
}

std::string_view first_label(std::string_view host) {
    return host.substr(0, host.find('.'));
}

// The candidates of one list header value (already ASCII lower-cased), in their order.
std::vector<std::string> header_candidates(std::string_view v) {
    std::vector<std::string> out;
    auto is_ws = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
    // 1. "https://" runs.
    for (std::size_t at = v.find("https://"); at != std::string_view::npos;
         at = v.find("https://", at + 1)) {
        std::size_t start = at + 8;
        std::size_t end = start;
        while (end < v.size() && !is_ws(v[end]) && v[end] != '/' && v[end] != '<' && v[end] != '>')
            ++end;
        out.emplace_back(v.substr(start, end - start));
    }
    // 2. Bracketed hosts.
    for (std::size_t i = 0; i < v.size();) {
        std::size_t open = v.find('<', i);
        if (open == std::string_view::npos)
            break;
        std::size_t close = v.find('>', open + 1);
        if (close == std::string_view::npos)
            break;
        std::string_view inside = v.substr(open + 1, close - open - 1);
        if (!inside.empty() && std::all_of(inside.begin(), inside.end(), host_char_any_case))
            out.emplace_back(inside);
        i = close + 1;
    }
    // 3. mailto: addresses.
    for (std::size_t at = v.find("mailto:"); at != std::string_view::npos;
         at = v.find("mailto:", at + 1)) {
        std::size_t start = at + 7;
        std::size_t end = start;
        while (end < v.size() && !is_ws(v[end]) && v[end] != '<' && v[end] != '>')
            ++end;
        std::string_view run = v.substr(start, end - start);
        std::size_t sign = run.find('@');
        if (sign == std::string_view::npos || sign == 0)
            continue;
        std::string_view after = run.substr(sign + 1);
        std::size_t n = 0;
        while (n < after.size() && host_char_any_case(after[n]))
            ++n;
        if (n > 0)
            out.emplace_back(after.substr(0, n));
    }
    return out;
}

std::optional<AvatarTarget> judge_candidate(const std::string& candidate) {
    auto host = domain_name(candidate);
    if (!host || is_freemail(*host))
        return std::nullopt;
    auto registered = registrable_domain(*host);
    if (!registered)
        return std::nullopt;
    if (!is_platform(*host)) {
        std::string site = site_domain(*host).value_or(*registered);
        return AvatarTarget{site, site, true};
    }
    if (listed(kNewsletterPlatforms, *registered) && *host != *registered &&
        !listed(kGenericLabels, first_label(*host))) {
        return AvatarTarget{*host, *host, true};
    }
    return std::nullopt;
}

// The address the target is derived from, checked as received (`email`) or taken as stored
// (`imageSender`).
std::optional<std::string> sender_address(const parvex_model::mail::Message& message) {
    if (message.image_sender)
        return *message.image_sender;
    std::string_view text = ut::trim(message.email);
    if (text.empty() || text.size() > 998)
        return std::nullopt;
    if (text.find('\0') != std::string_view::npos || text.find('\n') != std::string_view::npos ||
        text.find('\r') != std::string_view::npos)
        return std::nullopt;
    if (text.find("=?") != std::string_view::npos || text.find("?=") != std::string_view::npos)
        return std::nullopt;
    std::string lower = ut::lowercase(text);
    const std::size_t at = lower.find('@');
    if (at == std::string::npos || !mailbox(std::string_view(lower).substr(0, at)) ||
        !mailbox(std::string_view(lower).substr(at + 1)))
        return std::nullopt;
    return lower;
}

}  // namespace

bool mailbox(std::string_view part) {
    if (part.empty())
        return false;
    std::size_t i = 0;
    while (i < part.size()) {
        const char32_t c = ut::next_char(part, i);
        if (ut::is_white_space(c))
            return false;
        switch (c) {
            case '@': case '<': case '>': case ',': case ';': case '"': case '(': case ')':
            case '[': case ']': case '\\':
                return false;
            default:
                break;
        }
    }
    return true;
}

std::optional<std::string> domain_name(std::string_view text) {
    if (text.size() > 253)
        return std::nullopt;
    std::size_t i = 0;
    while (i < text.size()) {
        const char32_t c = ut::next_char(text, i);
        if (ut::is_white_space(c))
            return std::nullopt;
        switch (c) {
            case '#': case '%': case '/': case ':': case '?': case '@': case '\\':
                return std::nullopt;
            default:
                break;
        }
    }
    auto url = parvex_mime::url::parse("https://" + std::string(text));
    if (!url || !url->host || url->host->empty())
        return std::nullopt;
    std::string host = ut::ascii_lowercase(*url->host);
    if (host.find('.') == std::string::npos || !std::all_of(host.begin(), host.end(), host_char))
        return std::nullopt;
    if (!registrable_domain(host))
        return std::nullopt;
    return host;
}

std::optional<std::string> registrable_domain(std::string_view host) {
    std::vector<std::string_view> labels;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = host.find('.', start);
        labels.push_back(host.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    const std::size_t count = labels.size();
    if (count < 2)
        return std::nullopt;
    std::size_t s = 0;
    for (std::size_t n = 1; n + 1 <= count; ++n) {
        // The last n labels, as one text (a trailing '.' stays part of it).
        std::size_t from = host.size();
        for (std::size_t k = 0; k < n; ++k)
            from -= labels[count - 1 - k].size() + (k == 0 ? 0 : 1);
        const std::string tail(host.substr(from));
        if (tail.empty() || tail.back() == '.' || tail.front() == '.')
            continue;
        if (psl_is_public_suffix2(suffixes(), tail.c_str(), PSL_TYPE_ICANN | PSL_TYPE_NO_STAR_RULE))
            s = n;
    }
    if (s == 0)
        s = 1;
    if (count <= s)
        return std::nullopt;
    std::size_t from = host.size();
    for (std::size_t k = 0; k < s + 1; ++k)
        from -= labels[count - 1 - k].size() + (k == 0 ? 0 : 1);
    return std::string(host.substr(from));
}

std::optional<std::string> site_domain(std::string_view host) {
    std::string bare(host);
    const bool trailing = !bare.empty() && bare.back() == '.';
    if (trailing)
        bare.pop_back();
    if (!bare.empty() && bare.find("..") == std::string::npos && bare.front() != '.' &&
        bare.back() != '.') {
        if (const char* found = psl_registrable_domain(suffixes(), bare.c_str())) {
            std::string site(found);
            if (trailing)
                site.push_back('.');
            return site;
        }
    }
    return registrable_domain(host);
}

bool is_freemail(std::string_view host) {
    auto registered = registrable_domain(host);
    if (!registered)
        return false;
    if (listed(kFreemailDomains, *registered))
        return true;
    return listed(kFreemailProviders, first_label(*registered));
}

bool is_platform(std::string_view host) {
    const std::string registered = registrable_domain(host).value_or("");
    if (listed(kPlatformDomains, registered))
        return true;
    if (!registered.ends_with(".com"))
        return false;
    const std::string_view stem = std::string_view(registered).substr(0, registered.size() - 4);
    for (const auto& family : kPlatformFamilies) {
        if (!stem.starts_with(family.stem))
            continue;
        const std::string_view digits = stem.substr(family.stem.size());
        if (!std::all_of(digits.begin(), digits.end(), ascii_digit))
            continue;
        if (digits.empty() && !family.number_optional)
            continue;
        return true;
    }
    return false;
}

std::optional<AvatarTarget> sender_target(const parvex_model::mail::Message& message) {
    auto address = sender_address(message);
    if (!address)
        return std::nullopt;
    const std::size_t at = address->find('@');
    std::string_view domain_part;
    if (at != std::string::npos) {
        domain_part = std::string_view(*address).substr(at + 1);
        domain_part = domain_part.substr(0, domain_part.find('@'));
    }
    auto domain = domain_name(domain_part);
    if (!domain || is_freemail(*domain))
        return std::nullopt;
    auto registered = registrable_domain(*domain);
    if (!registered)
        return std::nullopt;
    if (!is_platform(*domain))
        return AvatarTarget{site_domain(*domain).value_or(*registered), *domain, false};

    for (const auto* header : {&message.list_id, &message.list_post, &message.list_unsubscribe}) {
        if (!*header || (*header)->size() > 4096)
            continue;
        for (const auto& candidate : header_candidates(ut::ascii_lowercase(**header))) {
            if (auto target = judge_candidate(candidate))
                return target;
        }
    }
    if (*registered == kPublicationPlatform) {
        const std::string_view local =
            std::string_view(*address).substr(0, at == std::string::npos ? 0 : at);
        const bool shaped = !local.empty() && local.size() <= 63 &&
                            (ascii_lower(local[0]) || ascii_digit(local[0])) &&
                            std::all_of(local.begin(), local.end(), [](char c) {
                                return ascii_lower(c) || ascii_digit(c) || c == '-';
                            });
        if (shaped && !listed(kRoleMailboxes, local)) {
            std::string site = std::string(local) + "." + std::string(kPublicationPlatform);
            return AvatarTarget{site, site, true};
        }
    }
    return std::nullopt;
}

}  // namespace parvex_core::avatars::target
