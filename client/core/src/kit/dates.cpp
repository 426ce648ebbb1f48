#include "parvex_client/kit/dates.hpp"

#include "parvex_client/platform/services.hpp"

#include <unicode/dtptngen.h>
#include <unicode/localebuilder.h>
#include <unicode/locid.h>
#include <unicode/simpletz.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <cstdlib>
#include <mutex>

namespace parvex_client::kit::dates {
namespace {

constexpr std::int64_t kMinInstant = -377'705'023'201'000;  // year −9999
constexpr std::int64_t kMaxInstant = 253'402'207'200'999;   // year 9999
constexpr std::int64_t kDayMillis = 86'400'000;
constexpr std::int32_t kMaxOffsetSeconds = 64'800;  // ±18 h

std::string_view trim_date_blanks(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

std::optional<icu::Locale> parse_tag(std::string_view tag) {
    if (tag.empty())
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(
        icu::StringPiece(tag.data(), static_cast<int32_t>(tag.size())), status);
    if (U_FAILURE(status) || locale.isBogus())
        return std::nullopt;
    return locale;
}

std::string canonical_tag(const icu::Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    std::string out = locale.toLanguageTag<std::string>(status);
    return U_FAILURE(status) ? std::string("en") : out;
}

std::string utf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civil_from_days(std::int64_t z, std::int32_t& y, std::int32_t& m, std::int32_t& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<std::int32_t>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<std::int32_t>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<std::int32_t>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

ZoneOffsetSource zone_source(std::shared_ptr<icu::TimeZone> zone) {
    return [zone](std::int64_t millis, bool local) -> std::optional<std::int32_t> {
        UErrorCode status = U_ZERO_ERROR;
        std::int32_t raw = 0;
        std::int32_t dst = 0;
        zone->getOffset(static_cast<UDate>(millis), local ? true : false, raw, dst, status);
        if (U_FAILURE(status))
            return std::nullopt;
        return raw + dst;
    };
}

bool unknown_zone(const icu::TimeZone& zone) {
    icu::UnicodeString id;
    zone.getID(id);
    return id == icu::UnicodeString(u"Etc/Unknown");
}

NativeSource& native_source() {
    static NativeSource source;
    return source;
}

}  // namespace

std::optional<std::string> hour_cycle(std::string_view pattern) {
    bool quoted = false;
    for (const char c : pattern) {
        if (c == '\'') {
            quoted = !quoted;
            continue;
        }
        if (quoted)
            continue;
        if (c == 'H' || c == 'k')
            return "h23";
        if (c == 'h')
            return "h12";
        if (c == 'K')
            return "h11";
    }
    return std::nullopt;
}

SystemPreferences make_preferences(const NativePreferences& native,
                                   std::optional<std::string_view> locale_override) {
    SystemPreferences out;
    out.zone = native.zone;
    if (locale_override && parse_tag(*locale_override)) {
        out.locale = std::string(*locale_override);
        return out;
    }
    std::string base = "en";
    if (auto parsed = parse_tag(trim_date_blanks(native.locale))) {
        const icu::Locale identifier(parsed->getLanguage(), parsed->getCountry(), nullptr);
        icu::Locale with_script = identifier;
        if (*parsed->getScript()) {
            UErrorCode status = U_ZERO_ERROR;
            icu::LocaleBuilder builder;
            builder.setLanguage(parsed->getLanguage())
                .setScript(parsed->getScript())
                .setRegion(parsed->getCountry());
            with_script = builder.build(status);
            if (U_FAILURE(status))
                with_script = identifier;
        }
        base = canonical_tag(with_script);
    }
    std::string tag = base;
    if (const auto hc = hour_cycle(native.hour_pattern))
        tag += "-u-hc-" + *hc;
    const auto reparsed = parse_tag(tag);
    out.locale = reparsed ? canonical_tag(*reparsed) : std::string("en");
    return out;
}

NativePreferences read_native_preferences(const ClockFormatSource& clock_format) {
    NativePreferences native;
    std::string posix;
    for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            posix = value;
            break;
        }
    }
    posix = posix.substr(0, posix.find_first_of(".@"));
    if (!posix.empty() && posix != "C" && posix != "POSIX") {
        const icu::Locale locale(posix.c_str());
        if (!locale.isBogus() && *locale.getLanguage()) {
            native.locale = locale.getLanguage();
            if (*locale.getScript())
                native.locale += std::string("-") + locale.getScript();
            if (*locale.getCountry())
                native.locale += std::string("-") + locale.getCountry();
        }
    }
    if (native.locale.empty())
        native.locale = "en";

