#include "parvex_mime/raw.hpp"

#include <openssl/rand.h>

#include <array>
#include <chrono>
#include <cstdio>

#include "parvex_mime/base64.hpp"
#include "parvex_mime/compose.hpp"
#include "parvex_mime/recipients.hpp"
#include "parvex_mime/zone.hpp"
#include "parvex_model/unicode_text.hpp"

namespace parvex_mime::raw {

namespace ut = parvex_model::unicode_text;
using parvex_base::Err;

namespace {

constexpr std::size_t kFoldAt = 76;
constexpr std::string_view kFallbackType = "application/octet-stream";

std::string random_hex(std::size_t bytes) {
    std::vector<unsigned char> buf(bytes);
    if (RAND_bytes(buf.data(), static_cast<int>(buf.size())) != 1) {
        // Uniqueness, not secrecy, is what matters here; fall back to the clock.
        auto t =
            static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        for (std::size_t i = 0; i < bytes; ++i)
            buf[i] = static_cast<unsigned char>(t >> (8 * (i % 8)));
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : buf) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

bool is_control(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

bool has_line_break(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

// A tab may stand in an address list, where it is white space between tokens; any control
// character that would reach a header is checked again after parsing.
bool has_control(std::string_view s, bool tab_separates = false) {
    for (std::size_t i = 0; i < s.size();) {
        char32_t c = ut::next_char(s, i);
        if (is_control(c) && !(tab_separates && c == '\t'))
            return true;
    }
    return false;
}

// Well-formed UTF-8 throughout: a header must never declare UTF-8 and carry other bytes, and an
// address must never be read as a different one with replacement characters.
bool is_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t at = i;
        if (ut::next_char(s, i) == 0xFFFD && i - at == 1)
            return false;
    }
    return true;
}

// No line of a header block passes the 998-byte limit of RFC 5322.
bool header_lines_fit(std::string_view block) {
    for (std::size_t at = 0, next; (next = block.find("\r\n", at)) != std::string_view::npos;
         at = next + 2) {
        if (next - at > 998)
            return false;
    }
    return true;
}

bool names_have_control(const std::optional<AddressList>& list) {
    if (!list)
        return false;
    for (const auto& m : *list) {
        if (m.name && has_control(*m.name))
            return true;
    }
    return false;
}

bool is_atext(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

bool is_printable_ascii(std::string_view s) {
    for (char c : s) {
        if (c < 0x20 || c > 0x7E)
            return false;
    }
    return true;
}

// RFC 2047 encoded words of at most 39 bytes of text each (64 characters encoded), so that one
// fits on a header's first line.
std::vector<std::string> encoded_words(std::string_view text) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t begin = i;
        std::size_t end = i;
        while (end < text.size()) {
            std::size_t next = end;
            ut::next_char(text, next);
            if (next - begin > 39)
                break;
            end = next;
        }
        if (end == begin) {  // cannot happen for valid lengths; keep progress
            ut::next_char(text, end);
        }
        words.push_back("=?UTF-8?B?" + base64::encode(text.substr(begin, end - begin)) + "?=");
        i = end;
    }
    return words;
}

// Writes one header, folding between tokens so that lines stay near 76 characters.
class HeaderWriter {
  public:
    std::string out;

    void header(std::string_view name, const std::vector<std::string>& tokens) {
        std::string line(name);
        line += ':';
        std::size_t line_length = line.size();
        out += line;
        bool first = true;
        for (const auto& t : tokens) {
            if (!first && line_length + 1 + t.size() > kFoldAt) {
                out += "\r\n ";
                line_length = 1;
            } else {
                out += ' ';
                ++line_length;
            }
            out += t;
            line_length += t.size();
            first = false;
        }
        out += "\r\n";
    }

