#include "parvex_mime/zone.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace parvex_mime::zone {
namespace {

namespace fs = std::filesystem;

const std::string kZoneinfo = "/usr/share/zoneinfo";

std::int64_t utc_seconds(int y, int mo, int d, int h, int mi) {
    return days_from_civil(y, mo, d) * 86400 + h * 3600 + mi * 60;
}

// A private directory with the files a test needs.
class TempDir {
  public:
    TempDir() {
        std::random_device rd;
        path_ = fs::temp_directory_path() /
                ("parvex-zone-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    std::string file(const std::string& name, const std::string& content) const {
        auto p = path_ / name;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
        return p.string();
    }
    std::string copy(const std::string& from, const std::string& name) const {
        auto p = path_ / name;
        fs::create_directories(p.parent_path());
        fs::copy_file(from, p);
        return p.string();
    }
    std::string path(const std::string& name) const { return (path_ / name).string(); }

  private:
    fs::path path_;
};

Environment empty_env(const TempDir& dir) {
    Environment env;
    env.zoneinfo_dirs = {dir.path("zoneinfo"), kZoneinfo};
    env.localtime_path = dir.path("missing-localtime");
    env.timezone_name_path = dir.path("missing-timezone");
    return env;
}

TEST(ZoneTest, LocalFollowsTzThenConfiguredFiles) {
    TempDir dir;
    dir.copy(kZoneinfo + "/Asia/Tokyo", "zoneinfo/Custom/Place");
    const std::string tokyo_file = dir.copy(kZoneinfo + "/Asia/Tokyo", "tokyo.tzif");
    const std::int64_t t = utc_seconds(2024, 7, 1, 0, 0);

    struct Case {
        std::optional<std::string> tz;
        bool configured;  // /etc/timezone says Europe/Berlin
        std::string name;
        std::int32_t offset;
    };
    const Case cases[] = {
        {std::string(""), true, "UTC", 0},
        {std::nullopt, false, "UTC", 0},
        {std::nullopt, true, "Europe/Berlin", 7200},
        {std::string("Custom/Place"), true, "Custom/Place", 9 * 3600},
        {std::string(":Custom/Place"), true, "Custom/Place", 9 * 3600},
        {std::string("america/new_york"), true, "America/New_York", -4 * 3600},
        {std::string("US/Eastern"), true, "US/Eastern",
         -4 * 3600},  // a system file, named as given
        {tokyo_file, true, tokyo_file, 9 * 3600},
        {dir.path("nope.tzif"), true, "Europe/Berlin", 7200},  // a missing file: the system zone
        {std::string("XST3XDT,M3.2.0,M11.1.0"), true, "XST3XDT,M3.2.0,M11.1.0", -2 * 3600},
        {std::string("No/Such_Zone"), true, "Europe/Berlin", 7200},
        {std::string("\xff"), true, "Europe/Berlin", 7200},  // not UTF-8: ignored
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tz.value_or("<unset>"));
        Environment env = empty_env(dir);
        env.tz = c.tz;
        if (c.configured)
            env.timezone_name_path = dir.file("timezone", "Europe/Berlin\n");
        Zone z = local_in(env);
        EXPECT_EQ(z.name(), c.name);
        EXPECT_EQ(z.offset_at(t), c.offset);
    }
}

TEST(ZoneTest, LocalZoneFileWinsAndIsNamedByItsLinkTarget) {
    TempDir dir;
    Environment env = empty_env(dir);
    env.timezone_name_path = dir.file("timezone", "Europe/Berlin\n");

    // A plain file: named "localtime".
    env.localtime_path = dir.copy(kZoneinfo + "/Asia/Tokyo", "localtime");
    EXPECT_EQ(local_in(env).name(), "localtime");
    EXPECT_EQ(local_in(env).offset_at(0), 9 * 3600);

    // A link into a zoneinfo directory: named by the target.
    const std::string target = dir.copy(kZoneinfo + "/Asia/Tokyo", "share/zoneinfo/Asia/Tokyo");
    fs::create_symlink(target, dir.path("linked"));
    env.localtime_path = dir.path("linked");
    EXPECT_EQ(local_in(env).name(), "Asia/Tokyo");

    // Garbage in the zone file falls through to the configured name.
    env.localtime_path = dir.file("garbage", "TZif but not really");
    EXPECT_EQ(local_in(env).name(), "Europe/Berlin");
}

TEST(ZoneTest, NamedInIgnoresCaseAndRefusesUnknownOrPathLikeNames) {
    auto ny = named_in("AMERICA/NEW_YORK");
    ASSERT_TRUE(ny);
    EXPECT_EQ(ny->name(), "America/New_York");
    auto utc = named_in("Etc/UTC");
    ASSERT_TRUE(utc);
    EXPECT_EQ(utc->name(), "UTC");
    for (const char* bad :
         {"", "Nowhere/City", "../../etc/passwd", "/etc/localtime", "America/../Europe/Berlin"}) {
        EXPECT_FALSE(named_in(bad)) << bad;
    }
}

// A TZif file (version 2) with no transitions whose rules are all in its POSIX footer, so the
// tests do not depend on the machine's tzdata release.
std::string tzif_with_rule(std::int32_t std_offset, const std::string& abbreviation,
                           const std::string& rule) {
    auto be32 = [](std::uint32_t v) {
        std::string b(4, '\0');
        for (int i = 0; i < 4; ++i)
            b[static_cast<std::size_t>(i)] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
        return b;
    };
    std::string header = "TZif2" + std::string(15, '\0') + be32(0) + be32(0) + be32(0) +
                         be32(0) + be32(1) + be32(static_cast<std::uint32_t>(abbreviation.size() + 1));
    std::string block = be32(static_cast<std::uint32_t>(std_offset)) + std::string(2, '\0') +
                        abbreviation + std::string(1, '\0');
    return header + block + header + block + "\n" + rule + "\n";
}

TEST(ZoneTest, NamesComeFromTheSystemTzdataIndexAndIcu) {
    // America/Ciudad_Juarez is in current tzdata but not in ICU 72's list: it was unknown, and an
    // invitation's times came out in the local zone instead.
    TempDir dir;
    const std::string zoneinfo = dir.path("share/zoneinfo");
    const std::string juarez = tzif_with_rule(-7 * 3600, "MST", "MST7MDT,M3.2.0,M11.1.0");
    dir.file("share/zoneinfo/America/Ciudad_Juarez", juarez);
    dir.file("share/zoneinfo/Test/Not_Listed", juarez);
    // A valid zone file that "../../etc/passwd" would reach from the zoneinfo directory, and an
    // index that (wrongly) lists that name: it still never becomes a path.
    dir.file("etc/passwd", juarez);
    dir.file("share/zoneinfo/tzdata.zi",
             "# version test\n"
             "Z America/Ciudad_Juarez -7 - MST\n"
             "L America/Ciudad_Juarez Test/Juarez_Link\n"
             "Z ../../etc/passwd 0 - X\n"
             "R Mexico 1996 2000 - Ap Su>=1 2 1 D\n");
    const std::vector<std::string> dirs = {zoneinfo};
    const std::int64_t summer = utc_seconds(2024, 7, 1, 12, 0);
    const std::int64_t winter = utc_seconds(2024, 1, 15, 12, 0);

    struct Case {
        const char* name;
        const char* found;  // nullptr: unknown; empty: known, under whatever canonical name
        std::int32_t summer_offset;
        std::int32_t winter_offset;
    };
    const Case cases[] = {
        {"America/Ciudad_Juarez", "America/Ciudad_Juarez", -6 * 3600, -7 * 3600},
        {"america/CIUDAD_JUAREZ", "America/Ciudad_Juarez", -6 * 3600, -7 * 3600},
        {"Test/Juarez_Link", "America/Ciudad_Juarez", -6 * 3600, -7 * 3600},  // a link
        {"Test/Not_Listed", nullptr, 0, 0},    // a file, but no zone name: never read
        {"../../etc/passwd", nullptr, 0, 0},   // listed, but not a zone file name
        {"PST", nullptr, 0, 0},                // ICU's old abbreviations are no zone names
        {"IST", nullptr, 0, 0},
        {"ACT", nullptr, 0, 0},
        {"SystemV/PST8PDT", nullptr, 0, 0},
        {"Europe/Berlin", "Europe/Berlin", 2 * 3600, 3600},  // ICU's list: built-in data
        {"EST", "", -5 * 3600, -5 * 3600},  // an IANA name of three letters
    };
    for (const auto& c : cases) {
        auto z = named_in(c.name, dirs);
        if (c.found == nullptr) {
            EXPECT_FALSE(z) << c.name;
            continue;
        }
        ASSERT_TRUE(z) << c.name;
        if (*c.found != '\0') {
            EXPECT_EQ(z->name(), c.found) << c.name;
        }
        EXPECT_EQ(z->offset_at(summer), c.summer_offset) << c.name;
        EXPECT_EQ(z->offset_at(winter), c.winter_offset) << c.name;
    }
    EXPECT_FALSE(named_in("PST"));
    EXPECT_FALSE(named_in("../../etc/passwd"));
}

TEST(ZoneTest, WithoutZoneFilesIcuDataIsTheBuiltInZone) {
    // No zone files at all: names resolve to ICU's built-in data instead of failing (which made
    // every TZID of an invitation read as local time).
    const std::vector<std::string> none;
    auto ny = named_in("america/new_york", none);
    ASSERT_TRUE(ny);
    EXPECT_EQ(ny->name(), "America/New_York");
    EXPECT_EQ(ny->offset_at(utc_seconds(2024, 7, 1, 12, 0)), -4 * 3600);
    EXPECT_EQ(ny->offset_at(utc_seconds(2024, 1, 15, 12, 0)), -5 * 3600);
    EXPECT_EQ(ny->next_transition(utc_seconds(2024, 1, 1, 0, 0)), utc_seconds(2024, 3, 10, 7, 0));

    auto gap = ny->wall(DateTime{{2024, 3, 10}, 2, 30, 0, 0});
    ASSERT_TRUE(gap);
    EXPECT_EQ(gap->kind, Wall::Kind::Gap);
    EXPECT_EQ(gap->first.seconds(), utc_seconds(2024, 3, 10, 7, 0));
    auto fold = ny->wall(DateTime{{2024, 11, 3}, 1, 30, 0, 0});
    ASSERT_TRUE(fold);
    EXPECT_EQ(fold->kind, Wall::Kind::Fold);
    EXPECT_EQ(fold->first.seconds(), utc_seconds(2024, 11, 3, 5, 30));
    EXPECT_EQ(fold->second.seconds(), utc_seconds(2024, 11, 3, 6, 30));
    auto far = ny->wall(DateTime{{2300, 7, 1}, 12, 0, 0, 0});
    ASSERT_TRUE(far);
    EXPECT_EQ(far->first.seconds(), utc_seconds(2300, 7, 1, 16, 0));

    auto kolkata = named_in("Asia/Kolkata", {"/nonexistent/zoneinfo"});
    ASSERT_TRUE(kolkata);
    EXPECT_EQ(kolkata->offset_at(0), 5 * 3600 + 1800);
    auto utc = named_in("Etc/UTC", none);
    ASSERT_TRUE(utc);
    EXPECT_TRUE(utc->is_utc());
    EXPECT_FALSE(named_in("Nowhere/City", none));
    EXPECT_FALSE(named_in("../../etc/passwd", none));

    // The machine's configured name falls back the same way.
    TempDir dir;
    Environment env;
    env.timezone_name_path = dir.file("timezone", "Europe/Berlin\n");
    Zone z = local_in(env);
    EXPECT_EQ(z.name(), "Europe/Berlin");
    EXPECT_EQ(z.offset_at(utc_seconds(2024, 7, 1, 12, 0)), 2 * 3600);
}

TEST(ZoneTest, ReadRefusesWhatIsNotTzif) {
    TempDir dir;
    EXPECT_FALSE(read(dir.path("missing"), "x"));
    EXPECT_FALSE(read(dir.file("text", "hello"), "x"));
    EXPECT_FALSE(read(dir.path(""), "x"));  // a directory
    std::ifstream in(kZoneinfo + "/Europe/Berlin", std::ios::binary);
    std::ostringstream buf;
    buf << in.rdbuf();
    const std::string bytes = buf.str();
    EXPECT_FALSE(read(dir.file("cut", bytes.substr(0, bytes.size() / 2)), "x"));
    auto whole = read(dir.file("whole", bytes), "Mine");
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->name(), "Mine");
}

