// The time picker's state: presets, typing and the engine's readings, late answers, confirming.
#include <gtest/gtest.h>

#include "parvex_client/search/time_picker.hpp"

namespace time_picker_test {
using namespace parvex_client::search;
using parvex_protocol::extras::ParsedTime;
using parvex_protocol::extras::SchedulePreset;

// A fixed "now": 2026-03-06 09:00:00 UTC, in milliseconds.
constexpr double kNow = 1772787600000.0;
constexpr std::int64_t kHour = 3600 * 1000;

std::vector<SchedulePreset> presets() {
    return {
        {"Later today", static_cast<std::int64_t>(kNow) + 4 * kHour, "Today, 1:00 PM"},
        {"Tomorrow", static_cast<std::int64_t>(kNow) + 24 * kHour, "Sat, Mar 7, 9:00 AM"},
        {"Next week", static_cast<std::int64_t>(kNow) + 72 * kHour, "Mon, Mar 9, 9:00 AM"},
    };
}

ParsedTime reading(std::optional<std::int64_t> at, std::optional<std::string> label) {
    ParsedTime p;
    p.at = at;
    p.label = std::move(label);
    return p;
}

TEST(TimePicker, PresetsOfAnUntouchedPickerChooseTheFirst) {
    TimePicker picker;
    EXPECT_EQ(picker.selected, 0u) << "highlighted before the presets arrive";
    EXPECT_FALSE(picker.presets_answered(presets()));
    EXPECT_EQ(picker.chosen_at, kNow + 4 * kHour);
    EXPECT_EQ(picker.interpreted, "Today, 1:00 PM");
    const auto event = picker.confirm(kNow, false);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->kind, TimeEvent::Kind::Confirm);
    EXPECT_EQ(event->at, kNow + 4 * kHour);
}

TEST(TimePicker, PresetsAfterTypingKeepTheTypedReading) {
    TimePicker picker;
    const auto parse = picker.edit("friday 2pm");
    ASSERT_TRUE(parse);
    EXPECT_EQ(*parse, (TimeEvent{TimeEvent::Kind::Parse, "friday 2pm", 1, 0}));
    EXPECT_FALSE(picker.parse_answered("friday 2pm", 1, reading(5000000000000, "Fri, 2:00 PM")));
    EXPECT_FALSE(picker.presets_answered(presets()));
    EXPECT_EQ(picker.presets.size(), 3u);
    EXPECT_EQ(picker.chosen_at, 5000000000000.0);
    EXPECT_EQ(picker.interpreted, "Fri, 2:00 PM");
    EXPECT_FALSE(picker.selected);
}

TEST(TimePicker, OnlyTheLatestQueryApplies) {
    TimePicker picker;
    picker.edit("a");   // 1
    picker.edit("ab");  // 2
    picker.edit("a");   // 3
    struct Case {
        const char* text;
        std::uint64_t seq;
        bool applies;
    };
    const Case cases[] = {
        {"a", 1, false},   // same text, older query
        {"ab", 2, false},  // older query, other text
        {"ab", 3, false},  // current number but not the field's text
        {"a", 3, true},
    };
    for (const auto& c : cases) {
        const auto before = picker;
        EXPECT_FALSE(picker.parse_answered(c.text, c.seq, reading(9000000000000, "Later")));
        if (c.applies) {
            EXPECT_EQ(picker.chosen_at, 9000000000000.0) << c.text << " " << c.seq;
        } else {
            EXPECT_EQ(picker, before) << "nothing changes for " << c.text << " " << c.seq;
        }
    }
}

TEST(TimePicker, ReadingsAndRefusals) {
    struct Case {
        const char* name;
        ParsedTime parsed;
        std::optional<std::string> refused;
        std::optional<double> chosen;
        std::string interpreted;
    };
    const Case cases[] = {
        {"understood", reading(9000000000000, "Tomorrow, 9 AM"), std::nullopt, 9000000000000.0,
         "Tomorrow, 9 AM"},
        {"not understood, with a hint", reading(std::nullopt, "Try \"tomorrow 9am\""), std::nullopt,
         std::nullopt, "Try \"tomorrow 9am\""},
        {"not understood", reading(std::nullopt, std::nullopt), std::nullopt, std::nullopt,
         std::string(kEnterTime)},
        {"a time without a label", reading(9000000000000, ""),
         std::string("Missing interpreted time label."), std::nullopt, std::string(kEnterTime)},
    };
    for (const auto& c : cases) {
        TimePicker picker;
        picker.edit("x");
        EXPECT_EQ(picker.parse_answered("x", 1, c.parsed), c.refused) << c.name;
        EXPECT_EQ(picker.chosen_at, c.chosen) << c.name;
        EXPECT_EQ(picker.interpreted, c.interpreted) << c.name;
    }
}

