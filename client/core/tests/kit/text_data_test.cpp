#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "parvex_client/kit/attachment.hpp"
#include "parvex_client/kit/dates.hpp"
#include "parvex_client/kit/initials.hpp"
#include "parvex_client/platform/services.hpp"

namespace text_data_test {
using namespace parvex_client::kit;
using parvex_client::icons::IconName;

// 2024-01-09 08:05 UTC = 03:05 in New York (EST, −5 h).
constexpr double kJan9 = 1704787500000.0;

std::string without_narrow_spaces(std::string s) {
    // CLDR puts a narrow no-break space before the day period.
    for (const std::string nb : {"\u202f", "\u00a0"}) {
        for (auto at = s.find(nb); at != std::string::npos; at = s.find(nb))
            s.replace(at, nb.size(), " ");
    }
    return s;
}

TEST(KitDates, HourCyclesComeFromTheFirstUnquotedHourLetter) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"HH:mm", "h23"},        {"h:mm a", "h12"},       {"K:mm a", "h11"},  {"kk:mm", "h23"},
        {"'h'mm", std::nullopt}, {"'o''clock' H", "h23"}, {"", std::nullopt},
    };
    for (const auto& [pattern, hc] : cases)
        EXPECT_EQ(dates::hour_cycle(pattern), hc) << pattern;
}

