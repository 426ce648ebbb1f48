// Reading typed times against a fixed clock in a zone with daylight-saving changes (US Pacific
// rules: clocks go forward on 8 March 2026 at 2:00 and back on 1 November 2026 at 2:00).
#include <gtest/gtest.h>

#include "parvex_rpc/schedule.hpp"
#include "parvex_rpc/schedule_parse.hpp"

namespace unit_schedule_parse {

namespace zone = parvex_mime::zone;
using parvex_rpc::rpc::schedule::parse_schedule;
using parvex_rpc::rpc::schedule::ParsedSchedule;

zone::Zone pacific() {
    auto z = zone::Zone::posix("PST8PDT,M3.2.0,M11.1.0");
    EXPECT_TRUE(z.has_value());
    return z ? *z : zone::Zone::utc();
}

// Milliseconds of a wall-clock time at a UTC offset in hours.
std::int64_t wall_ms(int y, int mo, int d, int h, int mi, int s, int ms, int offset_hours) {
    const std::int64_t seconds = zone::days_from_civil(y, mo, d) * 86'400 + h * 3600 + mi * 60 + s -
                                 offset_hours * 3600;
    return seconds * 1000 + ms;
}

// Thursday 5 March 2026, 10:15:30.250 in the morning, Pacific standard time.
const std::int64_t kNow = wall_ms(2026, 3, 5, 10, 15, 30, 250, -8);

TEST(ScheduleParse, PhrasesAgainstAFixedClock) {
    const auto z = pacific();
    struct Case {
        const char* text;
        std::optional<std::int64_t> at;
        std::optional<std::string> label;
    };
    const Case cases[] = {
        {"", std::nullopt, std::nullopt},
        {"   \t ", std::nullopt, std::nullopt},
        {"blah blah", std::nullopt, std::nullopt},
        {"now", std::nullopt, std::nullopt},
        {"yesterday", std::nullopt, std::nullopt},
        {"2 hours ago", std::nullopt, std::nullopt},
        {"-2h", std::nullopt, std::nullopt},
        {"last friday", std::nullopt, std::nullopt},
        {"2026-03-04 9:00", std::nullopt, std::nullopt},
        {"3/4/2026 9:00", std::nullopt, std::nullopt},
        // Amounts of seconds, minutes and hours count from now exactly.
        {"2 hours", kNow + 7'200'000, "Thu, Mar 5, 12:15 PM"},
        {"in 30 minutes", kNow + 1'800'000, "Thu, Mar 5, 10:45 AM"},
        {"2h 30m", kNow + 9'000'000, "Thu, Mar 5, 12:45 PM"},
        {"in an hour", kNow + 3'600'000, "Thu, Mar 5, 11:15 AM"},
        {"+90 s", kNow + 90'000, "Thu, Mar 5, 10:17 AM"},
        // A named day means 9 AM; days, weeks and months keep the clock time, in the offset of
        // the day they land on.
        {"tomorrow", wall_ms(2026, 3, 6, 9, 0, 0, 0, -8), "Fri, Mar 6, 9:00 AM"},
        {"Tomorrow at 5pm", wall_ms(2026, 3, 6, 17, 0, 0, 0, -8), "Fri, Mar 6, 5:00 PM"},
        {"tomorrow 9 a.m.", wall_ms(2026, 3, 6, 9, 0, 0, 0, -8), "Fri, Mar 6, 9:00 AM"},
        {"in 3 days", wall_ms(2026, 3, 8, 10, 15, 30, 250, -7), "Sun, Mar 8, 10:15 AM"},
        {"1 week", wall_ms(2026, 3, 12, 10, 15, 30, 250, -7), "Thu, Mar 12, 10:15 AM"},
        {"next month", wall_ms(2026, 4, 5, 10, 15, 30, 250, -7), "Sun, Apr 5, 10:15 AM"},
        {"1y", wall_ms(2027, 3, 5, 10, 15, 30, 250, -8), "Fri, Mar 5, 10:15 AM"},
        // Weekdays and month names.
        {"friday 5pm", wall_ms(2026, 3, 6, 17, 0, 0, 0, -8), "Fri, Mar 6, 5:00 PM"},
        {"this Friday 8am", wall_ms(2026, 3, 6, 8, 0, 0, 0, -8), "Fri, Mar 6, 8:00 AM"},
        {"next monday 9:30", wall_ms(2026, 3, 9, 9, 30, 0, 0, -7), "Mon, Mar 9, 9:30 AM"},
        {"thursday 9am", wall_ms(2026, 3, 12, 9, 0, 0, 0, -7), "Thu, Mar 12, 9:00 AM"},
        {"thursday 11am", wall_ms(2026, 3, 5, 11, 0, 0, 0, -8), "Thu, Mar 5, 11:00 AM"},
        {"march 14, 2026 at 3:15:20.5 pm", wall_ms(2026, 3, 14, 15, 15, 20, 500, -7),
         "Sat, Mar 14, 3:15 PM"},
        {"14th of March", wall_ms(2026, 3, 14, 9, 0, 0, 0, -7), "Sat, Mar 14, 9:00 AM"},
        {"Jan 2", wall_ms(2027, 1, 2, 9, 0, 0, 0, -8), "Sat, Jan 2, 9:00 AM"},
        {"next april", wall_ms(2026, 4, 1, 9, 0, 0, 0, -7), "Wed, Apr 1, 9:00 AM"},
        // Numeric dates read month first.
        {"3/14 9:00", wall_ms(2026, 3, 14, 9, 0, 0, 0, -7), "Sat, Mar 14, 9:00 AM"},
        {"4/3/2026 9:00", wall_ms(2026, 4, 3, 9, 0, 0, 0, -7), "Fri, Apr 3, 9:00 AM"},
        {"4/3/26 21.45", wall_ms(2026, 4, 3, 21, 45, 0, 0, -7), "Fri, Apr 3, 9:45 PM"},
        {"2026-12-24", wall_ms(2026, 12, 24, 9, 0, 0, 0, -8), "Thu, Dec 24, 9:00 AM"},
        // A clock time alone is the next time the clock shows it.
        {"noon", wall_ms(2026, 3, 5, 12, 0, 0, 0, -8), "Thu, Mar 5, 12:00 PM"},
        {"9.30pm", wall_ms(2026, 3, 5, 21, 30, 0, 0, -8), "Thu, Mar 5, 9:30 PM"},
        {"at 5", wall_ms(2026, 3, 6, 5, 0, 0, 0, -8), "Fri, Mar 6, 5:00 AM"},
        // An explicit offset names that instant whatever the local zone.
        {"9:00 +02:00", wall_ms(2026, 3, 6, 9, 0, 0, 0, 2), "Thu, Mar 5, 11:00 PM"},
        {"tomorrow 17:00Z", wall_ms(2026, 3, 6, 17, 0, 0, 0, 0), "Fri, Mar 6, 9:00 AM"},
        {"3/20 9:00 -0500", wall_ms(2026, 3, 20, 9, 0, 0, 0, -5), "Fri, Mar 20, 7:00 AM"},
        // The night clocks go forward: 2:30 does not exist.
        {"3/8/2026 2:30am", std::nullopt,
         "2:30 AM doesn't exist on March 8 because clocks move forward."},
        // The night clocks go back: 1:30 occurs twice, and the earlier one is still ahead.
        {"11/1/2026 1:30am", wall_ms(2026, 11, 1, 1, 30, 0, 0, -7), "Sun, Nov 1, 1:30 AM"},
        // Not readable.
        {"13pm", std::nullopt, std::nullopt},
        {"2/30", std::nullopt, std::nullopt},
        {"2 days 3 hours", std::nullopt, std::nullopt},
        {"tomorrow friday", std::nullopt, std::nullopt},
        {"9:61", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_schedule(c.text, kNow, z), (ParsedSchedule{c.at, c.label})) << c.text;
    }
}

TEST(ScheduleParse, AmountsAndRepeatedTimesAcrossClockChanges) {
    const auto z = pacific();
    // 1:30 standard time on the morning clocks go forward: two hours later is 4:30 summer time.
    const std::int64_t before_spring = wall_ms(2026, 3, 8, 1, 30, 0, 0, -8);
    EXPECT_EQ(parse_schedule("2 hours", before_spring, z),
              (ParsedSchedule{before_spring + 7'200'000, "Sun, Mar 8, 4:30 AM"}));
    // 1:40 summer time on the night clocks go back: 1:30 summer time has passed, so the second
    // 1:30 (standard time) is the answer.
    const std::int64_t in_fold = wall_ms(2026, 11, 1, 1, 40, 0, 0, -7);
    EXPECT_EQ(parse_schedule("11/1/2026 1:30am", in_fold, z),
              (ParsedSchedule{wall_ms(2026, 11, 1, 1, 30, 0, 0, -8), "Sun, Nov 1, 1:30 AM"}));
    EXPECT_EQ(parse_schedule("2 hours", in_fold, z),
              (ParsedSchedule{in_fold + 7'200'000, "Sun, Nov 1, 2:40 AM"}));
}

TEST(ScheduleParse, ATimeEqualToNowOrEarlierIsEmpty) {
    const auto z = zone::Zone::utc();
    const std::int64_t now = wall_ms(2026, 3, 5, 9, 0, 0, 0, 0);
    EXPECT_EQ(parse_schedule("3/5/2026 9:00", now, z), ParsedSchedule{});
    EXPECT_EQ(parse_schedule("3/5/2026 9:00", now - 1, z),
              (ParsedSchedule{now, "Thu, Mar 5, 9:00 AM"}));
    EXPECT_EQ(parse_schedule("3/5/2026 9:00:00.0005", now, z), ParsedSchedule{})
        << "a millisecond value is the floor of the instant";
    // A clock before 1970 reads as 0.
    EXPECT_EQ(parse_schedule("in 1 second", -5'000, z), (ParsedSchedule{1'000, "Thu, Jan 1, 12:00 AM"}));
}

TEST(ScheduleParse, ResultsOutsideTheTimeRangeAreEmpty) {
    const auto z = zone::Zone::utc();
    EXPECT_EQ(parse_schedule("9000 years", kNow, z), ParsedSchedule{});
    EXPECT_EQ(parse_schedule("12/30/9999 21:59", kNow, z).at,
              wall_ms(9999, 12, 30, 21, 59, 0, 0, 0));
    EXPECT_EQ(parse_schedule("12/30/9999 21:59 -05:00", kNow, z), ParsedSchedule{});
}

TEST(ScheduleParse, DayFirstReadingsAndMessageTexts) {
    using parvex_rpc::rpc::schedule::read_phrase;
    auto month_first = read_phrase("4/3", true);
    auto day_first = read_phrase("4/3", false);
    ASSERT_TRUE(month_first && day_first);
    const auto& m = std::get<parvex_rpc::rpc::schedule::CalendarDate>(month_first->date);
    const auto& d = std::get<parvex_rpc::rpc::schedule::CalendarDate>(day_first->date);
    EXPECT_EQ(std::pair(m.month, m.day), std::pair(4, 3));
    EXPECT_EQ(std::pair(d.month, d.day), std::pair(3, 4));

    zone::DateTime wall;
    wall.date = {2025, 3, 9};
    wall.hour = 2;
    wall.minute = 30;
    EXPECT_EQ(parvex_rpc::rpc::schedule::skipped_message(wall),
              "2:30 AM doesn't exist on March 9 because clocks move forward.");
    wall.hour = 12;
    wall.minute = 5;
    EXPECT_EQ(parvex_rpc::rpc::schedule::skipped_message(wall),
              "12:05 PM doesn't exist on March 9 because clocks move forward.");
}

TEST(ScheduleParse, NineOClockOnADateWhoseNineIsSkippedOrRepeated) {
    // Clocks go forward at 9:00 on the second Sunday of March and back at 10:00 on the first
    // Sunday of November.
    auto z = zone::Zone::posix("AAA3BBB,M3.2.0/9,M11.1.0/10");
    ASSERT_TRUE(z.has_value());
    using parvex_rpc::rpc::schedule::nine_am;
    EXPECT_EQ(nine_am(zone::Date{2026, 3, 7}, 1, *z), std::nullopt);
    EXPECT_EQ(nine_am(zone::Date{9999, 12, 31}, 1, *z), std::nullopt) << "past the calendar";
    EXPECT_EQ(nine_am(zone::Date{2026, 10, 31}, 1, *z), wall_ms(2026, 11, 1, 9, 0, 0, 0, -2))
        << "the earlier of the two";
    EXPECT_EQ(nine_am(zone::Date{2026, 3, 6}, 1, *z), wall_ms(2026, 3, 7, 9, 0, 0, 0, -3));
}

}  // namespace unit_schedule_parse
