#include "parvex_mime/calendar.hpp"

#include <algorithm>
#include <limits>

#include "parvex_mime/charset.hpp"
#include "parvex_mime/recipients.hpp"
#include "parvex_model/unicode_text.hpp"

namespace parvex_mime::calendar {

namespace ut = parvex_model::unicode_text;

namespace {

constexpr std::int64_t kMaxSafe = 9'007'199'254'740'992;  // 2^53

std::string upper_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

bool is_ascii(std::string_view s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

const std::string* param(const Property& p, const char* name) {
    auto it = p.params.find(name);
    return it == p.params.end() ? nullptr : &it->second;
}

bool is_all_day(const Property& p) {
    const std::string* v = param(p, "VALUE");
    return v && ut::ascii_lowercase(*v) == "date";
}

// Reads one logical line into a property; none refuses the whole text.
std::optional<Property> content_line(std::string_view line) {
    if (line.front() == ' ' || line.front() == '\t')
        return std::nullopt;
    bool quoted = false;
    std::size_t colon = std::string_view::npos;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"')
            quoted = !quoted;
        if (line[i] == ':' && !quoted) {
            colon = i;
            break;
        }
    }
    if (colon == std::string_view::npos || colon == 0)
        return std::nullopt;
    std::string_view head = line.substr(0, colon);
    std::vector<std::string_view> pieces;
    quoted = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= head.size(); ++i) {
        if (i < head.size() && head[i] == '"')
            quoted = !quoted;
        if (i == head.size() || (head[i] == ';' && !quoted)) {
            if (i > start)
                pieces.push_back(head.substr(start, i - start));
            start = i + 1;
        }
    }
    if (pieces.empty())
        return std::nullopt;
    Property p;
    p.name = upper_ascii(pieces.front());
    for (char c : p.name) {
        if (!((c >= 'A' && c <= 'Z') || is_digit(c) || c == '-'))
            return std::nullopt;
    }
    for (std::size_t k = 1; k < pieces.size(); ++k) {
        std::string_view piece = pieces[k];
        std::size_t eq = piece.find('=');
        if (eq == std::string_view::npos || eq == 0)
            return std::nullopt;
        std::string_view value = piece.substr(eq + 1);
        if (!value.empty() && value.front() == '"')
            value.remove_prefix(1);
        if (!value.empty() && value.back() == '"')
            value.remove_suffix(1);
        p.params[upper_ascii(piece.substr(0, eq))] = std::string(value);
    }
    p.value = std::string(line.substr(colon + 1));
    return p;
}

std::string two(int v) {
    std::string s = std::to_string(v);
    return s.size() < 2 ? "0" + s : s;
}

std::string four(int v) {
    std::string s = std::to_string(v);
    while (s.size() < 4)
        s.insert(s.begin(), '0');
    return s;
}

std::string day_text(const zone::Date& d) {
    return four(d.year) + "-" + two(d.month) + "-" + two(d.day);
}

// An unsigned decimal number, one leading "+" tolerated.
std::optional<std::uint64_t> number(std::string_view s) {
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    if (s.empty())
        return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        if (!is_digit(c))
            return std::nullopt;
        auto digit = static_cast<std::uint64_t>(c - '0');
        if (v > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            return std::nullopt;
        v = v * 10 + digit;
    }
    return v;
}

std::optional<std::int64_t> instant_millis(const std::optional<zone::Instant>& i) {
    if (!i)
        return std::nullopt;
    return zone::millis(*i);
}

// The instant of a wall time: the first of a repeated time, none for a skipped one.
std::optional<std::int64_t> wall_millis(const zone::Zone& z, const zone::DateTime& dt) {
    auto w = z.wall(dt);
    if (!w || w->kind == zone::Wall::Kind::Gap)
        return std::nullopt;
    return zone::millis(w->first);
}

}  // namespace

