#include "parvex_mime/zone.hpp"

#include <unicode/basictz.h>
#include <unicode/strenum.h>
#include <unicode/timezone.h>
#include <unicode/tztrans.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace parvex_mime::zone {

namespace detail {

// One rule of a POSIX TZ string: a day of the year and a local time of day.
struct PosixDate {
    enum class Kind { Julian1, Julian0, MonthWeekDay } kind = Kind::MonthWeekDay;
    int a = 0;  // day (Julian forms) or month
    int week = 0;
    int weekday = 0;
    std::int32_t time = 7200;  // seconds after local midnight, may be negative or above 24h
};

struct PosixRule {
    std::int32_t std_offset = 0;  // seconds east of UTC
    bool has_dst = false;
    std::int32_t dst_offset = 0;
    PosixDate start;
    PosixDate end;
};

struct Rules {
    // Builtin: the zone data that ICU carries, used when the system has no file for the zone.
    enum class Kind { Utc, Fixed, Table, Posix, Builtin } kind = Kind::Utc;
    std::string name;
    std::int32_t fixed_offset = 0;
    std::vector<std::int64_t> transitions;  // UTC seconds, ascending
    std::vector<std::uint8_t> type_of;      // local time type in force from each transition
    std::vector<std::int32_t> type_offset;  // offset of each local time type
    std::optional<PosixRule> footer;        // rules after the last transition (or POSIX zones)
    // ICU's zone (Builtin). Only const members are called, which ICU allows from any thread.
    std::shared_ptr<const icu::BasicTimeZone> builtin;
};

}  // namespace detail

