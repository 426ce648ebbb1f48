// The English phrase reader behind "schedule.parse", its resolution against a current time held
// at a fixed offset, and the choice of the answered instant in the local zone (clock changes
// included).
#include "parvex_rpc/schedule_parse.hpp"

#include <parvex_core/sending/schedule.hpp>
#include <parvex_model/unicode_text.hpp>

#include <array>
#include <charconv>
#include <cstdio>
#include <vector>

namespace parvex_rpc::rpc::schedule {

namespace {

namespace zone = parvex_mime::zone;

constexpr std::int64_t kPhraseDaySeconds = 86'400;
// The largest offset the reader resolves against: 25:59:59.
constexpr std::int32_t kPhraseMaxOffset = 25 * 3600 + 59 * 60 + 59;

enum class PhraseTokenKind : std::uint8_t { Word, Number, Plus, Minus, Comma };

struct PhraseToken {
    PhraseTokenKind kind;
    std::string text;
};

bool phrase_digit(char c) { return c >= '0' && c <= '9'; }
bool phrase_letter(char c) { return c >= 'a' && c <= 'z'; }

// Words, numbers (with ":", ".", "/" inside, and "-" inside a year-month-day), signs and commas;
// none for any other character.
std::optional<std::vector<PhraseToken>> phrase_tokens(std::string_view text) {
    std::vector<PhraseToken> out;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == ' ' || c == '\t') {
            ++i;
        } else if (phrase_letter(c)) {
            std::size_t j = i;
            while (j < text.size() && phrase_letter(text[j]))
                ++j;
            out.push_back({PhraseTokenKind::Word, std::string(text.substr(i, j - i))});
            i = j;
        } else if (phrase_digit(c)) {
            std::size_t j = i;
            std::string number;
            while (j < text.size()) {
                const char d = text[j];
                const bool joins = (d == ':' || d == '.' || d == '/') && j + 1 < text.size() &&
                                   phrase_digit(text[j + 1]);
                // "-" continues only a year-month-day ("2026-03" and "2026-03-04").
                const bool iso_dash =
                    d == '-' && j + 1 < text.size() && phrase_digit(text[j + 1]) &&
                    ((number.size() == 4 && number.find_first_not_of("0123456789") == std::string::npos) ||
                     (number.size() > 5 && number.size() <= 7 && number[4] == '-' &&
                      number.find('-', 5) == std::string::npos));
                if (phrase_digit(d) || joins || iso_dash) {
                    number.push_back(d);
                    ++j;
                } else {
                    break;
                }
            }
            out.push_back({PhraseTokenKind::Number, std::move(number)});
            i = j;
        } else if (c == '+') {
            out.push_back({PhraseTokenKind::Plus, "+"});
            ++i;
        } else if (c == '-') {
            out.push_back({PhraseTokenKind::Minus, "-"});
            ++i;
        } else if (c == ',') {
            out.push_back({PhraseTokenKind::Comma, ","});
            ++i;
        } else if (c == '.') {
            ++i;  // a full stop outside a number ("a.m." reads as "a" "m")
        } else {
            return std::nullopt;
        }
    }
    return out;
}

std::optional<std::int64_t> phrase_integer(std::string_view s) {
    if (s.empty() || s.size() > 12)
        return std::nullopt;
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return v;
}

int phrase_weekday(std::string_view w) {
    static constexpr std::array<std::array<std::string_view, 4>, 7> kNames = {{
        {"mon", "monday", "", ""},
        {"tue", "tues", "tuesday", ""},
        {"wed", "weds", "wednesday", ""},
        {"thu", "thur", "thurs", "thursday"},
        {"fri", "friday", "", ""},
        {"sat", "saturday", "", ""},
        {"sun", "sunday", "", ""},
    }};
    for (std::size_t d = 0; d < kNames.size(); ++d) {
        for (auto n : kNames[d]) {
            if (!n.empty() && n == w)
                return static_cast<int>(d) + 1;
        }
    }
    return 0;
}