    void raw(std::string_view name, std::string_view value) {
        out += name;
        out += ": ";
        out += value;
        out += "\r\n";
    }
};

// Tokens of an unstructured value (the subject): split at spaces when plain ASCII, encoded
// words otherwise.
std::vector<std::string> unstructured(std::string_view value) {
    if (value.empty())
        return {};
    bool plain = is_printable_ascii(value) && value.find("=?") == std::string_view::npos;
    if (plain) {
        std::vector<std::string> tokens;
        std::size_t start = 0;
        while (true) {
            std::size_t sp = value.find(' ', start);
            std::string_view word =
                value.substr(start, sp == std::string_view::npos ? sp : sp - start);
            if (word.size() > 900) {
                plain = false;
                break;
            }
            tokens.emplace_back(word);
            if (sp == std::string_view::npos)
                break;
            start = sp + 1;
        }
        if (plain)
            return tokens;
    }
    return encoded_words(value);
}

// A display name as phrase tokens: atoms as they are, a quoted string, or encoded words.
std::vector<std::string> phrase(std::string_view name) {
    bool atoms = !name.empty() && name.front() != ' ' && name.back() != ' ' &&
                 name.find("  ") == std::string_view::npos &&
                 name.find("=?") == std::string_view::npos;
    for (char c : name) {
        if (!(is_atext(c) || c == ' '))
            atoms = false;
    }
    if (atoms) {
        std::vector<std::string> words;
        std::size_t start = 0;
        while (true) {
            std::size_t sp = name.find(' ', start);
            words.emplace_back(name.substr(start, sp == std::string_view::npos ? sp : sp - start));
            if (sp == std::string_view::npos)
                break;
            start = sp + 1;
        }
        return words;
    }
    if (is_printable_ascii(name) && name.size() < 900 &&
        name.find("=?") == std::string_view::npos) {
        std::string q = "\"";
        for (char c : name) {
            if (c == '\\' || c == '"')
                q += '\\';
            q += c;
        }
        q += '"';
        return {q};
    }
    return encoded_words(name);
}

std::vector<std::string> address_tokens(const AddressList& list) {
    std::vector<std::string> tokens;
    for (std::size_t k = 0; k < list.size(); ++k) {
        const Mailbox& m = list[k];
        if (m.name && !m.name->empty()) {
            for (auto& w : phrase(*m.name))
                tokens.push_back(std::move(w));
        }
        tokens.push_back("<" + m.address + ">" + (k + 1 < list.size() ? "," : ""));
    }
    return tokens;
}

std::string strip_angles(std::string_view id) {
    while (!id.empty() && id.front() == '<')
        id.remove_prefix(1);
    while (!id.empty() && id.back() == '>')
        id.remove_suffix(1);
    return std::string(id);
}

std::string rfc5322_date(std::int64_t seconds) {
    static constexpr const char* kDays[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::int64_t days = seconds / 86400;
    std::int64_t rem = seconds % 86400;
    if (rem < 0) {
        rem += 86400;
        --days;
    }
    zone::Date d = zone::civil_from_days(days);
    auto weekday = static_cast<std::size_t>(((days % 7) + 7) % 7);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %d %s %04d %02d:%02d:%02d +0000", kDays[weekday], d.day,
                  kMonths[d.month - 1], d.year, static_cast<int>(rem / 3600),
                  static_cast<int>(rem / 60 % 60), static_cast<int>(rem % 60));
    return buf;
}

// ---- bodies ----

std::string crlf_lines(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 40);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r') {
            out += "\r\n";
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

// Whether bytes can travel as they are: 7-bit, no NUL, CR and LF only as pairs, short lines.
bool is_7bit(std::string_view data) {
    std::size_t line = 0;
    for (std::size_t i = 0; i < data.size(); ++i) {
        auto c = static_cast<unsigned char>(data[i]);
        if (c == 0 || c >= 0x80)
            return false;
        if (c == '\r') {
            if (i + 1 >= data.size() || data[i + 1] != '\n')
                return false;
            ++i;
            line = 0;
            continue;
        }
        if (c == '\n')
            return false;
        if (++line > 998)
            return false;
    }
    return true;
}

std::string quoted_printable(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 11 / 10);
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t eol = text.find("\r\n", start);
        std::string_view line =
            text.substr(start, eol == std::string_view::npos ? eol : eol - start);
        std::size_t column = 0;
        for (std::size_t i = 0; i < line.size(); ++i) {
            auto c = static_cast<unsigned char>(line[i]);
            const bool last = i + 1 == line.size();
            std::string piece;
            if (c == '=' || c < 0x20 || c > 0x7E) {
                if (c == '\t' && !last) {
                    piece = "\t";
                } else {
                    piece = {'=', kHex[c >> 4], kHex[c & 15]};
                }
            } else if (c == ' ' && last) {
                piece = "=20";
            } else {
                piece = std::string(1, static_cast<char>(c));
            }
            if (column + piece.size() > 75) {
                out += "=\r\n";
                column = 0;
            }
            out += piece;
            column += piece.size();
        }
        if (eol == std::string_view::npos)
            break;
        out += "\r\n";
        start = eol + 2;
    }
    return out;
}