namespace {

using detail::PosixDate;
using detail::PosixRule;
using detail::Rules;

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

bool is_leap(std::int64_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int month_length(std::int64_t y, int m) {
    static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && is_leap(y) ? 29 : kDays[static_cast<std::size_t>(m - 1)];
}

// Weekday of a day count since 1970-01-01 (a Thursday): 0 = Sunday.
int weekday_of(std::int64_t days) {
    return static_cast<int>(floor_div(days + 4, 7) * -7 + days + 4);
}

// ---- POSIX TZ strings ----

struct PosixParser {
    std::string_view s;
    std::size_t i = 0;

    bool done() const { return i >= s.size(); }
    char peek() const { return done() ? '\0' : s[i]; }

    bool name() {
        if (peek() == '<') {
            std::size_t close = s.find('>', i);
            if (close == std::string_view::npos || close - i - 1 < 3)
                return false;
            i = close + 1;
            return true;
        }
        std::size_t begin = i;
        while (!done() && ((s[i] >= 'A' && s[i] <= 'Z') || (s[i] >= 'a' && s[i] <= 'z')))
            ++i;
        return i - begin >= 3;
    }

    std::optional<int> number(int max_value) {
        std::size_t begin = i;
        int v = 0;
        while (!done() && s[i] >= '0' && s[i] <= '9') {
            v = v * 10 + (s[i] - '0');
            if (v > max_value)
                return std::nullopt;
            ++i;
        }
        if (i == begin)
            return std::nullopt;
        return v;
    }

    // [+-]hh[:mm[:ss]] in seconds.
    std::optional<std::int32_t> hms(int max_hours) {
        int sign = 1;
        if (peek() == '+' || peek() == '-') {
            sign = peek() == '-' ? -1 : 1;
            ++i;
        }
        auto h = number(max_hours);
        if (!h)
            return std::nullopt;
        std::int32_t total = *h * 3600;
        for (int part = 0; part < 2 && peek() == ':'; ++part) {
            ++i;
            auto v = number(59);
            if (!v)
                return std::nullopt;
            total += part == 0 ? *v * 60 : *v;
        }
        return sign * total;
    }

    std::optional<PosixDate> date() {
        PosixDate d;
        if (peek() == 'J') {
            ++i;
            auto n = number(365);
            if (!n || *n < 1)
                return std::nullopt;
            d.kind = PosixDate::Kind::Julian1;
            d.a = *n;
        } else if (peek() == 'M') {
            ++i;
            auto m = number(12);
            if (!m || *m < 1 || peek() != '.')
                return std::nullopt;
            ++i;
            auto w = number(5);
            if (!w || *w < 1 || peek() != '.')
                return std::nullopt;
            ++i;
            auto wd = number(6);
            if (!wd)
                return std::nullopt;
            d.kind = PosixDate::Kind::MonthWeekDay;
            d.a = *m;
            d.week = *w;
            d.weekday = *wd;
        } else {
            auto n = number(365);
            if (!n)
                return std::nullopt;
            d.kind = PosixDate::Kind::Julian0;
            d.a = *n;
        }
        if (peek() == '/') {
            ++i;
            auto t = hms(167);
            if (!t)
                return std::nullopt;
            d.time = *t;
        }
        return d;
    }
};

std::optional<PosixRule> parse_posix(std::string_view text) {
    PosixParser p{text};
    PosixRule rule;
    if (!p.name())
        return std::nullopt;
    auto std_off = p.hms(24);
    if (!std_off)
        return std::nullopt;
    rule.std_offset = -*std_off;  // POSIX offsets count westward
    if (p.done())
        return rule;
    if (!p.name())
        return std::nullopt;
    rule.has_dst = true;
    rule.dst_offset = rule.std_offset + 3600;
    if (!p.done() && p.peek() != ',') {
        auto dst_off = p.hms(24);
        if (!dst_off)
            return std::nullopt;
        rule.dst_offset = -*dst_off;
    }
    if (p.done()) {
        // The customary default when a DST name comes without rules.
        rule.start = PosixDate{PosixDate::Kind::MonthWeekDay, 3, 2, 0, 7200};
        rule.end = PosixDate{PosixDate::Kind::MonthWeekDay, 11, 1, 0, 7200};
        return rule;
    }
    if (p.peek() != ',')
        return std::nullopt;
    ++p.i;
    auto start = p.date();
    if (!start || p.peek() != ',')
        return std::nullopt;
    ++p.i;
    auto end = p.date();
    if (!end || !p.done())
        return std::nullopt;
    rule.start = *start;
    rule.end = *end;
    return rule;
}

// Day count (since 1970-01-01) of a rule date in the given year.
std::int64_t rule_day(const PosixDate& d, std::int64_t year) {
    std::int64_t jan1 = days_from_civil(year, 1, 1);
    switch (d.kind) {
        case PosixDate::Kind::Julian1: {
            // 1..365, February 29 never counted.
            std::int64_t day = d.a - 1;
            if (is_leap(year) && d.a >= 60)
                ++day;
            return jan1 + day;
        }
        case PosixDate::Kind::Julian0:
            return jan1 + d.a;
        case PosixDate::Kind::MonthWeekDay: {
            std::int64_t first = days_from_civil(year, d.a, 1);
            int delta = (d.weekday - weekday_of(first) + 7) % 7;
            std::int64_t day = first + delta + 7 * (d.week - 1);
            int len = month_length(year, d.a);
            while (day - first >= len)
                day -= 7;
            return day;
        }
    }
    return jan1;
}

// The UTC instants at which DST starts and ends in the given year.
std::pair<std::int64_t, std::int64_t> posix_year(const PosixRule& r, std::int64_t year) {
    std::int64_t start = rule_day(r.start, year) * 86400 + r.start.time - r.std_offset;
    std::int64_t end = rule_day(r.end, year) * 86400 + r.end.time - r.dst_offset;
    return {start, end};
}

std::int64_t year_of(std::int64_t utc_seconds) {
    return civil_from_days(floor_div(utc_seconds, 86400)).year;
}

std::int32_t posix_offset(const PosixRule& r, std::int64_t t) {
    if (!r.has_dst || r.std_offset == r.dst_offset)
        return r.std_offset;
    std::int64_t y = year_of(t + r.std_offset);
    // Look at the neighbouring years too so that rules near the year boundary are seen.
    std::array<std::pair<std::int64_t, bool>, 6> changes{};  // instant, dst from then on
    std::size_t n = 0;
    for (std::int64_t yy = y - 1; yy <= y + 1; ++yy) {
        auto [s, e] = posix_year(r, yy);
        changes[n++] = {s, true};
        changes[n++] = {e, false};
    }
    std::sort(changes.begin(), changes.end());
    bool dst = !changes[0].second;
    for (const auto& [at, on] : changes) {
        if (at > t)
            break;
        dst = on;
    }
    return dst ? r.dst_offset : r.std_offset;
}

std::optional<std::int64_t> posix_next(const PosixRule& r, std::int64_t t) {
    if (!r.has_dst || r.std_offset == r.dst_offset)
        return std::nullopt;
    std::int64_t y = year_of(t);
    std::optional<std::int64_t> best;
    for (std::int64_t yy = y - 1; yy <= y + 2; ++yy) {
        auto [s, e] = posix_year(r, yy);
        for (std::int64_t c : {s, e}) {
            if (c > t && (!best || c < *best))
                best = c;
        }
    }
    return best;
}

// ---- TZif ----

struct Reader {
    std::string_view b;
    std::size_t i = 0;
    bool ok(std::size_t n) const { return i <= b.size() && b.size() - i >= n; }
    std::uint32_t u32() {
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k)
            v = (v << 8) | static_cast<unsigned char>(b[i++]);
        return v;
    }
    std::int64_t i64() {
        std::uint64_t v = 0;
        for (int k = 0; k < 8; ++k)
            v = (v << 8) | static_cast<unsigned char>(b[i++]);
        return static_cast<std::int64_t>(v);
    }
};

struct Counts {
    std::uint32_t isut, isstd, leap, time, type, chars;
};

std::optional<Counts> header(Reader& r) {
    if (!r.ok(44) || r.b.substr(r.i, 4) != "TZif")
        return std::nullopt;
    r.i += 20;
    Counts c{r.u32(), r.u32(), r.u32(), r.u32(), r.u32(), r.u32()};
    if (c.type == 0 || c.type > 256 || c.chars == 0)
        return std::nullopt;
    if ((c.isut != 0 && c.isut != c.type) || (c.isstd != 0 && c.isstd != c.type))
        return std::nullopt;
    if (c.time > 100000 || c.leap > 10000 || c.chars > 100000)
        return std::nullopt;
    return c;
}

std::optional<Rules> parse_block(Reader& r, const Counts& c, int time_size) {
    std::size_t need = c.time * time_size + c.time + c.type * 6u + c.chars +
                       c.leap * (time_size + 4u) + c.isstd + c.isut;
    if (!r.ok(need))
        return std::nullopt;
    Rules rules;
    rules.kind = Rules::Kind::Table;
    for (std::uint32_t k = 0; k < c.time; ++k) {
        std::int64_t t = time_size == 8 ? r.i64() : static_cast<std::int32_t>(r.u32());
        if (!rules.transitions.empty() && t <= rules.transitions.back())
            return std::nullopt;
        rules.transitions.push_back(t);
    }
    for (std::uint32_t k = 0; k < c.time; ++k) {
        auto idx = static_cast<unsigned char>(r.b[r.i++]);
        if (idx >= c.type)
            return std::nullopt;
        rules.type_of.push_back(idx);
    }
    for (std::uint32_t k = 0; k < c.type; ++k) {
        auto off = static_cast<std::int32_t>(r.u32());
        r.i += 2;  // isdst, abbreviation index
        if (off <= -89999 || off >= 93600)
            return std::nullopt;
        rules.type_offset.push_back(off);
    }
    r.i += c.chars + c.leap * (time_size + 4u) + c.isstd + c.isut;
    return rules;
}

std::optional<Rules> parse_tzif(std::string_view bytes) {
    Reader r{bytes};
    auto c1 = header(r);
    if (!c1)
        return std::nullopt;
    char version = bytes[4];
    auto v1 = parse_block(r, *c1, 4);
    if (!v1)
        return std::nullopt;
    if (version == '\0')
        return v1;
    auto c2 = header(r);
    if (!c2)
        return std::nullopt;
    auto v2 = parse_block(r, *c2, 8);
    if (!v2)
        return std::nullopt;
    // Footer: a POSIX TZ string between two line feeds; empty means none.
    if (!r.ok(1) || r.b[r.i] != '\n')
        return std::nullopt;
    std::size_t close = bytes.find('\n', r.i + 1);
    if (close == std::string_view::npos)
        return std::nullopt;
    std::string_view footer = bytes.substr(r.i + 1, close - r.i - 1);
    if (!footer.empty()) {
        auto rule = parse_posix(footer);
        if (!rule)
            return std::nullopt;
        v2->footer = rule;
    }
    return v2;
}

std::int32_t table_offset(const Rules& z, std::int64_t t) {
    if (z.transitions.empty() || t < z.transitions.front()) {
        if (z.transitions.empty() && z.footer)
            return posix_offset(*z.footer, t);
        return z.type_offset.front();
    }
    if (t >= z.transitions.back() && z.footer)
        return posix_offset(*z.footer, t);
    auto it = std::upper_bound(z.transitions.begin(), z.transitions.end(), t);
    auto idx = static_cast<std::size_t>(it - z.transitions.begin()) - 1;
    return z.type_offset[z.type_of[idx]];
}

std::optional<std::string> slurp(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream buf;
    buf << in.rdbuf();
    if (!in.good() && !in.eof())
        return std::nullopt;
    return std::move(buf).str();
}

bool in_range(std::int64_t s) {
    return s >= kMinSeconds && s <= kMaxSeconds;
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& ch : out) {
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch - 'A' + 'a');
    }
    return out;
}