int phrase_month(std::string_view w) {
    static constexpr std::array<std::array<std::string_view, 3>, 12> kNames = {{
        {"jan", "january", ""}, {"feb", "february", ""}, {"mar", "march", ""},
        {"apr", "april", ""},   {"may", "", ""},         {"jun", "june", ""},
        {"jul", "july", ""},    {"aug", "august", ""},   {"sep", "sept", "september"},
        {"oct", "october", ""}, {"nov", "november", ""}, {"dec", "december", ""},
    }};
    for (std::size_t m = 0; m < kNames.size(); ++m) {
        for (auto n : kNames[m]) {
            if (!n.empty() && n == w)
                return static_cast<int>(m) + 1;
        }
    }
    return 0;
}

// The unit of an amount: its class and how many of the class's units one of it is.
std::optional<std::pair<AmountClass, std::int64_t>> phrase_unit(std::string_view w) {
    struct Unit {
        std::string_view name;
        AmountClass unit;
        std::int64_t factor;
    };
    static constexpr Unit kUnits[] = {
        {"s", AmountClass::Seconds, 1},        {"sec", AmountClass::Seconds, 1},
        {"secs", AmountClass::Seconds, 1},     {"second", AmountClass::Seconds, 1},
        {"seconds", AmountClass::Seconds, 1},  {"m", AmountClass::Seconds, 60},
        {"min", AmountClass::Seconds, 60},     {"mins", AmountClass::Seconds, 60},
        {"minute", AmountClass::Seconds, 60},  {"minutes", AmountClass::Seconds, 60},
        {"h", AmountClass::Seconds, 3600},     {"hr", AmountClass::Seconds, 3600},
        {"hrs", AmountClass::Seconds, 3600},   {"hour", AmountClass::Seconds, 3600},
        {"hours", AmountClass::Seconds, 3600}, {"d", AmountClass::Days, 1},
        {"day", AmountClass::Days, 1},         {"days", AmountClass::Days, 1},
        {"w", AmountClass::Days, 7},           {"wk", AmountClass::Days, 7},
        {"wks", AmountClass::Days, 7},         {"week", AmountClass::Days, 7},
        {"weeks", AmountClass::Days, 7},       {"mo", AmountClass::Months, 1},
        {"mos", AmountClass::Months, 1},       {"month", AmountClass::Months, 1},
        {"months", AmountClass::Months, 1},    {"y", AmountClass::Months, 12},
        {"yr", AmountClass::Months, 12},       {"yrs", AmountClass::Months, 12},
        {"year", AmountClass::Months, 12},     {"years", AmountClass::Months, 12},
    };
    for (const auto& u : kUnits) {
        if (u.name == w)
            return std::pair{u.unit, u.factor};
    }
    return std::nullopt;
}

bool phrase_leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

std::int32_t phrase_days_in(std::int64_t year, std::int32_t month) {
    static constexpr std::int32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && phrase_leap(year) ? 29 : kDays[month - 1];
}

bool phrase_valid_day(std::optional<std::int32_t> year, std::int32_t month, std::int32_t day) {
    if (month < 1 || month > 12 || day < 1)
        return false;
    return day <= phrase_days_in(year.value_or(2000), month);
}

// A clock time "H", "H:MM", "H.MM", "H:MM:SS" or "H:MM:SS.fff" (hours 0..24 checked later).
std::optional<ClockTime> phrase_clock(std::string_view s, bool bare_allowed) {
    ClockTime t;
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || s[i] == ':' || s[i] == '.') {
            parts.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    if (s.find('/') != std::string_view::npos || s.find('-') != std::string_view::npos)
        return std::nullopt;
    if (parts.size() == 1 && !bare_allowed)
        return std::nullopt;
    if (parts.empty() || parts.size() > 4 || parts[0].empty() || parts[0].size() > 2)
        return std::nullopt;
    auto hour = phrase_integer(parts[0]);
    if (!hour || *hour > 24)
        return std::nullopt;
    t.hour = static_cast<std::int32_t>(*hour);
    if (parts.size() >= 2) {
        if (parts[1].size() != 2)
            return std::nullopt;
        auto minute = phrase_integer(parts[1]);
        if (!minute || *minute > 59)
            return std::nullopt;
        t.minute = static_cast<std::int32_t>(*minute);
    }
    if (parts.size() >= 3) {
        if (parts[2].size() != 2)
            return std::nullopt;
        auto second = phrase_integer(parts[2]);
        if (!second || *second > 59)
            return std::nullopt;
        t.second = static_cast<std::int32_t>(*second);
    }
    if (parts.size() == 4) {
        if (parts[3].empty() || parts[3].size() > 9 ||
            parts[3].find_first_not_of("0123456789") != std::string_view::npos)
            return std::nullopt;
        std::string digits(parts[3]);
        digits.resize(9, '0');
        t.nanos = static_cast<std::int32_t>(*phrase_integer(digits));
    }
    if (t.hour == 24 && (t.minute != 0 || t.second != 0 || t.nanos != 0))
        return std::nullopt;
    return t;
}

