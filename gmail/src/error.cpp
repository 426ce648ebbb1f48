#include "parvex_gmail/error.hpp"

#include <parvex_base/http/error.hpp>
#include <parvex_base/json_read.hpp>

#include <nlohmann/json.hpp>

#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <vector>

#include "parvex_model/unicode_text.hpp"

namespace parvex_gmail {

namespace {

using parvex_model::unicode_text::ascii_lowercase;
using parvex_model::unicode_text::trim_ascii;

constexpr std::array<std::string_view, 11> kKindStrings = {
    "gmail.authentication", "gmail.permission", "gmail.quota",         "gmail.offline",
    "gmail.server",         "gmail.invalid",    "gmail.invalid_label", "gmail.cancelled",
    "gmail.oversized",      "gmail.capacity",   "gmail.stopped"};

constexpr std::array<std::string_view, 11> kDefaultMessages = {
    "Google needs you to sign in again.",
    "Gmail denied this operation. Check account permissions.",
    "Gmail's rate limit was reached. Try again later.",
    "Can't reach Gmail. Check your connection.",
    "Gmail is temporarily unavailable.",
    "Gmail could not complete this request.",
    "This Gmail label no longer exists.",
    "Search cancelled.",
    "Gmail returned content larger than the safe download limit.",
    "Mail downloads paused at the local storage limit.",
    "Mail checks stopped until Parvex is open again."};

constexpr std::string_view kReasonDaily = "daily_limit_exceeded";
constexpr std::string_view kReasonSending = "mail_sending_limit";
constexpr std::string_view kReasonDisabled = "mail_service_disabled";
constexpr std::string_view kReasonDomain = "domain_policy";
constexpr std::string_view kReasonTooLarge = "payload_too_large";

bool contains(std::string_view hay, std::string_view needle) {
    return hay.find(needle) != std::string_view::npos;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool leap(std::int64_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

unsigned month_days(std::int64_t y, unsigned m) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

// 0 Sunday .. 6 Saturday.
int weekday_of(std::int64_t days) {
    const std::int64_t w = (days + 4) % 7;
    return static_cast<int>(w < 0 ? w + 7 : w);
}

constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                      "jul", "aug", "sep", "oct", "nov", "dec"};
constexpr std::array<std::string_view, 7> kDaysShort = {"sun", "mon", "tue", "wed",
                                                        "thu", "fri", "sat"};
constexpr std::array<std::string_view, 7> kDaysLong = {"sunday",   "monday", "tuesday", "wednesday",
                                                       "thursday", "friday", "saturday"};

int month_index(std::string_view name) {
    const auto l = ascii_lowercase(name);
    for (std::size_t i = 0; i < kMonths.size(); ++i) {
        if (l == kMonths[i])
            return static_cast<int>(i) + 1;
    }
    return 0;
}

int day_index(std::string_view name, bool long_form) {
    const auto l = ascii_lowercase(name);
    const auto& table = long_form ? kDaysLong : kDaysShort;
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (l == table[i])
            return static_cast<int>(i);
    }
    return -1;
}

struct Cursor {
    std::string_view s;
    std::size_t i = 0;
    bool done() const { return i >= s.size(); }
    void skip_ws() {
        while (!done() && (s[i] == ' ' || s[i] == '\t'))
            ++i;
    }
    bool eat(char c) {
        if (!done() && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    }
    std::string_view alpha() {
        const auto start = i;
        while (!done() && std::isalpha(static_cast<unsigned char>(s[i])))
            ++i;
        return s.substr(start, i - start);
    }
    // Digits, between min and max of them.
    std::optional<int> digits(std::size_t min, std::size_t max, std::size_t* count = nullptr) {
        const auto start = i;
        int v = 0;
        while (!done() && i - start < max && std::isdigit(static_cast<unsigned char>(s[i]))) {
            v = v * 10 + (s[i] - '0');
            ++i;
        }
        if (i - start < min) {
            i = start;
            return std::nullopt;
        }
        if (count)
            *count = i - start;
        return v;
    }
};

struct Civil {
    std::int64_t year;
    int month, day, hour, minute, second;
    int weekday = -1;  // -1: none given
};

// Checks the fields and gives the instant in ms (UTC, before any zone offset).
std::optional<std::int64_t> to_ms(Civil c) {
    if (c.month < 1 || c.month > 12)
        return std::nullopt;
    if (c.day < 1 ||
        static_cast<unsigned>(c.day) > month_days(c.year, static_cast<unsigned>(c.month))) {
        return std::nullopt;
    }
    if (c.hour > 23 || c.minute > 59 || c.second > 60)
        return std::nullopt;
    if (c.second == 60)
        c.second = 59;
    const auto days =
        days_from_civil(c.year, static_cast<unsigned>(c.month), static_cast<unsigned>(c.day));
    if (c.weekday >= 0 && weekday_of(days) != c.weekday)
        return std::nullopt;
    return (days * 86400 + c.hour * 3600 + c.minute * 60 + c.second) * 1000;
}

std::optional<std::int64_t> parse_imf(std::string_view text) {
    Cursor cur{text};
    Civil c{};
    cur.skip_ws();
    if (!cur.done() && std::isalpha(static_cast<unsigned char>(cur.s[cur.i]))) {
        c.weekday = day_index(cur.alpha(), false);
        if (c.weekday < 0)
            return std::nullopt;
        cur.skip_ws();
        if (!cur.eat(','))
            return std::nullopt;
    }
    cur.skip_ws();
    auto day = cur.digits(1, 2);
    if (!day)
        return std::nullopt;
    cur.skip_ws();
    c.month = month_index(cur.alpha());
    if (c.month == 0)
        return std::nullopt;
    cur.skip_ws();
    std::size_t ylen = 0;
    auto year = cur.digits(2, 4, &ylen);
    if (!year)
        return std::nullopt;
    if (!cur.done() && std::isdigit(static_cast<unsigned char>(cur.s[cur.i])))
        return std::nullopt;
    if (ylen == 4) {
        c.year = *year;
    } else if (ylen == 3) {
        c.year = 1900 + *year;
    } else {
        c.year = *year < 50 ? 2000 + *year : 1900 + *year;
    }
    cur.skip_ws();
    auto hh = cur.digits(2, 2);
    if (!hh || !cur.eat(':'))
        return std::nullopt;
    auto mm = cur.digits(2, 2);
    if (!mm)
        return std::nullopt;
    int ss = 0;
    if (cur.eat(':')) {
        auto s = cur.digits(2, 2);
        if (!s)
            return std::nullopt;
        ss = *s;
    }
    cur.skip_ws();
    // The zone is required.
    std::int64_t offset_min = 0;
    if (!cur.done() && (cur.s[cur.i] == '+' || cur.s[cur.i] == '-')) {
        const bool neg = cur.s[cur.i] == '-';
        ++cur.i;
        auto z = cur.digits(4, 4);
        if (!z)
            return std::nullopt;
        if (z.value() % 100 > 59)
            return std::nullopt;
        offset_min = (*z / 100) * 60 + *z % 100;
        if (neg)
            offset_min = -offset_min;
    } else {
        const auto name = ascii_lowercase(cur.alpha());
        if (name.empty())
            return std::nullopt;
        if (name == "ut" || name == "gmt" || name == "z") {
            offset_min = 0;
        } else if (name == "est") {
            offset_min = -5 * 60;
        } else if (name == "edt") {
            offset_min = -4 * 60;
        } else if (name == "cst") {
            offset_min = -6 * 60;
        } else if (name == "cdt") {
            offset_min = -5 * 60;
        } else if (name == "mst") {
            offset_min = -7 * 60;
        } else if (name == "mdt") {
            offset_min = -6 * 60;
        } else if (name == "pst") {
            offset_min = -8 * 60;
        } else if (name == "pdt") {
            offset_min = -7 * 60;
        } else if (name.size() == 1 && name != "j") {
            offset_min = 0;  // military zones carry no reliable meaning
        } else {
            return std::nullopt;
        }
    }
    cur.skip_ws();
    if (cur.eat('(')) {
        int depth = 1;
        while (!cur.done() && depth > 0) {
            if (cur.s[cur.i] == '(')
                ++depth;
            if (cur.s[cur.i] == ')')
                --depth;
            ++cur.i;
        }
        if (depth != 0)
            return std::nullopt;
        cur.skip_ws();
    }
    if (!cur.done())
        return std::nullopt;
    c.day = *day;
    c.hour = *hh;
    c.minute = *mm;
    c.second = ss;
    auto ms = to_ms(c);
    if (!ms)
        return std::nullopt;
    return *ms - offset_min * 60 * 1000;
}

// "%a %b %e %H:%M:%S %Y"
std::optional<std::int64_t> parse_asctime(std::string_view text) {
    Cursor cur{text};
    Civil c{};
    c.weekday = day_index(cur.alpha(), false);
    if (c.weekday < 0 || !cur.eat(' '))
        return std::nullopt;
    c.month = month_index(cur.alpha());
    if (c.month == 0 || !cur.eat(' '))
        return std::nullopt;
    cur.eat(' ');  // a one-digit day may be padded with a space
    auto d = cur.digits(1, 2);
    if (!d || !cur.eat(' '))
        return std::nullopt;
    auto hh = cur.digits(2, 2);
    if (!hh || !cur.eat(':'))
        return std::nullopt;
    auto mm = cur.digits(2, 2);
    if (!mm || !cur.eat(':'))
        return std::nullopt;
    auto ss = cur.digits(2, 2);
    if (!ss || !cur.eat(' '))
        return std::nullopt;
    auto y = cur.digits(4, 4);
    if (!y || !cur.done())
        return std::nullopt;
    c.year = *y;
    c.day = *d;
    c.hour = *hh;
    c.minute = *mm;
    c.second = *ss;
    return to_ms(c);
}

// "%A, %d-%b-%y %H:%M:%S GMT"
std::optional<std::int64_t> parse_rfc850(std::string_view text, std::int64_t now_ms) {
    Cursor cur{text};
    Civil c{};
    c.weekday = day_index(cur.alpha(), true);
    if (c.weekday < 0 || !cur.eat(',') || !cur.eat(' '))
        return std::nullopt;
    auto d = cur.digits(2, 2);
    if (!d || !cur.eat('-'))
        return std::nullopt;
    c.month = month_index(cur.alpha());
    if (c.month == 0 || !cur.eat('-'))
        return std::nullopt;
    auto yy = cur.digits(2, 2);
    if (!yy || !cur.eat(' '))
        return std::nullopt;
    auto hh = cur.digits(2, 2);
    if (!hh || !cur.eat(':'))
        return std::nullopt;
    auto mm = cur.digits(2, 2);
    if (!mm || !cur.eat(':'))
        return std::nullopt;
    auto ss = cur.digits(2, 2);
    if (!ss || !cur.eat(' '))
        return std::nullopt;
    if (cur.s.substr(cur.i) != "GMT")
        return std::nullopt;
    const std::time_t secs = static_cast<std::time_t>(now_ms / 1000);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    const std::int64_t current = tm.tm_year + 1900;
    std::int64_t year = current - current % 100 + *yy;
    if (year > current + 50)
        year -= 100;
    c.year = year;
    c.day = *d;
    c.hour = *hh;
    c.minute = *mm;
    c.second = *ss;
    return to_ms(c);
}

// The seconds of a numeric Retry-After, when the text is a decimal number.
std::optional<double> parse_seconds(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    const auto lower = ascii_lowercase(text);
    if (contains(lower, "x") || contains(lower, "("))
        return std::nullopt;  // no hex, no nan(...)
    const std::string copy(text);
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(copy.c_str(), &end);
    if (end != copy.c_str() + copy.size())
        return std::nullopt;
    return v;
}

std::optional<std::int64_t> retry_after_time(std::string_view raw, std::int64_t now_ms) {
    const auto text = trim_ascii(raw);
    if (auto secs = parse_seconds(text)) {
        const double ms = *secs * 1000.0;
        std::int64_t delta = 0;
        if (std::isnan(ms)) {
            delta = 0;
        } else if (ms >= 9.2233720368547758e18) {
            delta = std::numeric_limits<std::int64_t>::max();
        } else if (ms <= -9.2233720368547758e18) {
            delta = std::numeric_limits<std::int64_t>::min();
        } else {
            delta = static_cast<std::int64_t>(ms);  // toward zero
        }
        std::int64_t sum = 0;
        if (__builtin_add_overflow(now_ms, delta, &sum))
            return std::numeric_limits<std::int64_t>::min();
        return sum;
    }
    return http_date(text, now_ms);
}

}  // namespace

std::string_view kind_string(GmailErrorKind kind) noexcept {
    return kKindStrings[static_cast<std::size_t>(kind)];
}

std::string_view default_message(GmailErrorKind kind) noexcept {
    return kDefaultMessages[static_cast<std::size_t>(kind)];
}

GmailError GmailError::make(GmailErrorKind kind) {
    return with_message(kind, std::string(default_message(kind)));
}

GmailError GmailError::with_message(GmailErrorKind kind, std::string message) {
    GmailError e;
    e.kind = kind;
    e.message = std::move(message);
    return e;
}

bool is_visible_header_value(std::string_view value) noexcept {
    for (unsigned char c : value) {
        if (!(c == '\t' || (c >= 32 && c <= 126)))
            return false;
    }
    return true;
}

std::optional<std::int64_t> http_date(std::string_view text, std::int64_t now_ms) {
    if (auto v = parse_imf(text))
        return v;
    if (auto v = parse_asctime(text))
        return v;
    return parse_rfc850(text, now_ms);
}

GmailError GmailError::from_status(std::uint16_t status, std::string_view body,
                                   std::optional<std::string_view> retry_after,
                                   std::int64_t now_ms) {
    using nlohmann::json;
    // A body that is not JSON, or nested deeper than any answer of Gmail's, reads as no body.
    auto parsed = parvex_base::json::parse(body, parvex_base::json::Duplicates::LastWins);
    const json doc = parsed.ok() ? std::move(parsed).value() : json();
    static const json kNoError;
    const json& error = [&]() -> const json& {
        if (!doc.is_object())
            return kNoError;
        auto it = doc.find("error");
        return it == doc.end() ? kNoError : *it;
    }();

    std::vector<std::string> reasons;
    if (error.is_object()) {
        for (const char* key : {"errors", "details"}) {
            auto it = error.find(key);
            if (it == error.end() || !it->is_array())
                continue;
            for (const auto& entry : *it) {
                if (!entry.is_object())
                    continue;
                auto r = entry.find("reason");
                if (r != entry.end() && r->is_string())
                    reasons.push_back(r->get<std::string>());
            }
        }
    }
    auto has_reason = [&](std::string_view r) {
        for (const auto& x : reasons) {
            if (x == r)
                return true;
        }
        return false;
    };
    auto mentions = [&](std::string_view needle) {
        if (!error.is_object())
            return false;
        auto m = error.find("message");
        if (m != error.end() && m->is_string() &&
            contains(ascii_lowercase(m->get<std::string>()), needle)) {
            return true;
        }
        auto errs = error.find("errors");
        if (errs != error.end() && errs->is_array()) {
            for (const auto& entry : *errs) {
                if (!entry.is_object())
                    continue;
                auto em = entry.find("message");
                if (em != entry.end() && em->is_string() &&
                    contains(ascii_lowercase(em->get<std::string>()), needle)) {
                    return true;
                }
            }
        }
        return false;
    };

    std::optional<std::int64_t> t;
    if (retry_after)
        t = retry_after_time(*retry_after, now_ms);

    GmailError e;
    e.status = status;
    if (status == 413) {
        e.kind = GmailErrorKind::Oversized;
        e.message = "This message is larger than Gmail's size limit.";
        e.reason = kReasonTooLarge;
        if (t && *t > now_ms)
            e.retry_at = t;
        return e;
    }

    const bool error_code_signed_out =
        error.is_string() &&
        (error == "invalid_grant" || error == "invalid_client" || error == "unauthorized_client");
    const bool signed_out = status == 401 || error_code_signed_out;
    const bool daily = has_reason("dailyLimitExceeded");
    const bool gmail_off =
        status == 400 && has_reason("failedPrecondition") && mentions("mail service not enabled");
    const bool sending_limit = (status == 403 || status == 429) && mentions("(mail sending)");
    const bool domain_policy = status == 403 && has_reason("domainPolicy");
    const bool rate_limited = status == 429 || has_reason("rateLimitExceeded") ||
                              has_reason("userRateLimitExceeded") || has_reason("quotaExceeded") ||
                              daily || has_reason("RESOURCE_EXHAUSTED") ||
                              has_reason("RATE_LIMIT_EXCEEDED");
    bool label_gone = false;
    if ((status == 400 || status == 404) && error.is_object()) {
        auto m = error.find("message");
        if (m != error.end() && m->is_string()) {
            const auto l = ascii_lowercase(m->get<std::string>());
            label_gone = contains(l, "label") &&
                         (contains(l, "invalid") || contains(l, "not found") ||
                          contains(l, "does not exist") || contains(l, "doesn't exist") ||
                          contains(l, "missing") || contains(l, "unknown"));
        }
    }

    if (signed_out) {
        e.kind = GmailErrorKind::Authentication;
    } else if (sending_limit || gmail_off) {
        e.kind = GmailErrorKind::Invalid;
    } else if (rate_limited) {
        e.kind = GmailErrorKind::Quota;
    } else if (domain_policy) {
        e.kind = GmailErrorKind::Invalid;
    } else if (status == 403) {
        e.kind = GmailErrorKind::Permission;
    } else if (label_gone) {
        e.kind = GmailErrorKind::InvalidLabel;
    } else if (status >= 500) {
        e.kind = GmailErrorKind::Server;
    } else {
        e.kind = GmailErrorKind::Invalid;
    }

    if (daily) {
        e.message = std::string(kDailyLimitMessage);
        e.reason = kReasonDaily;
        e.daily_limit = true;
    } else if (sending_limit) {
        e.message = "Gmail's sending limit for this account was reached. Try again later.";
        e.reason = kReasonSending;
    } else if (gmail_off) {
        e.message = "This Google account does not have Gmail enabled.";
        e.reason = kReasonDisabled;
    } else if (domain_policy) {
        e.message = "Your Google Workspace administrator has turned off Gmail access for apps.";
        e.reason = kReasonDomain;
    } else {
        e.message = std::string(default_message(e.kind));
    }
    e.account_blocked = domain_policy || gmail_off;

    if (rate_limited && !sending_limit) {
        const std::int64_t floor = daily ? now_ms + 3'600'000 : now_ms;
        e.retry_at = std::max(t.value_or(0), floor);
    } else if (t && *t > now_ms) {
        e.retry_at = t;
    }
    return e;
}

GmailError transport_error(parvex_base::http::HttpError failure, bool maybe_sent) {
    GmailError e;
    if (failure.is_timeout()) {
        e = GmailError::with_message(GmailErrorKind::Offline, "Gmail did not answer in time.");
    } else {
        // The HTTP client decodes no content encodings, so no failure of it is a decoding one.
        e = GmailError::make(GmailErrorKind::Offline);
    }
    e.maybe_sent = maybe_sent;
    return e;
}

}  // namespace parvex_gmail