std::optional<std::uint32_t> digits(std::string_view text, std::size_t n) {
    if (text.size() != n)
        return std::nullopt;
    std::uint32_t v = 0;
    for (char c : text) {
        if (!is_digit(c))
            return std::nullopt;
        v = v * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return v;
}

std::optional<zone::Date> calendar_date(std::int64_t year, std::int64_t month, std::int64_t day) {
    if (year > 9999 || year < -9999 || month < 1 || month > 12 || day < 1)
        return std::nullopt;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    int len = month == 2 && leap ? 29 : kDays[month - 1];
    if (day > len)
        return std::nullopt;
    return zone::Date{static_cast<std::int32_t>(year), static_cast<std::int32_t>(month),
                      static_cast<std::int32_t>(day)};
}

bool is_floating_date(std::string_view t) {
    if (t.size() != 10 || t[4] != '-' || t[7] != '-')
        return false;
    auto y = digits(t.substr(0, 4), 4);
    auto m = digits(t.substr(5, 2), 2);
    auto d = digits(t.substr(8, 2), 2);
    return y && m && d && *y >= 100 && calendar_date(*y, *m, *d).has_value();
}

std::string unescape_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\\' && i + 1 < text.size()) {
            char n = text[i + 1];
            if (n == 'n' || n == 'N') {
                out.push_back('\n');
                ++i;
                continue;
            }
            if (n == '\\' || n == ',' || n == ';') {
                out.push_back(n);
                ++i;
                continue;
            }
        }
        out.push_back(c);
    }
    return out;
}

std::optional<std::string> address(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = ut::next_char(text, i);
        if (c == '<' || c == '>' || c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' ||
            c == ',' || c == ';' || ut::is_white_space(c))
            return std::nullopt;
    }
    auto list = recipients::parse_recipients_lenient(text);
    if (list.size() != 1 || ut::lowercase(list.front().address) != ut::lowercase(text))
        return std::nullopt;
    return std::string(text);
}

std::optional<Guest> guest(const Property& p) {
    constexpr std::string_view kScheme = "mailto:";
    if (p.value.size() < kScheme.size() ||
        ut::ascii_lowercase(p.value.substr(0, kScheme.size())) != kScheme)
        return std::nullopt;
    std::string rest = p.value.substr(kScheme.size());
    if (!address(rest))
        return std::nullopt;
    Guest g;
    g.email = std::move(rest);
    if (const auto* cn = param(p, "CN"))
        g.name = unescape_text(*cn);
    if (const auto* ps = param(p, "PARTSTAT"))
        g.partstat = upper_ascii(*ps);
    if (const auto* rsvp = param(p, "RSVP"))
        g.rsvp = ut::ascii_lowercase(*rsvp) == "true";
    return g;
}

std::optional<DateValue> date(const Property& p, const zone::Zone& local) {
    const bool all_day = is_all_day(p);
    const std::string& v = p.value;
    if (!is_ascii(v))
        return std::nullopt;
    bool utc = false;
    zone::DateTime dt;
    std::optional<std::uint32_t> y, mo, d, h, mi, s;
    if (all_day) {
        if (v.size() != 8)
            return std::nullopt;
        h = mi = s = 0u;
    } else {
        if (v.size() == 16 && v.back() == 'Z') {
            utc = true;
        } else if (v.size() != 15) {
            return std::nullopt;
        }
        if (v[8] != 'T')
            return std::nullopt;
        h = digits(std::string_view(v).substr(9, 2), 2);
        mi = digits(std::string_view(v).substr(11, 2), 2);
        s = digits(std::string_view(v).substr(13, 2), 2);
    }
    y = digits(std::string_view(v).substr(0, 4), 4);
    mo = digits(std::string_view(v).substr(4, 2), 2);
    d = digits(std::string_view(v).substr(6, 2), 2);
    if (!y || !mo || !d || !h || !mi || !s)
        return std::nullopt;
    if (*y < 100 || *h > 23 || *mi > 59 || *s > 59)
        return std::nullopt;
    auto day = calendar_date(*y, *mo, *d);
    if (!day)
        return std::nullopt;
    dt.date = *day;
    dt.hour = static_cast<std::int32_t>(*h);
    dt.minute = static_cast<std::int32_t>(*mi);
    dt.second = static_cast<std::int32_t>(*s);
    std::optional<std::int64_t> ms;
    if (utc) {
        ms = wall_millis(zone::Zone::utc(), dt);
    } else if (all_day) {
        ms = instant_millis(local.start_of_day(*day));
    } else {
        std::optional<zone::Zone> named;
        if (const auto* tzid = param(p, "TZID"))
            named = zone::named_in(*tzid);
        ms = wall_millis(named ? *named : local, dt);
    }
    if (!ms)
        return std::nullopt;
    return DateValue{*ms, all_day};
}