// A numeric date "a/b", "a/b/c" or "y-m-d".
std::optional<CalendarDate> phrase_numeric_date(std::string_view s, bool month_first) {
    const char sep = s.find('/') != std::string_view::npos ? '/' : '-';
    if (s.find(sep) == std::string_view::npos)
        return std::nullopt;
    std::vector<std::int64_t> parts;
    std::vector<std::size_t> widths;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || s[i] == sep) {
            auto v = phrase_integer(s.substr(start, i - start));
            if (!v)
                return std::nullopt;
            parts.push_back(*v);
            widths.push_back(i - start);
            start = i + 1;
        }
    }
    CalendarDate d;
    if (sep == '-') {
        if (parts.size() != 3 || widths[0] != 4)
            return std::nullopt;
        d.year = static_cast<std::int32_t>(parts[0]);
        d.month = static_cast<std::int32_t>(parts[1]);
        d.day = static_cast<std::int32_t>(parts[2]);
    } else {
        if (parts.size() < 2 || parts.size() > 3 || widths[0] > 2 || widths[1] > 2)
            return std::nullopt;
        d.month = static_cast<std::int32_t>(month_first ? parts[0] : parts[1]);
        d.day = static_cast<std::int32_t>(month_first ? parts[1] : parts[0]);
        if (parts.size() == 3) {
            if (widths[2] == 2)
                d.year = static_cast<std::int32_t>(2000 + parts[2]);
            else if (widths[2] == 4)
                d.year = static_cast<std::int32_t>(parts[2]);
            else
                return std::nullopt;
        }
    }
    if (!phrase_valid_day(d.year, d.month, d.day))
        return std::nullopt;
    return d;
}

// The reader over the tokens; every part may come once (amounts of one class add up).
class PhraseReader {
  public:
    PhraseReader(std::vector<PhraseToken> tokens, bool month_first)
        : t_(std::move(tokens)), month_first_(month_first) {}

    std::optional<Reading> read() {
        while (i_ < t_.size()) {
            if (!step())
                return std::nullopt;
        }
        if (std::holds_alternative<std::monostate>(r_.date) && !r_.time)
            return std::nullopt;
        return r_;
    }

