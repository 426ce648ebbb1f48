#include "parvex_client/composer/recipients.hpp"

#include <algorithm>

#include "parvex_protocol/names.hpp"

namespace parvex_client::composer {
namespace {

constexpr char32_t kCr = U'\r';
constexpr char32_t kLf = U'\n';

bool is_blank(char32_t c) {
    return c == U'\t' || c == U' ' || c == U'\u2028' || c == U'\u2029';
}

bool is_ascii_trim(char c) {
    return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

bool is_atom_char(char32_t c) {
    if ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9'))
        return true;
    if (c >= 0x80)
        return c != U'\u2028' && c != U'\u2029';
    static constexpr std::u32string_view kSpecials = U"!#$%&'*+-/=?^_`{|}~";
    return kSpecials.find(c) != std::u32string_view::npos;
}

bool is_name_special(char32_t c) {
    static constexpr std::u32string_view kSpecials = U"\"\\(),.:;<>@[]";
    return kSpecials.find(c) != std::u32string_view::npos;
}

// Characters an address may not contain: controls, white space and invisible marks.
bool forbidden_in_address(char32_t c) {
    if (c <= 0x20 || (c >= 0x7F && c <= 0x9F) || c == U'<' || c == U'>')
        return true;
    if (c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
        c == 0x202F || c == 0x205F || c == 0x3000)
        return true;
    if (c == 0xAD || (c >= 0x600 && c <= 0x605) || c == 0x61C || c == 0x6DD || c == 0x70F ||
        c == 0x180E)
        return true;
    if ((c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
        (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x206F))
        return true;
    return c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB);
}

bool is_ipv4(std::u32string_view text) {
    int parts = 0;
    std::size_t i = 0;
    while (true) {
        const std::size_t start = i;
        unsigned value = 0;
        while (i < text.size() && text[i] >= U'0' && text[i] <= U'9' && i - start < 4) {
            value = value * 10 + static_cast<unsigned>(text[i] - U'0');
            ++i;
        }
        const std::size_t digits = i - start;
        if (digits == 0 || digits > 3 || value > 255 || (digits > 1 && text[start] == U'0'))
            return false;
        ++parts;
        if (i == text.size())
            return parts == 4;
        if (text[i] != U'.' || parts == 4)
            return false;
        ++i;
    }
}

// One reading step's outcome: a value, no match, or an error that ends the whole parse.
enum class Step { Value, NoMatch, Error };

// One parse of one text, over its code points.
class AddressParser {
  public:
    explicit AddressParser(std::u32string_view chars) : chars_(chars) {}

    bool at_end() const { return pos_ >= chars_.size(); }
    char32_t peek() const { return at_end() ? 0 : chars_[pos_]; }
    std::size_t pos() const { return pos_; }
    void seek(std::size_t p) { pos_ = p; }
    void advance() { ++pos_; }

    // Blanks and (nested) comments; only an error or success.
    bool skip_cfws() {
        while (!at_end()) {
            const char32_t c = chars_[pos_];
            if (is_blank(c)) {
                ++pos_;
                continue;
            }
            if (c != U'(')
                return true;
            ++pos_;
            int depth = 1;
            while (true) {
                if (at_end())
                    return false;
                const char32_t d = chars_[pos_];
                if (d == U'\\') {
                    if (pos_ + 1 >= chars_.size() || chars_[pos_ + 1] == kCr ||
                        chars_[pos_ + 1] == kLf)
                        return false;
                    pos_ += 2;
                    continue;
                }
                if (d == kCr || d == kLf)
                    return false;
                ++pos_;
                if (d == U'(') {
                    ++depth;
                } else if (d == U')' && --depth == 0) {
                    break;
                }
            }
        }
        return true;
    }

    bool atom(std::u32string& out) {
        const std::size_t start = pos_;
        while (!at_end() && is_atom_char(chars_[pos_]))
            ++pos_;
        out.assign(chars_.substr(start, pos_ - start));
        return pos_ > start;
    }

    bool dot_atom(std::u32string& out) {
        if (!atom(out))
            return false;
        while (peek() == U'.') {
            const std::size_t dot = pos_;
            ++pos_;
            std::u32string next;
            if (!atom(next)) {
                pos_ = dot;
                break;
            }
            out += U'.';
            out += next;
        }
        return true;
    }

    Step quoted_string(std::u32string& out) {
        if (peek() != U'"')
            return Step::NoMatch;
        ++pos_;
        out.clear();
        while (true) {
            if (at_end())
                return Step::Error;
            const char32_t c = chars_[pos_];
            if (c == U'\\') {
                if (pos_ + 1 >= chars_.size() || chars_[pos_ + 1] == kCr || chars_[pos_ + 1] == kLf)
                    return Step::Error;
                out += chars_[pos_ + 1];
                pos_ += 2;
                continue;
            }
            if (c == kCr || c == kLf)
                return Step::Error;
            ++pos_;
            if (c == U'"')
                return Step::Value;
            out += c;
        }
    }

    Step addr_spec(std::u32string& out) {
        const std::size_t saved = pos_;
        auto no_match = [&] {
            pos_ = saved;
            return Step::NoMatch;
        };
        if (!skip_cfws())
            return Step::Error;
        std::u32string local;
        const Step quoted = quoted_string(local);
        if (quoted == Step::Error)
            return Step::Error;
        if (quoted == Step::Value) {
            if (local.empty())
                return no_match();
        } else if (!dot_atom(local)) {
            return no_match();
        }
        if (!skip_cfws())
            return Step::Error;
        if (peek() != U'@')
            return no_match();
        ++pos_;
        if (!skip_cfws())
            return Step::Error;
        std::u32string domain;
        if (peek() == U'[') {
            const std::size_t open = pos_;
            std::size_t i = open + 1;
            while (i < chars_.size() && chars_[i] != U']') {
                const char32_t c = chars_[i];
                if (c == U'[' || c == U'\\' || c == kCr || c == kLf)
                    return no_match();
                ++i;
            }
            if (i >= chars_.size() || !is_ipv4(chars_.substr(open + 1, i - open - 1)))
                return no_match();
            domain.assign(chars_.substr(open, i - open + 1));
            pos_ = i + 1;
        } else {
            if (!dot_atom(domain) || domain.find(U'.') == std::u32string::npos ||
                domain.back() == U'.')
                return no_match();
        }
        if (!skip_cfws())
            return Step::Error;
        out = local + U'@' + domain;
        return Step::Value;
    }

  private:
    std::u32string_view chars_;
    std::size_t pos_ = 0;
};

std::string trim_white_space(std::string_view text) {
    const std::u32string chars = utf8_to_u32(text);
    std::size_t b = 0, e = chars.size();
    while (b < e && is_white_space(chars[b]))
        ++b;
    while (e > b && is_white_space(chars[e - 1]))
        --e;
    return u32_to_utf8(std::u32string_view(chars).substr(b, e - b));
}

// One mailbox from the parser's position: a bare address or a name and an angle address.
Step read_mailbox(AddressParser& p, ParsedRecipient& out) {
    const std::size_t start = p.pos();
    std::u32string address;
    const Step bare = p.addr_spec(address);
    if (bare == Step::Error)
        return Step::Error;
    if (bare == Step::Value && (p.at_end() || p.peek() == U',')) {
        out = {u32_to_utf8(address), std::nullopt};
        return Step::Value;
    }
    p.seek(start);
    std::vector<std::u32string> words;
    while (true) {
        if (!p.skip_cfws())
            return Step::Error;
        std::u32string word;
        const Step quoted = p.quoted_string(word);
        if (quoted == Step::Error)
            return Step::Error;
        if (quoted == Step::NoMatch && !p.atom(word))
            break;
        words.push_back(std::move(word));
    }
    if (!p.skip_cfws())
        return Step::Error;
    if (p.peek() != U'<')
        return Step::NoMatch;
    p.advance();
    const Step angle = p.addr_spec(address);
    if (angle != Step::Value)
        return angle;
    if (p.peek() != U'>')
        return Step::NoMatch;
    p.advance();
    if (!p.skip_cfws())
        return Step::Error;
    out.address = u32_to_utf8(address);
    out.name.reset();
    if (!words.empty()) {
        std::u32string joined;
        for (const auto& w : words) {
            if (!joined.empty())
                joined += U' ';
            joined += w;
        }
        out.name = trim_white_space(u32_to_utf8(joined));
    }
    return Step::Value;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string collapse_white_space(std::string_view text) {
    std::u32string out;
    bool space = false;
    for (char32_t c : utf8_to_u32(text)) {
        if (is_white_space(c)) {
            space = true;
            continue;
        }
        if (space && !out.empty())
            out += U' ';
        space = false;
        out += c;
    }
    return u32_to_utf8(out);
}

}  // namespace

std::u32string utf8_to_u32(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + static_cast<std::size_t>(len) > s.size()) {
            out += U'\uFFFD';
            ++i;
            continue;
        }
        char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        bool ok = true;
        for (int k = 1; k < len; ++k) {
            const auto n = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((n & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            c = (c << 6) | (n & 0x3F);
        }
        if (!ok) {
            out += U'\uFFFD';
            ++i;
            continue;
        }
        out += c;
        i += static_cast<std::size_t>(len);
    }
    return out;
}

std::string u32_to_utf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text)
        append_utf8(out, c);
    return out;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::string trim_ascii(std::string_view text) {
    std::size_t b = 0, e = text.size();
    while (b < e && is_ascii_trim(text[b]))
        ++b;
    while (e > b && is_ascii_trim(text[e - 1]))
        --e;
    return std::string(text.substr(b, e - b));
}

std::string one_line(std::string_view text) {
    std::string out;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start) {
            if (!out.empty())
                out += ' ';
            out.append(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return out;
}

std::vector<ParsedRecipient> parse_recipients_lenient(std::string_view text) {
    const std::u32string chars = utf8_to_u32(text);
    if (std::all_of(chars.begin(), chars.end(), is_white_space))
        return {};
    if (chars.find_first_of(U"\r\n") != std::u32string::npos)
        return {};
    AddressParser p(chars);
    std::vector<ParsedRecipient> out;
    while (true) {
        ParsedRecipient one;
        if (read_mailbox(p, one) != Step::Value)
            return {};
        out.push_back(std::move(one));
        if (!p.skip_cfws())
            return {};
        if (p.at_end())
            break;
        if (p.peek() != U',')
            return {};
        p.advance();
    }
    for (const auto& r : out) {
        const std::u32string a = utf8_to_u32(r.address);
        if (std::any_of(a.begin(), a.end(), forbidden_in_address))
            return {};
    }
    return out;
}

std::vector<Segment> scan_segments(std::string_view text, std::u32string_view separators,
                                   bool normalize) {
    std::vector<Segment> out;
    std::u32string current;
    bool quote = false, quote_escape = false, bracket = false, angle = false,
         comment_escape = false;
    int depth = 0;
    auto copy = [&](char32_t c) {
        if (normalize && (c == U'\t' || c == kLf || c == kCr))
            c = U' ';
        current += c;
    };
    for (char32_t c : utf8_to_u32(text)) {
        if (quote) {
            if (quote_escape)
                quote_escape = false;
            else if (c == U'\\')
                quote_escape = true;
            else if (c == U'"')
                quote = false;
        } else if (depth > 0) {
            if (comment_escape)
                comment_escape = false;
            else if (c == U'\\')
                comment_escape = true;
            else if (c == U'(')
                ++depth;
            else if (c == U')')
                --depth;
        } else if (bracket) {
            if (c == U']')
                bracket = false;
        } else if (c == U'"') {
            quote = true;
        } else if (c == U'(') {
            depth = 1;
        } else if (c == U'[') {
            bracket = true;
        } else if (c == U'<') {
            angle = true;
        } else if (c == U'>') {
            angle = false;
        } else if (!angle && separators.find(c) != std::u32string_view::npos) {
            out.push_back({u32_to_utf8(current), true});
            current.clear();
            continue;
        }
        copy(c);
    }
    out.push_back({u32_to_utf8(current), !(quote || depth > 0 || bracket || angle)});
    return out;
}

RecipientList RecipientList::parse(std::string_view text) {
    RecipientList list;
    if (trim_ascii(text).empty())
        return list;
    const auto mailboxes = parse_recipients_lenient(text);
    const auto entries = scan_segments(text, U",", false);
    if (!mailboxes.empty() && entries.size() == mailboxes.size()) {
        for (std::size_t i = 0; i < entries.size(); ++i)
            list.chips.push_back({trim_ascii(entries[i].text),
                                  mailboxes[i].name.value_or(std::string()), mailboxes[i].address});
        list.exact = true;
        return list;
    }
    const Segment* last = nullptr;
    for (const auto& entry : entries) {
        std::string raw = trim_ascii(entry.text);
        if (raw.empty()) {
            list.has_empty_entry = true;
            continue;
        }
        last = &entry;
        RecipientChip chip;
        const auto one = parse_recipients_lenient(raw);
        if (one.size() == 1) {
            chip.name = one[0].name.value_or(std::string());
            chip.address = one[0].address;
        }
        chip.raw = std::move(raw);
        list.chips.push_back(std::move(chip));
    }
    list.ends_open = last != nullptr && !last->balanced;
    return list;
}

std::vector<std::string> split_space_addresses(std::string_view text) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find_first_of(" \t", start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            pieces.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    const bool addresses =
        pieces.size() >= 2 && std::all_of(pieces.begin(), pieces.end(), [](const std::string& p) {
            return p.find('@') != std::string::npos && parse_recipients_lenient(p).size() == 1;
        });
    if (addresses)
        return pieces;
    return {std::string(text)};
}

std::optional<EntryOutcome> interpret_input(std::string_view text, bool commit) {
    const auto segments = scan_segments(text, U",;\n\r", true);
    EntryOutcome outcome;
    for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
        std::string trimmed = trim_ascii(segments[i].text);
        if (trimmed.empty())
            continue;
        if (commit) {
            for (auto& a : split_space_addresses(trimmed))
                outcome.completed.push_back(std::move(a));
        } else {
            outcome.completed.push_back(std::move(trimmed));
        }
    }
    const Segment& last = segments.back();
    const std::string trimmed = trim_ascii(last.text);
    bool decided = false;
    if (last.balanced) {
        auto addresses = split_space_addresses(trimmed);
        if (addresses.size() >= 2) {
            const std::size_t keep = commit ? addresses.size() : addresses.size() - 1;
            for (std::size_t i = 0; i < keep; ++i)
                outcome.completed.push_back(addresses[i]);
            outcome.pending = commit ? std::string() : addresses.back();
            decided = true;
        } else if (commit && !trimmed.empty() && parse_recipients_lenient(trimmed).size() == 1) {
            outcome.completed.push_back(trimmed);
            decided = true;
        } else if (trimmed.empty()) {
            decided = true;
        }
    }
    if (!decided) {
        outcome.pending = last.text;
        if (!outcome.completed.empty() || commit) {
            std::size_t b = 0;
            while (b < outcome.pending.size() && is_ascii_trim(outcome.pending[b]))
                ++b;
            outcome.pending.erase(0, b);
        }
    }
    if (outcome.completed.empty() && outcome.pending == text)
        return std::nullopt;
    return outcome;
}

std::string format_recipient(std::string_view name, std::string_view address) {
    const std::string trimmed = trim_white_space(name);
    if (trimmed.empty())
        return std::string(address);
    const std::u32string chars = utf8_to_u32(trimmed);
    bool bare = true;
    for (std::size_t i = 0; i < chars.size() && bare; ++i) {
        const char32_t c = chars[i];
        if (c == U' ') {
            bare = i + 1 < chars.size() && chars[i + 1] != U' ';
            continue;
        }
        if (is_white_space(c) || c <= 0x1F || (c >= 0x7F && c <= 0x9F) || is_name_special(c))
            bare = false;
    }
    std::string out;
    if (bare) {
        out = trimmed;
    } else {
        out = "\"";
        for (char c : trimmed) {
            if (c == '\\' || c == '"')
                out += '\\';
            out += c;
        }
        out += '"';
    }
    out += " <";
    out.append(address);
    out += '>';
    return out;
}

std::string RecipientChip::label() const {
    if (!address)
        return one_line(raw);
    std::string collapsed = collapse_white_space(name);
    if (collapsed.empty() || parvex_protocol::names::name_reads_as_address(name))
        return *address;
    return collapsed;
}

std::string RecipientChip::detail() const {
    if (!address)
        return "Not a valid address: " + one_line(raw);
    if (name.empty() || name == *address)
        return *address;
    return name + " <" + *address + ">";
}

}  // namespace parvex_client::composer
