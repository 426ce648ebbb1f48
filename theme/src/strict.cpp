#include "parvex_theme/strict.hpp"

#include <algorithm>
#include <cstdio>
#include <unordered_set>
#include <utility>

namespace parvex_theme::format {
namespace {

using parvex_base::Err;

// A recursive-descent reader that stops at the first failure and records where it stopped.
class StrictReader {
  public:
    explicit StrictReader(std::string_view text) : text_(text) {}

    parvex_base::Result<JsonValue, StrictError> run() {
        JsonValue value;
        skip_space();
        if (!read_value(value, "", 0))
            return Err{std::move(error_)};
        skip_space();
        if (pos_ < text_.size()) {
            fail_at(pos_);
            return Err{std::move(error_)};
        }
        return value;
    }

  private:
    bool at_end() const noexcept { return pos_ >= text_.size(); }
    unsigned char peek() const noexcept { return static_cast<unsigned char>(text_[pos_]); }

    void skip_space() noexcept {
        while (!at_end()) {
            const char c = text_[pos_];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
                break;
            ++pos_;
        }
    }

    // Records the error at the byte `offset` (or at the end of the text).
    bool fail_at(std::size_t offset, StrictError::Kind kind = StrictError::Kind::Syntax,
                 std::string path = {}) {
        offset = std::min(offset, text_.size());
        std::size_t line = 1;
        std::size_t line_start = 0;
        for (std::size_t i = 0; i < offset; ++i) {
            if (text_[i] == '\n') {
                ++line;
                line_start = i + 1;
            }
        }
        // The offending byte counts as read; at the end of the text nothing more was.
        const std::size_t column = offset - line_start + (offset < text_.size() ? 1 : 0);
        error_ = StrictError{kind, line, column, std::move(path)};
        return false;
    }
    bool fail_here() { return fail_at(pos_); }

    bool read_value(JsonValue& out, const std::string& path, std::size_t depth) {
        if (at_end())
            return fail_here();
        switch (peek()) {
            case '{':
                return read_object(out, path, depth + 1);
            case '[':
                return read_array(out, path, depth + 1);
            case '"':
                out.kind = JsonValue::Kind::String;
                return read_string(out.text);
            case 't':
                out.kind = JsonValue::Kind::Boolean;
                out.boolean = true;
                return read_literal("true");
            case 'f':
                out.kind = JsonValue::Kind::Boolean;
                out.boolean = false;
                return read_literal("false");
            case 'n':
                out.kind = JsonValue::Kind::Null;
                return read_literal("null");
            default:
                out.kind = JsonValue::Kind::Number;
                return read_number(out.text);
        }
    }

    bool read_literal(std::string_view word) {
        for (const char c : word) {
            if (at_end() || text_[pos_] != c)
                return fail_here();
            ++pos_;
        }
        return true;
    }

    bool read_digits() {
        if (at_end() || peek() < '0' || peek() > '9')
            return fail_here();
        while (!at_end() && peek() >= '0' && peek() <= '9')
            ++pos_;
        return true;
    }

    bool read_number(std::string& out) {
        const std::size_t start = pos_;
        if (!at_end() && peek() == '-')
            ++pos_;
        if (at_end())
            return fail_here();
        if (peek() == '0') {
            ++pos_;
        } else if (!read_digits()) {
            return false;
        }
        if (!at_end() && peek() == '.') {
            ++pos_;
            if (!read_digits())
                return false;
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            ++pos_;
            if (!at_end() && (peek() == '+' || peek() == '-'))
                ++pos_;
            if (!read_digits())
                return false;
        }
        out.assign(text_.substr(start, pos_ - start));
        return true;
    }

    bool read_hex4(unsigned& out) {
        out = 0;
        for (int i = 0; i < 4; ++i) {
            if (at_end())
                return fail_here();
            const unsigned char c = peek();
            unsigned digit = 0;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else
                return fail_here();
            out = out * 16 + digit;
            ++pos_;
        }
        return true;
    }

    static void append_utf8(std::string& out, unsigned cp) {
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }

    bool read_escape(std::string& out) {
        // At the byte after the backslash.
        if (at_end())
            return fail_here();
        const char c = text_[pos_];
        char plain = 0;
        switch (c) {
            case '"':
                plain = '"';
                break;
            case '\\':
                plain = '\\';
                break;
            case '/':
                plain = '/';
                break;
            case 'b':
                plain = '\b';
                break;
            case 'f':
                plain = '\f';
                break;
            case 'n':
                plain = '\n';
                break;
            case 'r':
                plain = '\r';
                break;
            case 't':
                plain = '\t';
                break;
            case 'u':
                break;
            default:
                return fail_here();
        }
        ++pos_;
        if (c != 'u') {
            out.push_back(plain);
            return true;
        }
        unsigned cp = 0;
        if (!read_hex4(cp))
            return false;
        if (cp >= 0xDC00 && cp <= 0xDFFF)
            return fail_at(pos_ - 1);  // a low surrogate without its high half
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (at_end() || text_[pos_] != '\\')
                return fail_here();
            ++pos_;
            if (at_end() || text_[pos_] != 'u')
                return fail_here();
            ++pos_;
            unsigned low = 0;
            if (!read_hex4(low))
                return false;
            if (low < 0xDC00 || low > 0xDFFF)
                return fail_at(pos_ - 1);
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, cp);
        return true;
    }