TEST(ZoneTest, WallSettlesSkippedAndRepeatedTimes) {
    auto ny = named_in("America/New_York");
    auto berlin = named_in("Europe/Berlin");
    auto posix = Zone::posix("EST5EDT,M3.2.0,M11.1.0");
    ASSERT_TRUE(ny && berlin && posix);
    struct Case {
        const Zone* zone;
        DateTime local;
        Wall::Kind kind;
        std::int64_t first;
        std::int64_t second;
    };
    const Case cases[] = {
        // 02:30 does not exist: the change happens at 07:00 UTC (03:00 local).
        {&*ny,
         {{2024, 3, 10}, 2, 30},
         Wall::Kind::Gap,
         utc_seconds(2024, 3, 10, 7, 0),
         utc_seconds(2024, 3, 10, 7, 0)},
        {&*posix,
         {{2024, 3, 10}, 2, 30},
         Wall::Kind::Gap,
         utc_seconds(2024, 3, 10, 7, 0),
         utc_seconds(2024, 3, 10, 7, 0)},
        // 01:30 happens twice, an hour apart.
        {&*ny,
         {{2024, 11, 3}, 1, 30},
         Wall::Kind::Fold,
         utc_seconds(2024, 11, 3, 5, 30),
         utc_seconds(2024, 11, 3, 6, 30)},
        {&*posix,
         {{2024, 11, 3}, 1, 30},
         Wall::Kind::Fold,
         utc_seconds(2024, 11, 3, 5, 30),
         utc_seconds(2024, 11, 3, 6, 30)},
        {&*berlin,
         {{2024, 10, 27}, 2, 30},
         Wall::Kind::Fold,
         utc_seconds(2024, 10, 27, 0, 30),
         utc_seconds(2024, 10, 27, 1, 30)},
        {&*ny,
         {{2024, 7, 1}, 12, 0},
         Wall::Kind::Unique,
         utc_seconds(2024, 7, 1, 16, 0),
         utc_seconds(2024, 7, 1, 16, 0)},
        // Far beyond the table: the zone's rule string takes over.
        {&*ny,
         {{2300, 7, 1}, 12, 0},
         Wall::Kind::Unique,
         utc_seconds(2300, 7, 1, 16, 0),
         utc_seconds(2300, 7, 1, 16, 0)},
    };
    for (const auto& c : cases) {
        auto w = c.zone->wall(c.local);
        ASSERT_TRUE(w);
        EXPECT_EQ(w->kind, c.kind);
        EXPECT_EQ(w->first.seconds(), c.first);
        EXPECT_EQ(w->second.seconds(), c.second);
    }
    EXPECT_FALSE(Zone::utc().wall({{10000, 1, 1}, 0, 0}));
}

