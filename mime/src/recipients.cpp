#include "parvex_mime/recipients.hpp"

#include <unicode/utf8.h>

#include <cstdint>

#include "parvex_model/unicode_text.hpp"

namespace parvex_mime::recipients {
namespace {

using Text = std::u32string;

Text to_scalars(std::string_view s) {
    Text out;
    out.reserve(s.size());
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    auto len = static_cast<int32_t>(s.size());
    int32_t i = 0;
    while (i < len) {
        UChar32 c;
        U8_NEXT(p, i, len, c);
        out.push_back(c < 0 ? 0xFFFD : static_cast<char32_t>(c));
    }
    return out;
}

std::string to_utf8(const Text& t) {
    std::string out;
    out.reserve(t.size());
    for (char32_t c : t)
        parvex_model::unicode_text::append_utf8(out, c);
    return out;
}

bool is_ws(char32_t c) {
    return c == 0x09 || c == 0x20 || c == 0x2028 || c == 0x2029;
}

bool is_atom(char32_t c) {
    if (c < 0x80) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            return true;
        return std::u32string_view(U"!#$%&'*+-/=?^_`{|}~").find(c) != std::u32string_view::npos;
    }
    return c != 0x2028 && c != 0x2029;
}

enum class Outcome { Match, NoMatch, Hard };

struct Parser {
    const Text& s;
    std::size_t pos = 0;

    bool at_end() const { return pos >= s.size(); }
    char32_t peek() const { return s[pos]; }

    Outcome skip_cfws() {
        for (;;) {
            if (at_end())
                return Outcome::Match;
            char32_t c = peek();
            if (is_ws(c)) {
                ++pos;
                continue;
            }
            if (c != '(')
                return Outcome::Match;
            ++pos;
            int depth = 1;
            while (depth > 0) {
                if (at_end())
                    return Outcome::Hard;
                char32_t d = s[pos++];
                if (d == '\r' || d == '\n')
                    return Outcome::Hard;
                if (d == '\\') {
                    if (at_end())
                        return Outcome::Hard;
                    char32_t e = s[pos++];
                    if (e == '\r' || e == '\n')
                        return Outcome::Hard;
                } else if (d == '(') {
                    ++depth;
                } else if (d == ')') {
                    --depth;
                }
            }
        }
    }

    Outcome quoted_string(Text& out) {
        if (at_end() || peek() != '"')
            return Outcome::NoMatch;
        std::size_t i = pos + 1;
        Text value;
        for (;;) {
            if (i >= s.size())
                return Outcome::Hard;
            char32_t c = s[i++];
            if (c == '\r' || c == '\n')
                return Outcome::Hard;
            if (c == '"')
                break;
            if (c == '\\') {
                if (i >= s.size())
                    return Outcome::Hard;
                char32_t e = s[i++];
                if (e == '\r' || e == '\n')
                    return Outcome::Hard;
                value.push_back(e);
            } else {
                value.push_back(c);
            }
        }
        pos = i;
        out = std::move(value);
        return Outcome::Match;
    }

    bool atom(Text& out) {
        std::size_t start = pos;
        while (!at_end() && is_atom(peek()))
            ++pos;
        if (pos == start)
            return false;
        out.assign(s, start, pos - start);
        return true;
    }

    bool dot_atom(Text& out) {
        if (!atom(out))
            return false;
        while (pos + 1 < s.size() && s[pos] == '.' && is_atom(s[pos + 1])) {
            ++pos;
            Text next;
            atom(next);
            out.push_back('.');
            out += next;
        }
        return true;
    }

    static bool ipv4_literal(const Text& t) {
        int parts = 0;
        std::size_t i = 0;
        while (true) {
            std::size_t start = i;
            unsigned value = 0;
            while (i < t.size() && t[i] >= '0' && t[i] <= '9' && i - start < 3) {
                value = value * 10 + static_cast<unsigned>(t[i] - '0');
                ++i;
            }
            if (i == start || value > 255)
                return false;
            ++parts;
            if (i == t.size())
                break;
            if (t[i] != '.' || parts == 4)
                return false;
            ++i;
        }
        return parts == 4;
    }

    Outcome addr_spec(Text& out) {
        std::size_t saved = pos;
        auto fail = [&](Outcome o) {
            if (o == Outcome::NoMatch)
                pos = saved;
            return o;
        };
        if (skip_cfws() == Outcome::Hard)
            return Outcome::Hard;
        Text local;
        Outcome q = quoted_string(local);
        if (q == Outcome::Hard)
            return Outcome::Hard;
        if (q == Outcome::NoMatch) {
            if (!dot_atom(local))
                return fail(Outcome::NoMatch);
        } else if (local.empty()) {
            return fail(Outcome::NoMatch);
        }
        if (skip_cfws() == Outcome::Hard)
            return Outcome::Hard;
        if (at_end() || peek() != '@')
            return fail(Outcome::NoMatch);
        ++pos;
        if (skip_cfws() == Outcome::Hard)
            return Outcome::Hard;
        Text domain;
        if (!at_end() && peek() == '[') {
            std::size_t i = pos + 1;
            while (i < s.size() && s[i] != ']') {
                char32_t c = s[i];
                if (c == '[' || c == '\\' || c == '\r' || c == '\n')
                    return fail(Outcome::NoMatch);
                ++i;
            }
            if (i >= s.size())
                return fail(Outcome::NoMatch);
            Text inner(s, pos + 1, i - pos - 1);
            if (!ipv4_literal(inner))
                return fail(Outcome::NoMatch);
            domain = U"[" + inner + U"]";
            pos = i + 1;
        } else {
            if (!dot_atom(domain))
                return fail(Outcome::NoMatch);
            if (domain.find('.') == Text::npos || domain.back() == '.')
                return fail(Outcome::NoMatch);
        }
        if (skip_cfws() == Outcome::Hard)
            return Outcome::Hard;
        out = local + U"@" + domain;
        return Outcome::Match;
    }
};

bool forbidden_in_address(char32_t c) {
    if (c <= 0x20 || (c >= 0x7F && c <= 0x9F) || c == '<' || c == '>')
        return true;
    if (parvex_model::unicode_text::is_white_space(c))
        return true;
    switch (c) {
        case 0x00AD:
        case 0x061C:
        case 0x06DD:
        case 0x070F:
        case 0x180E:
        case 0xFEFF:
            return true;
        default:
            break;
    }
    return (c >= 0x0600 && c <= 0x0605) || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) ||
           (c >= 0x2066 && c <= 0x206F) || (c >= 0xFFF9 && c <= 0xFFFB);
}

