// The engine's notion of local time: finding the machine's time zone, resolving zone names, and
// placing wall-clock times in a zone with a fixed rule for skipped and repeated times.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parvex_mime::zone {

// The instant range that every conversion honours, in seconds since the Unix epoch.
inline constexpr std::int64_t kMinSeconds = -377'705'023'201;
inline constexpr std::int64_t kMaxSeconds = 253'402'207'200;
inline constexpr std::int64_t kMinMillis = -377'705'023'201'000;
inline constexpr std::int64_t kMaxMillis = 253'402'207'200'999;

struct Date {
    std::int32_t year = 1970;
    std::int32_t month = 1;  // 1..12
    std::int32_t day = 1;    // 1..31
    friend bool operator==(const Date&, const Date&) = default;
};

// A wall-clock date-time with no zone.
struct DateTime {
    Date date;
    std::int32_t hour = 0;
    std::int32_t minute = 0;
    std::int32_t second = 0;
    std::int32_t nanosecond = 0;
    friend bool operator==(const DateTime&, const DateTime&) = default;
};

namespace detail {
struct Rules;
}

class Instant;
struct Wall;

// One time zone: UTC, a fixed offset, TZif rules (with an optional POSIX footer) or a POSIX TZ
// rule. Immutable; copies share the rule data.
class Zone {
  public:
    static Zone utc();
    static Zone fixed(std::int32_t offset_seconds);
    // A POSIX TZ rule such as "EST5EDT,M3.2.0,M11.1.0"; none when it does not parse.
    static std::optional<Zone> posix(std::string_view rule);
    // TZif data of any version; none when it is not valid.
    static std::optional<Zone> from_tzif(std::string_view bytes, std::string name);
    // The zone data built into the time-zone library (ICU) for a zone id, named `name`; none
    // when the library does not know the id.
    static std::optional<Zone> builtin(std::string_view id, std::string name);

    // The zone's name ("UTC", the name given to TZif data, the POSIX rule text, or empty for a
    // fixed offset).
    const std::string& name() const;
    bool is_utc() const;

    // The offset from UTC in seconds at the given instant.
    std::int32_t offset_at(std::int64_t utc_seconds) const;
    // The first instant after `utc_seconds` at which the offset changes.
    std::optional<std::int64_t> next_transition(std::int64_t utc_seconds) const;

    // The instant `ms` milliseconds after the epoch, in this zone; none outside the range.
    std::optional<Instant> at(std::int64_t ms) const;
    // Places a wall-clock time in this zone.
    std::optional<Wall> wall(const DateTime& local) const;
    // The first instant of the given civil date in this zone.
    std::optional<Instant> start_of_day(const Date& date) const;

  private:
    explicit Zone(std::shared_ptr<const detail::Rules> rules) : rules_(std::move(rules)) {}
    std::shared_ptr<const detail::Rules> rules_;
};

// An instant with the zone it was made in. The nanosecond part may be negative (it has the sign
// of the seconds part when made from milliseconds).
class Instant {
  public:
    Instant(std::int64_t seconds, std::int32_t nanosecond, Zone zone)
        : seconds_(seconds), nanosecond_(nanosecond), zone_(std::move(zone)) {}
    std::int64_t seconds() const { return seconds_; }
    std::int32_t nanosecond() const { return nanosecond_; }
    const Zone& zone() const { return zone_; }
    // The wall-clock date-time of the instant in its zone.
    DateTime local() const;

  private:
    std::int64_t seconds_;
    std::int32_t nanosecond_;
    Zone zone_;
};

// Where a wall-clock time falls in a zone.
struct Wall {
    enum class Kind { Unique, Fold, Gap };
    Kind kind;
    // Unique: the instant. Fold: the earlier instant (old offset). Gap: the moment of the change.
    Instant first;
    // Fold only: the later instant (new offset); equal to `first` otherwise.
    Instant second;
};

// Milliseconds since the epoch, rounded toward the past.
std::int64_t millis(const Instant& instant);

// Where zone data is looked for. The defaults describe this machine; tests inject their own.
struct Environment {
    // The value of TZ; none when unset (or not valid UTF-8).
    std::optional<std::string> tz;
    // Directories that hold the system's zone files, tried in order.
    std::vector<std::string> zoneinfo_dirs;
    // The configured local zone file; its link target into a zoneinfo directory names the zone.
    std::string localtime_path;
    // A text file holding the configured zone's name.
    std::string timezone_name_path;

    // The machine's environment: TZ from the process, "/usr/share/zoneinfo", "/etc/localtime",
    // "/etc/timezone".
    static Environment system();
};

// The zone of the machine; UTC as the last resort.
Zone local();
Zone local_in(const Environment& env);

// Reads the TZif file at `path` and names the zone `name`.
std::optional<Zone> read(const std::string& path, std::string name);

// Resolves an IANA zone identifier (ASCII case ignored); none for an unknown name. Names are
// those of the system's tzdata index (tzdata.zi in a zoneinfo directory) and of ICU's zone list
// (without its non-IANA abbreviations such as PST or IST); only such a name is ever looked up as
// a file. The system's file is read when there is one, else ICU's built-in data is used.
std::optional<Zone> named_in(std::string_view name);
std::optional<Zone> named_in(std::string_view name, const std::vector<std::string>& zoneinfo_dirs);

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t days_from_civil(std::int64_t year, std::int32_t month, std::int32_t day);
Date civil_from_days(std::int64_t days);

}  // namespace parvex_mime::zone
