#include "parvex_diagnostics/redact.hpp"

#include <openssl/sha.h>
#include <pwd.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace parvex_diagnostics {

namespace {

constexpr std::string_view kRedacted = "[redacted]";
constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at `pos`; invalid or truncated sequences give U+FFFD for one byte.
inline char32_t next_code_point(std::string_view s, std::size_t pos, std::size_t& len) {
    auto b = static_cast<unsigned char>(s[pos]);
    if (b < 0x80) {
        len = 1;
        return b;
    }
    std::size_t n = b < 0x80           ? 1
                    : (b >> 5) == 0x6  ? 2
                    : (b >> 4) == 0xE  ? 3
                    : (b >> 3) == 0x1E ? 4
                                       : 0;
    if (n == 0 || pos + n > s.size()) {
        len = 1;
        return kReplacement;
    }
    char32_t cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t i = 1; i < n; ++i) {
        auto c = static_cast<unsigned char>(s[pos + i]);
        if ((c >> 6) != 0x2) {
            len = 1;
            return kReplacement;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not valid UTF-8.
    if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) ||
        (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
        len = 1;
        return kReplacement;
    }
    len = n;
    return cp;
}

void append_utf8(std::string& out, char32_t cp) {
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

inline bool is_white_space(char32_t cp) {
    if (cp < 0x80)
        return cp == 0x20 || (cp >= 0x09 && cp <= 0x0D);
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000;
}

bool is_valid_utf8(std::string_view s) {
    for (std::size_t pos = 0; pos < s.size();) {
        std::size_t len = 0;
        if (next_code_point(s, pos, len) == kReplacement && s.substr(pos, 3) != "\xEF\xBF\xBD") {
            return false;
        }
        pos += len;
    }
    return true;
}

inline bool is_word_separator(char32_t cp) {
    return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F) || is_white_space(cp);
}

// Calls `f(word, whole)` with each word that begins in the first `window` bytes: control
// characters count as spaces, words are split at runs of Unicode white space, and invalid bytes
// become U+FFFD (only then is the word copied). The last word is not `whole` when it runs on
// past the window; the rest of it is not read.
template <typename F>
void for_each_word(std::string_view text, std::size_t window, F&& f) {
    std::size_t start = 0;
    std::size_t pos = 0;
    std::string repaired;
    bool broken = false;
    auto flush = [&](std::size_t end, bool whole) {
        if (broken) {
            f(std::string_view(repaired), whole);
            repaired.clear();
            broken = false;
        } else if (end > start) {
            f(text.substr(start, end - start), whole);
        }
    };
    while (pos < text.size() && pos < window) {
        std::size_t len = 0;
        char32_t cp = next_code_point(text, pos, len);
        if (is_word_separator(cp)) {
            flush(pos, true);
            start = pos + len;
        } else if (cp == kReplacement && len == 1) {
            if (!broken)
                repaired.assign(text.substr(start, pos - start));
            broken = true;
            append_utf8(repaired, cp);
        } else if (broken) {
            repaired.append(text.substr(pos, len));
        }
        pos += len;
    }
    bool whole = true;
    if (pos < text.size()) {
        std::size_t len = 0;
        whole = is_word_separator(next_code_point(text, pos, len));
    }
    flush(pos, whole);
}

std::string_view strip(std::string_view s, std::string_view chars) {
    auto first = s.find_first_not_of(chars);
    if (first == std::string_view::npos)
        return {};
    auto last = s.find_last_not_of(chars);
    return s.substr(first, last - first + 1);
}

bool iequals_ascii(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) {
                   return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
               };
               return lower(x) == lower(y);
           });
}

// Cuts at a character boundary once 240 bytes or more are out, adding "...". `more` says the
// value went on past what `s` holds, which also earns the "...".
std::string cut(std::string_view s, bool more) {
    if (s.size() <= kMaxValueBytes)
        return more ? std::string(s) + "..." : std::string(s);
    std::string out;
    for (std::size_t pos = 0; pos < s.size();) {
        if (out.size() >= kMaxValueBytes) {
            out += "...";
            return out;
        }
        std::size_t len = 0;
        next_code_point(s, pos, len);
        out.append(s.substr(pos, len));
        pos += len;
    }
    if (more)
        out += "...";
    return out;
}

std::string_view trim_white_space(std::string_view s) {
    std::size_t begin = 0;
    std::size_t end = s.size();
    // Forward: skip leading white space.
    while (begin < end) {
        std::size_t len = 0;
        std::size_t pos = begin;
        if (!is_white_space(next_code_point(s, pos, len)))
            break;
        begin += len;
    }
    // Backward: find the last non-white-space character.
    std::size_t last_end = begin;
    for (std::size_t pos = begin; pos < end;) {
        std::size_t len = 0;
        char32_t cp = next_code_point(s, pos, len);
        pos += len;
        if (!is_white_space(cp))
            last_end = pos;
    }
    return s.substr(begin, last_end - begin);
}

constexpr std::string_view kRedactedNames[] = {
    "body",         "html",          "text",      "subject",    "snippet",
    "email",        "address",       "from",      "to",         "cc",
    "bcc",          "sender",        "recipient", "recipients", "token",
    "access_token", "refresh_token", "id_token",  "secret",     "client_secret",
    "password",     "authorization", "cookie",    "headers",    "query",
    "raw",          "payload",       "content",   "draft",      "filename",
    "file_name",    "path",
};
static_assert(std::size(kRedactedNames) == 32);

}  // namespace