TEST(TimePicker, ChoosingAPresetThenTypingDropsIt) {
    TimePicker picker;
    picker.presets_answered(presets());
    picker.select(2);
    EXPECT_EQ(picker.selected, 2u);
    EXPECT_EQ(picker.chosen_at, kNow + 72 * kHour);
    EXPECT_TRUE(picker.field.empty());
    // Emptying the field (as choosing did) is not typing: no query.
    EXPECT_FALSE(picker.edit(""));
    EXPECT_EQ(picker.selected, 2u);
    ASSERT_TRUE(picker.edit("t"));
    EXPECT_FALSE(picker.selected);
    EXPECT_FALSE(picker.chosen_at);
    // Clearing typed text asks about the empty text too.
    const auto cleared = picker.edit("");
    ASSERT_TRUE(cleared);
    EXPECT_EQ(cleared->text, "");
}

TEST(TimePicker, HighlightStopsAtTheEnds) {
    TimePicker picker;
    picker.presets_answered(presets());
    struct Step {
        int step;
        std::size_t lands;
    };
    for (const Step s : {Step{-1, 0}, Step{1, 1}, Step{1, 2}, Step{1, 2}, Step{-1, 1}}) {
        picker.move_highlight(s.step);
        EXPECT_EQ(picker.selected, s.lands);
    }
    // Past the list nothing is chosen.
    TimePicker empty;
    empty.move_highlight(1);
    EXPECT_EQ(empty.selected, 0u);
    EXPECT_FALSE(empty.chosen_at);
}

TEST(TimePicker, ConfirmRefusesWhatIsNotAFutureMoment) {
    // Before the presets: refused, highlight gone; the presets then choose without highlighting.
    TimePicker early;
    EXPECT_FALSE(early.confirm(kNow, false));
    EXPECT_EQ(early.error, std::string(kChooseFutureTime));
    EXPECT_FALSE(early.selected);
    early.presets_answered(presets());
    EXPECT_EQ(early.chosen_at, kNow + 4 * kHour);
    EXPECT_FALSE(early.selected);
    EXPECT_EQ(early.error, std::string(kChooseFutureTime));

    // A preset whose time has passed since it was offered.
    TimePicker late;
    late.presets_answered(presets());
    EXPECT_FALSE(late.confirm(kNow + 5 * kHour, false));
    EXPECT_EQ(late.error, std::string(kChooseFutureTime));
    EXPECT_FALSE(late.selected);

    // Disabled: nothing at all changes.
    TimePicker disabled;
    disabled.presets_answered(presets());
    const auto before = disabled;
    EXPECT_FALSE(disabled.confirm(kNow, true));
    EXPECT_EQ(disabled, before);
}

TEST(TimePicker, RefusedPresetsAndStaleFailuresChangeNothing) {
    TimePicker picker;
    auto bad = presets();
    bad[1].formatted.clear();
    auto before = picker;
    EXPECT_EQ(picker.presets_answered(bad), std::string("Invalid time preset response."));
    EXPECT_EQ(picker, before);

    picker.edit("noon");
    before = picker;
    picker.failed(std::nullopt, "Something went wrong. Try again.");
    EXPECT_EQ(picker, before) << "a failed presets request after typing shows nothing";
    picker.failed(std::make_pair(std::string("noo"), std::uint64_t{1}), "Something went wrong.");
    EXPECT_EQ(picker, before) << "a failure for other text shows nothing";
    picker.failed(std::make_pair(std::string("noon"), std::uint64_t{1}), "Something went wrong.");
    EXPECT_EQ(picker.error, std::string("Something went wrong."));
}

TEST(TimePicker, WallClockInMilliseconds) {
    using namespace std::chrono;
    EXPECT_EQ(wall_milliseconds(system_clock::time_point(seconds(1772787600) + milliseconds(250))),
              1772787600250.0);
    EXPECT_EQ(wall_milliseconds(system_clock::time_point(seconds(-5))), 0.0);
}

}  // namespace time_picker_test