    const auto setting = clock_format ? clock_format() : std::nullopt;
    if (setting == "24h") {
        native.hour_pattern = "HH:mm";
    } else if (setting == "12h") {
        native.hour_pattern = "h:mm a";
    } else if (auto locale = parse_tag(native.locale)) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::DateTimePatternGenerator> generator(
            icu::DateTimePatternGenerator::createInstance(*locale, status));
        if (U_SUCCESS(status) && generator) {
            const auto pattern = generator->getBestPattern(icu::UnicodeString(u"j"), status);
            if (U_SUCCESS(status))
                native.hour_pattern = utf8(pattern);
        }
    }

    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
    if (zone && !unknown_zone(*zone)) {
        icu::UnicodeString id;
        native.zone = utf8(zone->getID(id));
    }
    return native;
}

NativePreferences from_platform(const platform::DatePreferences& preferences) {
    return {preferences.locale, preferences.hour_pattern, preferences.time_zone};
}

void set_native_source(NativeSource source) {
    native_source() = std::move(source);
}

const SystemPreferences& system() {
    static std::once_flag once;
    static SystemPreferences preferences;
    std::call_once(once, [] {
        const char* override_value = std::getenv("PARVEX_LOCALE");
        std::optional<std::string_view> override_tag;
        if (override_value)
            override_tag = override_value;
        const auto& source = native_source();
        preferences =
            make_preferences(source ? source() : read_native_preferences({}), override_tag);
    });
    return preferences;
}

ZoneOffsetSource host_zone() {
    return [](std::int64_t millis, bool local) -> std::optional<std::int32_t> {
        // Detected on every call: a change of the desktop's zone shows at once.
        std::shared_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
        if (!zone || unknown_zone(*zone))
            return std::nullopt;
        return zone_source(zone)(millis, local);
    };
}

ZoneOffsetSource host_zone(std::chrono::milliseconds recheck) {
    struct Sampled {
        std::shared_ptr<icu::TimeZone> zone;
        std::chrono::steady_clock::time_point detected{};
        bool valid = false;
    };
    auto sampled = std::make_shared<Sampled>();
    return [sampled, recheck](std::int64_t millis, bool local) -> std::optional<std::int32_t> {
        const auto now = std::chrono::steady_clock::now();
        if (!sampled->valid || now - sampled->detected >= recheck) {
            sampled->zone.reset(icu::TimeZone::detectHostTimeZone());
            sampled->detected = now;
            sampled->valid = true;
        }
        if (!sampled->zone || unknown_zone(*sampled->zone))
            return std::nullopt;
        return zone_source(sampled->zone)(millis, local);
    };
}

ZoneOffsetSource named_zone(std::string_view iana_name) {
    std::shared_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(
        icu::StringPiece(iana_name.data(), static_cast<int32_t>(iana_name.size())))));
    if (!zone || unknown_zone(*zone))
        return [](std::int64_t, bool) -> std::optional<std::int32_t> { return std::nullopt; };
    return zone_source(std::move(zone));
}

struct DateLabels::Formatters {
    std::unique_ptr<icu::SimpleDateFormat> time;
    std::unique_ptr<icu::SimpleDateFormat> medium;
    std::unique_ptr<icu::SimpleDateFormat> long_date;
    std::unique_ptr<icu::SimpleDateFormat> schedule;
    std::unique_ptr<icu::TimeZone> zone;  // the named zone of schedule labels; null when unknown

