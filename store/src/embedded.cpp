#include "parvex_store/embedded.hpp"

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

namespace parvex_store::embedded {

namespace {

using parvex_model::mail::Attachment;

// Unknown members are skipped with their values; a stored list never nests deeply.
constexpr int kMaxDepth = 256;

class Reader {
  public:
    explicit Reader(std::string_view text) : text_(text) {}

    std::optional<std::vector<Attachment>> list() {
        skip_ws();
        if (!eat('['))
            return std::nullopt;
        std::vector<Attachment> out;
        skip_ws();
        if (!eat(']')) {
            for (;;) {
                skip_ws();
                auto one = element();
                if (!one)
                    return std::nullopt;
                out.push_back(std::move(*one));
                skip_ws();
                if (eat(','))
                    continue;
                if (eat(']'))
                    break;
                return std::nullopt;
            }
        }
        skip_ws();
        if (pos_ != text_.size())
            return std::nullopt;
        return out;
    }

  private:
    enum Member : std::size_t {
        kId,
        kMessageId,
        kName,
        kSize,
        kLocalId,
        kContentType,
        kContentId,
        kInlineData,
        kEmbedded,
        kDisposition,
        kPartId,
        kMemberCount
    };
    static constexpr std::array<std::string_view, kMemberCount> kNames = {
        "id",        "messageId",  "name",     "size",        "localId", "contentType",
        "contentId", "inlineData", "embedded", "disposition", "partId"};

    std::optional<Attachment> element() {
        if (!eat('{'))
            return std::nullopt;
        Attachment a;
        std::array<bool, kMemberCount> seen{};
        std::vector<std::string> other_keys;
        skip_ws();
        if (!eat('}')) {
            for (;;) {
                skip_ws();
                auto key = string();
                if (!key)
                    return std::nullopt;
                skip_ws();
                if (!eat(':'))
                    return std::nullopt;
                skip_ws();
                std::size_t which = kMemberCount;
                for (std::size_t i = 0; i < kMemberCount; ++i) {
                    if (kNames[i] == *key)
                        which = i;
                }
                if (which == kMemberCount) {
                    for (const auto& k : other_keys) {
                        if (k == *key)
                            return std::nullopt;
                    }
                    other_keys.push_back(std::move(*key));
                    if (!skip_value(0))
                        return std::nullopt;
                } else {
                    if (seen[which])
                        return std::nullopt;
                    seen[which] = true;
                    if (!member(a, which))
                        return std::nullopt;
                }
                skip_ws();
                if (eat(','))
                    continue;
                if (eat('}'))
                    break;
                return std::nullopt;
            }
        }
        if (!seen[kId] || !seen[kMessageId] || !seen[kName] || !seen[kSize])
            return std::nullopt;
        return a;
    }

    bool member(Attachment& a, std::size_t which) {
        switch (which) {
            case kId:
                return required_string(a.id);
            case kMessageId:
                return required_string(a.message_id);
            case kName:
                return required_string(a.name);
            case kSize:
                return unsigned_integer(a.size);
            case kLocalId:
                return optional_string(a.local_id);
            case kContentType:
                return optional_string(a.content_type);
            case kContentId:
                return optional_string(a.content_id);
            case kInlineData:
                return optional_string(a.inline_data);
            case kEmbedded:
                return boolean(a.embedded);
            case kDisposition:
                return optional_string(a.disposition);
            case kPartId:
                return optional_string(a.part_id);
            default:
                return false;
        }
    }

    bool required_string(std::string& out) {
        auto s = string();
        if (!s)
            return false;
        out = std::move(*s);
        return true;
    }

    bool optional_string(std::optional<std::string>& out) {
        if (literal("null")) {
            out.reset();
            return true;
        }
        auto s = string();
        if (!s)
            return false;
        out = std::move(*s);
        return true;
    }

    bool boolean(bool& out) {
        if (literal("true")) {
            out = true;
            return true;
        }
        if (literal("false")) {
            out = false;
            return true;
        }
        return false;
    }

    // Digits only: a sign, a fraction or an exponent make the value unacceptable.
    bool unsigned_integer(std::uint64_t& out) {
        const std::size_t start = pos_;
        std::uint64_t value = 0;
        while (pos_ < text_.size() && is_digit(text_[pos_])) {
            const auto d = static_cast<std::uint64_t>(text_[pos_] - '0');
            if (value > (UINT64_MAX - d) / 10)
                return false;
            value = value * 10 + d;
            ++pos_;
        }
        const std::size_t len = pos_ - start;
        if (len == 0 || (len > 1 && text_[start] == '0'))
            return false;
        if (pos_ < text_.size() && (text_[pos_] == '.' || text_[pos_] == 'e' || text_[pos_] == 'E'))
            return false;
        out = value;
        return true;
    }

