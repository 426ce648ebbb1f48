#include "parvex_mime/url.hpp"

#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <memory>
#include "parvex_base/percent_encoding.hpp"

namespace parvex_mime::url {
namespace {

enum class EncodeSet { C0, Fragment, Query, SpecialQuery, Path, Userinfo };

bool in_set(unsigned char c, EncodeSet set) {
    if (c < 0x20 || c > 0x7E)
        return true;
    switch (set) {
        case EncodeSet::C0:
            return false;
        case EncodeSet::Fragment:
            return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
        case EncodeSet::Query:
            return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
        case EncodeSet::SpecialQuery:
            return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '\'';
        case EncodeSet::Path:
            return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' ||
                   c == '^' || c == '`' || c == '{' || c == '}';
        case EncodeSet::Userinfo:
            return in_set(c, EncodeSet::Path) || c == '/' || c == ':' || c == ';' || c == '=' ||
                   c == '@' || c == '[' || c == '\\' || c == ']' || c == '|';
    }
    return true;
}

void append_encoded(std::string& out, std::string_view text, EncodeSet set) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (in_set(c, set)) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += ch;
        }
    }
}

bool is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_hex(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws")
        return 80;
    if (scheme == "https" || scheme == "wss")
        return 443;
    if (scheme == "ftp")
        return 21;
    return std::nullopt;
}

bool forbidden_host(unsigned char c) {
    switch (c) {
        case 0:
        case '\t':
        case '\n':
        case '\r':
        case ' ':
        case '#':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '@':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '|':
            return true;
        default:
            return false;
    }
}

bool forbidden_domain(unsigned char c) {
    return forbidden_host(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// One IPv4 part: decimal, "0x" hexadecimal or "0" octal; none when not a number.
std::optional<std::uint64_t> ipv4_number(std::string_view s) {
    if (s.empty())
        return std::nullopt;
    int radix = 10;
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        radix = 16;
    } else if (s.size() >= 2 && s[0] == '0') {
        s.remove_prefix(1);
        radix = 8;
    }
    if (s.empty())
        return 0;
    std::uint64_t v = 0;
    for (char c : s) {
        int d;
        if (radix == 16 && is_hex(c))
            d = parvex_base::hex_digit_value(c);
        else if (radix == 10 && is_digit(c))
            d = c - '0';
        else if (radix == 8 && c >= '0' && c <= '7')
            d = c - '0';
        else
            return std::nullopt;
        v = v * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(d);
        if (v > 0xFFFFFFFFull * 256)
            v = 0xFFFFFFFFull * 256;  // saturate: already too large
    }
    return v;
}

std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t dot = s.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(s.substr(start));
            break;
        }
        parts.push_back(s.substr(start, dot - start));
        start = dot + 1;
    }
    return parts;
}

bool ends_in_number(std::string_view domain) {
    auto parts = split_dots(domain);
    if (parts.back().empty()) {
        if (parts.size() == 1)
            return false;
        parts.pop_back();
    }
    std::string_view last = parts.back();
    if (!last.empty() && std::all_of(last.begin(), last.end(), is_digit))
        return true;
    return ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view s) {
    auto parts = split_dots(s);
    if (parts.back().empty() && parts.size() > 1)
        parts.pop_back();
    if (parts.size() > 4)
        return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (auto p : parts) {
        auto n = ipv4_number(p);
        if (!n)
            return std::nullopt;
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255)
            return std::nullopt;
    }
    std::uint64_t limit = 1;
    for (std::size_t i = 0; i < 5 - numbers.size(); ++i)
        limit *= 256;
    if (numbers.back() >= limit)
        return std::nullopt;
    std::uint64_t ipv4 = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        std::uint64_t shift = 1;
        for (std::size_t k = 0; k < 3 - i; ++k)
            shift *= 256;
        ipv4 += numbers[i] * shift;
    }
    std::string out;
    for (int i = 3; i >= 0; --i) {
        out += std::to_string((ipv4 >> (8 * i)) & 0xFF);
        if (i > 0)
            out += '.';
    }
    return out;
}