// ICU's zone list also holds ids that are no IANA zone names: the old three-letter ids of
// Java (abbreviations such as PST, IST or ACT, several of them ambiguous) and the SystemV zones
// that tzdata never installs. They are not taken as zone names.
bool is_legacy_icu_id(std::string_view id) {
    static constexpr std::array<std::string_view, 25> kJavaIds = {
        "ACT", "AET", "AGT", "ART", "AST", "BET", "BST", "CAT", "CNT", "CST", "CTT", "EAT", "ECT",
        "IET", "IST", "JST", "MIT", "NET", "NST", "PLT", "PNT", "PRT", "PST", "SST", "VST"};
    if (id.starts_with("SystemV/"))
        return true;
    return std::find(kJavaIds.begin(), kJavaIds.end(), id) != kJavaIds.end();
}

// A zone name as the files of a zoneinfo directory are named: components of letters, digits and
// "_", "-", "+", "." that are never "." or "..". Checked again on names taken from the system's
// index, so that no name can lead out of the directory.
bool is_zone_file_name(std::string_view name) {
    if (name.empty() || name.size() > 64 || name.front() == '/' || name.back() == '/')
        return false;
    std::size_t begin = 0;
    while (begin <= name.size()) {
        std::size_t end = name.find('/', begin);
        if (end == std::string_view::npos)
            end = name.size();
        std::string_view part = name.substr(begin, end - begin);
        if (part.empty() || part == "." || part == "..")
            return false;
        for (char c : part) {
            const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                            (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '+' || c == '.';
            if (!ok)
                return false;
        }
        begin = end + 1;
    }
    return true;
}

// A zone name found in one of the lists: how the list spells it, the name of the zone it stands
// for (a link's target, ICU's canonical id, "UTC" for the UTC zones), and whether ICU knows it.
struct KnownZone {
    std::string spelled;
    std::string canonical;
    bool in_icu = false;
};

std::string canonical_utc(std::string name) {
    if (name == "Etc/UTC" || name == "Etc/UCT" || name == "Etc/Universal" || name == "Etc/Zulu" ||
        name == "UTC")
        return "UTC";
    return name;
}

// Looks the name up in the system's tzdata index ("tzdata.zi" of each zoneinfo directory: its
// Zone and Link lines). Matched ignoring ASCII case.
std::optional<KnownZone> tzdata_name(const std::string& wanted,
                                     const std::vector<std::string>& dirs) {
    for (const auto& dir : dirs) {
        auto index = slurp(dir + "/tzdata.zi");
        if (!index || index->size() > 4 * 1024 * 1024)
            continue;
        std::string_view rest = *index;
        while (!rest.empty()) {
            std::size_t eol = rest.find('\n');
            std::string_view line = rest.substr(0, eol);
            rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);
            if (line.size() < 3 || (line[0] != 'Z' && line[0] != 'L') || line[1] != ' ')
                continue;
            // "Z name ..." or "L target name"
            std::string_view fields = line.substr(2);
            std::size_t sp = fields.find(' ');
            std::string_view first = fields.substr(0, sp);
            std::string_view name = first;
            std::string_view target = first;
            if (line[0] == 'L') {
                if (sp == std::string_view::npos)
                    continue;
                name = fields.substr(sp + 1);
                name = name.substr(0, name.find(' '));
            }
            if (name.size() != wanted.size() || ascii_lower(name) != wanted)
                continue;
            if (!is_zone_file_name(name) || !is_zone_file_name(target))
                continue;
            return KnownZone{std::string(name), canonical_utc(std::string(target)), false};
        }
    }
    return std::nullopt;
}