Text trim_ws(const Text& t) {
    std::size_t a = 0, b = t.size();
    while (a < b && parvex_model::unicode_text::is_white_space(t[a]))
        ++a;
    while (b > a && parvex_model::unicode_text::is_white_space(t[b - 1]))
        --b;
    return t.substr(a, b - a);
}

bool is_control(char32_t c) {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

}  // namespace

bool is_blank(std::string_view text) {
    return parvex_model::unicode_text::is_blank(text);
}

std::string_view trim_unicode(std::string_view text) {
    return parvex_model::unicode_text::trim(text);
}

std::vector<Recipient> parse_recipients_lenient(std::string_view text) {
    if (is_blank(text))
        return {};
    if (text.find_first_of("\r\n") != std::string_view::npos)
        return {};
    Text s = to_scalars(text);
    Parser p{s};
    std::vector<Recipient> out;
    for (;;) {
        std::size_t entry_start = p.pos;
        Text address;
        Outcome o = p.addr_spec(address);
        if (o == Outcome::Hard)
            return {};
        std::optional<Text> name;
        if (!(o == Outcome::Match && (p.at_end() || p.peek() == ','))) {
            p.pos = entry_start;
            std::vector<Text> words;
            for (;;) {
                if (p.skip_cfws() == Outcome::Hard)
                    return {};
                Text word;
                Outcome q = p.quoted_string(word);
                if (q == Outcome::Hard)
                    return {};
                if (q == Outcome::NoMatch && !p.atom(word))
                    break;
                words.push_back(std::move(word));
                if (p.skip_cfws() == Outcome::Hard)
                    return {};
            }
            if (p.at_end() || p.peek() != '<')
                return {};
            ++p.pos;
            address.clear();
            if (p.addr_spec(address) != Outcome::Match)
                return {};
            if (p.at_end() || p.peek() != '>')
                return {};
            ++p.pos;
            if (p.skip_cfws() == Outcome::Hard)
                return {};
            if (!words.empty()) {
                Text joined;
                for (std::size_t i = 0; i < words.size(); ++i) {
                    if (i > 0)
                        joined.push_back(' ');
                    joined += words[i];
                }
                name = trim_ws(joined);
            }
        }
        for (char32_t c : address) {
            if (forbidden_in_address(c))
                return {};
        }
        Recipient r;
        r.address = to_utf8(address);
        if (name)
            r.name = to_utf8(*name);
        out.push_back(std::move(r));
        if (p.skip_cfws() == Outcome::Hard)
            return {};
        if (p.at_end())
            break;
        if (p.peek() != ',')
            return {};
        ++p.pos;
    }
    return out;
}

MimeResult<std::vector<Recipient>> parse_recipients(std::string_view text) {
    if (is_blank(text))
        return std::vector<Recipient>{};
    auto list = parse_recipients_lenient(text);
    if (list.empty())
        return parvex_base::Err{MimeError::InvalidRecipients};
    return list;
}

bool recipient_fields_valid(std::string_view to, std::optional<std::string_view> cc,
                            std::optional<std::string_view> bcc) {
    std::string_view fields[3] = {trim_unicode(to), cc ? trim_unicode(*cc) : std::string_view(),
                                  bcc ? trim_unicode(*bcc) : std::string_view()};
    if (fields[0].empty() && fields[1].empty() && fields[2].empty())
        return false;
    for (auto f : fields) {
        if (!f.empty() && parse_recipients_lenient(f).empty())
            return false;
    }
    return true;
}

std::string format_recipient(const Recipient& r) {
    if (!r.name || r.name->empty())
        return r.address;
    Text name = to_scalars(*r.name);
    bool plain = name.front() != ' ' && name.back() != ' ';
    for (std::size_t i = 0; plain && i < name.size(); ++i) {
        char32_t c = name[i];
        if (c == ' ') {
            if (i + 1 < name.size() && name[i + 1] == ' ')
                plain = false;
            continue;
        }
        if (parvex_model::unicode_text::is_white_space(c) || is_control(c) ||
            std::u32string_view(U"\"(),.:;<>@[\\]").find(c) != std::u32string_view::npos) {
            plain = false;
        }
    }
    if (plain)
        return *r.name + " <" + r.address + ">";
    std::string escaped;
    for (char c : *r.name) {
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '"')
            escaped += "\\\"";
        else
            escaped += c;
    }
    return "\"" + escaped + "\" <" + r.address + ">";
}

}  // namespace parvex_mime::recipients