std::string base64_lines(std::string_view data) {
    std::string encoded = base64::encode(data);
    std::string out;
    out.reserve(encoded.size() + encoded.size() / 38 + 2);
    for (std::size_t i = 0; i < encoded.size(); i += 76) {
        out.append(encoded, i, 76);
        if (i + 76 < encoded.size())
            out += "\r\n";
    }
    return out;
}

struct Part {
    std::string headers;  // each line ends with CRLF
    std::string body;
};

Part text_part(std::string_view subtype, std::string_view text) {
    std::string canonical = crlf_lines(text);
    Part p;
    p.headers = "Content-Type: text/" + std::string(subtype) + "; charset=utf-8\r\n";
    if (is_7bit(canonical)) {
        p.headers += "Content-Transfer-Encoding: 7bit\r\n";
        p.body = std::move(canonical);
    } else {
        p.headers += "Content-Transfer-Encoding: quoted-printable\r\n";
        p.body = quoted_printable(canonical);
    }
    return p;
}

// A file name as Content-Disposition parameters: quoted when short plain ASCII, else RFC 2231
// (with continuations so that no line grows long).
std::vector<std::string> filename_params(std::string_view name) {
    if (is_printable_ascii(name) && name.size() <= 60) {
        std::string q = "filename=\"";
        for (char c : name) {
            if (c == '\\' || c == '"')
                q += '\\';
            q += c;
        }
        return {q + "\";"};
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::vector<std::string> chunks;
    std::string chunk = "utf-8''";
    for (char ch : name) {
        auto c = static_cast<unsigned char>(ch);
        std::string piece =
            ((is_atext(static_cast<char>(c)) || c == '.') && c != '%' && c != '\'' && c != '*')
                ? std::string(1, static_cast<char>(c))
                : std::string{'%', kHex[c >> 4], kHex[c & 15]};
        if (chunk.size() + piece.size() > 60) {
            chunks.push_back(std::move(chunk));
            chunk.clear();
        }
        chunk += piece;
    }
    chunks.push_back(std::move(chunk));
    if (chunks.size() == 1)
        return {"filename*=" + chunks.front() + ";"};
    std::vector<std::string> params;
    for (std::size_t k = 0; k < chunks.size(); ++k) {
        params.push_back("filename*" + std::to_string(k) + "*=" + chunks[k] + ";");
    }
    return params;
}

std::optional<std::vector<std::string>> content_type_pieces(std::string_view text);

Part attachment_part(const RawAttachment& a) {
    HeaderWriter w;
    // Folded between parameters like every other header, so a long parameter list stays within
    // the line limit; a single parameter too long for a line is caught by the caller's check.
    std::vector<std::string> type =
        content_type_pieces(a.content_type).value_or(std::vector<std::string>{std::string(kFallbackType)});
    for (std::size_t k = 0; k + 1 < type.size(); ++k)
        type[k] += ';';
    w.header("Content-Type", type);
    std::vector<std::string> disposition{"attachment;"};
    for (auto& p : filename_params(a.name))
        disposition.push_back(std::move(p));
    disposition.back().pop_back();  // no ";" after the last parameter
    w.header("Content-Disposition", disposition);
    Part p;
    if (is_7bit(a.data)) {
        w.raw("Content-Transfer-Encoding", "7bit");
        p.body = std::string(a.data);
    } else {
        w.raw("Content-Transfer-Encoding", "base64");
        p.body = base64_lines(a.data);
    }
    p.headers = std::move(w.out);
    return p;
}

std::string boundary_for(const std::string& seed, int level,
                         const std::vector<const Part*>& parts) {
    for (int attempt = 0;; ++attempt) {
        std::string b = "=_parvex_" + std::to_string(level) + "_" + seed +
                        (attempt == 0 ? std::string() : "_" + random_hex(8));
        bool clash = false;
        for (const Part* p : parts) {
            if (p->body.find(b) != std::string::npos || p->headers.find(b) != std::string::npos)
                clash = true;
        }
        if (!clash)
            return b;
    }
}

Part multipart(std::string_view subtype, const std::vector<const Part*>& parts,
               const std::string& seed, int level) {
    std::string b = boundary_for(seed, level, parts);
    Part out;
    out.headers =
        "Content-Type: multipart/" + std::string(subtype) + "; boundary=\"" + b + "\"\r\n";
    std::size_t size = b.size() + 8;
    for (const Part* p : parts)
        size += b.size() + 8 + p->headers.size() + p->body.size();
    out.body.reserve(size);
    for (const Part* p : parts) {
        out.body += "--" + b + "\r\n";
        out.body += p->headers;
        out.body += "\r\n";
        out.body += p->body;
        out.body += "\r\n";
    }
    out.body += "--" + b + "--\r\n";
    return out;
}

// ---- content types ----

bool is_token_char(char c) {
    auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F)
        return false;
    return std::string_view("()<>@,;:\\\"/[]?=").find(c) == std::string_view::npos;
}