// Looks the name up in ICU's zone list (without its legacy ids). Matched ignoring ASCII case.
std::optional<KnownZone> icu_name(const std::string& wanted) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::StringEnumeration> ids(icu::TimeZone::createEnumeration(status));
    if (U_FAILURE(status) || !ids)
        return std::nullopt;
    std::optional<std::string> found;
    while (const char* id = ids->next(nullptr, status)) {
        if (U_FAILURE(status))
            return std::nullopt;
        if (ascii_lower(id) == wanted) {
            found = id;
            break;
        }
    }
    if (!found || is_legacy_icu_id(*found) || !is_zone_file_name(*found))
        return std::nullopt;
    icu::UnicodeString canonical;
    UBool system = false;
    icu::TimeZone::getCanonicalID(icu::UnicodeString::fromUTF8(*found), canonical, system, status);
    std::string canon;
    if (U_SUCCESS(status))
        canonical.toUTF8String(canon);
    if (canon.empty() || !is_zone_file_name(canon))
        canon = *found;
    return KnownZone{*found, canonical_utc(std::move(canon)), true};
}

// The zone name in the system's tzdata or in ICU's list; only such names ever become file paths.
std::optional<KnownZone> known_zone(std::string_view name, const std::vector<std::string>& dirs) {
    if (name.empty() || name.size() > 64)
        return std::nullopt;
    const std::string wanted = ascii_lower(name);
    auto icu = icu_name(wanted);
    if (auto system = tzdata_name(wanted, dirs)) {
        if (icu) {
            system->canonical = icu->canonical;  // ICU also knows the links that tzdata dropped
            system->in_icu = true;
        }
        return system;
    }
    return icu;
}

}  // namespace