TEST(KitDates, PreferencesJoinLocaleAndHourCycleUnlessOverridden) {
    using dates::NativePreferences;
    struct Case {
        NativePreferences native;
        std::optional<std::string_view> override_tag;
        const char* locale;
    };
    const Case cases[] = {
        {{"en-US", "HH:mm", "America/New_York"}, std::nullopt, "en-US-u-hc-h23"},
        {{"en-US", "h:mm a", ""}, std::nullopt, "en-US-u-hc-h12"},
        {{" de-DE ", "", ""}, std::nullopt, "de-DE"},
        {{"zh-Hant-TW", "HH", ""}, std::nullopt, "zh-Hant-TW-u-hc-h23"},
        {{"", "HH:mm", ""}, std::nullopt, "en-u-hc-h23"},
        {{"not a locale!!", "", ""}, std::nullopt, "en"},
        {{"en-US", "HH:mm", ""}, "fr-FR", "fr-FR"},
        {{"en-US", "HH:mm", ""}, "this is no tag", "en-US-u-hc-h23"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dates::make_preferences(c.native, c.override_tag).locale, c.locale)
            << c.native.locale;
    EXPECT_EQ(dates::make_preferences({"en", "", "Europe/Paris"}, std::nullopt).zone,
              "Europe/Paris");
}

TEST(KitDates, ThePlatformsReportIsTakenAsItStands) {
    parvex_client::platform::DatePreferences platform{"de-DE", "HH", "Europe/Berlin"};
    const auto native = dates::from_platform(platform);
    EXPECT_EQ(dates::make_preferences(native, std::nullopt),
              (dates::SystemPreferences{"de-DE-u-hc-h23", "Europe/Berlin"}));
}

TEST(KitDates, TheDesktopClockSettingDecidesTheHourPattern) {
    EXPECT_EQ(dates::read_native_preferences([] { return std::string("24h"); }).hour_pattern,
              "HH:mm");
    EXPECT_EQ(dates::read_native_preferences([] { return std::string("12h"); }).hour_pattern,
              "h:mm a");
}

TEST(KitDates, LabelsInTheLocaleAndHourCycle) {
    const auto zone = dates::named_zone("America/New_York");
    const dates::DateLabels h12({"en-US-u-hc-h12", "America/New_York"}, zone);
    const dates::DateLabels h23({"en-US-u-hc-h23", "America/New_York"}, zone);
    EXPECT_EQ(h12.date_label(false, kJan9), "Jan 9");
    EXPECT_EQ(h12.date_label(true, kJan9), "January 9");
    EXPECT_EQ(without_narrow_spaces(h12.stamp(kJan9)), "3:05 AM");
    EXPECT_EQ(h23.stamp(kJan9), "03:05");
    EXPECT_EQ(without_narrow_spaces(h12.message_date_label(kJan9)), "January 9 \u00b7 3:05 AM");
    const auto schedule = without_narrow_spaces(h12.schedule_label(kJan9));
    EXPECT_NE(schedule.find("Tue"), std::string::npos) << schedule;
    EXPECT_NE(schedule.find("EST"), std::string::npos) << schedule;

    const dates::DateLabels fr({"fr-FR", "Europe/Paris"}, dates::named_zone("Europe/Paris"));
    EXPECT_EQ(fr.stamp(kJan9), "09:05");
    EXPECT_EQ(fr.date_label(true, kJan9), "9 janvier");
}

TEST(KitDates, AnUnknownZoneIsNamedByItsOffset) {
    const dates::DateLabels labels({"en-US", ""}, dates::named_zone("America/New_York"));
    const auto schedule = labels.schedule_label(kJan9);
    EXPECT_NE(schedule.find("GMT-5"), std::string::npos) << schedule;
}

TEST(KitDates, AZoneNameThatNoLongerMatchesTheZoneInForceIsNotShown) {
    // The desktop moved from Paris to New York after start: the time is New York's, and the
    // label names its offset rather than Paris's zone.
    const dates::DateLabels labels({"en-US", "Europe/Paris"},
                                   dates::named_zone("America/New_York"));
    const auto schedule = labels.schedule_label(kJan9);
    EXPECT_NE(schedule.find("GMT-5"), std::string::npos) << schedule;
    EXPECT_EQ(schedule.find("CET"), std::string::npos) << schedule;
    EXPECT_EQ(schedule.find("GMT+1"), std::string::npos) << schedule;
}

TEST(KitDates, UnplaceableInstantsGiveEmptyLabels) {
    const dates::DateLabels labels({"en-US", ""}, dates::named_zone("America/New_York"));
    const dates::DateLabels no_zone({"en-US", ""}, dates::named_zone("Not/AZone"));
    for (const double bad : {std::nan(""), double(INFINITY), 1e300, -4e14}) {
        EXPECT_EQ(labels.stamp(bad), "") << bad;
        EXPECT_EQ(labels.message_date_label(bad), "") << bad;
        EXPECT_FALSE(labels.same_day(bad, bad)) << bad;
    }
    EXPECT_EQ(no_zone.date_label(false, kJan9), "");
    EXPECT_EQ(no_zone.yesterday(kJan9), kJan9 - 86'400'000);
    EXPECT_TRUE(std::isnan(labels.yesterday(std::nan(""))));
}

TEST(KitDates, SameDayAndYesterdayFollowTheLocalCalendar) {
    const dates::DateLabels ny({"en-US", ""}, dates::named_zone("America/New_York"));
    EXPECT_TRUE(ny.same_day(kJan9, kJan9));
    // 2024-01-10 04:59:59.999 UTC is 23:59:59.999 on the 9th in New York; 1 ms later is the 10th.
    const double before_midnight = 1704862799999.0;
    EXPECT_TRUE(ny.same_day(kJan9, before_midnight));
    EXPECT_FALSE(ny.same_day(before_midnight, before_midnight + 1));
    struct Case {
        double instant;
        int year, month, day;
    };
    // Noon local of the day before: 1 March 2024 → 29 February; 1 January → 31 December.
    const Case cases[] = {
        {1709294400000.0, 2024, 2, 29},   // 2024-03-01 12:00 UTC
        {1704110400000.0, 2023, 12, 31},  // 2024-01-01 12:00 UTC
        {1710086400000.0, 2024, 3, 9},    // 2024-03-10 16:00 UTC, the day clocks go forward
    };
    for (const auto& c : cases) {
        const auto y = ny.local(ny.yesterday(c.instant));
        ASSERT_TRUE(y);
        EXPECT_EQ(y->year, c.year);
        EXPECT_EQ(y->month, c.month);
        EXPECT_EQ(y->day, c.day);
        EXPECT_EQ(y->hour, 12);
        EXPECT_EQ(y->minute, 0);
    }
}

TEST(KitInitials, DisplayNamesGiveFirstAndLastInitials) {
    struct Case {
        const char* name;
        const char* address;
        const char* initials;
    };
    const Case cases[] = {
        {"Jane Doe", "jane@example.com", "J D"},
        {"jane", "jane@example.com", "J"},
        {"Mary Ann Smith", "m@example.com", "M S"},
        {"Doe, Jane", "j@example.com", "J D"},
        {"Doe, Mary Ann", "m@example.com", "M D"},
        {"Smith Jr, John", "j@example.com", "S J"},
        {"John Smith, Jr.", "j@example.com", "J S"},
        {"Doe, Jane, X", "j@example.com", "D X"},
        {"(Jane) 'Doe'", "j@example.com", "J D"},
        {"2nd Floor Office", "o@example.com", "F O"},
        {"Jane Doe <jane@example.com>", "jane@example.com", "J D"},
        {"\xc3\xa9mile zola", "e@example.com", "\xc3\x89 Z"},   // émile, composed
        {"e\xcc\x81mile zola", "e@example.com", "\xc3\x89 Z"},  // e + combining acute
        {"3M", "jane.doe@example.com", "J D"},
        {" <jane.doe@example.com> ", "", "J D"},
        {"", "j_smith+news@example.com", "J N"},
        {"", "@example.com", "\xe2\x80\xa2"},
        {"jane@example.com", "", "J"},
        {"stra\xc3\x9f"
         "e",
         "s@example.com", "S"},
        {"\xc3\x9f"
         "ara Lee",
         "s@example.com", "S S L"},  // ß → SS, one grapheme each
    };
    for (const auto& c : cases)
        EXPECT_EQ(contact_initials(c.name, c.address), c.initials) << c.name;
}

TEST(KitInitials, WordsSplitAtWhiteSpaceAndCommas) {
    EXPECT_EQ(words(" a,b  c ,, d"), (std::vector<std::string_view>{"a", "b", "c", "d"}));
    EXPECT_EQ(word_initials({}), "");
    EXPECT_LT(initials_hue("J D"), 12u);
    EXPECT_EQ(initials_hue("J D"), initials_hue("J D"));
}

TEST(KitInitials, Base64IsStrict) {
    struct Case {
        const char* text;
        std::optional<std::string> bytes;
    };
    const Case cases[] = {
        {"", std::string()},         {"TWFu", std::string("Man")},
        {"TWE=", std::string("Ma")}, {"TQ==", std::string("M")},
        {"TQ", std::nullopt},        {"TR==", std::nullopt},  // stray bits under the padding
        {"T===", std::nullopt},      {"TQ==TQ==", std::nullopt},
        {"TW-u", std::nullopt},      {"TW\nu", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decode_base64(c.text), c.bytes) << c.text;
}

struct FakeImage : PhotoImage {};

std::string base64_png(int n) {
    // A PNG signature followed by n filler bytes, Base64-encoded.
    std::string raw("\x89PNG\r\n\x1a\n", 8);
    raw += std::string(static_cast<std::size_t>(n), 'x');
    static const char* alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 3 <= raw.size(); i += 3) {
        const auto b = (static_cast<unsigned>(static_cast<unsigned char>(raw[i])) << 16) |
                       (static_cast<unsigned>(static_cast<unsigned char>(raw[i + 1])) << 8) |
                       static_cast<unsigned char>(raw[i + 2]);
        for (int s = 18; s >= 0; s -= 6)
            out += alphabet[(b >> s) & 63];
    }
    const auto left = raw.size() - i;
    if (left) {
        unsigned b = static_cast<unsigned>(static_cast<unsigned char>(raw[i])) << 16;
        if (left == 2)
            b |= static_cast<unsigned>(static_cast<unsigned char>(raw[i + 1])) << 8;
        out += alphabet[(b >> 18) & 63];
        out += alphabet[(b >> 12) & 63];
        out += left == 2 ? alphabet[(b >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

TEST(KitPhotoCache, KeepsTheMostRecentThirtyTwoAndRejectsWhatIsNotAPng) {
    PhotoCache cache;
    int made = 0;
    const PhotoFactory make = [&made](const std::string&) {
        ++made;
        return std::make_shared<FakeImage>();
    };
    std::vector<std::string> photos;
    for (int i = 0; i < 33; ++i)
        photos.push_back(base64_png(i + 1));
    for (int i = 0; i < 32; ++i)
        ASSERT_TRUE(cache.image(photos[static_cast<std::size_t>(i)], make));
    EXPECT_TRUE(cache.image(photos[0], make));  // a hit: the oldest becomes the newest
    EXPECT_EQ(made, 32);
    EXPECT_TRUE(cache.image(photos[32], make));
    EXPECT_EQ(cache.size(), 32u);
    EXPECT_TRUE(cache.contains(photos[0]));
    EXPECT_FALSE(cache.contains(photos[1]));  // the next oldest went instead

    const std::string jpeg_b64 = "/9j/4AAQSkZJRg==";
    EXPECT_FALSE(cache.image(jpeg_b64, make));
    EXPECT_FALSE(cache.image(std::string(65'537, 'A'), make));
    EXPECT_FALSE(cache.image("iVBORw0KGgo", make));  // padding missing

    // The longest photo text allowed is kept: a photo can never cost more than the cache holds.
    const auto largest = base64_png(49'152 - 8);
    ASSERT_EQ(largest.size(), 65'536u);
    EXPECT_TRUE(cache.image(largest, make));
    EXPECT_TRUE(cache.contains(largest));
}

TEST(KitAttachment, SingleLineNamesFoldBreaksIntoOneSpace) {
    const std::pair<const char*, const char*> cases[] = {
        {"a\nb", "a b"},
        {"a \nb", "a b"},
        {"a\n b", "a b"},
        {"a \n  b", "a b"},
        {"\n  b", "  b"},
        {"a\r\n\r\nb", "a b"},
        {"a\n", "a"},
        {"a\tb", "a\tb"},
        {"a\xe2\x80\xa8"
         "b",
         "a b"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(single_line_name(in), out) << in;
}

// One point per byte: widths are easy to read.
double byte_width(std::string_view s) {
    return static_cast<double>(s.size());
}

TEST(KitAttachment, LongNamesKeepTheirExtensionAndStemEnd) {
    const auto ellipsis_width = 3.0;  // "…" is three bytes
    struct Case {
        const char* name;
        double width;
        const char* shortened;
    };
    const Case cases[] = {
        {"Quarterly report final draft.pdf", 22, "Quarterly r\xe2\x80\xa6raft.pdf"},
        {"Quarterly report final draft.pdf", 23, "Quarterly re\xe2\x80\xa6raft.pdf"},
        // Trailing spaces of the prefix go.
        {"Quarterly report final draft.pdf", 21, "Quarterly\xe2\x80\xa6raft.pdf"},
        // No room for four stem graphemes: fewer, down to none.
        {"Quarterly report final draft.pdf", 12, "Q\xe2\x80\xa6raft.pdf"},
        {"Quarterly report final draft.pdf", 10,
         "Q\xe2\x80\xa6"
         "ft.pdf"},
        {"Quarterly report final draft.pdf", 8, "Q\xe2\x80\xa6.pdf"},
        // Leading dot, trailing dot, blank after the dot: no extension.
        {".bashrc-profile", 9,
         ".b\xe2\x80\xa6"
         "file"},
        {"notes one.final draft", 11, "note\xe2\x80\xa6raft"},
        // A single grapheme that does not fit: "…" alone.
        {"W", 0, "\xe2\x80\xa6"},
    };
    for (const auto& c : cases) {
        const auto got = shorten_name(c.name, c.width, byte_width);
        EXPECT_EQ(got, std::string(c.shortened)) << c.name << " @" << c.width;
        if (std::string(c.name).size() > 1) {
            EXPECT_LE(byte_width(got), std::max(c.width, ellipsis_width)) << c.name;
        }
    }
    // Graphemes are never split: an emoji with a skin tone and a letter with a combining mark.
    const std::string emoji = "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd";  // 👍🏽
    const auto cut = shorten_name(emoji + emoji + emoji + ".png", 24, byte_width);
    EXPECT_EQ(cut, emoji + "\xe2\x80\xa6" + emoji + ".png");
}

TEST(KitAttachment, KindIcons) {
    struct Case {
        const char* name;
        std::optional<std::string_view> mime;
        bool preview;
        IconName icon;
    };
    const Case cases[] = {
        {"photo.jpg", "text/plain", true, IconName::kFileImage},
        {"Report.PDF", std::nullopt, false, IconName::kFileText},
        {"notes", "Text/Plain", false, IconName::kFile},
        {"notes", "text/plain", false, IconName::kFileText},
        {"x", "application/pdf", false, IconName::kFileText},
        {"x.md", std::nullopt, false, IconName::kFileText},
        {".md", std::nullopt, false, IconName::kFileText},
        {"a.m", std::nullopt, false, IconName::kFile},
        {"cal.ICS", std::nullopt, false, IconName::kFileText},
    };
    for (const auto& c : cases)
        EXPECT_EQ(attachment_icon(c.name, c.mime, c.preview), c.icon) << c.name;
}

}  // namespace text_data_test

namespace {

// Sets the TZ variable for one scope and puts the old value back.
struct ZoneVariable {
    explicit ZoneVariable(const char* value) {
        if (const char* old = std::getenv("TZ"))
            saved = old;
        ::setenv("TZ", value, 1);
    }
    ~ZoneVariable() {
        if (saved)
            ::setenv("TZ", saved->c_str(), 1);
        else
            ::unsetenv("TZ");
    }
    std::optional<std::string> saved;
};

TEST(KitDates, TheSampledHostZoneFollowsTheHostZoneOnlyWhenRechecked) {
    using parvex_client::kit::dates::host_zone;
    constexpr std::int64_t kWinter = 1705320000000;  // 2024-01-15 12:00 UTC
    constexpr std::int64_t kSummer = 1720000000000;  // 2024-07-03
    ZoneVariable tokyo("Asia/Tokyo");
    const auto every_call = host_zone();
    const auto each_time = host_zone(std::chrono::milliseconds(0));
    const auto once_a_day = host_zone(std::chrono::hours(24));
    for (const std::int64_t millis : {kWinter, kSummer}) {
        EXPECT_EQ(every_call(millis, false), 9 * 3600 * 1000) << millis;
        EXPECT_EQ(each_time(millis, false), 9 * 3600 * 1000) << millis;
        EXPECT_EQ(once_a_day(millis, false), 9 * 3600 * 1000) << millis;
    }
    // The host moves to another zone: a source due for a check sees it (with its summer time),
    // one sampled a moment ago keeps the zone it saw.
    ZoneVariable berlin("Europe/Berlin");
    EXPECT_EQ(every_call(kWinter, false), 1 * 3600 * 1000);
    EXPECT_EQ(each_time(kWinter, false), 1 * 3600 * 1000);
    EXPECT_EQ(each_time(kSummer, false), 2 * 3600 * 1000);
    EXPECT_EQ(once_a_day(kWinter, false), 9 * 3600 * 1000);
    EXPECT_EQ(once_a_day(kSummer, false), 9 * 3600 * 1000);
}

}  // namespace