std::optional<std::string> parse_ipv6(std::string_view in) {
    std::array<std::uint16_t, 8> address{};
    int piece = 0;
    int compress = -1;
    std::size_t p = 0;
    auto at = [&](std::size_t i) -> char { return i < in.size() ? in[i] : '\0'; };
    if (at(p) == ':') {
        if (at(p + 1) != ':')
            return std::nullopt;
        p += 2;
        ++piece;
        compress = piece;
    }
    while (p < in.size()) {
        if (piece == 8)
            return std::nullopt;
        if (at(p) == ':') {
            if (compress != -1)
                return std::nullopt;
            ++p;
            ++piece;
            compress = piece;
            continue;
        }
        std::uint32_t value = 0;
        int length = 0;
        while (length < 4 && is_hex(at(p))) {
            value = value * 16 + static_cast<std::uint32_t>(parvex_base::hex_digit_value(at(p)));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            if (length == 0)
                return std::nullopt;
            p -= static_cast<std::size_t>(length);
            if (piece > 6)
                return std::nullopt;
            int numbers_seen = 0;
            while (p < in.size()) {
                int ipv4_piece = -1;
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4)
                        ++p;
                    else
                        return std::nullopt;
                }
                if (!is_digit(at(p)))
                    return std::nullopt;
                while (is_digit(at(p))) {
                    int n = at(p) - '0';
                    if (ipv4_piece == -1)
                        ipv4_piece = n;
                    else if (ipv4_piece == 0)
                        return std::nullopt;
                    else
                        ipv4_piece = ipv4_piece * 10 + n;
                    if (ipv4_piece > 255)
                        return std::nullopt;
                    ++p;
                }
                address[static_cast<std::size_t>(piece)] = static_cast<std::uint16_t>(
                    address[static_cast<std::size_t>(piece)] * 0x100 + ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4)
                    ++piece;
            }
            if (numbers_seen != 4)
                return std::nullopt;
            break;
        }
        if (at(p) == ':') {
            ++p;
            if (p >= in.size())
                return std::nullopt;
        } else if (p < in.size()) {
            return std::nullopt;
        }
        address[static_cast<std::size_t>(piece)] = static_cast<std::uint16_t>(value);
        ++piece;
    }
    if (compress != -1) {
        int swaps = piece - compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[static_cast<std::size_t>(piece)],
                      address[static_cast<std::size_t>(compress + swaps - 1)]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return std::nullopt;
    }
    // Serialise: compress the first longest run of two or more zero pieces.
    int best = -1, best_len = 1;
    for (int i = 0; i < 8;) {
        if (address[static_cast<std::size_t>(i)] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && address[static_cast<std::size_t>(j)] == 0)
            ++j;
        if (j - i > best_len) {
            best = i;
            best_len = j - i;
        }
        i = j;
    }
    std::string out = "[";
    static constexpr char kHex[] = "0123456789abcdef";
    bool ignore0 = false;
    for (int i = 0; i < 8; ++i) {
        if (ignore0 && address[static_cast<std::size_t>(i)] == 0)
            continue;
        ignore0 = false;
        if (best == i) {
            out += i == 0 ? "::" : ":";
            ignore0 = true;
            continue;
        }
        std::uint16_t v = address[static_cast<std::size_t>(i)];
        std::string h;
        do {
            h.insert(h.begin(), kHex[v & 15]);
            v = static_cast<std::uint16_t>(v >> 4);
        } while (v != 0);
        out += h;
        if (i != 7)
            out += ':';
    }
    out += ']';
    return out;
}

struct IdnaCloser {
    void operator()(UIDNA* p) const { uidna_close(p); }
};

