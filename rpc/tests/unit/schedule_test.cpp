// The time picker's ready-made times, in a fixed zone.
#include <gtest/gtest.h>

#include "parvex_rpc/schedule.hpp"

namespace zone = parvex_mime::zone;
using parvex_rpc::rpc::schedule::date_presets;
using parvex_rpc::rpc::schedule::schedule_label;

namespace {
// Milliseconds of a UTC civil date-time.
std::int64_t utc(int y, int mo, int d, int h, int mi) {
    return (zone::days_from_civil(y, mo, d) * 86400 + h * 3600 + mi * 60) * 1000;
}
std::vector<std::string> labels_of(const std::vector<parvex_protocol::extras::SchedulePreset>& p) {
    std::vector<std::string> out;
    for (const auto& e : p)
        out.push_back(e.label);
    return out;
}
}  // namespace

TEST(SchedulePresets, WeekdaysAndTheirNineOClocks) {
    const auto z = zone::Zone::utc();
    // Wednesday 2024-03-06 10:00.
    auto wed = date_presets(utc(2024, 3, 6, 10, 0), z);
    EXPECT_EQ(labels_of(wed), (std::vector<std::string>{"In one hour", "Tomorrow at 9 AM",
                                                        "Monday at 9 AM", "In one week"}));
    EXPECT_EQ(wed[0].at, utc(2024, 3, 6, 11, 0));
    EXPECT_EQ(wed[1].at, utc(2024, 3, 7, 9, 0));
    EXPECT_EQ(wed[2].at, utc(2024, 3, 11, 9, 0));
    EXPECT_EQ(wed[3].at, utc(2024, 3, 13, 9, 0));
    EXPECT_EQ(wed[1].formatted, "Thu, Mar 7, 9:00 AM");

    auto sat = date_presets(utc(2024, 3, 9, 12, 0), z);
    EXPECT_EQ(sat[2].at, utc(2024, 3, 11, 9, 0));

    auto sun = date_presets(utc(2024, 3, 10, 12, 0), z);
    EXPECT_EQ(sun[2].label, "Tuesday at 9 AM");
    auto mon = date_presets(utc(2024, 3, 11, 12, 0), z);
    EXPECT_EQ(mon[2].label, "Wednesday at 9 AM");

    auto early = date_presets(utc(2024, 3, 6, 8, 30), z);
    EXPECT_EQ(early[1].at, utc(2024, 3, 7, 9, 0));
    EXPECT_EQ(early[3].at - utc(2024, 3, 6, 8, 30), 7 * 86400000LL + 30 * 60000LL);

    EXPECT_EQ(schedule_label(utc(2021, 3, 4, 9, 0), z), "Thu, Mar 4, 9:00 AM");
    EXPECT_EQ(schedule_label(utc(2021, 3, 4, 0, 5), z), "Thu, Mar 4, 12:05 AM");
    EXPECT_EQ(schedule_label(utc(2021, 3, 4, 13, 5), z), "Thu, Mar 4, 1:05 PM");
}

TEST(SchedulePresets, ANineOClockThatClocksSkipIsLeftOut) {
    // A zone that moves its clocks from 08:30 to 09:30 on the first Sunday of every month would
    // be unusual; a fixed rule with the change at 9:00 shows the same: clocks spring forward at
    // 09:00 local time on 2024-03-10.
    auto z = zone::Zone::posix("AAA0BBB,M3.2.0/9,M11.1.0/2");
    ASSERT_TRUE(z.has_value());
    // Saturday 2024-03-09 12:00: tomorrow's 9 AM does not exist.
    auto presets = date_presets(utc(2024, 3, 9, 12, 0), *z);
    ASSERT_FALSE(presets.empty());
    EXPECT_EQ(presets.front().label, "In one hour");
    for (const auto& p : presets)
        EXPECT_NE(p.label, "Tomorrow at 9 AM");
}
