#include "mime.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include "parvex_base/percent_encoding.hpp"

namespace parvex_tools::gmail_double::mime {
namespace {

constexpr int kMaxDepth = 50;
constexpr std::size_t kSnippetChars = 200;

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

// Splits a message or part into its header block and body at the first empty line.
void split_head(std::string_view raw, std::string_view& head, std::string_view& body) {
    if (raw.starts_with("\r\n") || raw.starts_with("\n")) {
        head = {};
        body = raw.substr(raw.starts_with("\r\n") ? 2 : 1);
        return;
    }
    std::size_t pos = 0;
    while (pos < raw.size()) {
        std::size_t nl = raw.find('\n', pos);
        if (nl == std::string_view::npos) {
            head = raw;
            body = {};
            return;
        }
        std::size_t next = nl + 1;
        if (next < raw.size() && raw[next] == '\n') {
            head = raw.substr(0, nl + 1);
            body = raw.substr(next + 1);
            return;
        }
        if (next + 1 < raw.size() && raw[next] == '\r' && raw[next + 1] == '\n') {
            head = raw.substr(0, nl + 1);
            body = raw.substr(next + 2);
            return;
        }
        pos = next;
    }
    head = raw;
    body = {};
}

std::vector<Header> parse_headers(std::string_view head) {
    std::vector<Header> out;
    std::size_t pos = 0;
    while (pos < head.size()) {
        std::size_t nl = head.find('\n', pos);
        std::string_view line =
            head.substr(pos, nl == std::string_view::npos ? head.npos : nl - pos);
        pos = nl == std::string_view::npos ? head.size() : nl + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            continue;
        if ((line.front() == ' ' || line.front() == '\t') && !out.empty()) {
            // Unfolding removes the line break and keeps the white space that followed it.
            out.back().value += line;
            continue;
        }
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0)
            continue;
        std::string_view name = trim(line.substr(0, colon));
        if (name.empty() || name.find(' ') != std::string_view::npos)
            continue;
        out.push_back({std::string(name), std::string(line.substr(colon + 1))});
    }
    for (auto& h : out)
        h.value = std::string(trim(h.value));
    return out;
}

struct ContentField {
    std::string value;  // lower-case main value
    std::vector<std::pair<std::string, std::string>> params;