std::optional<std::string> domain_to_ascii(std::string_view domain) {
    bool ascii = std::all_of(domain.begin(), domain.end(),
                             [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        std::string lowered(domain);
        std::transform(lowered.begin(), lowered.end(), lowered.begin(), lower);
        bool punycode = lowered.rfind("xn--", 0) == 0 || lowered.find(".xn--") != std::string::npos;
        if (!punycode)
            return lowered;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UIDNA, IdnaCloser> idna(
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                            UIDNA_NONTRANSITIONAL_TO_UNICODE,
                        &status));
    if (U_FAILURE(status))
        return std::nullopt;
    std::string out(domain.size() * 4 + 64, '\0');
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    int32_t len =
        uidna_nameToASCII_UTF8(idna.get(), domain.data(), static_cast<int32_t>(domain.size()),
                               out.data(), static_cast<int32_t>(out.size()), &info, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    // The browser's lenient profile: hyphen placement and DNS lengths are not checked.
    constexpr uint32_t kIgnored = UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN |
                                  UIDNA_ERROR_HYPHEN_3_4 | UIDNA_ERROR_EMPTY_LABEL |
                                  UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;
    if ((info.errors & ~kIgnored) != 0)
        return std::nullopt;
    out.resize(static_cast<std::size_t>(len));
    if (out.empty())
        return std::nullopt;
    return out;
}

std::optional<std::string> parse_host(std::string_view input, bool special) {
    if (!input.empty() && input.front() == '[') {
        if (input.back() != ']' || input.size() < 2)
            return std::nullopt;
        return parse_ipv6(input.substr(1, input.size() - 2));
    }
    if (!special) {
        for (char c : input) {
            if (forbidden_host(static_cast<unsigned char>(c)))
                return std::nullopt;
        }
        std::string out;
        append_encoded(out, input, EncodeSet::C0);
        return out;
    }
    if (input.empty())
        return std::nullopt;
    auto ascii = domain_to_ascii(parvex_base::percent_decode(input));
    if (!ascii)
        return std::nullopt;
    for (char c : *ascii) {
        if (forbidden_domain(static_cast<unsigned char>(c)))
            return std::nullopt;
    }
    if (ends_in_number(*ascii))
        return parse_ipv4(*ascii);
    return ascii;
}

bool single_dot(std::string_view s) {
    return s == "." || s == "%2e" || s == "%2E";
}
bool double_dot(std::string_view s) {
    if (s == "..")
        return true;
    if (s.size() == 4 || s.size() == 6) {
        std::string l(s);
        std::transform(l.begin(), l.end(), l.begin(), lower);
        return l == ".%2e" || l == "%2e." || l == "%2e%2e";
    }
    return false;
}
bool windows_drive_letter(std::string_view s, bool normalized) {
    return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || (!normalized && s[1] == '|'));
}

// Parses path text (after the authority) into segments.
void parse_path(Url& url, std::string_view path) {
    bool special = url.special();
    std::size_t i = 0;
    if (!path.empty() && (path[0] == '/' || (special && path[0] == '\\')))
        i = 1;
    for (;;) {
        std::size_t end = i;
        while (end < path.size() && path[end] != '/' && !(special && path[end] == '\\'))
            ++end;
        std::string_view raw = path.substr(i, end - i);
        bool last = end >= path.size();
        if (double_dot(raw)) {
            if (!url.segments.empty() && !(url.scheme == "file" && url.segments.size() == 1 &&
                                           windows_drive_letter(url.segments[0], true))) {
                url.segments.pop_back();
            }
            if (last)
                url.segments.emplace_back();
        } else if (single_dot(raw)) {
            if (last)
                url.segments.emplace_back();
        } else {
            std::string seg;
            append_encoded(seg, raw, EncodeSet::Path);
            if (url.scheme == "file" && url.segments.empty() && windows_drive_letter(seg, false)) {
                seg[1] = ':';
            }
            url.segments.push_back(std::move(seg));
        }
        if (last)
            break;
        i = end + 1;
    }
}

}  // namespace

bool is_special_scheme(std::string_view s) {
    return s == "ftp" || s == "file" || s == "http" || s == "https" || s == "ws" || s == "wss";
}

bool Url::special() const {
    return is_special_scheme(scheme);
}

std::string Url::pathname() const {
    if (opaque_path)
        return opaque;
    std::string out;
    for (const auto& s : segments) {
        out += '/';
        out += s;
    }
    return out;
}

std::string Url::href() const {
    std::string out = scheme + ":";
    if (host) {
        out += "//";
        if (!username.empty() || !password.empty()) {
            out += username;
            if (!password.empty())
                out += ":" + password;
            out += '@';
        }
        out += *host;
        if (port)
            out += ":" + std::to_string(*port);
    } else if (!opaque_path && segments.size() > 1 && segments[0].empty()) {
        out += "/.";
    }
    out += pathname();
    if (query)
        out += "?" + *query;
    if (fragment)
        out += "#" + *fragment;
    return out;
}

