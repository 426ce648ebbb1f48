#include "row_reader.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "parvex_base/json_read.hpp"
#include "parvex_model/unicode_text.hpp"

namespace parvex_store::row_reader {

namespace {

using parvex_model::mail::Attachment;
using parvex_model::mail::ContentState;
using parvex_model::mail::Message;
using parvex_model::mail::Reminder;
using parvex_model::mail::ReminderRule;
using parvex_model::mail::Thread;

// Unknown members nest no deeper than this here; deeper ones go the general way.
constexpr int kSkipDepth = 32;

bool plain_byte(unsigned char c) {
    return c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
}

// One JSON text, read token by token. Every reading answers false on anything the general reader
// might take differently, so that the caller can leave the text to it.
class RowText {
  public:
    explicit RowText(std::string_view text) : s_(text) {}

    void blanks() {
        const char* p = s_.data();
        std::size_t i = i_;
        while (i < s_.size() && (p[i] == ' ' || p[i] == '\t' || p[i] == '\n' || p[i] == '\r'))
            ++i;
        i_ = i;
    }
    bool eat(char c) {
        blanks();
        if (i_ < s_.size() && s_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    char peek() {
        blanks();
        return i_ < s_.size() ? s_[i_] : '\0';
    }
    bool at_end() {
        blanks();
        return i_ == s_.size();
    }
    bool literal(std::string_view word) {
        blanks();
        if (s_.substr(i_, word.size()) != word)
            return false;
        i_ += word.size();
        return true;
    }
    bool null() { return literal("null"); }

    bool string(std::string& out) {
        out.clear();
        return string_into(out, nullptr);
    }

    // A member name: a view into the text when it holds no escape, else the decoded text in
    // `scratch`.
    bool key(std::string_view& out, std::string& scratch) {
        scratch.clear();
        return string_into(scratch, &out);
    }

    // A whole number without fraction or exponent, as sign and magnitude.
    bool number(bool& negative, std::uint64_t& magnitude) {
        blanks();
        negative = i_ < s_.size() && s_[i_] == '-';
        if (negative)
            ++i_;
        if (i_ >= s_.size() || s_[i_] < '0' || s_[i_] > '9')
            return false;
        magnitude = 0;
        if (s_[i_] == '0') {
            ++i_;
        } else {
            while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') {
                const auto digit = static_cast<std::uint64_t>(s_[i_] - '0');
                if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
                    return false;
                magnitude = magnitude * 10 + digit;
                ++i_;
            }
        }
        return i_ >= s_.size() ||
               (s_[i_] != '.' && s_[i_] != 'e' && s_[i_] != 'E' && (s_[i_] < '0' || s_[i_] > '9'));
    }
    bool int64(std::int64_t& out) {
        bool negative = false;
        std::uint64_t m = 0;
        if (!number(negative, m))
            return false;
        constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        if (!negative) {
            if (m > kMax)
                return false;
            out = static_cast<std::int64_t>(m);
        } else {
            if (m > kMax + 1)
                return false;
            out = m == kMax + 1 ? std::numeric_limits<std::int64_t>::min()
                                : -static_cast<std::int64_t>(m);
        }
        return true;
    }
    bool uint64(std::uint64_t& out, std::uint64_t max) {
        bool negative = false;
        std::uint64_t m = 0;
        if (!number(negative, m) || (negative && m != 0) || m > max)
            return false;
        out = m;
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

    // Any value, read and dropped; an object whose member repeats is refused.
    bool skip(int depth) {
        if (depth > kSkipDepth)
            return false;
        switch (peek()) {
            case '{': {
                ++i_;
                std::vector<std::string> keys;
                if (eat('}'))
                    return true;
                for (;;) {
                    std::string key;
                    if (!string(key) || !eat(':'))
                        return false;
                    for (const auto& k : keys) {
                        if (k == key)
                            return false;
                    }
                    keys.push_back(std::move(key));
                    if (!skip(depth + 1))
                        return false;
                    if (eat(','))
                        continue;
                    return eat('}');
                }
            }
            case '[': {
                ++i_;
                if (eat(']'))
                    return true;
                for (;;) {
                    if (!skip(depth + 1))
                        return false;
                    if (eat(','))
                        continue;
                    return eat(']');
                }
            }
            case '"': {
                std::string ignored;
                return string(ignored);
            }
            case 't':
                return literal("true");
            case 'f':
                return literal("false");
            case 'n':
                return literal("null");
            default: {
                bool negative = false;
                std::uint64_t m = 0;
                return number(negative, m);
            }
        }
    }

  private:
    // One string. With `view`, a string without escapes is left in the text and `view` names
    // it; otherwise (and always without `view`) the decoded text is appended to `out`.
    bool string_into(std::string& out, std::string_view* view) {
        if (!eat('"'))
            return false;
        const std::size_t start = i_;
        std::size_t run = i_;
        bool escaped = false;
        for (;;) {
            {
                const char* p = s_.data();
                const std::size_t n = s_.size();
                std::size_t i = i_;
                while (i < n && plain_byte(static_cast<unsigned char>(p[i])))
                    ++i;
                i_ = i;
            }
            if (i_ >= s_.size())
                return false;
            const auto c = static_cast<unsigned char>(s_[i_]);
            if (c == '"') {
                if (view != nullptr && !escaped) {
                    *view = s_.substr(start, i_ - start);
                } else {
                    out.append(s_.data() + run, i_ - run);
                    if (view != nullptr)
                        *view = out;
                }
                ++i_;
                return true;
            }
            if (c < 0x20)
                return false;
            if (c >= 0x80) {
                const std::size_t n = parvex_base::json::utf8_length(s_, i_);
                if (n == 0)
                    return false;
                i_ += n;
                continue;
            }
            // A backslash.
            escaped = true;
            out.append(s_.data() + run, i_ - run);
            ++i_;
            if (i_ >= s_.size())
                return false;
            const char e = s_[i_++];
            switch (e) {
                case '"':
                case '\\':
                case '/':
                    out += e;
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u':
                    if (!escaped_code_point(out))
                        return false;
                    break;
                default:
                    return false;
            }
            run = i_;
        }
    }

    bool hex4(std::uint32_t& out) {
        if (i_ + 4 > s_.size())
            return false;
        out = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = s_[i_++];
            out <<= 4;
            if (c >= '0' && c <= '9')
                out |= static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                out |= static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                out |= static_cast<std::uint32_t>(c - 'A' + 10);
            else
                return false;
        }
        return true;
    }
    // After "\u": one escaped code point, a surrogate pair taken whole.
    bool escaped_code_point(std::string& out) {
        std::uint32_t cp = 0;
        if (!hex4(cp))
            return false;
        if (cp >= 0xDC00 && cp <= 0xDFFF)
            return false;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (s_.substr(i_, 2) != "\\u")
                return false;
            i_ += 2;
            std::uint32_t low = 0;
            if (!hex4(low) || low < 0xDC00 || low > 0xDFFF)
                return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
        return true;
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

// The members of one object. `names` lists the members a record knows; `member(k)` reads the
// value of `names[k]`, or of an unknown member for k == names.size(), and answers false to give
// up. A member given twice gives up.
template <std::size_t N, typename Member>
bool read_members(RowText& t, const std::array<std::string_view, N>& names, Member&& member) {
    static_assert(N <= 64);
    if (!t.eat('{'))
        return false;
    if (t.eat('}'))
        return true;
    std::uint64_t seen = 0;
    std::vector<std::string> unknown;  // the unknown members read so far
    std::string scratch;
    for (;;) {
        std::string_view key;
        if (!t.key(key, scratch) || !t.eat(':'))
            return false;
        std::size_t k = 0;
        while (k < N && names[k] != key)
            ++k;
        if (k < N) {
            const std::uint64_t bit = std::uint64_t{1} << k;
            if ((seen & bit) != 0)
                return false;
            seen |= bit;
        } else {
            for (const auto& u : unknown) {
                if (u == key)
                    return false;
            }
            unknown.emplace_back(key);
        }
        if (!member(k))
            return false;
        if (t.eat(','))
            continue;
        return t.eat('}');
    }
}

// An optional text: null is absent.
bool optional_string(RowText& t, std::optional<std::string>& out) {
    if (t.null()) {
        out.reset();
        return true;
    }
    if (!out)
        out.emplace();
    if (!t.string(*out)) {
        out.reset();
        return false;
    }
    return true;
}

bool optional_bool(RowText& t, std::optional<bool>& out) {
    if (t.null()) {
        out.reset();
        return true;
    }
    bool value = false;
    if (!t.boolean(value))
        return false;
    out = value;
    return true;
}

bool optional_int64(RowText& t, std::optional<std::int64_t>& out) {
    if (t.null()) {
        out.reset();
        return true;
    }
    std::int64_t value = 0;
    if (!t.int64(value))
        return false;
    out = value;
    return true;
}

bool string_list(RowText& t, std::vector<std::string>& out) {
    out.clear();
    if (!t.eat('['))
        return false;
    if (t.eat(']'))
        return true;
    for (;;) {
        if (!t.string(out.emplace_back()))
            return false;
        if (t.eat(','))
            continue;
        return t.eat(']');
    }
}

constexpr std::array<std::string_view, 11> kAttachmentNames = {
    "id",        "messageId",  "name",     "size",        "localId", "contentType",
    "contentId", "inlineData", "embedded", "disposition", "partId"};

// One attachment object; `without_bytes` leaves its inline bytes out.
bool attachment(RowText& t, Attachment& a, bool without_bytes) {
    bool id = false, message_id = false, name = false, size = false;
    const bool read = read_members(t, kAttachmentNames, [&](std::size_t k) {
        switch (k) {
            case 0:
                return id = t.string(a.id);
            case 1:
                return message_id = t.string(a.message_id);
            case 2:
                return name = t.string(a.name);
            case 3:
                return size = t.uint64(a.size, std::numeric_limits<std::uint64_t>::max());
            case 4:
                return optional_string(t, a.local_id);
            case 5:
                return optional_string(t, a.content_type);
            case 6:
                return optional_string(t, a.content_id);
            case 7:
                if (without_bytes)
                    return t.skip(0);
                return optional_string(t, a.inline_data);
            case 8:
                return t.boolean(a.embedded);
            case 9:
                return optional_string(t, a.disposition);
            case 10:
                return optional_string(t, a.part_id);
            default:
                return t.skip(0);
        }
    });
    return read && id && message_id && name && size;
}

bool attachment_list(RowText& t, std::vector<Attachment>& out, bool without_bytes) {
    out.clear();
    if (!t.eat('['))
        return false;
    if (t.eat(']'))
        return true;
    for (;;) {
        if (!attachment(t, out.emplace_back(), without_bytes))
            return false;
        if (t.eat(','))
            continue;
        return t.eat(']');
    }
}

bool content_state(RowText& t, std::optional<ContentState>& out) {
    if (t.null()) {
        out.reset();
        return true;
    }
    std::string text;
    if (!t.string(text))
        return false;
    auto state = parvex_model::mail::parse_content_state(text);
    if (!state)
        return false;
    out = *state;
    return true;
}

constexpr std::array<std::string_view, 4> kReminderNames = {"at", "rule", "baselineMessageId",
                                                            "baselineDate"};

bool reminder(RowText& t, std::optional<Reminder>& out) {
    if (t.null()) {
        out.reset();
        return true;
    }
    Reminder r;
    bool at = false, rule = false, baseline_date = false;
    const bool read = read_members(t, kReminderNames, [&](std::size_t k) {
        switch (k) {
            case 0:
                return at = t.int64(r.at);
            case 1: {
                std::string text;
                if (!t.string(text))
                    return false;
                if (text == "always")
                    r.rule = ReminderRule::Always;
                else if (text == "if-no-reply")
                    r.rule = ReminderRule::IfNoReply;
                else
                    return false;
                return rule = true;
            }
            case 2:
                return optional_string(t, r.baseline_message_id);
            case 3:
                return baseline_date = t.int64(r.baseline_date);
            default:
                return t.skip(0);
        }
    });
    if (!read || !at || !rule || !baseline_date)
        return false;
    out = std::move(r);
    return true;
}

constexpr std::array<std::string_view, 10> kThreadNames = {"id",
                                                           "subject",
                                                           "snippet",
                                                           "bodyHydrated",
                                                           "metadataUnavailable",
                                                           "metadataIncomplete",
                                                           "snoozedUntil",
                                                           "remindedAt",
                                                           "muted",
                                                           "reminder"};

constexpr std::array<std::string_view, 20> kMessageNames = {"id",
                                                            "from",
                                                            "email",
                                                            "imageSender",
                                                            "to",
                                                            "cc",
                                                            "replyAddresses",
                                                            "listUnsubscribe",
                                                            "listUnsubscribePost",
                                                            "listId",
                                                            "listPost",
                                                            "labels",
                                                            "historyId",
                                                            "date",
                                                            "body",
                                                            "html",
                                                            "contentVersion",
                                                            "contentState",
                                                            "messageId",
                                                            "attachments"};

constexpr std::array<std::string_view, 4> kContentNames = {"attachments", "body", "contentState",
                                                           "html"};

}  // namespace

bool read_thread_data(std::string_view text, Thread& out) {
    RowText t(text);
    bool id = false, subject = false, snippet = false;
    const bool read = read_members(t, kThreadNames, [&](std::size_t k) {
        switch (k) {
            case 0:
                return id = t.string(out.id);
            case 1:
                return subject = t.string(out.subject);
            case 2:
                return snippet = t.string(out.snippet);
            case 3:
                return optional_bool(t, out.body_hydrated);
            case 4:
                return optional_bool(t, out.metadata_unavailable);
            case 5:
                return optional_bool(t, out.metadata_incomplete);
            case 6:
                return optional_int64(t, out.snoozed_until);
            case 7:
                return optional_int64(t, out.reminded_at);
            case 8:
                return optional_bool(t, out.muted);
            case 9:
                return reminder(t, out.reminder);
            default:
                // Messages and labels come from their own rows; any other member is not the
                // record's.
                return t.skip(0);
        }
    });
    return read && t.at_end() && id && subject && snippet;
}

bool read_message_data(std::string_view text, MessageRow& row) {
    RowText t(text);
    Message& m = row.message;
    const bool read = read_members(t, kMessageNames, [&](std::size_t k) {
        switch (k) {
            case 0:
                return row.has_id = t.string(m.id);
            case 1:
                return row.has_from = t.string(m.from);
            case 2:
                return row.has_email = t.string(m.email);
            case 3:
                return optional_string(t, m.image_sender);
            case 4:
                return row.has_to = t.string(m.to);
            case 5:
                return optional_string(t, m.cc);
            case 6:
                return optional_string(t, m.reply_addresses);
            case 7:
                return optional_string(t, m.list_unsubscribe);
            case 8:
                return optional_string(t, m.list_unsubscribe_post);
            case 9:
                return optional_string(t, m.list_id);
            case 10:
                return optional_string(t, m.list_post);
            case 11:
                if (t.null()) {
                    m.labels.reset();
                    return true;
                }
                m.labels.emplace();
                return string_list(t, *m.labels);
            case 12:
                return optional_string(t, m.history_id);
            case 13:
                return row.has_date = t.int64(m.date);
            case 14:
                return row.has_body = t.string(m.body);
            case 15:
                return optional_string(t, m.html);
            case 16: {
                if (t.null()) {
                    m.content_version.reset();
                    return true;
                }
                std::uint64_t v = 0;
                if (!t.uint64(v, std::numeric_limits<std::uint8_t>::max()))
                    return false;
                m.content_version = static_cast<std::uint8_t>(v);
                return true;
            }
            case 17:
                return content_state(t, m.content_state);
            case 18:
                return optional_string(t, m.message_id);
            case 19:
                return row.has_attachments = attachment_list(t, m.attachments, false);
            default:
                return t.skip(0);
        }
    });
    return read && t.at_end();
}

bool apply_message_content(std::string_view text, MessageRow& row) {
    RowText t(text);
    Message& m = row.message;
    const bool read = read_members(t, kContentNames, [&](std::size_t k) {
        switch (k) {
            case 0:
                if (t.null()) {
                    m.attachments.clear();
                    row.has_attachments = false;
                    return true;
                }
                return row.has_attachments = attachment_list(t, m.attachments, false);
            case 1:
                if (t.null()) {
                    m.body.clear();
                    row.has_body = false;
                    return true;
                }
                return row.has_body = t.string(m.body);
            case 2:
                return content_state(t, m.content_state);
            case 3:
                if (!optional_string(t, m.html))
                    return false;
                if (m.html && parvex_model::unicode_text::is_blank(*m.html))
                    m.html.reset();
                return true;
            default:
                // Content holds nothing else; a row that does is read the general way.
                return false;
        }
    });
    return read && t.at_end();
}

bool read_attachments_without_bytes(std::string_view text, MessageRow& row) {
    RowText t(text);
    if (!attachment_list(t, row.message.attachments, true) || !t.at_end())
        return false;
    row.has_attachments = true;
    return true;
}

}  // namespace parvex_store::row_reader