std::optional<std::int64_t> duration_end(const Property& start, std::string_view dur,
                                         const zone::Zone& local) {
    if (dur.empty() || dur.front() != 'P')
        return std::nullopt;
    std::uint64_t days = 0;
    std::uint64_t seconds = 0;
    bool time_component = false;
    if (dur.back() == 'W') {
        auto weeks = number(dur.substr(1, dur.size() - 2));
        if (!weeks || *weeks > 1'000'000)
            return std::nullopt;
        days = *weeks * 7;
    } else {
        std::string_view rest = dur.substr(1);
        std::string_view day_part = rest;
        std::optional<std::string_view> time_part;
        if (auto t = rest.find('T'); t != std::string_view::npos) {
            day_part = rest.substr(0, t);
            time_part = rest.substr(t + 1);
        }
        bool has_days = false;
        if (!day_part.empty()) {
            if (day_part.back() != 'D')
                return std::nullopt;
            auto n = number(day_part.substr(0, day_part.size() - 1));
            if (!n)
                return std::nullopt;
            days = *n;
            has_days = true;
        }
        if (time_part) {
            if (time_part->empty())
                return std::nullopt;
            std::string_view left = *time_part;
            std::uint64_t parts[3] = {0, 0, 0};
            const char designators[3] = {'H', 'M', 'S'};
            for (int k = 0; k < 3; ++k) {
                auto at = left.find(designators[k]);
                if (at == std::string_view::npos)
                    continue;
                auto n = number(left.substr(0, at));
                if (!n)
                    return std::nullopt;
                parts[k] = *n;
                time_component = true;
                left = left.substr(at + 1);
            }
            if (!left.empty())
                return std::nullopt;
            constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
            if (parts[0] > kMax / 3600)
                return std::nullopt;
            std::uint64_t total = parts[0] * 3600;
            if (parts[1] > (kMax - total) / 60)
                return std::nullopt;
            total += parts[1] * 60;
            if (parts[2] > kMax - total)
                return std::nullopt;
            seconds = total + parts[2];
        }
        if (!has_days && !time_component)
            return std::nullopt;
    }
    if (days > 1'000'000)
        return std::nullopt;
    if (seconds > static_cast<std::uint64_t>(kMaxSafe) / 1000)
        return std::nullopt;
    const auto time_ms = static_cast<std::int64_t>(seconds * 1000);
    if (time_ms >= kMaxSafe)
        return std::nullopt;
    if (is_all_day(start) && time_component)
        return std::nullopt;

    const std::string& v = start.value;
    if (v.size() < 8 || !is_ascii(v))
        return std::nullopt;
    auto y = digits(std::string_view(v).substr(0, 4), 4);
    auto mo = digits(std::string_view(v).substr(4, 2), 2);
    auto d = digits(std::string_view(v).substr(6, 2), 2);
    if (!y || !mo || !d)
        return std::nullopt;
    auto day = calendar_date(*y, *mo, *d);
    if (!day)
        return std::nullopt;
    zone::Date shifted = zone::civil_from_days(
        zone::days_from_civil(day->year, day->month, day->day) + static_cast<std::int64_t>(days));
    if (shifted.year > 9999)
        return std::nullopt;
    Property moved = start;
    moved.value = four(shifted.year) + two(shifted.month) + two(shifted.day) + v.substr(8);
    auto base = date(moved, local);
    if (!base)
        return std::nullopt;
    if (base->instant > std::numeric_limits<std::int64_t>::max() - time_ms)
        return std::nullopt;
    std::int64_t end = base->instant + time_ms;
    if (end >= kMaxSafe)
        return std::nullopt;
    return end;
}