TEST(ZoneTest, StartOfDayWhenMidnightIsSkippedOrRepeated) {
    // Clocks in Santiago skip from 00:00 to 01:00 in September and go back at midnight in April.
    auto santiago = named_in("America/Santiago");
    ASSERT_TRUE(santiago);
    auto spring = santiago->start_of_day({2024, 9, 8});
    ASSERT_TRUE(spring);
    EXPECT_EQ(spring->seconds(), utc_seconds(2024, 9, 8, 4, 0));  // 01:00 local, UTC-3
    EXPECT_EQ(spring->local().hour, 1);
    auto autumn = santiago->start_of_day({2024, 4, 6});  // 00:00 repeats after 23:59:59 on the 6th
    auto fold = santiago->wall({{2024, 4, 6}, 23, 30});
    ASSERT_TRUE(autumn && fold);
    EXPECT_EQ(fold->kind, Wall::Kind::Fold);
}

TEST(ZoneTest, MillisecondsAndRange) {
    Zone utc = Zone::utc();
    auto before = utc.at(-1);
    ASSERT_TRUE(before);
    EXPECT_EQ(millis(*before), -1);
    EXPECT_EQ(before->local(), (DateTime{{1969, 12, 31}, 23, 59, 59, 999'000'000}));
    EXPECT_TRUE(utc.at(kMaxMillis));
    EXPECT_FALSE(utc.at(kMaxMillis + 1));
    EXPECT_TRUE(utc.at(kMinMillis));
    EXPECT_FALSE(utc.at(kMinMillis - 1));
    EXPECT_EQ(millis(Instant(-1, 500'000'000, utc)), -500);
    EXPECT_EQ(millis(Instant(0, -500'000, utc)), -1);  // half a millisecond early rounds down
}

TEST(ZoneTest, PosixRulesParseOrNot) {
    for (const char* good : {"UTC0", "<+03>-3", "AEST-10AEDT,M10.1.0,M4.1.0/3", "EST5EDT",
                             "IST-2IDT,M3.4.4/26,M10.5.0", "XXX3YYY,J60/2,300/2"}) {
        EXPECT_TRUE(Zone::posix(good)) << good;
    }
    for (const char* bad :
         {"", "E5", "EST", "EST5EDT,M13.1.0,M11.1.0", "EST5EDT,M3.2.0", "EST5 junk"}) {
        EXPECT_FALSE(Zone::posix(bad)) << bad;
    }
    auto sydney = Zone::posix("AEST-10AEDT,M10.1.0,M4.1.0/3");
    EXPECT_EQ(sydney->offset_at(utc_seconds(2024, 1, 15, 0, 0)), 11 * 3600);
    EXPECT_EQ(sydney->offset_at(utc_seconds(2024, 7, 15, 0, 0)), 10 * 3600);
}

}  // namespace
}  // namespace parvex_mime::zone