// The content type in canonical form as pieces: "type/subtype", then one "name=value" per
// parameter kept.
std::optional<std::vector<std::string>> content_type_pieces(std::string_view text) {
    std::size_t i = 0;
    auto skip_space = [&] {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
            ++i;
    };
    auto token = [&]() -> std::optional<std::string> {
        std::size_t begin = i;
        while (i < text.size() && is_token_char(text[i]))
            ++i;
        if (i == begin)
            return std::nullopt;
        return ut::ascii_lowercase(text.substr(begin, i - begin));
    };
    skip_space();
    auto type = token();
    if (!type || i >= text.size() || text[i] != '/')
        return std::nullopt;
    ++i;
    auto subtype = token();
    if (!subtype)
        return std::nullopt;
    std::vector<std::string> pieces{*type + "/" + *subtype};
    skip_space();
    while (i < text.size()) {
        if (text[i] != ';')
            return std::nullopt;
        ++i;
        skip_space();
        if (i >= text.size())
            break;  // a trailing ";"
        auto name = token();
        if (!name)
            return std::nullopt;
        skip_space();
        if (i >= text.size() || text[i] != '=')
            return std::nullopt;
        ++i;
        skip_space();
        std::string value;
        if (i < text.size() && text[i] == '"') {
            ++i;
            bool closed = false;
            while (i < text.size()) {
                char c = text[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c == '\\' && i < text.size())
                    c = text[i++];
                value += c;
            }
            if (!closed)
                return std::nullopt;
        } else {
            std::size_t begin = i;
            while (i < text.size() && is_token_char(text[i]))
                ++i;
            if (i == begin)
                return std::nullopt;
            value = std::string(text.substr(begin, i - begin));
        }
        skip_space();
        if (!is_printable_ascii(value))
            continue;  // such parameters are left out, not mangled
        std::string out = *name + "=";
        bool as_token = !value.empty();
        for (char c : value)
            as_token = as_token && is_token_char(c);
        if (as_token) {
            out += value;
        } else {
            out += '"';
            for (char c : value) {
                if (c == '\\' || c == '"')
                    out += '\\';
                out += c;
            }
            out += '"';
        }
        pieces.push_back(std::move(out));
    }
    return pieces;
}

}  // namespace