std::optional<std::string> value_date(const Property& p) {
    if (!is_all_day(p) || p.value.size() < 8 || !is_ascii(p.value.substr(0, 8)))
        return std::nullopt;
    std::string text =
        p.value.substr(0, 4) + "-" + p.value.substr(4, 2) + "-" + p.value.substr(6, 2);
    if (!is_floating_date(text))
        return std::nullopt;
    return text;
}

std::optional<std::string> local_date(std::int64_t instant, const zone::Zone& local) {
    auto i = local.at(instant);
    if (!i)
        return std::nullopt;
    return day_text(i->local().date);
}

std::optional<Invite> parse_invite(std::string_view text) {
    return parse_invite(text, zone::local());
}

std::optional<Invite> parse_invite(std::string_view text, const zone::Zone& local) {
    // Whole-text checks come first so that a hostile part costs one scan.
    if (text.size() > kMaxInviteBytes)
        return std::nullopt;
    std::size_t line_feeds = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\0')
            return std::nullopt;
        if (c == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))
            return std::nullopt;
        if (c == '\n' && ++line_feeds >= kMaxInviteLineFeeds)
            return std::nullopt;
    }
    if (!charset::is_valid_utf8(text))
        return std::nullopt;

    // Physical lines, then unfolding.
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        std::size_t lf = text.find('\n', start);
        std::string_view piece =
            text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
        if (!piece.empty() && piece.back() == '\r')
            piece.remove_suffix(1);
        if (!piece.empty() && (piece.front() == ' ' || piece.front() == '\t') && !lines.empty() &&
            !lines.back().empty()) {
            lines.back().append(piece.substr(1));
        } else {
            lines.emplace_back(piece);
        }
        if (lf == std::string_view::npos)
            break;
        start = lf + 1;
    }

    std::vector<std::string> stack;
    bool calendar_closed = false;
    bool event_open = false;
    bool event_done = false;
    std::optional<std::string> method;
    std::map<std::string, std::pair<Property, std::string>> event;
    std::vector<Guest> attendees;

    for (const auto& line : lines) {
        if (line.empty())
            continue;
        auto prop = content_line(line);
        if (!prop)
            return std::nullopt;
        if (prop->name == "BEGIN") {
            std::string name = upper_ascii(prop->value);
            if (stack.empty()) {
                if (name != "VCALENDAR" || calendar_closed)
                    return std::nullopt;
            } else if (name == "VEVENT") {
                if (stack.size() == 1 && !event_open) {
                    event_open = true;
                } else if (!event_done) {
                    return std::nullopt;
                }
            }
            stack.push_back(std::move(name));
            continue;
        }
        if (prop->name == "END") {
            if (stack.empty() || stack.back() != upper_ascii(prop->value))
                return std::nullopt;
            std::string closed = std::move(stack.back());
            stack.pop_back();
            if (closed == "VCALENDAR")
                calendar_closed = true;
            if (closed == "VEVENT" && stack.size() == 1 && event_open)
                event_done = true;
            continue;
        }
        if (stack.empty())
            return std::nullopt;
        if (stack.size() == 1) {
            if (prop->name == "METHOD")
                method = upper_ascii(prop->value);
            continue;
        }
        if (stack.size() == 2 && event_open && !event_done && stack[1] == "VEVENT") {
            if (prop->name == "ATTENDEE") {
                auto g = guest(*prop);
                if (g && attendees.size() < kMaxAttendees)
                    attendees.push_back(std::move(*g));
            } else if (!event.count(prop->name)) {
                std::string name = prop->name;
                event.emplace(std::move(name), std::make_pair(std::move(*prop), line));
            }
        }
    }

    // Assembly.
    if (!calendar_closed || !event_done || !stack.empty())
        return std::nullopt;
    Invite invite;
    if (method == "REQUEST") {
        invite.method = Method::Request;
    } else if (method == "CANCEL") {
        invite.method = Method::Cancel;
    } else {
        return std::nullopt;
    }
    auto find = [&](const char* name) -> const std::pair<Property, std::string>* {
        auto it = event.find(name);
        return it == event.end() ? nullptr : &it->second;
    };
    const auto* dtstart = find("DTSTART");
    const auto* organizer = find("ORGANIZER");
    if (!dtstart || !organizer)
        return std::nullopt;
    auto start_value = date(dtstart->first, local);
    if (!start_value)
        return std::nullopt;
    invite.start = start_value->instant;
    invite.all_day = start_value->all_day;
    auto org = guest(organizer->first);
    if (!org)
        return std::nullopt;
    org->partstat.reset();
    org->rsvp.reset();
    invite.organizer = std::move(*org);

    const auto* uid = find("UID");
    if (!uid || ut::is_blank(uid->first.value))
        return std::nullopt;
    invite.uid = unescape_text(uid->first.value);

    if (const auto* seq = find("SEQUENCE"); seq && !ut::is_blank(seq->first.value)) {
        auto n = number(ut::trim(seq->first.value));
        if (!n || ut::trim(seq->first.value).front() == '+' || *n >= kMaxSequence)
            return std::nullopt;
        invite.sequence = *n;
    }

    std::optional<std::int64_t> end;
    const auto* dtend = find("DTEND");
    if (dtend) {
        auto e = date(dtend->first, local);
        if (!e || e->all_day != invite.all_day)
            return std::nullopt;
        end = e->instant;
    }
    if (const auto* duration = find("DURATION")) {
        auto e = duration_end(dtstart->first, duration->first.value, local);
        if (!e)
            return std::nullopt;
        if (!end)
            end = e;
    }
    if (end) {
        if (*end < invite.start || (invite.all_day && *end == invite.start))
            return std::nullopt;
        invite.end = *end;
    } else if (!invite.all_day) {
        invite.end = invite.start;
    } else {
        auto first = local.at(invite.start);
        if (!first)
            return std::nullopt;
        zone::Date d = first->local().date;
        zone::Date next = zone::civil_from_days(zone::days_from_civil(d.year, d.month, d.day) + 1);
        auto next_start = local.start_of_day(next);
        if (!next_start)
            return std::nullopt;
        invite.end = zone::millis(*next_start);
        if (invite.end <= invite.start)
            return std::nullopt;
    }
    if (invite.all_day) {
        invite.start_date = value_date(dtstart->first);
        if (!invite.start_date)
            invite.start_date = local_date(invite.start, local);
        if (dtend)
            invite.end_date = value_date(dtend->first);
        if (!invite.end_date)
            invite.end_date = local_date(invite.end, local);
    }

    const auto* summary = find("SUMMARY");
    invite.summary = unescape_text(summary ? std::string_view(summary->first.value) : "(No title)");
    if (const auto* loc = find("LOCATION"); loc && !loc->first.value.empty())
        invite.location = unescape_text(loc->first.value);
    if (const auto* desc = find("DESCRIPTION"); desc && !desc->first.value.empty()) {
        std::string full = unescape_text(desc->first.value);
        std::size_t i = 0;
        std::size_t count = 0;
        while (i < full.size() && count < kMaxDescriptionChars) {
            ut::next_char(full, i);
            ++count;
        }
        full.resize(i);
        invite.description = std::move(full);
    }
    if (const auto* status = find("STATUS"))
        invite.status = upper_ascii(status->first.value);
    invite.dtstart_line = dtstart->second;
    invite.organizer_line = organizer->second;
    invite.attendees = std::move(attendees);
    return invite;
}

}  // namespace parvex_mime::calendar
