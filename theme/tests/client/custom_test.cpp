#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "parvex_theme/builtin.hpp"
#include "parvex_theme/custom.hpp"

namespace parvex_theme::custom {
namespace {

namespace fs = std::filesystem;

std::string theme_text(const std::string& name, const std::string& canvas = "#FFFFFF",
                       const std::string& accent = "#6457F0") {
    return R"({"version": 1, "name": ")" + name + R"(", "light": {"canvas": ")" + canvas +
           R"(", "accent": ")" + accent + R"("}})";
}

class ThemesFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("parvex-themes-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    void write(const std::string& file, const std::string& text) {
        std::ofstream(folder_ / file, std::ios::binary) << text;
    }

    std::vector<std::string> listed_ids() {
        std::vector<std::string> ids;
        for (const auto& t : list(folder_))
            ids.push_back(t.id);
        return ids;
    }

    fs::path folder_;
};

TEST_F(ThemesFolder, GoodBadAndDuplicateFiles) {
    write("ocean.json", theme_text("Ocean", "#F0F8FF", "#0077CC"));
    write("ocean-copy.json", theme_text("Ocean", "#F0F8FF", "#0077CC"));  // same text
    write("broken.json", "{\"version\": 1,");
    write(
        "twice.json",
        R"({"version": 1, "name": "T", "name": "U", "light": {"canvas": "#FFF", "accent": "#000"}})");
    write("latin1.json",
          "{\"version\": 1, \"name\": \"caf\xE9\", \"light\": {\"canvas\": \"#FFF\", \"accent\": "
          "\"#000\"}}");
    write(
        "night.json",
        R"({"version": 1, "name": " Night ", "dark": {"canvas": "#101010", "accent": "#88AAFF"}})");
    write("notes.txt", theme_text("Notes"));
    fs::create_directory(folder_ / "folder.json");

    EXPECT_EQ(listed_ids(), (std::vector<std::string>{"night", "ocean", "ocean-copy"}));
    const auto themes = list(folder_);
    EXPECT_EQ(themes[0].name, "Night");
    EXPECT_TRUE(themes[0].light->dark);  // dark only: its light variant resolves dark
    EXPECT_TRUE(themes[0].dark->dark);
    EXPECT_EQ(themes[1].name, "Ocean");
    EXPECT_EQ(themes[1].light->canvas, 0xF0F8FFu);
    EXPECT_FALSE(themes[1].light->dark);
    // Two files with the same text share one resolved value.
    EXPECT_EQ(themes[1].light, themes[2].light);
    EXPECT_EQ(themes[1].dark, themes[2].dark);

    EXPECT_FALSE(load(folder_, "broken").has_value());
    EXPECT_FALSE(load(folder_, "twice").has_value());
    EXPECT_FALSE(load(folder_, "latin1").has_value());
    EXPECT_FALSE(load(folder_, "folder").has_value());
    EXPECT_FALSE(load(folder_, "missing").has_value());
}

TEST_F(ThemesFolder, FileNamesThatAreNeverListed) {
    const std::string good = theme_text("X");
    for (const char* name : {"Capital.json", "under_score.json", ".json", "upper.JSON",
                             "aaaaaaaaaaaaaaaaaaaaaaaaa.json" /* 25 characters */, "sp ace.json"})
        write(name, good);
    write("aaaaaaaaaaaaaaaaaaaaaaaa.json", good);  // 24 characters
    EXPECT_EQ(listed_ids(), std::vector<std::string>{"aaaaaaaaaaaaaaaaaaaaaaaa"});
    EXPECT_FALSE(load(folder_, "Capital").has_value());
    EXPECT_FALSE(load(folder_, "../etc").has_value());
    EXPECT_FALSE(load(folder_, "").has_value());
}

TEST_F(ThemesFolder, AtMostTwoHundredLoadedThemesSortedById) {
    for (int i = 0; i < 250; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "t%03d", i);
        // The first ten do not parse; later ones fill the 200.
        write(std::string(id) + ".json", i < 10 ? "nope" : theme_text(id));
    }
    const auto ids = listed_ids();
    ASSERT_EQ(ids.size(), kMaxListed);
    EXPECT_EQ(ids.front(), "t010");
    EXPECT_EQ(ids.back(), "t209");
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
}

TEST_F(ThemesFolder, SizeLimits) {
    std::string big = theme_text("Big");
    big.append(70000 - big.size(), ' ');
    write("big.json", big);
    std::string fits = theme_text("Fits");
    fits.append(65000 - fits.size(), ' ');
    write("fits.json", fits);
    EXPECT_FALSE(load(folder_, "big").has_value());
    ASSERT_TRUE(load(folder_, "fits").has_value());
    EXPECT_EQ(load(folder_, "fits")->name, "Fits");
}

TEST_F(ThemesFolder, EditedFilesGiveNewColoursAndUnchangedOnesAreKept) {
    write("mine.json", theme_text("Mine", "#FFFFFF", "#FF0000"));
    const auto first = load(folder_, "mine");
    const auto again = load(folder_, "mine");
    ASSERT_TRUE(first && again);
    EXPECT_EQ(first->light, again->light);  // parsed and resolved once
    write("mine.json", theme_text("Mine", "#FFFFFF", "#00AA00"));
    const auto edited = load(folder_, "mine");
    ASSERT_TRUE(edited);
    EXPECT_NE(edited->light, first->light);
    EXPECT_EQ(edited->light->accent, 0x00AA00u);
    EXPECT_EQ(first->light->accent, 0xFF0000u);  // earlier references stay valid
}

TEST_F(ThemesFolder, AFifoIsSkippedWithoutBlocking) {
    ASSERT_EQ(::mkfifo((folder_ / "pipe.json").c_str(), 0600), 0);
    write("plain.json", theme_text("Plain"));
    EXPECT_FALSE(load(folder_, "pipe").has_value());
    EXPECT_EQ(listed_ids(), std::vector<std::string>{"plain"});
}

TEST_F(ThemesFolder, AMissingFolderHasNoThemes) {
    EXPECT_TRUE(list(folder_ / "nowhere").empty());
    EXPECT_FALSE(load(folder_ / "nowhere", "x").has_value());
}

TEST_F(ThemesFolder, TheSettingResolvesBuiltInAndCustomChoices) {
    write("ocean.json", theme_text("Ocean", "#F0F8FF", "#0077CC"));
    const auto s = setting(ThemeChoice::custom("ocean"), ThemeChoice::named("dracula"), folder_);
    EXPECT_TRUE(s.light_used);
    EXPECT_EQ(s.light_resolved->canvas, 0xF0F8FFu);
    EXPECT_TRUE(s.dark_used);
    EXPECT_EQ(s.dark_resolved, colors::resolved(*builtin::index_of("dracula"), true));

    // The custom theme's file was deleted: that side has no variants and shows the default.
    fs::remove(folder_ / "ocean.json");
    const auto gone = setting(ThemeChoice::custom("ocean"), ThemeChoice::custom("ocean"), folder_);
    EXPECT_FALSE(gone.light_used);
    EXPECT_FALSE(gone.dark_used);
    EXPECT_EQ(gone.light_resolved, colors::resolved(0, false));
    EXPECT_EQ(*gone.light.custom_id(), "ocean");
}

TEST_F(ThemesFolder, TheGalleryOffersEachThemeInTheSlotsItCanFill) {
    write("ocean.json", theme_text("Ocean", "#F0F8FF", "#0077CC"));
    write("night.json",
          R"({"version": 1, "name": "Night", "dark": {"canvas": "#101010", "accent": "#88AAFF"}})");
    const auto customs = list(folder_);

    const auto light = offered(false, customs);
    // 17 built-in light variants (nord and the four dark-only themes are left out), then Ocean.
    ASSERT_EQ(light.size(), 18u);
    EXPECT_EQ(light[0].name, "Parvex");
    EXPECT_EQ(light[1].name, "Catppuccin Latte");
    EXPECT_EQ(light.back().name, "Ocean");
    EXPECT_EQ(light.back().choice, ThemeChoice::custom("ocean"));
    for (const auto& o : light) {
        EXPECT_FALSE(o.variant->dark) << o.name;
        EXPECT_NE(o.name, "Nord");
    }

    const auto dark = offered(true, customs);
    ASSERT_EQ(dark.size(), 23u);  // all 22 built-ins, then Night (Ocean has no dark palette)
    EXPECT_EQ(dark[1].name, "Catppuccin Mocha");
    EXPECT_EQ(dark[11].name, "Nord");
    EXPECT_EQ(dark[11].choice, ThemeChoice(*ThemePalette::named("nord")));
    EXPECT_EQ(dark.back().name, "Night");
    for (const auto& o : dark)
        EXPECT_TRUE(o.variant->dark) << o.name;
}

}  // namespace
}  // namespace parvex_theme::custom
