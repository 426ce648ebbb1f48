// Calendar invitations in received mail (a small subset of iCalendar: one VCALENDAR with one
// VEVENT that counts), and replies to them (METHOD:REPLY).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parvex_mime/error.hpp"
#include "parvex_mime/zone.hpp"
#include "parvex_model/draft.hpp"

namespace parvex_mime::calendar {

enum class Method : std::uint8_t { Request, Cancel };

// One calendar user: the organiser or an attendee.
struct Guest {
    std::string email;                    // after "mailto:", exactly as written
    std::optional<std::string> name;      // CN, unescaped
    std::optional<std::string> partstat;  // upper case
    std::optional<bool> rsvp;
    friend bool operator==(const Guest&, const Guest&) = default;
};

// One accepted invitation; always complete and self-consistent.
struct Invite {
    Method method = Method::Request;
    std::string uid;
    std::uint64_t sequence = 0;  // below 2^53
    std::string summary;
    std::optional<std::string> location;
    std::optional<std::string> description;  // at most 500 characters
    std::optional<std::string> status;       // upper case, untrimmed
    std::int64_t start = 0;                  // milliseconds since the epoch
    std::int64_t end = 0;                    // never before start
    bool all_day = false;
    std::optional<std::string> start_date;  // all-day only: YYYY-MM-DD
    std::optional<std::string> end_date;    // all-day only: the exclusive end day
    Guest organizer;                        // without partstat and rsvp
    std::vector<Guest> attendees;           // at most 200
    std::string dtstart_line;               // the DTSTART content line as read (unfolded)
    std::string organizer_line;             // the ORGANIZER content line as read (unfolded)
    friend bool operator==(const Invite&, const Invite&) = default;
};

// One parsed content line.
struct Property {
    std::string name;                           // upper case
    std::string value;                          // after the first colon outside quotes
    std::map<std::string, std::string> params;  // upper-case names; one pair of quotes removed
};

inline constexpr std::size_t kMaxInviteBytes = 262'144;
inline constexpr std::size_t kMaxInviteLineFeeds = 2'000;
inline constexpr std::size_t kMaxAttendees = 200;
inline constexpr std::size_t kMaxDescriptionChars = 500;
inline constexpr std::uint64_t kMaxSequence = 9'007'199'254'740'992;  // 2^53, exclusive

// The whole parse; none for anything outside the accepted shape. Floating times and all-day
// dates are read in `local` (by default the machine's zone).
std::optional<Invite> parse_invite(std::string_view text);
std::optional<Invite> parse_invite(std::string_view text, const zone::Zone& local);

std::optional<Guest> guest(const Property& property);
// Accepts exactly one plain e-mail address and returns it unchanged.
std::optional<std::string> address(std::string_view text);

struct DateValue {
    std::int64_t instant = 0;  // milliseconds since the epoch
    bool all_day = false;
};
std::optional<DateValue> date(const Property& property, const zone::Zone& local);
// The end of an event given by a DURATION value, counted from the DTSTART property.
std::optional<std::int64_t> duration_end(const Property& start, std::string_view duration,
                                         const zone::Zone& local);

// Undoes iCalendar TEXT escaping.
std::string unescape_text(std::string_view text);
// The day of a VALUE=DATE property, YYYY-MM-DD.
std::optional<std::string> value_date(const Property& property);
// The calendar day of an instant in `local`, YYYY-MM-DD.
std::optional<std::string> local_date(std::int64_t instant, const zone::Zone& local);
// A valid day written YYYY-MM-DD (year 100 or later).
bool is_floating_date(std::string_view text);
// A valid proleptic Gregorian date with a year of at most 9999.
std::optional<zone::Date> calendar_date(std::int64_t year, std::int64_t month, std::int64_t day);
// The value of exactly n ASCII digits.
std::optional<std::uint32_t> digits(std::string_view text, std::size_t n);

// ---- replies ----

// The user's answer to an invitation.
enum class InviteReply : std::uint8_t { Accepted, Tentative, Declined };

// Whether an attachment holds calendar data, by its content type and then its file name.
bool is_calendar_part(std::string_view file_name, std::optional<std::string_view> content_type);

// iCalendar TEXT escaping.
std::string escape_text(std::string_view text);

struct ReplyDraft {
    parvex_model::draft::Draft draft;
    std::string ics;  // the REPLY text, CRLF line breaks, lines folded at 75 bytes
};

// The reply draft to the organiser and its iCalendar REPLY text; InviteUnanswerable when the
// account is not an attendee, the event is cancelled, or an address or `now` is unusable.
MimeResult<ReplyDraft> build_reply_draft(const Invite& invite, std::string_view account_address,
                                         InviteReply answer, std::string_view draft_id,
                                         std::int64_t now);

}  // namespace parvex_mime::calendar
