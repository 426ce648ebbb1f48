#include "header_parser.hpp"

#include "parvex_base/percent_encoding.hpp"
#include "parvex_mime/base64.hpp"
#include "parvex_mime/charset.hpp"

namespace parvex_mime::detail {
namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && is_space(s.back()))
        s.remove_suffix(1);
    return s;
}

// Length of the encoded word at the start of `s` (lenient scan used while decoding text).
std::size_t word_length(std::string_view s) {
    if (s.size() < 8 || s.substr(0, 2) != "=?")
        return 0;
    std::size_t q1 = s.find('?', 2);
    if (q1 == std::string_view::npos)
        return 0;
    std::size_t q2 = s.find('?', q1 + 1);
    if (q2 == std::string_view::npos)
        return 0;
    std::size_t end = s.find("?=", q2 + 1);
    if (end == std::string_view::npos)
        return 0;
    for (std::size_t i = q2 + 1; i < end; ++i) {
        if (s[i] == ' ' || s[i] == '?')
            return 0;
    }
    return end + 2;
}

}  // namespace

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

std::optional<EncodedWord> parse_encoded_word(std::string_view word) {
    if (word.size() < 8 || word.substr(0, 2) != "=?" || word.substr(word.size() - 2) != "?=") {
        return std::nullopt;
    }
    std::string_view inner = word.substr(2, word.size() - 4);
    std::size_t q1 = inner.find('?');
    if (q1 == std::string_view::npos)
        return std::nullopt;
    std::size_t q2 = inner.find('?', q1 + 1);
    if (q2 == std::string_view::npos)
        return std::nullopt;
    std::string_view cs = inner.substr(0, q1);
    std::string_view enc = inner.substr(q1 + 1, q2 - q1 - 1);
    std::string_view text = inner.substr(q2 + 1);
    if (text.find('?') != std::string_view::npos)
        return std::nullopt;
    if (enc.size() != 1)
        return std::nullopt;
    char e = enc[0];
    if (e == 'b')
        e = 'B';
    if (e == 'q')
        e = 'Q';
    if (e != 'B' && e != 'Q')
        return std::nullopt;
    if (auto star = cs.find('*'); star != std::string_view::npos)
        cs = cs.substr(0, star);
    if (cs.empty())
        return std::nullopt;
    return EncodedWord{cs, e, text};
}

std::optional<std::string> decode_encoded_payload(const EncodedWord& word) {
    if (word.encoding == 'Q') {
        std::string out;
        out.reserve(word.text.size());
        for (std::size_t i = 0; i < word.text.size(); ++i) {
            char c = word.text[i];
            if (c == '_') {
                out += ' ';
            } else if (c == '=' && i + 2 < word.text.size() + 0 &&
                       parvex_base::hex_digit_value(word.text[i + 1]) >= 0 &&
                       parvex_base::hex_digit_value(word.text[i + 2]) >= 0) {
                out += static_cast<char>(parvex_base::hex_digit_value(word.text[i + 1]) * 16 +
                                         parvex_base::hex_digit_value(word.text[i + 2]));
                i += 2;
            } else {
                out += c;  // a malformed "=" escape stays as written
            }
        }
        return out;
    }
    // B: padding is optional; the symbols must be standard base64.
    std::string_view t = word.text;
    while (!t.empty() && t.back() == '=')
        t.remove_suffix(1);
    std::string padded(t);
    while (padded.size() % 4 != 0)
        padded += '=';
    if (padded.size() % 4 == 0 && t.size() % 4 == 1)
        return std::nullopt;
    auto strict = base64::decode(padded);
    if (strict)
        return strict;
    // Tolerate set trailing bits in headers written by sloppy mailers.
    std::string url(t);
    for (char& c : url) {
        if (c == '+')
            c = '-';
        else if (c == '/')
            c = '_';
        else if (c == '-' || c == '_')
            return std::nullopt;
    }
    static constexpr std::string_view kUrl =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    unsigned acc = 0;
    int bits = 0;
    for (char c : url) {
        auto v = kUrl.find(c);
        if (v == std::string_view::npos)
            return std::nullopt;
        acc = (acc << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
            acc &= (1u << bits) - 1;
        }
    }
    return out;
}