    std::optional<std::string> param(std::string_view name) const {
        for (const auto& [k, v] : params) {
            if (k == name)
                return v;
        }
        return std::nullopt;
    }
};

// Reads "value; name=token; name="quoted"" including RFC 2231 extended and continued values.
ContentField parse_field(std::string_view text) {
    ContentField f;
    std::size_t semi = text.find(';');
    f.value = lower(trim(text.substr(0, semi)));
    std::vector<std::pair<std::string, std::string>> raw_params;
    std::size_t pos = semi == std::string_view::npos ? text.size() : semi + 1;
    while (pos < text.size()) {
        while (pos < text.size() && (is_space(text[pos]) || text[pos] == ';'))
            ++pos;
        std::size_t eq = text.find('=', pos);
        if (eq == std::string_view::npos)
            break;
        std::string name = lower(trim(text.substr(pos, eq - pos)));
        pos = eq + 1;
        while (pos < text.size() && is_space(text[pos]))
            ++pos;
        std::string value;
        if (pos < text.size() && text[pos] == '"') {
            ++pos;
            while (pos < text.size() && text[pos] != '"') {
                if (text[pos] == '\\' && pos + 1 < text.size())
                    ++pos;
                value.push_back(text[pos++]);
            }
            ++pos;
            std::size_t next = text.find(';', pos);
            pos = next == std::string_view::npos ? text.size() : next + 1;
        } else {
            std::size_t next = text.find(';', pos);
            value = std::string(
                trim(text.substr(pos, next == std::string_view::npos ? text.npos : next - pos)));
            pos = next == std::string_view::npos ? text.size() : next + 1;
        }
        raw_params.emplace_back(std::move(name), std::move(value));
    }
    // Joins name*0, name*1* ... and decodes name*=charset'lang'value (UTF-8 assumed).
    for (const auto& [name, value] : raw_params) {
        std::size_t star = name.find('*');
        if (star == std::string::npos) {
            f.params.emplace_back(name, value);
            continue;
        }
        std::string base = name.substr(0, star);
        bool extended = name.back() == '*';
        std::string piece = value;
        if (extended) {
            bool first_section = name == base + "*" || name == base + "*0*";
            if (first_section) {
                std::size_t q1 = piece.find('\'');
                std::size_t q2 = q1 == std::string::npos ? q1 : piece.find('\'', q1 + 1);
                if (q2 != std::string::npos)
                    piece = piece.substr(q2 + 1);
            }
            piece = parvex_base::percent_decode(piece);
        }
        auto it = std::find_if(f.params.begin(), f.params.end(),
                               [&](const auto& p) { return p.first == base; });
        if (it == f.params.end()) {
            f.params.emplace_back(base, piece);
        } else {
            it->second += piece;
        }
    }
    return f;
}

std::string decode_qp(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c != '=') {
            out.push_back(c);
            continue;
        }
        if (i + 1 < s.size() && s[i + 1] == '\n') {
            i += 1;
        } else if (i + 2 < s.size() && s[i + 1] == '\r' && s[i + 2] == '\n') {
            i += 2;
        } else if (i + 2 < s.size() && parvex_base::hex_digit_value(s[i + 1]) >= 0 &&
                   parvex_base::hex_digit_value(s[i + 2]) >= 0) {
            out.push_back(static_cast<char>(parvex_base::hex_digit_value(s[i + 1]) * 16 +
                                            parvex_base::hex_digit_value(s[i + 2])));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string decode_transfer(std::string_view body, std::string_view encoding) {
    std::string enc = lower(trim(encoding));
    if (enc == "base64") {
        std::string clean;
        for (char c : body) {
            if (std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '-' ||
                c == '_')
                clean.push_back(c);
        }
        return base64_decode(clean).value_or(std::string());
    }
    if (enc == "quoted-printable")
        return decode_qp(body);
    return std::string(body);
}

// The bodies between the delimiter lines of a multipart body; the preamble and epilogue
// are dropped.
std::vector<std::string_view> split_multipart(std::string_view body, std::string_view boundary) {
    std::vector<std::string_view> parts;
    std::string delim = "--" + std::string(boundary);
    std::size_t pos = 0;
    std::optional<std::size_t> part_start;
    while (pos <= body.size()) {
        std::size_t nl = body.find('\n', pos);
        std::size_t line_end = nl == std::string_view::npos ? body.size() : nl;
        std::string_view line = body.substr(pos, line_end - pos);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.starts_with(delim)) {
            std::string_view rest = line.substr(delim.size());
            bool closing = rest.starts_with("--");
            if (closing)
                rest.remove_prefix(2);
            if (trim(rest).empty()) {
                if (part_start) {
                    // The line break before a delimiter belongs to the delimiter.
                    std::size_t end = pos;
                    if (end > *part_start && body[end - 1] == '\n')
                        --end;
                    if (end > *part_start && body[end - 1] == '\r')
                        --end;
                    parts.push_back(body.substr(*part_start, end - *part_start));
                }
                if (closing)
                    return parts;
                part_start = nl == std::string_view::npos ? body.size() : nl + 1;
            }
        }
        if (nl == std::string_view::npos)
            break;
        pos = nl + 1;
    }
    if (part_start && *part_start < body.size())
        parts.push_back(body.substr(*part_start));
    return parts;
}

Part parse_part(std::string_view raw, int depth, std::string_view default_type) {
    Part part;
    std::string_view head, body;
    split_head(raw, head, body);
    part.headers = parse_headers(head);
    auto ctype = header(part.headers, "Content-Type");
    ContentField ct = parse_field(ctype.value_or(std::string(default_type)));
    if (ct.value.find('/') == std::string::npos)
        ct = parse_field(default_type);
    part.mime_type = ct.value;
    ContentField cd = parse_field(header(part.headers, "Content-Disposition").value_or(""));
    part.filename = decode_words(cd.param("filename").value_or(ct.param("name").value_or("")));
    part.attachment = cd.value == "attachment" || !part.filename.empty();
    auto boundary = ct.param("boundary");
    if (part.mime_type.starts_with("multipart/") && boundary && !boundary->empty() &&
        depth < kMaxDepth) {
        part.multipart = true;
        std::string_view child_default =
            part.mime_type == "multipart/digest" ? "message/rfc822" : "text/plain";
        for (std::string_view child : split_multipart(body, *boundary)) {
            part.parts.push_back(parse_part(child, depth + 1, child_default));
        }
        return part;
    }
    part.content =
        decode_transfer(body, header(part.headers, "Content-Transfer-Encoding").value_or(""));
    return part;
}

const Part* first_text(const Part& p, std::string_view type) {
    if (!p.multipart)
        return !p.attachment && p.mime_type == type ? &p : nullptr;
    for (const auto& c : p.parts) {
        if (const Part* found = first_text(c, type))
            return found;
    }
    return nullptr;
}

std::string strip_tags(std::string_view html) {
    std::string out;
    bool in_tag = false;
    for (std::size_t i = 0; i < html.size(); ++i) {
        char c = html[i];
        if (c == '<') {
            // Style and script contents are not readable text.
            for (std::string_view skip : {"<style", "<script"}) {
                if (lower(html.substr(i, skip.size())) == skip) {
                    std::string close = "</" + std::string(skip.substr(1));
                    std::size_t end = lower(html).find(close, i);
                    i = end == std::string::npos ? html.size() : end;
                    break;
                }
            }
            in_tag = true;
            out.push_back(' ');
        } else if (c == '>') {
            in_tag = false;
        } else if (!in_tag) {
            out.push_back(c);
        }
    }
    // The common entities are read back as text, so that the snippet escapes them once.
    std::string text;
    for (std::size_t i = 0; i < out.size(); ++i) {
        bool replaced = false;
        if (out[i] == '&') {
            for (auto [entity, ch] : {std::pair{"&amp;", "&"},
                                      {"&lt;", "<"},
                                      {"&gt;", ">"},
                                      {"&quot;", "\""},
                                      {"&#39;", "'"},
                                      {"&nbsp;", " "}}) {
                std::string_view e(entity);
                if (std::string_view(out).substr(i, e.size()) == e) {
                    text += ch;
                    i += e.size() - 1;
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced)
            text.push_back(out[i]);
    }
    return text;
}

constexpr std::string_view kB64 =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string encode(std::string_view bytes, std::string_view alphabet, bool pad) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        std::uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) |
                          (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                          static_cast<unsigned char>(bytes[i + 2]);
        out.push_back(alphabet[(v >> 18) & 63]);
        out.push_back(alphabet[(v >> 12) & 63]);
        out.push_back(alphabet[(v >> 6) & 63]);
        out.push_back(alphabet[v & 63]);
    }
    std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
        out.push_back(alphabet[(v >> 18) & 63]);
        out.push_back(alphabet[(v >> 12) & 63]);
        if (pad)
            out += "==";
    } else if (rest == 2) {
        std::uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) |
                          (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out.push_back(alphabet[(v >> 18) & 63]);
        out.push_back(alphabet[(v >> 12) & 63]);
        out.push_back(alphabet[(v >> 6) & 63]);
        if (pad)
            out += "=";
    }
    return out;
}

}  // namespace

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && lower(a) == lower(b);
}