    // One UTF-8 sequence of a string (well-formed: no overlong forms, surrogates or values
    // beyond U+10FFFF), copied as it is.
    bool read_utf8(std::string& out) {
        const unsigned char lead = peek();
        std::size_t length = 0;
        unsigned char lo = 0x80;
        unsigned char hi = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                lo = 0xA0;
            if (lead == 0xED)
                hi = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                lo = 0x90;
            if (lead == 0xF4)
                hi = 0x8F;
        } else {
            return fail_here();
        }
        const std::size_t start = pos_;
        ++pos_;
        for (std::size_t i = 1; i < length; ++i) {
            if (at_end())
                return fail_here();
            const unsigned char c = peek();
            const unsigned char min = i == 1 ? lo : 0x80;
            const unsigned char max = i == 1 ? hi : 0xBF;
            if (c < min || c > max)
                return fail_here();
            ++pos_;
        }
        out.append(text_.substr(start, length));
        return true;
    }

    bool read_string(std::string& out) {
        ++pos_;  // the opening quote
        while (true) {
            if (at_end())
                return fail_here();
            const unsigned char c = peek();
            if (c == '"') {
                ++pos_;
                return true;
            }
            if (c == '\\') {
                ++pos_;
                if (!read_escape(out))
                    return false;
            } else if (c < 0x20) {
                return fail_here();
            } else if (c < 0x80) {
                out.push_back(static_cast<char>(c));
                ++pos_;
            } else if (!read_utf8(out)) {
                return false;
            }
        }
    }

    static std::string child_path(const std::string& path, std::string_view key) {
        if (path.empty())
            return std::string(key);
        std::string p = path;
        p.push_back('.');
        p.append(key);
        return p;
    }

    bool read_array(JsonValue& out, const std::string& path, std::size_t depth) {
        if (depth > Strict::kMaxDepth)
            return fail_here();
        out.kind = JsonValue::Kind::Array;
        ++pos_;
        skip_space();
        if (!at_end() && peek() == ']') {
            ++pos_;
            return true;
        }
        while (true) {
            skip_space();
            out.items.emplace_back();
            if (!read_value(out.items.back(), path, depth))
                return false;
            skip_space();
            if (at_end())
                return fail_here();
            if (peek() == ',') {
                ++pos_;
                continue;
            }
            if (peek() == ']') {
                ++pos_;
                return true;
            }
            return fail_here();
        }
    }

    bool read_object(JsonValue& out, const std::string& path, std::size_t depth) {
        if (depth > Strict::kMaxDepth)
            return fail_here();
        out.kind = JsonValue::Kind::Object;
        ++pos_;
        std::unordered_set<std::string> seen;
        skip_space();
        if (!at_end() && peek() == '}') {
            ++pos_;
            return true;
        }
        while (true) {
            skip_space();
            if (at_end() || peek() != '"')
                return fail_here();
            std::string key;
            if (!read_string(key))
                return false;
            if (!seen.insert(key).second)
                return fail_at(pos_ - 1, StrictError::Kind::RepeatedKey, child_path(path, key));
            skip_space();
            if (at_end() || peek() != ':')
                return fail_here();
            ++pos_;
            skip_space();
            out.members.push_back(JsonMember{std::move(key), {}});
            JsonMember& member = out.members.back();
            if (!read_value(member.value, child_path(path, member.key), depth))
                return false;
            skip_space();
            if (at_end())
                return fail_here();
            if (peek() == ',') {
                ++pos_;
                continue;
            }
            if (peek() == '}') {
                ++pos_;
                return true;
            }
            return fail_here();
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    StrictError error_;
};

void write_json_string(std::string& out, std::string_view s) {
    out.push_back('"');
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out.push_back(ch);
                }
        }
    }
    out.push_back('"');
}

void write_json_value(std::string& out, const JsonValue& v) {
    switch (v.kind) {
        case JsonValue::Kind::Null:
            out += "null";
            break;
        case JsonValue::Kind::Boolean:
            out += v.boolean ? "true" : "false";
            break;
        case JsonValue::Kind::Number:
            out += v.text;
            break;
        case JsonValue::Kind::String:
            write_json_string(out, v.text);
            break;
        case JsonValue::Kind::Array:
            out.push_back('[');
            for (std::size_t i = 0; i < v.items.size(); ++i) {
                if (i > 0)
                    out.push_back(',');
                write_json_value(out, v.items[i]);
            }
            out.push_back(']');
            break;
        case JsonValue::Kind::Object:
            out.push_back('{');
            for (std::size_t i = 0; i < v.members.size(); ++i) {
                if (i > 0)
                    out.push_back(',');
                write_json_string(out, v.members[i].key);
                out.push_back(':');
                write_json_value(out, v.members[i].value);
            }
            out.push_back('}');
            break;
    }
}

}  // namespace

const JsonValue* JsonValue::find(std::string_view key) const noexcept {
    for (const auto& m : members) {
        if (m.key == key)
            return &m.value;
    }
    return nullptr;
}

std::string to_json_text(const JsonValue& value) {
    std::string out;
    write_json_value(out, value);
    return out;
}

parvex_base::Result<JsonValue, StrictError> Strict::parse(std::string_view text) {
    return StrictReader(text).run();
}

}  // namespace parvex_theme::format
