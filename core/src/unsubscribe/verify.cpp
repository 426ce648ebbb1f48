// The one-click unsubscribe checks over Gmail's headers: header values, the List-Unsubscribe
// items, the Authentication-Results tokens and the DKIM-Signature tags.
#include "parvex_core/unsubscribe/verify.hpp"

#include <parvex_mime/url.hpp>
#include <parvex_model/unicode_text.hpp>

#include <algorithm>
#include <map>

namespace parvex_core::unsubscribe {

namespace {

namespace text = parvex_model::unicode_text;

bool iequals_ascii(std::string_view a, std::string_view b) {
    return a.size() == b.size() && text::ascii_lowercase(a) == text::ascii_lowercase(b);
}

bool is_blank_byte(char c) { return c == ' ' || c == '\t'; }

struct AuthToken {
    enum Kind : std::uint8_t { Word, Quoted, Equals, Semicolon };
    Kind kind = Word;
    std::string text;
};

// The tokens of an Authentication-Results value; none when it does not tokenise.
std::optional<std::vector<AuthToken>> auth_tokens(std::string_view v) {
    std::vector<AuthToken> out;
    std::string word;
    bool in_word = false;
    auto end_word = [&] {
        if (in_word)
            out.push_back({AuthToken::Word, std::move(word)});
        word.clear();
        in_word = false;
    };
    for (std::size_t i = 0; i < v.size(); ++i) {
        const char c = v[i];
        switch (c) {
            case '\t':
            case ' ':
                end_word();
                break;
            case ';':
                end_word();
                out.push_back({AuthToken::Semicolon, {}});
                break;
            case '=':
                end_word();
                out.push_back({AuthToken::Equals, {}});
                break;
            case ')':
                return std::nullopt;
            case '"': {
                end_word();
                std::string quoted;
                bool closed = false;
                for (++i; i < v.size(); ++i) {
                    if (v[i] == '\\') {
                        if (i + 1 >= v.size())
                            return std::nullopt;
                        quoted += v[++i];
                    } else if (v[i] == '"') {
                        closed = true;
                        break;
                    } else {
                        quoted += v[i];
                    }
                }
                if (!closed)
                    return std::nullopt;
                out.push_back({AuthToken::Quoted, std::move(quoted)});
                break;
            }
            case '(': {
                end_word();
                if (i + 1 >= v.size())
                    return std::nullopt;
                int depth = 1;
                for (++i; i < v.size() && depth > 0; ++i) {
                    if (v[i] == '\\') {
                        if (i + 1 >= v.size())
                            return std::nullopt;
                        ++i;
                    } else if (v[i] == '(') {
                        ++depth;
                    } else if (v[i] == ')') {
                        --depth;
                    }
                }
                if (depth > 0)
                    return std::nullopt;
                --i;  // the loop's own step moves past the closing ")"
                break;
            }
            default:
                word += c;
                in_word = true;
                break;
        }
    }
    end_word();
    return out;
}

// The properties of a passing DKIM result segment, or none.
std::optional<std::map<std::string, std::string>> gmail_dkim_passes(
    const std::vector<AuthToken>& seg) {
    if (seg.size() < 3 || seg[0].kind != AuthToken::Word || seg[1].kind != AuthToken::Equals ||
        seg[2].kind != AuthToken::Word)
        return std::nullopt;
    const auto method = std::string_view(seg[0].text).substr(0, seg[0].text.find('/'));
    if (!iequals_ascii(method, "dkim") || !iequals_ascii(seg[2].text, "pass"))
        return std::nullopt;
    if ((seg.size() - 3) % 3 != 0)
        return std::nullopt;
    std::map<std::string, std::string> props;
    for (std::size_t i = 3; i < seg.size(); i += 3) {
        if (seg[i].kind != AuthToken::Word || seg[i + 1].kind != AuthToken::Equals ||
            (seg[i + 2].kind != AuthToken::Word && seg[i + 2].kind != AuthToken::Quoted))
            return std::nullopt;
        auto name = text::ascii_lowercase(seg[i].text);
        if (!props.emplace(std::move(name), seg[i + 2].text).second)
            return std::nullopt;
    }
    return props;
}

// The tags of one DKIM-Signature value, or none when it does not read.
std::optional<std::map<std::string, std::string>> dkim_tags(std::string_view value) {
    std::map<std::string, std::string> tags;
    std::size_t start = 0;
    while (start <= value.size()) {
        auto end = value.find(';', start);
        if (end == std::string_view::npos)
            end = value.size();
        std::string piece;
        for (char c : value.substr(start, end - start)) {
            if (c != '\t' && c != '\n' && c != '\f' && c != '\r' && c != ' ')
                piece += c;
        }
        start = end + 1;
        if (piece.empty())
            continue;
        const auto eq = piece.find('=');
        if (eq == std::string::npos || eq == 0)
            return std::nullopt;
        if (!tags.emplace(piece.substr(0, eq), piece.substr(eq + 1)).second)
            return std::nullopt;
    }
    return tags;
}

// Whether the signature agrees with the result on header.s, header.d and header.i.
bool covers_both(const std::map<std::string, std::string>& props,
                 const std::map<std::string, std::string>& tags) {
    auto agrees = [&](const char* prop, std::optional<std::string> tag) {
        auto p = props.find(prop);
        if (p == props.end())
            return true;
        return tag && iequals_ascii(p->second, *tag);
    };
    auto tag = [&](const char* name) -> std::optional<std::string> {
        auto t = tags.find(name);
        return t == tags.end() ? std::nullopt : std::optional<std::string>(t->second);
    };
    std::optional<std::string> identity = tag("i");
    if (!identity) {
        if (auto d = tag("d"))
            identity = "@" + *d;
    }
    return agrees("header.s", tag("s")) && agrees("header.d", tag("d")) &&
           agrees("header.i", identity);
}

bool signs_both_headers(const std::map<std::string, std::string>& tags) {
    auto a = tags.find("a");
    if (a == tags.end())
        return false;
    const auto algorithm = text::ascii_lowercase(a->second);
    if (algorithm != "rsa-sha256" && algorithm != "ed25519-sha256")
        return false;
    auto h = tags.find("h");
    if (h == tags.end())
        return false;
    bool list = false;
    bool post = false;
    std::size_t start = 0;
    const std::string& names = h->second;
    while (start <= names.size()) {
        auto end = names.find(':', start);
        if (end == std::string::npos)
            end = names.size();
        const auto name = text::ascii_lowercase(std::string_view(names).substr(start, end - start));
        list = list || name == "list-unsubscribe";
        post = post || name == "list-unsubscribe-post";
        start = end + 1;
    }
    return list && post;
}

}  // namespace

std::vector<std::pair<std::string, bool>> header_values(const std::vector<Header>& headers,
                                                        std::string_view name) {
    std::vector<std::pair<std::string, bool>> out;
    for (const auto& h : headers) {
        const auto trimmed_name = text::trim_ascii(h.name);
        if (!iequals_ascii(trimmed_name, name))
            continue;
        bool good = trimmed_name.size() == h.name.size();
        std::string value;
        const std::string& raw = h.value;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            const char c = raw[i];
            if (c == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')
                continue;  // the LF that follows ends the break
            if (c == '\n') {
                if (i + 1 >= raw.size() || !is_blank_byte(raw[i + 1]))
                    good = false;
                continue;
            }
            const auto u = static_cast<unsigned char>(c);
            if ((u < 32 && c != '\t') || u == 127)
                good = false;
            value += c;
        }
        out.emplace_back(std::string(text::trim(value)), good);
    }
    return out;
}

bool gmail_verified(const std::vector<Header>& headers) {
    const auto results = header_values(headers, "authentication-results");
    if (results.empty() || !results.front().second)
        return false;
    const auto tokens = auth_tokens(results.front().first);
    if (!tokens || tokens->empty())
        return false;
    const auto& first = tokens->front();
    if ((first.kind != AuthToken::Word && first.kind != AuthToken::Quoted) ||
        !iequals_ascii(first.text, kGmailAuthservId))
        return false;
    auto semi = std::find_if(tokens->begin() + 1, tokens->end(),
                             [](const AuthToken& t) { return t.kind == AuthToken::Semicolon; });
    if (semi == tokens->end())
        return false;

    std::vector<std::map<std::string, std::string>> passing;
    std::vector<AuthToken> segment;
    for (auto it = semi + 1;; ++it) {
        if (it == tokens->end() || it->kind == AuthToken::Semicolon) {
            if (auto props = gmail_dkim_passes(segment))
                passing.push_back(std::move(*props));
            segment.clear();
            if (it == tokens->end())
                break;
            continue;
        }
        segment.push_back(*it);
    }

    const auto signature_values = header_values(headers, "dkim-signature");
    if (signature_values.empty() || signature_values.size() > kMaxDkimSignatures)
        return false;
    std::vector<std::map<std::string, std::string>> signatures;
    for (const auto& [value, good] : signature_values) {
        if (!good)
            return false;
        auto tags = dkim_tags(value);
        if (!tags)
            return false;
        signatures.push_back(std::move(*tags));
    }

    for (const auto& props : passing) {
        auto b = props.find("header.b");
        if (b == props.end() || b->second.empty())
            continue;
        const std::map<std::string, std::string>* candidate = nullptr;
        std::size_t count = 0;
        for (const auto& tags : signatures) {
            auto sig = tags.find("b");
            if (sig == tags.end() || !sig->second.starts_with(b->second) ||
                !covers_both(props, tags))
                continue;
            candidate = &tags;
            ++count;
        }
        if (count == 1 && signs_both_headers(*candidate))
            return true;
    }
    return false;
}

Authenticated one_click_unsubscribe(const std::vector<Header>& headers,
                                    const std::vector<std::string>& label_ids) {
    Authenticated out;
    std::size_t total = 0;
    for (const auto& h : headers)
        total += h.name.size() + h.value.size();
    if (total > kMaxVerifiedHeaderBytes)
        return out;
    const auto list = header_values(headers, "list-unsubscribe");
    const auto post = header_values(headers, "list-unsubscribe-post");
    if (list.size() == 1)
        out.targets = parvex_mime::unsubscribe::unsubscribe_targets(list.front().first);
    if (list.size() != 1 || post.size() != 1 || !list.front().second || !post.front().second)
        return out;
    if (post.front().first != "List-Unsubscribe=One-Click")
        return out;

    // Bracketed items; the text around them may hold only blanks and commas.
    const std::string& value = list.front().first;
    std::vector<std::string> items;
    std::string outside;
    std::size_t i = 0;
    while (i < value.size()) {
        const auto open = value.find('<', i);
        if (open == std::string::npos) {
            outside += value.substr(i);
            break;
        }
        const auto close = value.find('>', open + 1);
        if (close == std::string::npos) {
            outside += value.substr(i);
            break;
        }
        outside += value.substr(i, open - i);
        items.push_back(value.substr(open + 1, close - open - 1));
        i = close + 1;
    }
    for (std::size_t k = 0; k < outside.size();) {
        const char32_t c = text::next_char(outside, k);
        if (c != U',' && !text::is_white_space(c))
            return out;
    }
    const std::string* web = nullptr;
    std::size_t web_items = 0;
    for (const auto& item : items) {
        const auto lower = text::ascii_lowercase(item);
        if (lower.starts_with("http:") || lower.starts_with("https:")) {
            web = &item;
            ++web_items;
        }
    }
    if (web_items != 1 || !text::ascii_lowercase(*web).starts_with("https:"))
        return out;
    const parvex_mime::unsubscribe::WebTarget* target = nullptr;
    std::size_t web_targets = 0;
    for (const auto& t : out.targets) {
        if (const auto* w = std::get_if<parvex_mime::unsubscribe::WebTarget>(&t)) {
            target = w;
            ++web_targets;
        }
    }
    if (web_targets != 1)
        return out;
    auto parsed = parvex_mime::url::parse(text::trim(*web));
    if (!parsed || parsed->href() != target->url)
        return out;
    for (const auto& l : label_ids) {
        if (l == "DRAFT" || l == "SENT")
            return out;
    }
    if (!gmail_verified(headers))
        return out;
    out.one_click = target->url;
    return out;
}

}  // namespace parvex_core::unsubscribe
