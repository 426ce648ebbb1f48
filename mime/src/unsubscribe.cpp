#include "parvex_mime/unsubscribe.hpp"

#include <optional>

#include "parvex_base/percent_encoding.hpp"
#include "parvex_mime/charset.hpp"
#include "parvex_mime/recipients.hpp"
#include "parvex_mime/url.hpp"
#include "parvex_model/unicode_text.hpp"

namespace parvex_mime::unsubscribe {

namespace {

std::optional<MailTarget> mail_target(const url::Url& u) {
    if (u.fragment || u.host)
        return std::nullopt;
    std::string to = parvex_base::percent_decode(u.pathname());
    if (!charset::is_valid_utf8(to))
        return std::nullopt;
    auto list = recipients::parse_recipients(to);
    if (!list.ok() || list->size() != 1 || list->front().address != to)
        return std::nullopt;

    std::optional<std::string> subject;
    std::optional<std::string> body;
    std::string_view query = u.query ? std::string_view(*u.query) : std::string_view();
    bool known = url::for_each_query_pair(query, [&](std::string& n, std::string& v) {
        if (!charset::is_valid_utf8(n) || !charset::is_valid_utf8(v))
            return false;
        n = parvex_model::unicode_text::ascii_lowercase(n);
        if (n == "subject") {
            if (!subject && !v.empty())
                subject = std::move(v);
        } else if (n == "body") {
            if (!body && !v.empty())
                body = std::move(v);
        } else {
            return false;
        }
        return true;
    });
    if (!known)
        return std::nullopt;
    MailTarget target{std::move(to), subject.value_or(std::string(kDefaultSubject)),
                      body.value_or(std::string(kDefaultBody))};
    if (target.subject.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos ||
        target.body.find('\0') != std::string::npos)
        return std::nullopt;
    return target;
}

std::optional<UnsubscribeTarget> target(std::string_view entry) {
    auto u = url::parse(entry);
    if (!u)
        return std::nullopt;
    if (u->scheme == "https" || u->scheme == "http") {
        if (!u->username.empty() || !u->password.empty() || !u->host || u->host->empty())
            return std::nullopt;
        std::string host = *u->host;
        if (u->port)
            host += ":" + std::to_string(*u->port);
        return WebTarget{u->href(), std::move(host)};
    }
    if (u->scheme == "mailto") {
        if (auto m = mail_target(*u))
            return *m;
    }
    return std::nullopt;
}

}  // namespace

std::vector<UnsubscribeTarget> unsubscribe_targets(std::string_view header) {
    std::vector<UnsubscribeTarget> out;
    if (header.size() > kMaxHeaderBytes ||
        header.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos)
        return out;
    std::size_t at = 0;
    while (true) {
        std::size_t open = header.find('<', at);
        if (open == std::string_view::npos)
            break;
        std::size_t close = header.find('>', open + 1);
        if (close == std::string_view::npos)
            break;
        std::string_view entry = header.substr(open + 1, close - open - 1);
        at = close + 1;
        if (entry.find('<') != std::string_view::npos)
            continue;
        if (auto t = target(entry))
            out.push_back(std::move(*t));
    }
    return out;
}

}  // namespace parvex_mime::unsubscribe