// ---- civil calendar ----

std::int64_t days_from_civil(std::int64_t year, std::int32_t month, std::int32_t day) {
    std::int64_t y = month <= 2 ? year - 1 : year;
    std::int64_t era = floor_div(y, 400);
    std::int64_t yoe = y - era * 400;
    std::int64_t mp = month > 2 ? month - 3 : month + 9;
    std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
    std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

Date civil_from_days(std::int64_t days) {
    std::int64_t z = days + 719468;
    std::int64_t era = floor_div(z, 146097);
    std::int64_t doe = z - era * 146097;
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    std::int64_t mp = (5 * doy + 2) / 153;
    std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    return Date{static_cast<std::int32_t>(y), static_cast<std::int32_t>(m),
                static_cast<std::int32_t>(d)};
}

// ---- Zone ----

Zone Zone::utc() {
    static const auto rules = [] {
        auto r = std::make_shared<Rules>();
        r->kind = Rules::Kind::Utc;
        r->name = "UTC";
        return std::shared_ptr<const Rules>(r);
    }();
    return Zone(rules);
}

Zone Zone::fixed(std::int32_t offset_seconds) {
    auto r = std::make_shared<Rules>();
    r->kind = Rules::Kind::Fixed;
    r->fixed_offset = offset_seconds;
    return Zone(std::move(r));
}

std::optional<Zone> Zone::posix(std::string_view rule) {
    auto parsed = parse_posix(rule);
    if (!parsed)
        return std::nullopt;
    auto r = std::make_shared<Rules>();
    r->kind = Rules::Kind::Posix;
    r->name = std::string(rule);
    r->footer = parsed;
    return Zone(std::move(r));
}

std::optional<Zone> Zone::from_tzif(std::string_view bytes, std::string name) {
    auto parsed = parse_tzif(bytes);
    if (!parsed)
        return std::nullopt;
    parsed->name = std::move(name);
    return Zone(std::make_shared<Rules>(std::move(*parsed)));
}

std::optional<Zone> Zone::builtin(std::string_view id, std::string name) {
    std::unique_ptr<icu::TimeZone> tz(icu::TimeZone::createTimeZone(
        icu::UnicodeString::fromUTF8(icu::StringPiece(id.data(), static_cast<std::int32_t>(id.size())))));
    if (!tz || dynamic_cast<icu::BasicTimeZone*>(tz.get()) == nullptr)
        return std::nullopt;
    icu::UnicodeString got;
    tz->getID(got);
    if (got == icu::UnicodeString(u"Etc/Unknown"))  // ICU's answer for an id it does not know
        return std::nullopt;
    auto r = std::make_shared<Rules>();
    r->kind = Rules::Kind::Builtin;
    r->name = std::move(name);
    r->builtin = std::shared_ptr<const icu::BasicTimeZone>(
        dynamic_cast<icu::BasicTimeZone*>(tz.release()));
    return Zone(std::move(r));
}

const std::string& Zone::name() const {
    return rules_->name;
}

bool Zone::is_utc() const {
    return rules_->kind == Rules::Kind::Utc;
}

std::int32_t Zone::offset_at(std::int64_t t) const {
    switch (rules_->kind) {
        case Rules::Kind::Utc:
            return 0;
        case Rules::Kind::Fixed:
            return rules_->fixed_offset;
        case Rules::Kind::Posix:
            return posix_offset(*rules_->footer, t);
        case Rules::Kind::Table:
            return table_offset(*rules_, t);
        case Rules::Kind::Builtin: {
            std::int32_t raw = 0;
            std::int32_t dst = 0;
            UErrorCode status = U_ZERO_ERROR;
            rules_->builtin->getOffset(static_cast<UDate>(t) * 1000.0, false, raw, dst, status);
            return U_SUCCESS(status) ? (raw + dst) / 1000 : 0;
        }
    }
    return 0;
}

std::optional<std::int64_t> Zone::next_transition(std::int64_t t) const {
    const Rules& z = *rules_;
    if (z.kind == Rules::Kind::Posix)
        return posix_next(*z.footer, t);
    if (z.kind == Rules::Kind::Builtin) {
        // Skip changes that only move time between the standard and the daylight part.
        UDate from = static_cast<UDate>(t) * 1000.0;
        icu::TimeZoneTransition change;
        for (int step = 0; step < 64; ++step) {
            if (!z.builtin->getNextTransition(from, false, change))
                return std::nullopt;
            from = change.getTime();
            const auto at = static_cast<std::int64_t>(std::floor(from / 1000.0));
            if (at > kMaxSeconds)
                return std::nullopt;
            if (at > t && offset_at(at) != offset_at(at - 1))
                return at;
        }
        return std::nullopt;
    }
    if (z.kind != Rules::Kind::Table)
        return std::nullopt;
    auto it = std::upper_bound(z.transitions.begin(), z.transitions.end(), t);
    for (; it != z.transitions.end(); ++it) {
        // Skip table entries that change only the abbreviation or the DST flag.
        if (offset_at(*it) != offset_at(*it - 1))
            return *it;
    }
    if (z.footer) {
        std::int64_t from = z.transitions.empty() ? t : std::max(t, z.transitions.back());
        return posix_next(*z.footer, from);
    }
    return std::nullopt;
}

std::optional<Instant> Zone::at(std::int64_t ms) const {
    if (ms < kMinMillis || ms > kMaxMillis)
        return std::nullopt;
    return Instant(ms / 1000, static_cast<std::int32_t>((ms % 1000) * 1'000'000), *this);
}

std::optional<Wall> Zone::wall(const DateTime& dt) const {
    if (dt.date.year < -9999 || dt.date.year > 9999)
        return std::nullopt;
    const std::int64_t local = days_from_civil(dt.date.year, dt.date.month, dt.date.day) * 86400 +
                               dt.hour * 3600 + dt.minute * 60 + dt.second;
    auto make = [&](std::int64_t s) -> std::optional<Instant> {
        if (!in_range(s))
            return std::nullopt;
        return Instant(s, dt.nanosecond, *this);
    };
    if (rules_->kind == Rules::Kind::Utc || rules_->kind == Rules::Kind::Fixed) {
        auto i = make(local - offset_at(0));
        if (!i)
            return std::nullopt;
        return Wall{Wall::Kind::Unique, *i, *i};
    }
    const std::int32_t before = offset_at(local - 86400);
    const std::int32_t after = offset_at(local + 86400);
    std::vector<std::int64_t> valid;
    for (std::int32_t off : {before, after}) {
        std::int64_t u = local - off;
        if (offset_at(u) == off && std::find(valid.begin(), valid.end(), u) == valid.end())
            valid.push_back(u);
    }
    if (valid.empty()) {
        // A skipped time: the change happens after the wall time read with the new offset.
        std::int32_t new_offset = std::max(before, after);
        auto change = next_transition(local - new_offset);
        if (!change)
            return std::nullopt;
        auto i = make(*change);
        if (!i)
            return std::nullopt;
        i = Instant(i->seconds(), 0, *this);
        return Wall{Wall::Kind::Gap, *i, *i};
    }
    std::sort(valid.begin(), valid.end());
    auto first = make(valid.front());
    auto last = make(valid.back());
    if (!first || !last)
        return std::nullopt;
    return Wall{valid.size() == 1 ? Wall::Kind::Unique : Wall::Kind::Fold, *first, *last};
}

std::optional<Instant> Zone::start_of_day(const Date& date) const {
    auto w = wall(DateTime{date, 0, 0, 0, 0});
    if (!w)
        return std::nullopt;
    return w->first;
}

DateTime Instant::local() const {
    std::int64_t s = seconds_;
    std::int32_t ns = nanosecond_;
    if (ns < 0) {
        s -= 1;
        ns += 1'000'000'000;
    }
    std::int64_t t = s + zone_.offset_at(s);
    std::int64_t days = floor_div(t, 86400);
    std::int64_t rem = t - days * 86400;
    return DateTime{civil_from_days(days), static_cast<std::int32_t>(rem / 3600),
                    static_cast<std::int32_t>(rem / 60 % 60), static_cast<std::int32_t>(rem % 60),
                    ns};
}

std::int64_t millis(const Instant& instant) {
    return instant.seconds() * 1000 + floor_div(instant.nanosecond(), 1'000'000);
}

// ---- finding zones ----

std::optional<Zone> read(const std::string& path, std::string name) {
    auto bytes = slurp(path);
    if (!bytes || bytes->size() > 4 * 1024 * 1024)
        return std::nullopt;
    return Zone::from_tzif(*bytes, std::move(name));
}

std::optional<Zone> named_in(std::string_view name, const std::vector<std::string>& dirs) {
    auto found = known_zone(name, dirs);
    if (!found)
        return std::nullopt;
    // The system's own copy first, under the zone's canonical name, then as the list spells it.
    for (const auto& n : {found->canonical, found->spelled}) {
        for (const auto& dir : dirs) {
            if (auto z = read(dir + "/" + n, n))
                return z;
        }
    }
    if (found->canonical == "UTC")
        return Zone::utc();
    // No file for it (or no zone files at all): the zone data built into ICU.
    if (found->in_icu)
        return Zone::builtin(found->spelled, found->canonical);
    return std::nullopt;
}

std::optional<Zone> named_in(std::string_view name) {
    return named_in(name, Environment::system().zoneinfo_dirs);
}

Environment Environment::system() {
    Environment env;
    if (const char* tz = std::getenv("TZ"))
        env.tz = std::string(tz);
    env.zoneinfo_dirs = {"/usr/share/zoneinfo"};
    env.localtime_path = "/etc/localtime";
    env.timezone_name_path = "/etc/timezone";
    return env;
}

namespace {

bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > s.size())
            return false;
        for (int k = 1; k < len; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        }
        i += static_cast<std::size_t>(len);
    }
    return true;
}