  private:
    const PhraseToken* at(std::size_t k) const { return k < t_.size() ? &t_[k] : nullptr; }
    bool word_at(std::size_t k, std::string_view w) const {
        const PhraseToken* x = at(k);
        return x != nullptr && x->kind == PhraseTokenKind::Word && x->text == w;
    }
    bool number_at(std::size_t k) const {
        const PhraseToken* x = at(k);
        return x != nullptr && x->kind == PhraseTokenKind::Number;
    }
    bool set_date(std::variant<std::monostate, CalendarDate, Amount, NamedDay> d) {
        if (!std::holds_alternative<std::monostate>(r_.date))
            return false;
        r_.date = std::move(d);
        return true;
    }
    bool set_time(ClockTime t) {
        if (r_.time)
            return false;
        r_.time = t;
        return true;
    }
    bool add_amount(AmountClass unit, std::int64_t count) {
        if (auto* a = std::get_if<Amount>(&r_.date); a != nullptr && !a->named && a->unit == unit &&
                                                     last_was_amount_) {
            a->count += count;
            return true;
        }
        return set_date(Amount{unit, count, false});
    }
    // A day number with an optional ordinal suffix ("14", "14th").
    std::optional<std::int32_t> day_number(std::size_t& k) const {
        if (!number_at(k))
            return std::nullopt;
        auto v = phrase_integer(t_[k].text);
        if (!v || *v < 1 || *v > 31)
            return std::nullopt;
        ++k;
        if (word_at(k, "st") || word_at(k, "nd") || word_at(k, "rd") || word_at(k, "th"))
            ++k;
        return static_cast<std::int32_t>(*v);
    }
    // ", 2026" or " 2026" after a month and day.
    std::optional<std::int32_t> year_after(std::size_t& k) const {
        std::size_t j = k;
        if (at(j) != nullptr && at(j)->kind == PhraseTokenKind::Comma)
            ++j;
        if (!number_at(j) || t_[j].text.size() != 4)
            return std::nullopt;
        auto v = phrase_integer(t_[j].text);
        if (!v)
            return std::nullopt;
        k = j + 1;
        return static_cast<std::int32_t>(*v);
    }
    // "am"/"pm" (also "a.m." as "a" "m") after a clock time: the 24-hour hour.
    bool meridiem(ClockTime& t) {
        bool pm = false;
        if (t.hour < 1 || t.hour > 12)
            return false;  // "13pm" does not read: the "pm" is left over
        if (word_at(i_, "am") || word_at(i_, "pm")) {
            pm = t_[i_].text == "pm";
            ++i_;
        } else if ((word_at(i_, "a") || word_at(i_, "p")) && word_at(i_ + 1, "m")) {
            pm = t_[i_].text == "p";
            i_ += 2;
        } else {
            return false;
        }
        t.hour = t.hour % 12 + (pm ? 12 : 0);
        return true;
    }
    // "z", "utc", "gmt", each optionally followed by a signed offset, or a signed offset alone.
    void offset(ClockTime& t) {
        bool named = false;
        if (word_at(i_, "z") || word_at(i_, "utc") || word_at(i_, "gmt")) {
            named = true;
            ++i_;
            t.offset = 0;
        }
        const PhraseToken* sign = at(i_);
        if (sign == nullptr || (sign->kind != PhraseTokenKind::Plus && sign->kind != PhraseTokenKind::Minus) ||
            !number_at(i_ + 1))
            return;
        const std::string& n = t_[i_ + 1].text;
        std::int64_t hours = 0;
        std::int64_t minutes = 0;
        if (n.size() == 5 && n[2] == ':') {
            hours = phrase_integer(n.substr(0, 2)).value_or(-1);
            minutes = phrase_integer(n.substr(3, 2)).value_or(-1);
        } else if (n.size() == 4 && n.find_first_not_of("0123456789") == std::string::npos) {
            hours = phrase_integer(n.substr(0, 2)).value_or(-1);
            minutes = phrase_integer(n.substr(2, 2)).value_or(-1);
        } else if (n.size() <= 2 && n.find_first_not_of("0123456789") == std::string::npos) {
            hours = phrase_integer(n).value_or(-1);
        } else {
            return;
        }
        if (hours < 0 || hours > 25 || minutes < 0 || minutes > 59)
            return;
        if (!named && sign->kind == PhraseTokenKind::Minus && n.size() <= 2)
            return;  // "5pm - 2" is no offset
        const auto seconds = static_cast<std::int32_t>(hours * 3600 + minutes * 60);
        t.offset = sign->kind == PhraseTokenKind::Minus ? -seconds : seconds;
        i_ += 2;
    }
    bool clock_from(ClockTime t) {
        (void)meridiem(t);
        if (t.hour == 24)
            t.hour = 0;
        offset(t);
        return set_time(t);
    }

    bool step() {
        const PhraseToken& tok = t_[i_];
        if (tok.kind == PhraseTokenKind::Comma) {
            ++i_;
            return true;
        }
        if (tok.kind == PhraseTokenKind::Plus || tok.kind == PhraseTokenKind::Minus) {
            // A signed amount: "-2h", "+ 3 days".
            const bool negative = tok.kind == PhraseTokenKind::Minus;
            ++i_;
            return amount(negative);
        }
        if (tok.kind == PhraseTokenKind::Number)
            return number();
        return word();
    }