    static std::unique_ptr<icu::SimpleDateFormat> make(const icu::Locale& locale,
                                                       const char16_t* skeleton) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::DateTimePatternGenerator> generator(
            icu::DateTimePatternGenerator::createInstance(locale, status));
        if (U_FAILURE(status) || !generator)
            return nullptr;
        const auto pattern = generator->getBestPattern(icu::UnicodeString(skeleton), status);
        if (U_FAILURE(status))
            return nullptr;
        auto format = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
        if (U_FAILURE(status))
            return nullptr;
        return format;
    }
    // Built for the locale, else for the root locale.
    static std::unique_ptr<icu::SimpleDateFormat> make_or_root(const icu::Locale& locale,
                                                               const char16_t* skeleton) {
        auto format = make(locale, skeleton);
        return format ? std::move(format) : make(icu::Locale::getRoot(), skeleton);
    }

    std::string run(icu::SimpleDateFormat* format, std::int64_t millis,
                    const icu::TimeZone& in_zone) const {
        if (!format)
            return {};
        format->setTimeZone(in_zone);
        icu::UnicodeString out;
        format->format(static_cast<UDate>(millis), out);
        return utf8(out);
    }
};

DateLabels::DateLabels(const SystemPreferences& preferences, ZoneOffsetSource zone)
    : formatters_(std::make_unique<Formatters>()), zone_(std::move(zone)) {
    const icu::Locale locale = parse_tag(preferences.locale).value_or(icu::Locale::getRoot());
    auto& f = *formatters_;
    f.time = Formatters::make_or_root(locale, u"jm");
    f.medium = Formatters::make_or_root(locale, u"MMMd");
    f.long_date = Formatters::make_or_root(locale, u"MMMMd");
    f.schedule = Formatters::make_or_root(locale, u"EEEMMMdjmz");
    if (!preferences.zone.empty()) {
        std::unique_ptr<icu::TimeZone> named(
            icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(preferences.zone)));
        if (named && !unknown_zone(*named))
            f.zone = std::move(named);
    }
}

DateLabels::~DateLabels() = default;

namespace {
std::int32_t sane_offset(std::int32_t offset_seconds) {
    return offset_seconds < -kMaxOffsetSeconds || offset_seconds > kMaxOffsetSeconds
               ? 0
               : offset_seconds;
}
}  // namespace

std::string DateLabels::format_time(std::int64_t millis, std::int32_t offset_seconds) const {
    const icu::SimpleTimeZone zone(sane_offset(offset_seconds) * 1000, icu::UnicodeString(u"GMT"));
    return formatters_->run(formatters_->time.get(), millis, zone);
}

std::string DateLabels::format_date(std::int64_t millis, std::int32_t offset_seconds,
                                    bool long_width) const {
    const icu::SimpleTimeZone zone(sane_offset(offset_seconds) * 1000, icu::UnicodeString(u"GMT"));
    return formatters_->run(long_width ? formatters_->long_date.get() : formatters_->medium.get(),
                            millis, zone);
}

std::string DateLabels::format_schedule(std::int64_t millis, std::int32_t offset_seconds) const {
    const std::int32_t offset_ms = sane_offset(offset_seconds) * 1000;
    auto& f = *formatters_;
    if (f.zone) {
        UErrorCode status = U_ZERO_ERROR;
        std::int32_t raw = 0;
        std::int32_t dst = 0;
        f.zone->getOffset(static_cast<UDate>(millis), false, raw, dst, status);
        // The named zone speaks for the instant only while it agrees with the zone in force.
        if (U_SUCCESS(status) && raw + dst == offset_ms)
            return f.run(f.schedule.get(), millis, *f.zone);
    }
    // An unknown zone is named by its GMT offset.
    const icu::SimpleTimeZone unknown(offset_ms, icu::UnicodeString(u"Etc/Unknown"));
    return f.run(f.schedule.get(), millis, unknown);
}

