#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "parvex_theme/builtin.hpp"
#include "parvex_theme/format.hpp"

namespace parvex_theme::builtin {
namespace {

using format::Role;

TEST(BuiltinThemes, AllTwentyTwoParseWithoutWarningsInTheirOrder) {
    ASSERT_EQ(ids().size(), kThemeCount);
    EXPECT_EQ(ids().front(), "default");
    EXPECT_EQ(ids().back(), "nightfox");
    EXPECT_EQ(index_of("gruvbox-material"), 20u);
    for (std::size_t i = 0; i < kThemeCount; ++i) {
        SCOPED_TRACE(std::string(id(i)));
        ASSERT_NE(get(i), nullptr);
        EXPECT_EQ(get(id(i)), get(i));
        // The stored texts are clean theme files: no warnings, no base, every colour written
        // "#RRGGBB" in capitals.
        const auto parsed = format::parse(text(id(i)));
        ASSERT_TRUE(parsed.ok());
        EXPECT_TRUE(parsed->warnings.empty());
        EXPECT_FALSE(parsed->theme.base.has_value());
        const std::string t(text(id(i)));
        EXPECT_EQ(t.find("\"version\": 1"), t.find('"'));
        const std::regex colour("\"#([^\"]*)\"");
        for (auto it = std::sregex_iterator(t.begin(), t.end(), colour);
             it != std::sregex_iterator(); ++it)
            EXPECT_TRUE(std::regex_match((*it)[1].str(), std::regex("[0-9A-F]{6}"))) << (*it)[0];
    }
    EXPECT_EQ(get(kThemeCount), nullptr);
}

TEST(BuiltinThemes, LookupIsExact) {
    ASSERT_NE(get("default"), nullptr);
    EXPECT_EQ(get("default")->name, "Parvex");
    for (const char* bad : {"Default", " nord", "nord ", "", "custom:nord"})
        EXPECT_EQ(get(bad), nullptr) << bad;
    EXPECT_TRUE(text("Default").empty());
}

TEST(BuiltinThemes, VariantNames) {
    struct Case {
        const char* id;
        bool dark;
        std::optional<std::string_view> name;
    };
    const Case cases[] = {
        {"nord", false, std::nullopt},
        {"nord", true, "Nord"},
        {"ayu", true, "Ayu Mirage"},
        {"ayu", false, "Ayu"},
        {"dracula", false, "Alucard"},
        {"catppuccin-frappe", false, std::nullopt},
        {"catppuccin-frappe", true, "Catppuccin Frappé"},
        {"catppuccin", false, "Catppuccin Latte"},
        {"catppuccin", true, "Catppuccin Mocha"},
        {"rose-pine", false, "Rosé Pine Dawn"},
        {"rose-pine", true, "Rosé Pine"},
        {"tokyo-night", false, "Tokyo Night Day"},
        {"one", true, "One Dark"},
        {"kanagawa", false, "Kanagawa Lotus"},
        {"night-owl", false, "Light Owl"},
        {"nightfox", false, "Dayfox"},
        {"default", false, "Parvex"},
        {"github", true, "GitHub"},
        {"unknown", true, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(name(c.id, c.dark), c.name) << c.id << (c.dark ? " dark" : " light");
}

TEST(BuiltinThemes, PalettesCarryTheirTwelveRolesAndTheNamedExtras) {
    const auto roles_given = [](const format::Palette& p) {
        std::vector<Role> out;
        for (std::size_t r = 0; r < format::kRoleCount; ++r) {
            if (p.roles[r])
                out.push_back(static_cast<Role>(r));
        }
        return out;
    };
    const std::vector<Role> twelve = {Role::Canvas,    Role::Accent,    Role::Sidebar,
                                      Role::Line,      Role::Text,      Role::TextSecondary,
                                      Role::TextMuted, Role::TextFaint, Role::Info,
                                      Role::Success,   Role::Warning,   Role::Danger};
    std::size_t light = 0;
    std::size_t dark = 0;
    for (std::size_t i = 0; i < kThemeCount; ++i) {
        const format::Theme& t = *get(i);
        for (const auto* p : {&t.light, &t.dark}) {
            if (!*p)
                continue;
            (p == &t.light ? light : dark)++;
            std::vector<Role> expected = twelve;
            const std::string_view theme_id = id(i);
            if (theme_id == "default" && p == &t.light)
                expected.insert(expected.end(), {Role::Hover, Role::OnAccent});
            if (theme_id == "default" && p == &t.dark)
                expected.insert(expected.end(),
                                {Role::Raised, Role::Control, Role::Hover, Role::OnAccent});
            if (theme_id == "rose-pine" && p == &t.light)
                expected.push_back(Role::Raised);
            EXPECT_EQ(roles_given(**p), expected) << theme_id;
        }
    }
    EXPECT_EQ(light, 17u);  // nord and the four dark-only themes have no light palette
    EXPECT_EQ(dark, 22u);

    const format::Palette& d = *get("default")->light;
    EXPECT_EQ(d[Role::Canvas], 0xFFFFFFu);
    EXPECT_EQ(d[Role::Accent], 0x6457F0u);
    EXPECT_EQ(d[Role::TextMuted], 0x80838Eu);
    EXPECT_EQ(d[Role::Hover], 0xF6F6F8u);
    EXPECT_EQ((*get("default")->dark)[Role::Raised], 0x1D1D21u);
    EXPECT_EQ((*get("nightfox")->dark)[Role::Danger], 0xC94F6Du);
    EXPECT_EQ((*get("rose-pine")->light)[Role::Raised], 0xFFFAF3u);
}

TEST(BuiltinThemes, FirstUseFromManyThreadsSeesOneSet) {
    std::vector<std::thread> threads;
    std::vector<const format::Theme*> seen(8);
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = get("dracula"); });
    for (auto& t : threads)
        t.join();
    for (const auto* t : seen)
        EXPECT_EQ(t, seen[0]);
}

}  // namespace
}  // namespace parvex_theme::builtin