    // A whole number or "a"/"an", then a unit; "ago" after it turns it back.
    bool amount(bool negative) {
        std::int64_t count = 0;
        if (number_at(i_)) {
            auto v = phrase_integer(t_[i_].text);
            if (!v)
                return false;
            count = *v;
        } else if (word_at(i_, "a") || word_at(i_, "an")) {
            count = 1;
        } else {
            return false;
        }
        const PhraseToken* unit_token = at(i_ + 1);
        if (unit_token == nullptr || unit_token->kind != PhraseTokenKind::Word)
            return false;
        auto unit = phrase_unit(unit_token->text);
        if (!unit || count > 1'000'000'000)
            return false;
        i_ += 2;
        std::int64_t n = count * unit->second;
        if (word_at(i_, "ago")) {
            negative = !negative;
            ++i_;
        }
        if (!add_amount(unit->first, negative ? -n : n))
            return false;
        last_was_amount_ = true;
        return true;
    }

    bool number() {
        const std::string& s = t_[i_].text;
        // An amount: "2 hours", "3d".
        if (const PhraseToken* next = at(i_ + 1); next != nullptr && next->kind == PhraseTokenKind::Word &&
                                            phrase_unit(next->text) &&
                                            s.find_first_not_of("0123456789") == std::string::npos) {
            after_at_ = false;
            return amount(false);
        }
        last_was_amount_ = false;
        if (auto d = phrase_numeric_date(s, month_first_)) {
            ++i_;
            return set_date(*d);
        }
        // "14 march", "14th of march [2026]".
        {
            std::size_t k = i_;
            auto day = day_number(k);
            if (day && word_at(k, "of"))
                ++k;
            if (day && at(k) != nullptr && at(k)->kind == PhraseTokenKind::Word &&
                phrase_month(at(k)->text) != 0) {
                NamedDay n;
                n.kind = NamedDay::Kind::MonthDay;
                n.month = phrase_month(at(k)->text);
                n.day = *day;
                ++k;
                n.year = year_after(k);
                if (!phrase_valid_day(n.year, n.month, n.day))
                    return false;
                i_ = k;
                return set_date(n);
            }
        }
        // A clock time: "9:30", "9.30pm", "9 am", or a bare hour after "at".
        const bool bare = after_at_ || word_at(i_ + 1, "am") || word_at(i_ + 1, "pm") ||
                          ((word_at(i_ + 1, "a") || word_at(i_ + 1, "p")) && word_at(i_ + 2, "m"));
        after_at_ = false;
        auto clock = phrase_clock(s, bare);
        if (!clock)
            return false;
        ++i_;
        return clock_from(*clock);
    }

    bool word() {
        const std::string w = t_[i_].text;
        const bool was_at = w == "at";
        after_at_ = false;
        if (w == "at" || w == "on" || w == "in" || w == "the" || w == "of" || w == "and" ||
            w == "by") {
            ++i_;
            after_at_ = was_at;
            return true;
        }
        if (w == "a" || w == "an")
            return amount(false);
        last_was_amount_ = false;
        if (w == "now") {
            ++i_;
            return set_date(Amount{AmountClass::Seconds, 0, false});
        }
        if (w == "today" || w == "tomorrow" || w == "yesterday") {
            ++i_;
            const std::int64_t days = w == "tomorrow" ? 1 : w == "yesterday" ? -1 : 0;
            return set_date(Amount{AmountClass::Days, days, true});
        }
        if (w == "noon" || w == "midday" || w == "midnight") {
            ++i_;
            ClockTime t{w == "midnight" ? 0 : 12, 0, 0, 0, std::nullopt};
            offset(t);
            return set_time(t);
        }
        std::int32_t direction = 0;
        std::size_t k = i_;
        if (w == "next" || w == "last" || w == "this") {
            direction = w == "next" ? 1 : w == "last" ? -1 : 2;
            ++k;
            const PhraseToken* what = at(k);
            if (what == nullptr || what->kind != PhraseTokenKind::Word)
                return false;
            if (auto unit = phrase_unit(what->text);
                unit && (what->text == "week" || what->text == "month" || what->text == "year")) {
                i_ = k + 1;
                const std::int64_t n = direction == 2 ? 0 : direction * unit->second;
                return set_date(Amount{unit->first, n, false});
            }
        }
        const PhraseToken* name = at(k);
        if (name == nullptr || name->kind != PhraseTokenKind::Word)
            return false;
        if (int wd = phrase_weekday(name->text); wd != 0) {
            NamedDay n;
            n.kind = NamedDay::Kind::Weekday;
            n.direction = direction;
            n.weekday = wd;
            i_ = k + 1;
            return set_date(n);
        }
        if (int month = phrase_month(name->text); month != 0) {
            NamedDay n;
            n.direction = direction;
            n.month = month;
            std::size_t j = k + 1;
            if (auto day = day_number(j)) {
                n.kind = NamedDay::Kind::MonthDay;
                n.day = *day;
                n.year = year_after(j);
                if (!phrase_valid_day(n.year, n.month, n.day))
                    return false;
            } else {
                n.kind = NamedDay::Kind::Month;
            }
            i_ = j;
            return set_date(n);
        }
        return false;
    }

    std::vector<PhraseToken> t_;
    bool month_first_;
    std::size_t i_ = 0;
    Reading r_;
    bool after_at_ = false;
    bool last_was_amount_ = false;
};

// ---- resolution ----

struct PhraseWall {
    std::int64_t days = 0;  // since 1970-01-01
    std::int64_t second_of_day = 0;
    std::int32_t nanos = 0;
};

PhraseWall phrase_wall_of(const Moment& m, std::int32_t offset) {
    const std::int64_t local = m.seconds + offset;
    PhraseWall w;
    w.days = local >= 0 ? local / kPhraseDaySeconds : -((-local + kPhraseDaySeconds - 1) / kPhraseDaySeconds);
    w.second_of_day = local - w.days * kPhraseDaySeconds;
    w.nanos = m.nanos;
    return w;
}

Moment phrase_moment_of(std::int64_t days, std::int64_t second_of_day, std::int32_t nanos,
                        std::int32_t offset) {
    return Moment{days * kPhraseDaySeconds + second_of_day - offset, nanos};
}

// 1 Monday .. 7 Sunday.
std::int32_t phrase_weekday_of(std::int64_t days) {
    return static_cast<std::int32_t>(((days % 7) + 7 + 3) % 7) + 1;
}

std::optional<std::int64_t> phrase_days(std::int64_t year, std::int32_t month, std::int32_t day) {
    if (year < -9999 || year > 9999 || !phrase_valid_day(static_cast<std::int32_t>(year), month, day))
        return std::nullopt;
    if (day > phrase_days_in(year, month))
        return std::nullopt;
    return zone::days_from_civil(year, month, day);
}

bool phrase_in_range(const Moment& m) {
    return m.seconds >= zone::kMinSeconds && m.seconds <= zone::kMaxSeconds;
}

std::optional<Moment> phrase_resolve(const Reading& r, const FixedNow& now) {
    const PhraseWall today = phrase_wall_of(now.at, now.offset);
    const zone::Date civil = zone::civil_from_days(today.days);
    const std::int64_t nine = 9 * 3600;
    std::int64_t days = today.days;
    std::int64_t second_of_day = nine;
    std::int32_t nanos = 0;
    std::int32_t offset = now.offset;
    bool keeps_clock = false;
    // The clock of the reading, or the default; the offset of an explicit one.
    auto use_clock = [&](std::int64_t fallback_seconds, std::int32_t fallback_nanos) {
        if (r.time) {
            second_of_day = r.time->hour * 3600 + r.time->minute * 60 + r.time->second;
            nanos = r.time->nanos;
            if (r.time->offset)
                offset = *r.time->offset;
        } else {
            second_of_day = fallback_seconds;
            nanos = fallback_nanos;
        }
    };
    auto at_days = [&](std::int64_t d) { return phrase_moment_of(d, second_of_day, nanos, offset); };

    if (const auto* a = std::get_if<Amount>(&r.date)) {
        if (a->unit == AmountClass::Seconds) {
            Moment moved{now.at.seconds + a->count, now.at.nanos};
            if (!r.time)
                return phrase_in_range(moved) ? std::optional(moved) : std::nullopt;
            days = phrase_wall_of(moved, now.offset).days;
            use_clock(0, 0);
        } else if (a->unit == AmountClass::Days) {
            days = today.days + a->count;
            keeps_clock = !a->named;
            use_clock(keeps_clock ? today.second_of_day : nine, keeps_clock ? today.nanos : 0);
        } else {
            std::int64_t months = static_cast<std::int64_t>(civil.year) * 12 + (civil.month - 1) + a->count;
            const std::int64_t year = months >= 0 ? months / 12 : -((-months + 11) / 12);
            const auto month = static_cast<std::int32_t>(months - year * 12 + 1);
            const std::int32_t day = std::min(civil.day, phrase_days_in(year, month));
            auto d = phrase_days(year, month, day);
            if (!d)
                return std::nullopt;
            days = *d;
            use_clock(today.second_of_day, today.nanos);
        }
    } else if (const auto* c = std::get_if<CalendarDate>(&r.date)) {
        use_clock(nine, 0);
        if (c->year) {
            auto d = phrase_days(*c->year, c->month, c->day);
            if (!d)
                return std::nullopt;
            days = *d;
        } else {
            // Without a year: this year's, or next year's when this year's has passed.
            std::optional<std::int64_t> d;
            for (std::int64_t y = civil.year; y <= civil.year + 8 && !d; ++y) {
                auto candidate = phrase_days(y, c->month, c->day);
                if (candidate && *candidate >= today.days)
                    d = candidate;
            }
            if (!d)
                return std::nullopt;
            days = *d;
        }
    } else if (const auto* n = std::get_if<NamedDay>(&r.date)) {
        use_clock(nine, 0);
        if (n->kind == NamedDay::Kind::Weekday) {
            const std::int32_t now_wd = phrase_weekday_of(today.days);
            std::int64_t delta = (n->weekday - now_wd + 7) % 7;
            if (n->direction == 1 && delta == 0)
                delta = 7;
            if (n->direction == -1)
                delta = delta == 0 ? -7 : delta - 7;
            days = today.days + delta;
            // A bare weekday whose time today has passed means next week's.
            if (n->direction == 0 && delta == 0 && at_days(days) <= now.at)
                days += 7;
        } else {
            const std::int32_t day = n->kind == NamedDay::Kind::MonthDay ? n->day : 1;
            auto on = [&](std::int64_t y) -> std::optional<std::int64_t> {
                return phrase_days(y, n->month, day);
            };
            // The reference day: for a month alone, the first of this month.
            const std::int64_t reference =
                n->kind == NamedDay::Kind::MonthDay
                    ? today.days
                    : phrase_days(civil.year, civil.month, 1).value_or(today.days);
            std::optional<std::int64_t> d;
            if (n->year) {
                d = on(*n->year);
            } else if (n->direction == 2) {
                d = on(civil.year);
            } else if (n->direction == -1) {
                for (std::int64_t y = civil.year; y >= civil.year - 8 && !d; --y) {
                    auto candidate = on(y);
                    if (candidate && *candidate < reference)
                        d = candidate;
                }
            } else {
                for (std::int64_t y = civil.year; y <= civil.year + 8 && !d; ++y) {
                    auto candidate = on(y);
                    if (candidate && (n->direction == 1 ? *candidate > reference
                                                        : *candidate >= reference))
                        d = candidate;
                }
            }
            if (!d)
                return std::nullopt;
            days = *d;
        }
    } else {
        // A clock time alone: the next time the clock shows it.
        use_clock(nine, 0);
        days = today.days;
        if (at_days(days) <= now.at)
            days += 1;
    }
    const Moment out = at_days(days);
    if (!phrase_in_range(out))
        return std::nullopt;
    return out;
}

std::int64_t phrase_millis(const Moment& m) { return m.seconds * 1000 + m.nanos / 1'000'000; }

// An instant of the zone library as a moment with its nanoseconds in 0..999,999,999.
Moment phrase_moment(const zone::Instant& i) {
    Moment m{i.seconds(), i.nanosecond()};
    if (m.nanos < 0) {
        m.seconds -= 1;
        m.nanos += 1'000'000'000;
    }
    return m;
}

std::string phrase_ascii_lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace

std::optional<Reading> read_phrase(std::string_view text, bool month_first) {
    auto tokens = phrase_tokens(phrase_ascii_lower(parvex_model::unicode_text::trim(text)));
    if (!tokens || tokens->empty())
        return std::nullopt;
    return PhraseReader(std::move(*tokens), month_first).read();
}

std::optional<Moment> natural_date(std::string_view text, const FixedNow& now) {
    auto reading = read_phrase(text, true);
    if (!reading)
        return std::nullopt;
    return phrase_resolve(*reading, now);
}

std::string skipped_message(const zone::DateTime& wall) {
    static constexpr std::string_view kMonths[] = {"January", "February", "March",     "April",
                                                   "May",     "June",     "July",      "August",
                                                   "September", "October", "November", "December"};
    const int hour12 = wall.hour % 12 == 0 ? 12 : wall.hour % 12;
    char clock[32];
    std::snprintf(clock, sizeof clock, "%d:%02d %s", hour12, wall.minute,
                  wall.hour >= 12 ? "PM" : "AM");
    const auto month = wall.date.month >= 1 && wall.date.month <= 12 ? kMonths[wall.date.month - 1]
                                                                      : std::string_view("");
    return std::string(clock) + " doesn't exist on " + std::string(month) + " " +
           std::to_string(wall.date.day) + " because clocks move forward.";
}

ParsedSchedule parse_schedule(std::string_view text, std::int64_t now_ms, const zone::Zone& z) {
    ParsedSchedule empty;
    const std::string_view s = parvex_model::unicode_text::trim(text);
    if (s.empty())
        return empty;
    now_ms = std::max<std::int64_t>(now_ms, 0);
    if (now_ms < zone::kMinMillis || now_ms > zone::kMaxMillis)
        return empty;
    const Moment now_at{now_ms / 1000, static_cast<std::int32_t>(now_ms % 1000) * 1'000'000};
    const FixedNow now{now_at, z.offset_at(now_at.seconds)};
    auto r1 = natural_date(s, now);
    if (!r1)
        return empty;

    std::vector<Moment> candidates;
    auto probe = read_phrase(s, false);
    const auto* amount = probe ? std::get_if<Amount>(&probe->date) : nullptr;
    if (probe && !probe->time && amount != nullptr && amount->unit == AmountClass::Seconds) {
        candidates.push_back(*r1);
    } else {
        const std::int32_t shifted = now.offset + 60;
        if (shifted > kPhraseMaxOffset || shifted < -kPhraseMaxOffset)
            return empty;
        const FixedNow now2{Moment{now.at.seconds - 60, now.at.nanos}, shifted};
        auto r2 = natural_date(s, now2);
        if (r2 && *r2 == *r1)
            candidates.push_back(*r1);
    }
    std::optional<zone::DateTime> skipped;
    if (candidates.empty()) {
        const PhraseWall w = phrase_wall_of(*r1, now.offset);
        zone::DateTime wall;
        wall.date = zone::civil_from_days(w.days);
        wall.hour = static_cast<std::int32_t>(w.second_of_day / 3600);
        wall.minute = static_cast<std::int32_t>(w.second_of_day / 60 % 60);
        wall.second = static_cast<std::int32_t>(w.second_of_day % 60);
        wall.nanosecond = w.nanos;
        auto placed = z.wall(wall);
        if (!placed)
            return empty;
        switch (placed->kind) {
            case zone::Wall::Kind::Unique:
                candidates.push_back(phrase_moment(placed->first));
                break;
            case zone::Wall::Kind::Fold:
                candidates.push_back(phrase_moment(placed->first));
                candidates.push_back(phrase_moment(placed->second));
                break;
            case zone::Wall::Kind::Gap:
                skipped = wall;
                break;
        }
    }
    if (skipped) {
        empty.label = skipped_message(*skipped);
        return empty;
    }
    for (const auto& c : candidates) {
        const std::int64_t ms = phrase_millis(c);
        if (ms > now_ms) {
            return ParsedSchedule{ms, parvex_core::reminders::schedule_label(ms, z)};
        }
    }
    return empty;
}

}  // namespace parvex_rpc::rpc::schedule
