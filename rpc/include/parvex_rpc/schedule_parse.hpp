// Reading a typed time for the time picker ("schedule.parse"): an English phrase such as
// "friday 5pm", "in 2 hours", "3/14 9:00" or "tomorrow" becomes the future instant it names in the
// local zone, with its label, or an explanation when the wall-clock time is skipped by a clock
// change, or nothing.
//
// The phrase reader knows: "now", "today", "tomorrow", "yesterday"; "next", "last" and "this"
// before weekday and month names (and before "week", "month" and "year"); amounts of a whole
// number (or "a"/"an") and a unit (seconds, minutes, hours, days, weeks, months, years and short
// forms such as "h", "d", "w", "mo", "y"), with an optional "in", "ago" or a leading "-" or "+";
// numeric dates month/day[/year] (or day/month when asked) and year-month-day; a month name with
// a day and an optional year ("march 14, 2026", "14 march"); clock times with "am"/"pm", ":" or
// "." between hours and minutes, optional seconds and fractions, "noon" and "midnight", and an
// explicit "Z", "UTC" or numeric offset ("+02:00", "-0700"). A date without a clock time means
// 9:00 AM; an amount of days, weeks, months or years keeps the current clock time; a clock time
// without a date is the next time the clock shows it.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <parvex_mime/zone.hpp>

namespace parvex_rpc::rpc::schedule {

// An instant with nanoseconds (0..999,999,999 after `seconds`).
struct Moment {
    std::int64_t seconds = 0;
    std::int32_t nanos = 0;
    friend auto operator<=>(const Moment&, const Moment&) = default;
};

// The current time held at a fixed UTC offset (seconds east of UTC).
struct FixedNow {
    Moment at;
    std::int32_t offset = 0;
};

// ---- the reading of a phrase ----

enum class AmountClass : std::uint8_t { Seconds, Days, Months };

// A relative amount; `named` marks "today", "tomorrow" and "yesterday", which mean a day rather
// than a stretch of time.
struct Amount {
    AmountClass unit = AmountClass::Seconds;
    std::int64_t count = 0;
    bool named = false;
};

struct CalendarDate {
    std::optional<std::int32_t> year;
    std::int32_t month = 1;
    std::int32_t day = 1;
};

// A weekday (1 Monday .. 7 Sunday), a month (1..12) or a month with a day, with a direction:
// -1 last, 0 none, 1 next, 2 this.
struct NamedDay {
    enum class Kind : std::uint8_t { Weekday, Month, MonthDay };
    Kind kind = Kind::Weekday;
    std::int32_t direction = 0;
    std::int32_t weekday = 0;
    std::int32_t month = 0;
    std::int32_t day = 0;
    std::optional<std::int32_t> year;
};

struct ClockTime {
    std::int32_t hour = 0;
    std::int32_t minute = 0;
    std::int32_t second = 0;
    std::int32_t nanos = 0;
    std::optional<std::int32_t> offset;  // an explicit UTC offset in seconds
};

struct Reading {
    std::variant<std::monostate, CalendarDate, Amount, NamedDay> date;
    std::optional<ClockTime> time;
};

// The phrase's reading; none when it does not read. `month_first` reads 3/4 as March 4.
std::optional<Reading> read_phrase(std::string_view text, bool month_first);

// The instant the phrase names, read month first and resolved against `now` held at its offset;
// none when it does not read or falls outside the time range.
std::optional<Moment> natural_date(std::string_view text, const FixedNow& now);

// "2:30 AM doesn't exist on March 9 because clocks move forward."
std::string skipped_message(const parvex_mime::zone::DateTime& wall);

// The answer of "schedule.parse" for a text at the clock reading `now_ms` in `zone`: the chosen
// instant in milliseconds with its label; or no instant with the skipped-time message; or
// neither.
struct ParsedSchedule {
    std::optional<std::int64_t> at;
    std::optional<std::string> label;
    friend bool operator==(const ParsedSchedule&, const ParsedSchedule&) = default;
};
ParsedSchedule parse_schedule(std::string_view text, std::int64_t now_ms,
                              const parvex_mime::zone::Zone& zone);

}  // namespace parvex_rpc::rpc::schedule
