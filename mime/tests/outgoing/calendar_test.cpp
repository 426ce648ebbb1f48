#include "parvex_mime/calendar.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace parvex_mime::calendar {
namespace {

std::int64_t utc_ms(int y, int mo, int d, int h = 0, int mi = 0) {
    return (zone::days_from_civil(y, mo, d) * 86400 + h * 3600 + mi * 60) * 1000;
}

zone::Zone berlin() {
    return *zone::named_in("Europe/Berlin");
}

// An invitation with the given event lines (CRLF line breaks).
std::string ics(const std::string& event_lines, const std::string& method = "METHOD:REQUEST\r\n") {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + method + "BEGIN:VEVENT\r\nUID:u-1\r\n" +
           "ORGANIZER;CN=Org:mailto:org@example.com\r\n" + event_lines +
           "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

const std::string kStart = "DTSTART:20240105T090000Z\r\n";

TEST(CalendarInviteTest, ReadsACompleteInvitation) {
    std::string text =
        "BEGIN:VCALENDAR\nMETHOD:request\nBEGIN:VTIMEZONE\nTZID:X\nEND:VTIMEZONE\nBEGIN:VEVENT\n"
        "UID:abc\\,1\nSEQUENCE: 7 \nSUMMARY:Plan\\: Q1\\Nnext\nSUMMARY:Second\n"
        "DESCRIPTION:a\\nb\n c\nLOCATION:Room\\; 4\nSTATUS:confirmed\n"
        "DTSTART;TZID=America/New_York:20241103T013000\nDURATION:PT1H30M\n"
        "ORGANIZER;CN=\"Boss: Big\":MAILTO:Boss@Example.com\n"
        "ATTENDEE;CN=Me;PARTSTAT=needs-action;RSVP=TRUE:mailto:me@example.com\n"
        "ATTENDEE;RSVP=yes:mailto:two@example.com\nATTENDEE:mailto:a, b@example.com\n"
        "ATTENDEE:mailto:three@example.com\n"
        "BEGIN:VALARM\nACTION:DISPLAY\nEND:VALARM\nEND:VEVENT\n"
        "BEGIN:VEVENT\nUID:other\nEND:VEVENT\nEND:VCALENDAR\n\n\n";
    auto invite = parse_invite(text, berlin());
    ASSERT_TRUE(invite);
    EXPECT_EQ(invite->method, Method::Request);
    EXPECT_EQ(invite->uid, "abc,1");
    EXPECT_EQ(invite->sequence, 7u);
    EXPECT_EQ(invite->summary, "Plan\\: Q1\nnext");
    EXPECT_EQ(invite->description, "a\nbc");
    EXPECT_EQ(invite->location, "Room; 4");
    EXPECT_EQ(invite->status, "CONFIRMED");
    EXPECT_EQ(invite->start, utc_ms(2024, 11, 3, 5, 30));  // the first of the two 01:30s
    EXPECT_EQ(invite->end, utc_ms(2024, 11, 3, 7, 0));
    EXPECT_FALSE(invite->all_day);
    EXPECT_FALSE(invite->start_date);
    EXPECT_EQ(invite->organizer,
              (Guest{"Boss@Example.com", "Boss: Big", std::nullopt, std::nullopt}));
    ASSERT_EQ(invite->attendees.size(), 3u);
    EXPECT_EQ(invite->attendees[0], (Guest{"me@example.com", "Me", "NEEDS-ACTION", true}));
    EXPECT_EQ(invite->attendees[1].rsvp, false);
    EXPECT_EQ(invite->attendees[2].rsvp, std::nullopt);
    EXPECT_EQ(invite->dtstart_line, "DTSTART;TZID=America/New_York:20241103T013000");
    EXPECT_EQ(invite->organizer_line, "ORGANIZER;CN=\"Boss: Big\":MAILTO:Boss@Example.com");
}

TEST(CalendarInviteTest, AllDayEventsUseTheLocalZone) {
    const zone::Zone local = berlin();
    auto one_day = parse_invite(ics("DTSTART;VALUE=DATE:20240105\r\n"), local);
    ASSERT_TRUE(one_day);
    EXPECT_TRUE(one_day->all_day);
    EXPECT_EQ(one_day->start, utc_ms(2024, 1, 4, 23));
    EXPECT_EQ(one_day->end, utc_ms(2024, 1, 5, 23));
    EXPECT_EQ(one_day->start_date, "2024-01-05");
    EXPECT_EQ(one_day->end_date, "2024-01-06");

    // A day-long duration across the spring change keeps the wall time.
    auto across = parse_invite(ics("DTSTART;VALUE=DATE:20240330\r\nDURATION:P2D\r\n"), local);
    ASSERT_TRUE(across);
    EXPECT_EQ(across->end, utc_ms(2024, 3, 31, 22));
    EXPECT_EQ(across->end_date, "2024-04-01");

    auto with_end =
        parse_invite(ics("DTSTART;VALUE=DATE:20240105\r\nDTEND;VALUE=date:20240108\r\n"), local);
    ASSERT_TRUE(with_end);
    EXPECT_EQ(with_end->end_date, "2024-01-08");
}

TEST(CalendarInviteTest, TimesAndDurations) {
    const zone::Zone local = berlin();
    struct Case {
        std::string lines;
        std::optional<std::int64_t> start;
        std::optional<std::int64_t> end;
    };
    const Case cases[] = {
        {kStart, utc_ms(2024, 1, 5, 9), utc_ms(2024, 1, 5, 9)},
        {kStart + "DTEND:20240105T090000Z\r\n", utc_ms(2024, 1, 5, 9), utc_ms(2024, 1, 5, 9)},
        {kStart + "DURATION:PT1H30M\r\n", utc_ms(2024, 1, 5, 9), utc_ms(2024, 1, 5, 10, 30)},
        {kStart + "DURATION:P1W\r\n", utc_ms(2024, 1, 5, 9), utc_ms(2024, 1, 12, 9)},
        {kStart + "DURATION:P1DT2H\r\n", utc_ms(2024, 1, 5, 9), utc_ms(2024, 1, 6, 11)},
        {kStart + "DURATION:PT90S\r\n", utc_ms(2024, 1, 5, 9), utc_ms(2024, 1, 5, 9, 1) + 30'000},
        // Floating and unknown zones read as local time.
        {"DTSTART:20240105T090000\r\n", utc_ms(2024, 1, 5, 8), utc_ms(2024, 1, 5, 8)},
        {"DTSTART;TZID=Mars/Base:20240105T090000\r\n", utc_ms(2024, 1, 5, 8),
         utc_ms(2024, 1, 5, 8)},
        {"DTSTART;TZID=Europe/Berlin:20241027T023000\r\n", utc_ms(2024, 10, 27, 0, 30),
         utc_ms(2024, 10, 27, 0, 30)},
        // "Z" wins over TZID.
        {"DTSTART;TZID=Europe/Berlin:20240105T090000Z\r\n", utc_ms(2024, 1, 5, 9),
         utc_ms(2024, 1, 5, 9)},
        // Refused.
        {"DTSTART;TZID=America/New_York:20240310T023000\r\n", std::nullopt, std::nullopt},
        {"DTSTART:20240105\r\n", std::nullopt, std::nullopt},
        {"DTSTART:00990101T000000Z\r\n", std::nullopt, std::nullopt},
        {"DTSTART:20240105T240000Z\r\n", std::nullopt, std::nullopt},
        {"DTSTART:20240105T235960Z\r\n", std::nullopt, std::nullopt},
        {"DTSTART:20230229T000000Z\r\n", std::nullopt, std::nullopt},
        {"DTSTART:20240105 090000Z\r\n", std::nullopt, std::nullopt},
        {kStart + "DTEND:20240105T085959Z\r\n", std::nullopt, std::nullopt},
        {kStart + "DTEND;VALUE=DATE:20240106\r\n", std::nullopt, std::nullopt},
        {"DTSTART;VALUE=DATE:20240105\r\nDTEND:20240106T000000Z\r\n", std::nullopt, std::nullopt},
        {"DTSTART;VALUE=DATE:20240105\r\nDTEND;VALUE=DATE:20240105\r\n", std::nullopt,
         std::nullopt},
        {"DTSTART;VALUE=DATE:20240105\r\nDURATION:PT1H\r\n", std::nullopt, std::nullopt},
        {kStart + "DTEND:20240105T100000Z\r\nDURATION:-PT1H\r\n", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        auto invite = parse_invite(ics(c.lines), local);
        ASSERT_EQ(invite.has_value(), c.start.has_value());
        if (!invite)
            continue;
        EXPECT_EQ(invite->start, *c.start);
        EXPECT_EQ(invite->end, *c.end);
    }
}

TEST(CalendarInviteTest, DurationTexts) {
    Property start{"DTSTART", "20240105T090000Z", {}};
    Property day_start{"DTSTART", "20240105", {{"VALUE", "DATE"}}};
    const zone::Zone utc = zone::Zone::utc();
    const std::int64_t base = utc_ms(2024, 1, 5, 9);
    struct Case {
        const char* text;
        std::optional<std::int64_t> delta;
    };
    const Case cases[] = {
        {"PT1H30M", 5'400'000},
        {"P+1D", 86'400'000},
        {"PT+5S", 5000},
        {"P2W", 14 * 86'400'000LL},
        {"PT1H5S", 3'605'000},
        {"P0D", 0},
        {"P", std::nullopt},
        {"PT", std::nullopt},
        {"P1DT", std::nullopt},
        {"+PT1H", std::nullopt},
        {"-PT1H", std::nullopt},
        {"PT1S2H", std::nullopt},
        {"P1H", std::nullopt},
        {"PW", std::nullopt},
        {"P1000001D", std::nullopt},
        {"PT1.5H", std::nullopt},
        {"PT99999999999999999999S", std::nullopt},
        {"PT9007199254740S", std::nullopt},
    };
    for (const auto& c : cases) {
        auto end = duration_end(start, c.text, utc);
        ASSERT_EQ(end.has_value(), c.delta.has_value()) << c.text;
        if (end) {
            EXPECT_EQ(*end - base, *c.delta) << c.text;
        }
    }
    EXPECT_TRUE(duration_end(day_start, "P1D", utc));
    EXPECT_FALSE(duration_end(day_start, "P1DT1H", utc));
}

TEST(CalendarInviteTest, RefusedShapes) {
    const zone::Zone local = berlin();
    const std::string good = ics(kStart);
    ASSERT_TRUE(parse_invite(good, local));
    std::string no_cr = good;
    no_cr.erase(std::remove(no_cr.begin(), no_cr.end(), '\r'), no_cr.end());
    EXPECT_TRUE(parse_invite(no_cr, local));

    const std::string refused[] = {
        good + "\r",  // a lone CR at the end
        std::string(good).replace(5, 0, std::string(1, '\0')),
        " " + good,                              // continuation as the first line
        ics(kStart + "\r\n DESCRIPTION:x\r\n"),  // continuation after an empty line
        ics(kStart + "NOCOLON\r\n"),
        ics(kStart + "X-A;PARAM:x\r\n"),  // parameter without "="
        ics(kStart + "X_A:x\r\n"),        // underscore in a name
        ics(kStart, "METHOD:PUBLISH\r\n"),
        ics(kStart, "METHOD:REPLY\r\n"),
        ics(kStart, ""),
        ics(kStart + "BEGIN:VALARM\r\nBEGIN:VEVENT\r\nEND:VEVENT\r\nEND:VALARM\r\n"),
        good + "X-AFTER:1\r\n",
        good + "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n",
        "X:1\r\n" + good,
        ics(kStart + "SEQUENCE:-1\r\n"),
        ics(kStart + "SEQUENCE:1.0\r\n"),
        ics(kStart + "SEQUENCE:9007199254740992\r\n"),
        ics(kStart + "SEQUENCE:+3\r\n"),
        ics(kStart + "END:VTODO\r\n"),
        std::string(good).replace(good.find("UID:u-1"), 7, "UID: "),
        std::string(good).replace(good.find("mailto:org"), 7, ""),
        std::string(good).replace(good.find("org@example.com"), 15, "a@x.com,b@y.com"),
        std::string(good).replace(good.find("org@example.com"), 15, "<org@example.com>"),
        "BEGIN:VCALENDAR\r\nMETHOD:REQUEST\r\nBEGIN:VEVENT\r\nUID:1\r\n" + kStart,  // never closed
        std::string(good).replace(0, 5, "\xC3\x28GIN"),                             // not UTF-8
    };
    for (const auto& text : refused) {
        EXPECT_FALSE(parse_invite(text, local)) << text;
    }

    std::string big = ics(kStart + "X-PAD:" + std::string(kMaxInviteBytes, 'x') + "\r\n");
    EXPECT_FALSE(parse_invite(big, local));
    std::string many_lines;
    for (int i = 0; i < 2000; ++i)
        many_lines += "X-L:1\r\n";
    EXPECT_FALSE(parse_invite(ics(kStart + many_lines), local));
}

TEST(CalendarInviteTest, FieldRules) {
    const zone::Zone local = berlin();
    auto cancel =
        parse_invite(ics(kStart + "SEQUENCE:\r\nSUMMARY:\r\nLOCATION:\r\nSTATUS:Cancelled \r\n",
                         "METHOD:cancel\r\nMETHOD:CANCEL\r\n"),
                     local);
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->method, Method::Cancel);
    EXPECT_EQ(cancel->sequence, 0u);
    EXPECT_EQ(cancel->summary, "");
    EXPECT_FALSE(cancel->location);
    EXPECT_EQ(cancel->status, "CANCELLED ");
    EXPECT_EQ(parse_invite(ics(kStart), local)->summary, "(No title)");

    std::string attendees;
    for (int i = 0; i < 205; ++i)
        attendees += "ATTENDEE:mailto:p" + std::to_string(i) + "@example.com\r\n";
    auto many = parse_invite(
        ics(kStart + attendees + "DESCRIPTION:" + std::string(600, 'd') + "\r\n"), local);
    ASSERT_TRUE(many);
    EXPECT_EQ(many->attendees.size(), 200u);
    EXPECT_EQ(many->attendees.back().email, "p199@example.com");
    EXPECT_EQ(many->description->size(), 500u);
}

TEST(CalendarInviteTest, Helpers) {
    EXPECT_EQ(unescape_text("a\\nb\\Nc\\\\d\\,e\\;f\\:g\\"), "a\nb\nc\\d,e;f\\:g\\");
    EXPECT_EQ(address("Me@Example.com"), "Me@Example.com");
    for (const char* bad :
         {"", "a b@x.com", "a@x.com;", "<a@x.com>", "a@x", "a\xC2\xA0@x.com", "x"}) {
        EXPECT_FALSE(address(bad)) << bad;
    }
    EXPECT_TRUE(is_floating_date("2024-02-29"));
    for (const char* bad : {"2023-02-29", "0099-01-01", "2024-1-05", "2024/01/05", "2024-01-0a"}) {
        EXPECT_FALSE(is_floating_date(bad)) << bad;
    }
    EXPECT_EQ(digits("0042", 4), 42u);
    EXPECT_FALSE(digits("42", 4));
    EXPECT_FALSE(calendar_date(1900, 2, 29));
    EXPECT_TRUE(calendar_date(2000, 2, 29));
    EXPECT_FALSE(calendar_date(10000, 1, 1));
    EXPECT_EQ(local_date(utc_ms(2024, 1, 4, 23), berlin()), "2024-01-05");
    EXPECT_FALSE(local_date(zone::kMaxMillis + 1, berlin()));
}

Invite answerable() {
    auto invite = parse_invite(
        ics(kStart +
            "SEQUENCE:3\r\nSUMMARY:Plan\\, review\\nnow\r\n"
            "ATTENDEE;CN=\"\":mailto:Me@Example.com\r\nATTENDEE;CN=Two:mailto:two@example.com\r\n"),
        zone::Zone::utc());
    return *invite;
}

TEST(CalendarReplyTest, BuildsTheDraftAndTheReplyText) {
    auto reply = build_reply_draft(answerable(), "me@example.com", InviteReply::Tentative, "d-1",
                                   1'704'447'000'123);
    ASSERT_TRUE(reply.ok());
    const auto& d = reply->draft;
    EXPECT_EQ(d.id, "d-1");
    EXPECT_EQ(d.to, "org@example.com");
    EXPECT_EQ(d.subject, "Tentative: Plan, review now");
    EXPECT_EQ(d.body, "me@example.com has tentatively accepted this invitation.");
    EXPECT_EQ(d.updated_at, 1'704'447'000'123);
    ASSERT_TRUE(d.calendar_reply);
    EXPECT_EQ(d.calendar_reply->value().dump(),
              R"({"sequence":3,"status":"TENTATIVE","uid":"u-1"})");
    EXPECT_FALSE(d.from || d.cc || d.html || d.format || d.attachments || d.reply_to);
    EXPECT_EQ(
        reply->ics,
        "BEGIN:VCALENDAR\r\nPRODID:-//Parvex//EN\r\nVERSION:2.0\r\nMETHOD:REPLY\r\nBEGIN:VEVENT\r\n"
        "UID:u-1\r\nSEQUENCE:3\r\nDTSTAMP:20240105T093000Z\r\nDTSTART:20240105T090000Z\r\n"
        "ORGANIZER;CN=Org:mailto:org@example.com\r\nSUMMARY:Plan\\, review\\nnow\r\n"
        "ATTENDEE;PARTSTAT=TENTATIVE:mailto:me@example.com\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");

    auto named = build_reply_draft(answerable(), "two@example.com", InviteReply::Declined, "d", 0);
    ASSERT_TRUE(named.ok());
    EXPECT_EQ(named->draft.body, "Two has declined this invitation.");
    EXPECT_EQ(named->draft.subject.rfind("Declined: ", 0), 0u);
}

TEST(CalendarReplyTest, RefusesWhatCannotBeAnswered) {
    Invite cancelled = answerable();
    cancelled.method = Method::Cancel;
    Invite status = answerable();
    status.status = "CANCELLED";
    Invite bad_organizer = answerable();
    bad_organizer.organizer.email = "not an address";
    struct Case {
        Invite invite;
        std::string account;
        std::int64_t now;
    };
    const Case cases[] = {
        {cancelled, "me@example.com", 0},
        {status, "me@example.com", 0},
        {answerable(), "else@example.com", 0},
        {bad_organizer, "me@example.com", 0},
        {answerable(), "me@example.com", zone::kMaxMillis + 1},
    };
    for (const auto& c : cases) {
        auto r = build_reply_draft(c.invite, c.account, InviteReply::Accepted, "d", c.now);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), MimeError::InviteUnanswerable);
    }
}

TEST(CalendarReplyTest, FoldsLongLinesByBytes) {
    Invite invite = answerable();
    invite.summary = std::string(100, 's');
    auto r = build_reply_draft(invite, "me@example.com", InviteReply::Accepted, "d", 0);
    ASSERT_TRUE(r.ok());
    const std::string want =
        "SUMMARY:" + std::string(67, 's') + "\r\n " + std::string(33, 's') + "\r\n";
    EXPECT_NE(r->ics.find(want), std::string::npos);

    // A three-byte character that would straddle byte 75 starts the next line.
    invite.summary = std::string(65, 'a') + "\xE2\x82\xAC";
    r = build_reply_draft(invite, "me@example.com", InviteReply::Accepted, "d", 0);
    EXPECT_NE(r->ics.find("SUMMARY:" + std::string(65, 'a') + "\r\n \xE2\x82\xAC\r\n"),
              std::string::npos);
    for (std::size_t at = 0, next; (next = r->ics.find("\r\n", at)) != std::string::npos;
         at = next + 2) {
        EXPECT_LE(next - at, 75u);
    }
}

TEST(CalendarReplyTest, CalendarPartsAndEscaping) {
    struct Case {
        const char* name;
        std::optional<std::string_view> type;
        bool want;
    };
    const Case cases[] = {
        {"a.bin", "Text/Calendar; method=REQUEST", true},
        {"a.bin", "  text/calendar  ", true},
        {"a.bin", "application/ics", true},
        {"a.bin", "text/calendar ;x", false},
        {"a.bin", "text/calendarx", false},
        {"INVITE.ICS", std::nullopt, true},
        {".ics", std::nullopt, true},
        {"x.ics", "application/pdf", true},
        {"ics", std::nullopt, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_calendar_part(c.name, c.type), c.want) << c.name;
    EXPECT_EQ(escape_text("a\\b,c;d\ne\r\nf\rg:\""), "a\\\\b\\,c\\;d\\ne\\nf\rg:\"");
}

}  // namespace
}  // namespace parvex_mime::calendar
