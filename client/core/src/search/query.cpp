#include "parvex_client/search/query.hpp"

#include <algorithm>
#include <cstdint>

namespace parvex_client::search {
namespace {

// The code point at `at` and its length in bytes; malformed bytes count as one byte each.
std::pair<char32_t, std::size_t> query_code_point(std::string_view text, std::size_t at) {
    const auto b = static_cast<unsigned char>(text[at]);
    std::size_t n = b < 0x80           ? 1
                    : (b >> 5) == 0x6  ? 2
                    : (b >> 4) == 0xE  ? 3
                    : (b >> 3) == 0x1E ? 4
                                       : 1;
    if (at + n > text.size())
        n = 1;
    if (n == 1)
        return {b, 1};
    char32_t cp = b & (0xFF >> (n + 1));
    for (std::size_t i = 1; i < n; ++i) {
        const auto c = static_cast<unsigned char>(text[at + i]);
        if ((c & 0xC0) != 0x80)
            return {b, 1};
        cp = (cp << 6) | (c & 0x3F);
    }
    return {cp, n};
}

bool query_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

bool query_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool query_alnum(char c) {
    return query_alpha(c) || (c >= '0' && c <= '9');
}

bool query_from_start(std::string_view token) {
    if (token.size() < 5)
        return false;
    std::string head(token.substr(0, 5));
    std::transform(head.begin(), head.end(), head.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return head == "from:";
}

std::string_view query_unquoted(std::string_view s) {
    while (!s.empty() && s.front() == '"')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == '"')
        s.remove_suffix(1);
    return s;
}

bool query_local_char(char c) {
    static constexpr std::string_view kExtra = "`!#$%&'+/=?^_|~.-";
    return query_alnum(c) || kExtra.find(c) != std::string_view::npos;
}

bool query_plausible_address(std::string_view s) {
    const auto at = s.find('@');
    if (at == std::string_view::npos || at == 0)
        return false;
    const auto local = s.substr(0, at);
    if (!std::all_of(local.begin(), local.end(), query_local_char))
        return false;
    const auto domain = s.substr(at + 1);
    if (domain.find('.') == std::string_view::npos)
        return false;
    std::size_t start = 0;
    while (start <= domain.size()) {
        const auto dot = domain.find('.', start);
        const auto label = domain.substr(
            start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (label.empty() || !std::all_of(label.begin(), label.end(),
                                          [](char c) { return query_alnum(c) || c == '-'; }))
            return false;
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    return true;
}

}  // namespace

std::vector<std::string_view> query_tokens(std::string_view text) {
    std::vector<std::string_view> out;
    bool quoted = false;
    std::size_t start = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto [cp, len] = query_code_point(text, at);
        if (cp == U'"') {
            quoted = !quoted;
        } else if (!quoted && query_white_space(cp)) {
            if (at > start)
                out.push_back(text.substr(start, at - start));
            start = at + len;
        }
        at += len;
    }
    if (text.size() > start)
        out.push_back(text.substr(start));
    return out;
}

bool is_operator(std::string_view token) {
    if (!token.empty() && token.front() == '-')
        token.remove_prefix(1);
    const auto colon = token.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return false;
    return std::all_of(token.begin(), token.begin() + static_cast<std::ptrdiff_t>(colon),
                       [](char c) { return query_alpha(c) || c == '_'; });
}

bool is_from_token(std::string_view token) {
    return query_from_start(token);
}

std::optional<std::string> people_query(std::string_view text) {
    const auto tokens = query_tokens(text);
    if (tokens.empty())
        return std::nullopt;
    if (query_from_start(tokens.back())) {
        const auto rest = query_unquoted(tokens.back().substr(5));
        if (rest.empty())
            return std::nullopt;
        return std::string(rest);
    }
    if (std::any_of(tokens.begin(), tokens.end(), query_from_start))
        return std::nullopt;
    std::string words;
    for (const auto token : tokens) {
        if (is_operator(token))
            continue;
        if (!words.empty())
            words += ' ';
        words += token;
    }
    if (words.empty())
        return std::nullopt;
    return words;
}

std::optional<std::string_view> sender_recent(std::string_view text) {
    const auto tokens = query_tokens(text);
    if (tokens.size() != 1 || !query_from_start(tokens.front()))
        return std::nullopt;
    auto candidate = tokens.front().substr(5);
    if (candidate.size() > 1 && candidate.front() == '"' && candidate.back() == '"')
        candidate = candidate.substr(1, candidate.size() - 2);
    if (!query_plausible_address(candidate))
        return std::nullopt;
    return candidate;
}

}  // namespace parvex_client::search