std::optional<std::string> canonical_content_type(std::string_view text) {
    auto pieces = content_type_pieces(text);
    if (!pieces)
        return std::nullopt;
    std::string out = pieces->front();
    for (std::size_t k = 1; k < pieces->size(); ++k)
        out += "; " + (*pieces)[k];
    return out;
}

MimeResult<std::optional<AddressList>> address_list(std::string_view text) {
    if (recipients::is_blank(text))
        return std::optional<AddressList>();
    auto parsed = recipients::parse_recipients_lenient(text);
    if (parsed.empty())
        return Err{MimeError::InvalidRecipients};
    AddressList list;
    for (auto& r : parsed)
        list.push_back(Mailbox{std::move(r.name), wire_address(r.address)});
    return std::optional<AddressList>(std::move(list));
}

std::string wire_address(std::string_view address) {
    std::size_t at = address.rfind('@');
    if (at == std::string_view::npos)
        return std::string(address);
    std::string_view local = address.substr(0, at);
    std::string_view domain = address.substr(at);  // with the "@"
    bool plain = !local.empty() && local.front() != '.' && local.back() != '.' &&
                 local.find("..") == std::string_view::npos;
    for (std::size_t i = 0; plain && i < local.size();) {
        char32_t c = ut::next_char(local, i);
        if (c < 0x80) {
            plain = is_atext(static_cast<char>(c)) || c == '.';
        } else {
            plain = !ut::is_white_space(c);
        }
    }
    if (plain)
        return std::string(address);
    std::string quoted = "\"";
    for (char c : local) {
        if (c == '\\' || c == '"')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    quoted += domain;
    return quoted;
}

std::string new_message_id() {
    std::string h = random_hex(16);
    // A version 4 UUID: the version nibble and the variant bits set.
    h[12] = '4';
    static constexpr char kVariant[] = "89ab";
    h[16] = kVariant[std::stoi(h.substr(16, 1), nullptr, 16) & 3];
    return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) +
           "-" + h.substr(20, 12) + "@" + std::string(kMessageIdDomain);
}

BuildContext system_context() {
    BuildContext c;
    c.now_seconds = std::chrono::duration_cast<std::chrono::seconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    c.generated_message_id = new_message_id();
    return c;
}

MimeResult<std::string> build(const parvex_model::draft::Draft& draft,
                              std::string_view account_address,
                              std::optional<std::string_view> message_id,
                              std::optional<std::string_view> submission_token,
                              const std::vector<RawAttachment>& attachments, bool for_draft) {
    return build(draft, account_address, message_id, submission_token, attachments, for_draft,
                 system_context());
}