bool looks_like_email(std::string_view word) {
    std::string_view w = strip(word, "\"'(),;<>");
    auto at = w.find('@');
    if (at == std::string_view::npos || at == 0)
        return false;
    std::string_view domain = w.substr(at + 1);
    if (domain.empty() || domain.find('@') != std::string_view::npos)
        return false;
    if (domain.find('.') == std::string_view::npos || domain.front() == '.')
        return false;
    return w.back() != '.';
}

bool looks_like_oauth_token(std::string_view word) {
    std::string_view w = strip(word, "\"',;");
    if (w.size() < 12)
        return false;
    // Google's OAuth 2.0 access tokens start "ya29.", its refresh tokens "1//".
    return w.starts_with("ya29.") || w.starts_with("1//");
}

std::string sanitize_value(std::string_view text) {
    const auto& home = home_dir();
    return sanitize_value(text, home ? std::optional<std::string_view>(*home) : std::nullopt);
}

std::string sanitize_value(std::string_view text, std::optional<std::string_view> home) {
    // Everything is judged on whole words first; cutting to length comes last, so a cut can
    // never leave the visible part of an address, a token or the home folder unmasked. Only the
    // first kRedactWindowBytes of a value are read, so the cost does not grow with the value: a
    // word beginning before the cut ends well inside the window unless it is far longer than any
    // address or token, and a word that runs past the window is shown only when its part in the
    // window can be no part of a secret.
    const bool more = text.size() > kRedactWindowBytes;
    const std::size_t home_bytes = home && home->size() >= 2 ? home->size() : 0;
    const std::size_t plain_unfinished_bytes = std::max<std::size_t>(64, home_bytes + 1);
    std::string out;
    bool redact_next = false;
    out.reserve(std::min(text.size(), kRedactWindowBytes) + 16);
    for_each_word(text, kRedactWindowBytes, [&](std::string_view word, bool whole) {
        if (!out.empty())
            out.push_back(' ');
        if (redact_next) {
            out += kRedacted;
            redact_next = false;
        } else if (!whole) {
            // Only the head is known. An address has no more than 64 bytes before its at sign
            // and a token is known by its prefix, so a long head without an at sign is neither.
            const bool plain = word.size() >= plain_unfinished_bytes &&
                               word.find('@') == std::string_view::npos &&
                               !looks_like_oauth_token(word);
            out += plain ? word : kRedacted;
        } else if (iequals_ascii(word, "bearer")) {
            out += "Bearer";
            redact_next = true;
        } else if (looks_like_email(word) || looks_like_oauth_token(word)) {
            out += kRedacted;
        } else {
            out += word;
        }
    });
    if (home_bytes != 0 && out.find(*home) != std::string::npos) {
        std::string replaced;
        std::size_t from = 0;
        for (std::size_t at = out.find(*home); at != std::string::npos;
             at = out.find(*home, from)) {
            replaced.append(out, from, at - from);
            replaced.push_back('~');
            from = at + home->size();
        }
        if (from > 0) {
            replaced.append(out, from);
            out = std::move(replaced);
        }
    }
    return cut(out, more);
}

bool is_redacted_field_name(std::string_view name) {
    char buf[64];
    if (name.size() > sizeof buf)
        return is_redacted_field_name(name.substr(name.size() - sizeof buf));
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        buf[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    }
    std::string_view l(buf, name.size());
    for (auto n : kRedactedNames) {
        if (l == n)
            return true;
        if (l.size() > n.size() && l.ends_with(n) && l[l.size() - n.size() - 1] == '_')
            return true;
    }
    return false;
}

std::optional<PseudonymKey> pseudonym_key() {
    PseudonymKey key{};
    std::size_t got = 0;
    while (got < key.size()) {
        ssize_t n = getrandom(key.data() + got, key.size() - got, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    if (got == key.size())
        return key;
    // Kernels without getrandom: the same source through the device. Never a guessable key.
    if (std::FILE* f = std::fopen("/dev/urandom", "rb")) {
        got = std::fread(key.data(), 1, key.size(), f);
        std::fclose(f);
        if (got == key.size())
            return key;
    }
    return std::nullopt;
}

std::string pseudonym_with_key(const PseudonymKey& key, std::string_view account_id) {
    std::string input(reinterpret_cast<const char*>(key.data()), key.size());
    input += "parvex-account-v1:";
    input += trim_white_space(account_id);
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 6; ++i) {
        out.push_back(kHex[digest[i] >> 4]);
        out.push_back(kHex[digest[i] & 0xF]);
    }
    return out;
}

std::string account_pseudonym(std::string_view account_id) {
    static const std::optional<PseudonymKey> key = pseudonym_key();
    if (!key)
        return std::string(kRedacted);
    // The same account is logged over and over; remember the last one per thread.
    thread_local std::string last_id;
    thread_local std::string last_pseudonym;
    if (last_pseudonym.empty() || last_id != account_id) {
        last_pseudonym = pseudonym_with_key(*key, account_id);
        last_id.assign(account_id);
    }
    return last_pseudonym;
}

const std::optional<std::string>& home_dir() {
    static const std::optional<std::string> home = []() -> std::optional<std::string> {
        std::string dir;
        if (const char* env = std::getenv("HOME"); env && *env) {
            dir = env;
        } else {
            struct passwd pw {};
            struct passwd* found = nullptr;
            std::vector<char> buf(16384);
            if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found &&
                found->pw_dir) {
                dir = found->pw_dir;
            }
        }
        if (!is_valid_utf8(dir))
            return std::nullopt;
        while (!dir.empty() && dir.back() == '/')
            dir.pop_back();
        if (dir.size() < 2)
            return std::nullopt;
        return dir;
    }();
    return home;
}

}  // namespace parvex_diagnostics