    bool skip_value(int depth) {
        if (depth > kMaxDepth || pos_ >= text_.size())
            return false;
        const char c = text_[pos_];
        if (c == '"')
            return string().has_value();
        if (c == '{' || c == '[') {
            const char close = c == '{' ? '}' : ']';
            ++pos_;
            skip_ws();
            if (eat(close))
                return true;
            for (;;) {
                skip_ws();
                if (c == '{') {
                    if (!string())
                        return false;
                    skip_ws();
                    if (!eat(':'))
                        return false;
                    skip_ws();
                }
                if (!skip_value(depth + 1))
                    return false;
                skip_ws();
                if (eat(','))
                    continue;
                return eat(close);
            }
        }
        if (literal("true") || literal("false") || literal("null"))
            return true;
        return number();
    }

    // JSON number grammar, value discarded.
    bool number() {
        eat('-');
        if (eat('0')) {
        } else if (pos_ < text_.size() && text_[pos_] >= '1' && text_[pos_] <= '9') {
            skip_digits();
        } else {
            return false;
        }
        if (eat('.')) {
            if (!skip_digits())
                return false;
        }
        if (eat('e') || eat('E')) {
            if (!eat('+'))
                eat('-');
            if (!skip_digits())
                return false;
        }
        return true;
    }

    bool skip_digits() {
        const std::size_t start = pos_;
        while (pos_ < text_.size() && is_digit(text_[pos_]))
            ++pos_;
        return pos_ > start;
    }

    std::optional<std::string> string() {
        if (!eat('"'))
            return std::nullopt;
        std::string out;
        while (pos_ < text_.size()) {
            const char c = text_[pos_++];
            if (c == '"')
                return out;
            if (static_cast<unsigned char>(c) < 0x20)
                return std::nullopt;
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (pos_ >= text_.size())
                return std::nullopt;
            const char e = text_[pos_++];
            switch (e) {
                case '"':
                case '\\':
                case '/':
                    out.push_back(e);
                    break;
                case 'b':
                    out.push_back('\b');
                    break;
                case 'f':
                    out.push_back('\f');
                    break;
                case 'n':
                    out.push_back('\n');
                    break;
                case 'r':
                    out.push_back('\r');
                    break;
                case 't':
                    out.push_back('\t');
                    break;
                case 'u': {
                    auto cp = hex4();
                    if (!cp)
                        return std::nullopt;
                    std::uint32_t code = *cp;
                    if (code >= 0xDC00 && code <= 0xDFFF)
                        return std::nullopt;  // a low surrogate on its own
                    if (code >= 0xD800 && code <= 0xDBFF) {
                        if (!eat('\\') || !eat('u'))
                            return std::nullopt;
                        auto low = hex4();
                        if (!low || *low < 0xDC00 || *low > 0xDFFF)
                            return std::nullopt;
                        code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
                    }
                    append_utf8(out, code);
                    break;
                }
                default:
                    return std::nullopt;
            }
        }
        return std::nullopt;  // cut off
    }

    std::optional<std::uint32_t> hex4() {
        if (text_.size() - pos_ < 4)
            return std::nullopt;
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[pos_++];
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                v |= static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                v |= static_cast<std::uint32_t>(c - 'A' + 10);
            else
                return std::nullopt;
        }
        return v;
    }

    static void append_utf8(std::string& out, std::uint32_t cp) {
        auto put = [&](std::uint32_t b) { out.push_back(static_cast<char>(b)); };
        if (cp < 0x80) {
            put(cp);
        } else if (cp < 0x800) {
            put(0xC0 | (cp >> 6));
            put(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            put(0xE0 | (cp >> 12));
            put(0x80 | ((cp >> 6) & 0x3F));
            put(0x80 | (cp & 0x3F));
        } else {
            put(0xF0 | (cp >> 18));
            put(0x80 | ((cp >> 12) & 0x3F));
            put(0x80 | ((cp >> 6) & 0x3F));
            put(0x80 | (cp & 0x3F));
        }
    }

    static bool is_digit(char c) { return c >= '0' && c <= '9'; }

    bool literal(std::string_view word) {
        if (text_.substr(pos_, word.size()) != word)
            return false;
        pos_ += word.size();
        return true;
    }

    bool eat(char c) {
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    void skip_ws() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                       text_[pos_] == '\n' || text_[pos_] == '\r'))
            ++pos_;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace

std::optional<std::vector<Attachment>> parse(std::optional<std::string> text) {
    if (!text)
        return std::nullopt;
    // The text is released when this returns.
    const std::string owned = std::move(*text);
    return Reader(owned).list();
}

}  // namespace parvex_store::embedded