MimeResult<std::string> build(const parvex_model::draft::Draft& draft,
                              std::string_view account_address,
                              std::optional<std::string_view> message_id,
                              std::optional<std::string_view> submission_token,
                              const std::vector<RawAttachment>& attachments, bool for_draft,
                              const BuildContext& context) {
    const std::string_view cc = draft.cc ? std::string_view(*draft.cc) : std::string_view();
    const std::string_view bcc = draft.bcc ? std::string_view(*draft.bcc) : std::string_view();

    // 1. Recipients, for a send.
    if (!for_draft && !recipients::recipient_fields_valid(draft.to, cc, bcc))
        return Err{MimeError::InvalidRecipients};

    // 2. Every header text from outside: line breaks first, then any other control character or
    // bytes that are not UTF-8.
    const std::string_view from_text = draft.from ? std::string_view(*draft.from) : account_address;
    std::vector<std::string_view> texts{from_text, draft.to, cc, bcc, draft.subject};
    if (draft.reply_to)
        texts.push_back(*draft.reply_to);
    if (message_id)
        texts.push_back(*message_id);
    if (submission_token)
        texts.push_back(*submission_token);
    for (const auto& a : attachments) {
        texts.push_back(a.name);
        texts.push_back(a.content_type);
    }
    for (std::string_view t : texts) {
        if (has_line_break(t))
            return Err{MimeError::HeaderLineBreak};
    }
    for (std::size_t k = 0; k < texts.size(); ++k) {
        if (has_control(texts[k], k < 4) || !is_utf8(texts[k]))
            return Err{MimeError::InvalidHeaders};
    }

    // 3. Address headers.
    auto to_list = address_list(draft.to);
    if (!to_list.ok())
        return Err{to_list.error()};
    auto cc_list = address_list(cc);
    if (!cc_list.ok())
        return Err{cc_list.error()};
    auto bcc_list = address_list(bcc);
    if (!bcc_list.ok())
        return Err{bcc_list.error()};

    // 4. From: the first mailbox of the draft's From, or the account's address.
    const std::string_view from_source = draft.from && !recipients::is_blank(*draft.from)
                                             ? std::string_view(*draft.from)
                                             : account_address;
    if (recipients::is_blank(from_source))
        return Err{MimeError::InvalidHeaders};
    auto from_list = recipients::parse_recipients_lenient(from_source);
    if (from_list.empty())
        return Err{MimeError::InvalidHeaders};
    const std::optional<AddressList> from =
        AddressList{Mailbox{from_list.front().name, wire_address(from_list.front().address)}};
    const std::array<const std::optional<AddressList>*, 4> lists{&from, &*to_list, &*cc_list,
                                                                 &*bcc_list};
    for (const auto* list : lists) {
        if (names_have_control(*list))
            return Err{MimeError::InvalidHeaders};
    }

    // 5. Header block.
    HeaderWriter w;
    w.header("From", address_tokens(*from));
    const bool keep_subject = for_draft || !recipients::is_blank(draft.subject);
    w.header("Subject",
             unstructured(keep_subject ? std::string_view(draft.subject) : "(No subject)"));
    if (*to_list)
        w.header("To", address_tokens(**to_list));
    if (*cc_list)
        w.header("Cc", address_tokens(**cc_list));
    if (*bcc_list)
        w.header("Bcc", address_tokens(**bcc_list));
    if (message_id)
        w.header("Message-ID", {"<" + strip_angles(*message_id) + ">"});
    if (submission_token)
        w.raw("X-Submission-Token", *submission_token);
    if (draft.reply_to && !recipients::is_blank(*draft.reply_to)) {
        const std::string answered =
            "<" + strip_angles(recipients::trim_unicode(*draft.reply_to)) + ">";
        w.header("In-Reply-To", {answered});
        w.header("References", {answered});
    }
    // What the program did not give: a Message-ID of our own local domain, the date, the version.
    if (!message_id)
        w.header("Message-ID", {"<" + strip_angles(context.generated_message_id) + ">"});
    w.raw("Date", rfc5322_date(context.now_seconds));
    w.raw("MIME-Version", "1.0");

    // No header line may pass the line limit of RFC 5322 (an absurdly long address or token).
    if (!header_lines_fit(w.out))
        return Err{MimeError::InvalidHeaders};

    // 6 and 7. Body.
    const compose::OutgoingBody body = compose::outgoing_body(draft);
    const std::string seed = context.boundary_seed.empty() ? random_hex(12) : context.boundary_seed;
    Part plain = text_part("plain", body.text);
    std::optional<Part> html;
    if (body.html)
        html = text_part("html", *body.html);
    Part content;
    if (html) {
        content = multipart("alternative", {&plain, &*html}, seed, 1);
    } else {
        content = std::move(plain);
    }
    if (!attachments.empty()) {
        std::vector<Part> files;
        files.reserve(attachments.size());
        for (const auto& a : attachments) {
            files.push_back(attachment_part(a));
            // The same limit for the part's own headers (a content type with a huge parameter).
            if (!header_lines_fit(files.back().headers))
                return Err{MimeError::InvalidHeaders};
        }
        std::vector<const Part*> children{&content};
        for (const auto& f : files)
            children.push_back(&f);
        content = multipart("mixed", children, seed, 0);
    }

    // 9. Output.
    std::string message = std::move(w.out);
    message.reserve(message.size() + content.headers.size() + 2 + content.body.size());
    message += content.headers;
    message += "\r\n";
    message += content.body;
    if (message.size() > kMaxMessageBytes)
        return Err{MimeError::MessageTooLarge};
    return message;
}

}  // namespace parvex_mime::raw