std::optional<Url> parse(std::string_view input) {
    // Leading and trailing C0 controls and spaces go; tabs and newlines anywhere go.
    while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20)
        input.remove_prefix(1);
    while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20)
        input.remove_suffix(1);
    std::string cleaned;
    cleaned.reserve(input.size());
    for (char c : input) {
        if (c != '\t' && c != '\n' && c != '\r')
            cleaned += c;
    }
    std::string_view s = cleaned;

    Url url;
    if (s.empty() || !is_alpha(s[0]))
        return std::nullopt;
    std::size_t colon = 1;
    while (colon < s.size() && (is_alpha(s[colon]) || is_digit(s[colon]) || s[colon] == '+' ||
                                s[colon] == '-' || s[colon] == '.')) {
        ++colon;
    }
    if (colon >= s.size() || s[colon] != ':')
        return std::nullopt;
    url.scheme.assign(s.substr(0, colon));
    std::transform(url.scheme.begin(), url.scheme.end(), url.scheme.begin(), lower);
    std::string_view rest = s.substr(colon + 1);
    bool special = url.special();

    // Fragment and query split off first; they never contain the other's delimiter roles.
    std::optional<std::string_view> fragment;
    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        fragment = rest.substr(hash + 1);
        rest = rest.substr(0, hash);
    }
    std::optional<std::string_view> query;
    auto is_slash = [&](char c) { return c == '/' || (special && c == '\\'); };

    bool has_authority = false;
    if (special && url.scheme != "file") {
        while (!rest.empty() && is_slash(rest.front()))
            rest.remove_prefix(1);  // lenient slashes
        has_authority = true;
    } else if (url.scheme == "file") {
        if (rest.size() >= 2 && is_slash(rest[0]) && is_slash(rest[1])) {
            rest.remove_prefix(2);
            has_authority = true;
        }
    } else if (rest.size() >= 2 && rest[0] == '/' && rest[1] == '/') {
        rest.remove_prefix(2);
        has_authority = true;
    }

    if (has_authority) {
        std::size_t end = 0;
        while (end < rest.size() && !is_slash(rest[end]) && rest[end] != '?')
            ++end;
        std::string_view authority = rest.substr(0, end);
        rest = rest.substr(end);
        if (url.scheme != "file") {
            if (auto at = authority.rfind('@'); at != std::string_view::npos) {
                std::string_view userinfo = authority.substr(0, at);
                authority = authority.substr(at + 1);
                auto sep = userinfo.find(':');
                append_encoded(url.username, userinfo.substr(0, sep), EncodeSet::Userinfo);
                if (sep != std::string_view::npos) {
                    append_encoded(url.password, userinfo.substr(sep + 1), EncodeSet::Userinfo);
                }
                if (authority.empty())
                    return std::nullopt;
            }
            // host[:port]; a ":" inside "[...]" belongs to the host.
            std::size_t port_sep = std::string_view::npos;
            bool in_brackets = false;
            for (std::size_t i = 0; i < authority.size(); ++i) {
                if (authority[i] == '[')
                    in_brackets = true;
                else if (authority[i] == ']')
                    in_brackets = false;
                else if (authority[i] == ':' && !in_brackets) {
                    port_sep = i;
                    break;
                }
            }
            std::string_view host_text = authority.substr(0, port_sep);
            if (special && host_text.empty())
                return std::nullopt;
            if (port_sep != std::string_view::npos) {
                std::string_view port_text = authority.substr(port_sep + 1);
                if (host_text.empty())
                    return std::nullopt;
                if (!port_text.empty()) {
                    std::uint32_t port = 0;
                    for (char c : port_text) {
                        if (!is_digit(c))
                            return std::nullopt;
                        port = port * 10 + static_cast<std::uint32_t>(c - '0');
                        if (port > 65535)
                            return std::nullopt;
                    }
                    if (default_port(url.scheme) != port)
                        url.port = static_cast<std::uint16_t>(port);
                }
            }
            auto host = parse_host(host_text, special);
            if (!host)
                return std::nullopt;
            url.host = std::move(*host);
        } else {
            if (windows_drive_letter(authority, false)) {
                // "file://C:/x": the drive letter starts the path.
                url.host = "";
                rest = std::string_view(authority.data(), authority.size() + rest.size());
            } else if (authority.empty()) {
                url.host = "";
            } else {
                auto host = parse_host(authority, true);
                if (!host)
                    return std::nullopt;
                url.host = *host == "localhost" ? std::string() : std::move(*host);
            }
        }
    } else if (url.scheme == "file") {
        url.host = "";
    }

    if (auto q = rest.find('?'); q != std::string_view::npos) {
        query = rest.substr(q + 1);
        rest = rest.substr(0, q);
    }

    if (!has_authority && !special && (rest.empty() || rest.front() != '/')) {
        url.opaque_path = true;
        append_encoded(url.opaque, rest, EncodeSet::C0);
    } else if (!rest.empty() || special) {
        parse_path(url, rest);
    }

    if (query) {
        url.query.emplace();
        append_encoded(*url.query, *query, special ? EncodeSet::SpecialQuery : EncodeSet::Query);
    }
    if (fragment) {
        url.fragment.emplace();
        append_encoded(*url.fragment, *fragment, EncodeSet::Fragment);
    }
    return url;
}

bool for_each_query_pair(std::string_view query,
                         const std::function<bool(std::string& name, std::string& value)>& visit) {
    std::size_t start = 0;
    while (start < query.size()) {
        std::size_t amp = query.find('&', start);
        std::size_t stop = amp == std::string_view::npos ? query.size() : amp;
        std::string_view piece = query.substr(start, stop - start);
        start = stop + 1;
        if (piece.empty())
            continue;
        std::string_view name = piece;
        std::string_view value;
        if (auto eq = piece.find('='); eq != std::string_view::npos) {
            name = piece.substr(0, eq);
            value = piece.substr(eq + 1);
        }
        std::string n = parvex_base::percent_decode(name);
        std::string v = parvex_base::percent_decode(value);
        if (!visit(n, v))
            return false;
    }
    return true;
}

}  // namespace parvex_mime::url
