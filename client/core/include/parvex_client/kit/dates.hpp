// Date labels: every date and time the client shows. Today's mail shows its time of day (`stamp`),
// older mail its month and day (`date_label`), headers the long date and the time
// (`message_date_label`), scheduled moments their weekday, date, time and zone
// (`schedule_label`); `same_day` and `yesterday` decide between them. Labels are formatted with
// ICU's CLDR data in the user's locale and the desktop's 12/24-hour choice, in the time zone in
// force at the moment of the call. Nothing here fails: an instant that cannot be placed gives an
// empty label.
//
// Instants are milliseconds since the Unix epoch as doubles.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace parvex_client::platform {
struct DatePreferences;
}

namespace parvex_client::kit::dates {

// What the desktop reports: the locale line ("en-US"), the hour pattern of its clock ("HH:mm",
// "h:mm a"; empty when unknown) and the IANA name of its time zone (possibly empty).
struct NativePreferences {
    std::string locale;
    std::string hour_pattern;
    std::string zone;
};

// The platform services' report in this form.
NativePreferences from_platform(const platform::DatePreferences& preferences);

// The desktop's clock setting: "24h", "12h", or none when the desktop has none.
using ClockFormatSource = std::function<std::optional<std::string>()>;

// The process-wide preferences: a canonical BCP 47 locale tag, with the hour cycle as the "hc"
// keyword when the desktop has one ("en-US-u-hc-h23"), and the zone name as reported.
struct SystemPreferences {
    std::string locale;
    std::string zone;
    friend bool operator==(const SystemPreferences&, const SystemPreferences&) = default;
};

// "h23" for H or k, "h12" for h, "h11" for K: the first hour letter outside quotes; none without.
std::optional<std::string> hour_cycle(std::string_view pattern);

// The preferences from the desktop's report. A `locale_override` that parses as a locale tag
// (the PARVEX_LOCALE environment variable) is taken exactly as written, without an hour cycle.
SystemPreferences make_preferences(const NativePreferences& native,
                                   std::optional<std::string_view> locale_override);

// The desktop's report on this machine: the locale of the environment (LC_ALL, LC_TIME, LANG),
// the hour pattern of the clock setting ("HH:mm" for 24h, "h:mm a" for 12h, else the locale's
// own), and the host's zone name.
NativePreferences read_native_preferences(const ClockFormatSource& clock_format);

// Where the process reads the desktop's report (the platform services' date preferences, which
// carry the desktop's clock setting); set once at start, before the first label. Without one the
// report comes from the environment's locale and the locale's own hour cycle.
using NativeSource = std::function<NativePreferences()>;
void set_native_source(NativeSource source);
// Built once, on first use, from the native report and PARVEX_LOCALE; any thread.
const SystemPreferences& system();

// An instant placed in a time zone.
struct LocalTime {
    std::int64_t millis = 0;  // the instant, whole milliseconds
    std::int32_t offset_seconds = 0;
    std::int32_t year = 0;
    std::int32_t month = 0;  // 1..12
    std::int32_t day = 0;    // 1..31
    std::int32_t hour = 0;
    std::int32_t minute = 0;
    std::int32_t second = 0;
};

// The UTC offset, in milliseconds, of the zone in force, at an instant; none when no zone can be
// detected. Called on every placement, so a change of the zone is seen at once.
using ZoneOffsetSource =
    std::function<std::optional<std::int32_t>(std::int64_t millis, bool local)>;
// The host's zone, detected anew on each call.
ZoneOffsetSource host_zone();
// The host's zone, detected again only once `recheck` has passed since the last detection: for
// labels drawn many at a time (list rows), where detecting the zone costs more than the label.
ZoneOffsetSource host_zone(std::chrono::milliseconds recheck);
// A named IANA zone (tests, and the schedule label's name).
ZoneOffsetSource named_zone(std::string_view iana_name);

// The formatters of one set of preferences, with the zone instants are placed in. Not shared
// between threads.
class DateLabels {
  public:
    DateLabels(const SystemPreferences& preferences, ZoneOffsetSource zone);
    ~DateLabels();
    DateLabels(const DateLabels&) = delete;
    DateLabels& operator=(const DateLabels&) = delete;

    std::optional<LocalTime> local(double instant) const;
    std::string stamp(double instant) const;
    std::string date_label(bool long_width, double instant) const;
    std::string schedule_label(double instant) const;
    // The long date, " · ", the time; the time alone when the date is empty.
    std::string message_date_label(double instant) const;
    bool same_day(double a, double b) const;
    // Noon of the local day before the instant's day; instant − 86,400,000 when it cannot be
    // placed.
    double yesterday(double instant) const;

    // With a known offset (outside ±18 h taken as 0).
    std::string format_time(std::int64_t millis, std::int32_t offset_seconds) const;
    std::string format_date(std::int64_t millis, std::int32_t offset_seconds,
                            bool long_width) const;
    std::string format_schedule(std::int64_t millis, std::int32_t offset_seconds) const;

  private:
    struct Formatters;
    std::unique_ptr<Formatters> formatters_;
    ZoneOffsetSource zone_;
};

// The labels of this thread, built on first use from `system()` and the host's zone.
const DateLabels& with_system();
// The same for the rows of long lists: the host's zone is checked at most once a second.
const DateLabels& with_system_for_lists();

std::string stamp(double instant);
std::string date_label(bool long_width, double instant);
std::string schedule_label(double instant);
std::string message_date_label(double instant);
bool same_day(double a, double b);
double yesterday(double instant);

}  // namespace parvex_client::kit::dates