std::string trim_ascii(std::string_view s) {
    const char* ws = " \t\n\r\f\v";
    auto b = s.find_first_not_of(ws);
    if (b == std::string_view::npos)
        return {};
    auto e = s.find_last_not_of(ws);
    return std::string(s.substr(b, e - b + 1));
}

// The zone name that the local zone file's link target gives, when it points into a zoneinfo
// directory.
std::optional<std::string> link_zone_name(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(path, ec))
        return std::nullopt;
    auto target = std::filesystem::read_symlink(path, ec);
    if (ec)
        return std::nullopt;
    std::string t = target.lexically_normal().string();
    auto pos = t.find("zoneinfo/");
    if (pos == std::string::npos)
        return std::nullopt;
    std::string name = t.substr(pos + 9);
    // The "posix/" and "right/" copies name the same zones.
    for (const char* prefix : {"posix/", "right/"}) {
        if (name.rfind(prefix, 0) == 0)
            name = name.substr(std::strlen(prefix));
    }
    if (name.empty() || name.size() > 64)
        return std::nullopt;
    return name;
}

}  // namespace

Zone local_in(const Environment& env) {
    if (env.tz && valid_utf8(*env.tz)) {
        std::string_view value = *env.tz;
        if (value.empty())
            return Zone::utc();
        std::string_view v = value;
        if (v.front() == ':')
            v.remove_prefix(1);
        if (!v.empty() && v.front() == '/') {
            if (auto z = read(std::string(v), std::string(v)))
                return *z;
        } else {
            bool found = false;
            std::optional<Zone> result;
            if (!v.empty()) {
                for (const auto& dir : env.zoneinfo_dirs) {
                    if ((result = read(dir + "/" + std::string(v), std::string(v)))) {
                        found = true;
                        break;
                    }
                }
                if (!found && (result = named_in(v, env.zoneinfo_dirs)))
                    found = true;
            }
            if (!found && (result = Zone::posix(trim_ascii(value))))
                found = true;
            if (found)
                return *result;
        }
    }
    // The machine's configured zone: the local zone file, named by its link target.
    std::optional<std::string> configured;
    if (!env.timezone_name_path.empty()) {
        if (auto text = slurp(env.timezone_name_path)) {
            std::string name = trim_ascii(*text);
            if (!name.empty() && name.size() <= 64 && valid_utf8(name))
                configured = name;
        }
    }
    if (!env.localtime_path.empty()) {
        auto link_name = link_zone_name(env.localtime_path);
        if (auto z = read(env.localtime_path, link_name.value_or("localtime")))
            return *z;
    }
    if (configured) {
        if (auto z = named_in(*configured, env.zoneinfo_dirs))
            return *z;
    }
    return Zone::utc();
}

Zone local() {
    return local_in(Environment::system());
}

}  // namespace parvex_mime::zone