std::string decode_unstructured(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    bool last_was_word = false;
    std::string pending_space;
    // Adjacent words of one charset are decoded together, so a character split across two
    // words survives.
    std::string word_bytes;
    std::optional<charset::Charset> word_charset;
    auto flush = [&] {
        if (word_charset)
            out += charset::decode(word_bytes, *word_charset);
        word_bytes.clear();
        word_charset.reset();
    };
    while (i < text.size()) {
        if (is_space(text[i])) {
            std::size_t j = i;
            while (j < text.size() && is_space(text[j]))
                ++j;
            pending_space.assign(text.substr(i, j - i));
            i = j;
            continue;
        }
        std::size_t len = text.substr(i, 2) == "=?" ? word_length(text.substr(i)) : 0;
        if (len > 0) {
            auto parsed = parse_encoded_word(text.substr(i, len));
            std::optional<charset::Charset> cs;
            std::optional<std::string> bytes;
            if (parsed) {
                cs = charset::resolve(parsed->charset);
                if (cs)
                    bytes = decode_encoded_payload(*parsed);
            }
            if (cs && bytes) {
                if (!last_was_word) {
                    flush();
                    out += pending_space;
                } else if (word_charset && !(*word_charset == *cs)) {
                    flush();
                }
                pending_space.clear();
                word_charset = cs;
                word_bytes += *bytes;
                last_was_word = true;
                i += len;
                continue;
            }
        }
        flush();
        out += pending_space;
        pending_space.clear();
        std::size_t j = i;
        while (j < text.size() && !is_space(text[j]))
            ++j;
        out.append(text.substr(i, j - i));
        i = j;
        last_was_word = false;
    }
    flush();
    out += pending_space;
    return out;
}

const std::string* HeaderView::get(std::string_view name) const {
    for (const auto& f : fields) {
        if (iequals(f.name, name))
            return &f.value;
    }
    return nullptr;
}

std::optional<std::vector<Mailbox>> HeaderView::addresses(std::string_view name) const {
    const std::string* v = get(name);
    if (v == nullptr)
        return std::nullopt;
    return parse_address_list(*v);
}

std::optional<std::string> HeaderView::text(std::string_view name) const {
    const std::string* v = get(name);
    if (v == nullptr)
        return std::nullopt;
    return std::string(trim(decode_unstructured(*v)));
}

std::optional<std::vector<std::string>> HeaderView::message_ids(std::string_view name) const {
    const std::string* v = get(name);
    if (v == nullptr)
        return std::nullopt;
    std::vector<std::string> ids;
    std::string_view s = *v;
    std::size_t i = 0;
    bool bracketed = false;
    while (i < s.size()) {
        std::size_t open = s.find('<', i);
        if (open == std::string_view::npos)
            break;
        std::size_t close = s.find('>', open + 1);
        if (close == std::string_view::npos)
            break;
        bracketed = true;
        std::string_view id = trim(s.substr(open + 1, close - open - 1));
        if (!id.empty())
            ids.emplace_back(id);
        i = close + 1;
    }
    if (!bracketed) {
        std::string_view id = trim(s);
        if (!id.empty() && id.find(' ') == std::string_view::npos)
            ids.emplace_back(id);
    }
    return ids;
}

std::optional<HeaderView> parse_header_block(std::string_view block) {
    HeaderView view;
    std::size_t i = 0;
    while (i < block.size()) {
        std::size_t eol = block.find("\r\n", i);
        if (eol == std::string_view::npos)
            eol = block.size();
        std::string_view line = block.substr(i, eol - i);
        i = eol + 2;
        if (line.empty())
            break;                                             // end of the header block
        if (is_space(line.front()) && !view.fields.empty()) {  // folded continuation
            view.fields.back().value += ' ';
            view.fields.back().value.append(trim(line));
            continue;
        }
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0)
            return std::nullopt;
        std::string_view name = line.substr(0, colon);
        for (char c : name) {
            if (static_cast<unsigned char>(c) <= 32 || static_cast<unsigned char>(c) >= 127) {
                return std::nullopt;
            }
        }
        view.fields.push_back({std::string(name), std::string(trim(line.substr(colon + 1)))});
    }
    return view;
}

namespace {

// One entry of an address list: its text with comments blanked out, and where its angle
// address opens (the last top-level "<" outside quoted strings and encoded words), if any.
struct ListItem {
    std::string text;
    std::optional<std::size_t> angle;
};

// Splits an address list at top-level commas and group delimiters, honouring quotes,
// comments and angle brackets. An encoded word is an atom: whatever its encoded text holds
// (a comma, a colon, a bracket or a quote) never splits the list or ends a phrase.
struct Scanner {
    std::string_view s;
    std::vector<ListItem> items;