std::optional<std::string> header(const std::vector<Header>& headers, std::string_view name) {
    for (const auto& h : headers) {
        if (iequals(h.name, name))
            return h.value;
    }
    return std::nullopt;
}

parvex_base::Result<Part, std::string> parse(std::string_view raw) {
    std::string_view head, body;
    split_head(raw, head, body);
    if (parse_headers(head).empty())
        return parvex_base::Err{std::string("no message headers")};
    return parse_part(raw, 0, "text/plain");
}

std::string base64url_encode(std::string_view bytes, bool pad) {
    return encode(bytes, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", pad);
}

std::string base64_encode(std::string_view bytes) {
    return encode(bytes, kB64, true);
}

std::optional<std::string> base64_decode(std::string_view text) {
    std::string out;
    std::uint32_t acc = 0;
    int bits = 0;
    bool padding = false;
    for (char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z') {
            v = c - 'A';
        } else if (c >= 'a' && c <= 'z') {
            v = c - 'a' + 26;
        } else if (c >= '0' && c <= '9') {
            v = c - '0' + 52;
        } else if (c == '+' || c == '-') {
            v = 62;
        } else if (c == '/' || c == '_') {
            v = 63;
        } else if (c == '=') {
            padding = true;
            continue;
        } else if (c == '\r' || c == '\n') {
            continue;
        } else {
            return std::nullopt;
        }
        if (padding)
            return std::nullopt;
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    if (bits >= 6)
        return std::nullopt;  // a lone symbol cannot hold a byte
    return out;
}

std::string decode_words(std::string_view value) {
    std::string out;
    std::size_t pos = 0;
    bool last_was_word = false;
    while (pos < value.size()) {
        std::size_t start = value.find("=?", pos);
        if (start == std::string_view::npos) {
            out += value.substr(pos);
            break;
        }
        std::size_t q1 = value.find('?', start + 2);
        std::size_t q2 = q1 == std::string_view::npos ? q1 : value.find('?', q1 + 1);
        std::size_t end = q2 == std::string_view::npos ? q2 : value.find("?=", q2 + 1);
        if (end == std::string_view::npos) {
            out += value.substr(pos);
            break;
        }
        std::string charset = lower(value.substr(start + 2, q1 - start - 2));
        std::string enc = lower(value.substr(q1 + 1, q2 - q1 - 1));
        std::string_view text = value.substr(q2 + 1, end - q2 - 1);
        std::string_view between = value.substr(pos, start - pos);
        bool known = (charset == "utf-8" || charset == "us-ascii") && (enc == "b" || enc == "q");
        if (!known) {
            out += value.substr(pos, end + 2 - pos);
            pos = end + 2;
            last_was_word = false;
            continue;
        }
        // White space between two adjacent encoded words is dropped.
        if (!(last_was_word && trim(between).empty()))
            out += between;
        if (enc == "b") {
            out += base64_decode(text).value_or(std::string(text));
        } else {
            std::string t(text);
            std::replace(t.begin(), t.end(), '_', ' ');
            out += decode_qp(t);
        }
        pos = end + 2;
        last_was_word = true;
    }
    return out;
}

std::string snippet(const Part& root) {
    std::string text;
    if (const Part* plain = first_text(root, "text/plain")) {
        text = plain->content;
    } else if (const Part* html = first_text(root, "text/html")) {
        text = strip_tags(html->content);
    }
    std::string collapsed;
    bool space = false;
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size() && chars < kSnippetChars; ++i) {
        char c = text[i];
        if (is_space(c)) {
            space = !collapsed.empty();
            continue;
        }
        if (space) {
            collapsed.push_back(' ');
            ++chars;
            space = false;
        }
        collapsed.push_back(c);
        // Counts characters, not bytes: continuation bytes of UTF-8 do not start one.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++chars;
    }
    while (!collapsed.empty() && (static_cast<unsigned char>(collapsed.back()) & 0x80) != 0 &&
           (static_cast<unsigned char>(collapsed.back()) & 0xC0) == 0xC0) {
        collapsed.pop_back();  // a lead byte whose continuation was cut off
    }
    std::string out;
    for (char c : collapsed) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

std::vector<std::string> addresses(std::string_view value) {
    std::vector<std::string> out;
    std::string current;
    bool quoted = false;
    int angle = 0;
    std::string in_angle;
    auto flush = [&] {
        std::string addr = in_angle.empty() ? std::string(trim(current)) : in_angle;
        addr = lower(trim(addr));
        if (addr.find('@') != std::string::npos)
            out.push_back(addr);
        current.clear();
        in_angle.clear();
    };
    for (char c : value) {
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        if (quoted) {
            current.push_back(c);
            continue;
        }
        if (c == '<') {
            angle = 1;
            in_angle.clear();
        } else if (c == '>') {
            angle = 0;
        } else if (c == ',' && angle == 0) {
            flush();
        } else if (angle) {
            in_angle.push_back(c);
        } else {
            current.push_back(c);
        }
    }
    flush();
    return out;
}

}  // namespace parvex_tools::gmail_double::mime