std::optional<LocalTime> DateLabels::local(double instant) const {
    if (!std::isfinite(instant))
        return std::nullopt;
    const double whole = std::trunc(instant);
    if (whole < static_cast<double>(kMinInstant) || whole > static_cast<double>(kMaxInstant))
        return std::nullopt;
    const auto millis = static_cast<std::int64_t>(whole);
    const auto offset = zone_ ? zone_(millis, false) : std::nullopt;
    if (!offset)
        return std::nullopt;
    LocalTime t;
    t.millis = millis;
    t.offset_seconds = *offset / 1000;
    const std::int64_t local_ms = millis + *offset;
    const std::int64_t days = floor_div(local_ms, kDayMillis);
    const std::int64_t in_day = local_ms - days * kDayMillis;
    civil_from_days(days, t.year, t.month, t.day);
    t.hour = static_cast<std::int32_t>(in_day / 3'600'000);
    t.minute = static_cast<std::int32_t>(in_day / 60'000 % 60);
    t.second = static_cast<std::int32_t>(in_day / 1000 % 60);
    return t;
}

std::string DateLabels::stamp(double instant) const {
    const auto t = local(instant);
    return t ? format_time(t->millis, t->offset_seconds) : std::string();
}

std::string DateLabels::date_label(bool long_width, double instant) const {
    const auto t = local(instant);
    return t ? format_date(t->millis, t->offset_seconds, long_width) : std::string();
}

std::string DateLabels::schedule_label(double instant) const {
    const auto t = local(instant);
    return t ? format_schedule(t->millis, t->offset_seconds) : std::string();
}

std::string DateLabels::message_date_label(double instant) const {
    const auto t = local(instant);
    if (!t)
        return {};
    const auto date = format_date(t->millis, t->offset_seconds, true);
    const auto time = format_time(t->millis, t->offset_seconds);
    return date.empty() ? time : date + " \u00b7 " + time;
}

bool DateLabels::same_day(double a, double b) const {
    const auto ta = local(a);
    const auto tb = local(b);
    return ta && tb && ta->year == tb->year && ta->month == tb->month && ta->day == tb->day;
}

double DateLabels::yesterday(double instant) const {
    const double fallback = instant - static_cast<double>(kDayMillis);
    const auto t = local(instant);
    if (!t)
        return fallback;
    std::int32_t y = 0;
    std::int32_t m = 0;
    std::int32_t d = 0;
    civil_from_days(
        days_from_civil(t->year, static_cast<unsigned>(t->month), static_cast<unsigned>(t->day)) -
            1,
        y, m, d);
    if (y < -9999)
        return fallback;
    // Noon of that day in the same zone, resolved through the zone's offset at that local time.
    const std::int64_t local_noon =
        days_from_civil(y, static_cast<unsigned>(m), static_cast<unsigned>(d)) * kDayMillis +
        12 * 3'600'000;
    const auto offset = zone_ ? zone_(local_noon, true) : std::nullopt;
    if (!offset)
        return fallback;
    return static_cast<double>(local_noon - *offset);
}

const DateLabels& with_system() {
    thread_local const DateLabels labels(system(), host_zone());
    return labels;
}

const DateLabels& with_system_for_lists() {
    thread_local const DateLabels labels(system(), host_zone(std::chrono::seconds(1)));
    return labels;
}

std::string stamp(double instant) {
    return with_system().stamp(instant);
}
std::string date_label(bool long_width, double instant) {
    return with_system().date_label(long_width, instant);
}
std::string schedule_label(double instant) {
    return with_system().schedule_label(instant);
}
std::string message_date_label(double instant) {
    return with_system().message_date_label(instant);
}
bool same_day(double a, double b) {
    return with_system().same_day(a, b);
}
double yesterday(double instant) {
    return with_system().yesterday(instant);
}

}  // namespace parvex_client::kit::dates