    void run() {
        ListItem current;
        int angle = 0;
        for (std::size_t i = 0; i < s.size(); ++i) {
            char c = s[i];
            if (c == '=' && s.substr(i, 2) == "=?") {
                if (std::size_t len = word_length(s.substr(i)); len > 0) {
                    current.text.append(s.substr(i, len));
                    i += len - 1;
                    continue;
                }
            }
            if (c == '"') {
                std::size_t j = i + 1;
                while (j < s.size() && s[j] != '"') {
                    if (s[j] == '\\' && j + 1 < s.size())
                        ++j;
                    ++j;
                }
                current.text.append(s.substr(i, std::min(j + 1, s.size()) - i));
                i = j;
            } else if (c == '(') {
                int depth = 1;
                std::size_t j = i + 1;
                while (j < s.size() && depth > 0) {
                    if (s[j] == '\\' && j + 1 < s.size())
                        ++j;
                    else if (s[j] == '(')
                        ++depth;
                    else if (s[j] == ')')
                        --depth;
                    ++j;
                }
                current.text += ' ';  // a comment separates tokens and is dropped
                i = j - 1;
            } else if (c == '<') {
                if (angle++ == 0)
                    current.angle = current.text.size();  // the last one holds, as before
                current.text += c;
            } else if (c == '>') {
                if (angle > 0)
                    --angle;
                current.text += c;
            } else if ((c == ',' || c == ';') && angle == 0) {
                items.push_back(std::move(current));
                current = {};
            } else if (c == ':' && angle == 0) {
                current = {};  // a group's display name
            } else {
                current.text += c;
            }
        }
        items.push_back(std::move(current));
    }
};

bool is_atext(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    if (static_cast<unsigned char>(c) >= 0x80)
        return true;  // UTF-8 in addresses
    return std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

bool is_dot_atom(std::string_view s) {
    if (s.empty() || s.front() == '.' || s.back() == '.')
        return false;
    char prev = 0;
    for (char c : s) {
        if (c == '.' ? prev == '.' : !is_atext(c))
            return false;
        prev = c;
    }
    return true;
}

// A bare entry that is one addr-spec: a dot-atom or quoted-string local part, "@" and a domain
// without white space. A quoted local part keeps its quotes unless it is a plain dot-atom inside
// them, so "john doe"@example.com stays the address it names.
std::optional<std::string> bare_addr_spec(std::string_view item) {
    std::string local;
    std::size_t at = 0;
    if (!item.empty() && item.front() == '"') {
        std::string inner;
        std::size_t i = 1;
        for (; i < item.size() && item[i] != '"'; ++i) {
            if (item[i] == '\\' && i + 1 < item.size())
                ++i;
            inner += item[i];
        }
        if (i >= item.size())
            return std::nullopt;
        local = is_dot_atom(inner) ? inner : std::string(item.substr(0, i + 1));
        at = i + 1;
    } else {
        at = item.find('@');
        if (at == std::string_view::npos || !is_dot_atom(item.substr(0, at)))
            return std::nullopt;
        local.assign(item.substr(0, at));
    }
    if (at >= item.size() || item[at] != '@')
        return std::nullopt;
    std::string_view domain = item.substr(at + 1);
    if (domain.empty())
        return std::nullopt;
    for (char c : domain) {
        if (is_space(c) || c == '"' || c == '@' || c == '<' || c == '>')
            return std::nullopt;
    }
    return local + "@" + std::string(domain);
}

std::string unquote_phrase(std::string_view phrase) {
    std::string out;
    bool in_quote = false;
    for (std::size_t i = 0; i < phrase.size(); ++i) {
        char c = phrase[i];
        if (!in_quote && c == '=') {
            if (std::size_t len = word_length(phrase.substr(i)); len > 0) {
                out.append(phrase.substr(i, len));  // an encoded word's quotes are its text
                i += len - 1;
                continue;
            }
        }
        if (c == '"') {
            in_quote = !in_quote;
            continue;
        }
        if (c == '\\' && in_quote && i + 1 < phrase.size()) {
            out += phrase[++i];
            continue;
        }
        out += c;
    }
    return out;
}

std::string collapse_spaces(std::string_view s) {
    std::string out;
    bool space = false;
    for (char c : trim(s)) {
        if (is_space(c)) {
            space = true;
            continue;
        }
        if (space && !out.empty())
            out += ' ';
        space = false;
        out += c;
    }
    return out;
}

}  // namespace

std::vector<Mailbox> parse_address_list(std::string_view value) {
    Scanner scanner{value, {}};
    scanner.run();
    std::vector<Mailbox> out;
    for (const auto& raw : scanner.items) {
        std::string_view whole = raw.text;
        std::string_view item = trim(whole);
        if (item.empty())
            continue;
        Mailbox m;
        if (raw.angle) {
            std::string_view phrase = whole.substr(0, *raw.angle);
            std::string_view rest = whole.substr(*raw.angle + 1);
            std::size_t gt = rest.find('>');
            std::string_view addr = trim(rest.substr(0, gt));
            if (!addr.empty())
                m.address = std::string(addr);
            std::string name = collapse_spaces(decode_unstructured(unquote_phrase(phrase)));
            if (!name.empty())
                m.name = std::move(name);
        } else if (auto spec = bare_addr_spec(item)) {
            m.address = std::move(*spec);
        } else if (item.find('@') != std::string_view::npos) {
            std::string addr = collapse_spaces(unquote_phrase(item));
            if (addr.find(' ') != std::string::npos) {
                m.name = collapse_spaces(decode_unstructured(addr));
            } else {
                m.address = addr;
            }
        } else {
            std::string name = collapse_spaces(decode_unstructured(unquote_phrase(item)));
            if (!name.empty())
                m.name = std::move(name);
        }
        out.push_back(std::move(m));
    }
    return out;
}

}  // namespace parvex_mime::detail
