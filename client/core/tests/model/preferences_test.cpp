#include "parvex_client/model/preferences.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "parvex_base/json_read.hpp"

namespace preferences_test {
using namespace parvex_client::model;
using nlohmann::json;

TEST(ClientPreferences, AllFifteenMembersAreWrittenInOrderEvenWhenEmpty) {
    parvex_protocol::snapshot::MailPreferences wire;
    wire.split_order = {"x"};
    wire.split_icons["custom:a"] = "star";
    const auto text = parvex_base::json::to_text(MailPreferences::from(wire));
    EXPECT_EQ(text, R"({"signature":"","signatureReplies":true,"snippets":[],"splits":[],)"
                    R"("recentSearches":[],"blockedSenders":[],"imageSenders":[],)"
                    R"("notifications":false,"notifyFor":"all","badge":"all","syncDrafts":false,)"
                    R"("afterTriage":"next","defaultReplyAll":true,"markRead":"opened",)"
                    R"("undoSendSeconds":10})");
}

TEST(ClientPreferences, SplitsLoseTheirIconsAndKeepTheRest) {
    parvex_protocol::snapshot::MailPreferences wire;
    wire.splits.push_back({"custom:1", "Receipts", "from:shop", true, "cart"});
    const auto p = MailPreferences::from(wire);
    ASSERT_EQ(p.splits.size(), 1u);
    EXPECT_FALSE(p.splits[0].icon);
    EXPECT_EQ(p.splits[0].name, "Receipts");
    EXPECT_EQ(p.splits[0].query, "from:shop");
    EXPECT_TRUE(p.splits[0].hide_empty);
}

TEST(ClientPreferences, AppearanceNamesAndTheirFallbacks) {
    struct Case {
        const char* name;
        ThemePreference theme;
        ListDensity density;
    };
    const Case cases[] = {
        {"light", ThemePreference::Light, ListDensity::Comfortable},
        {"dark", ThemePreference::Dark, ListDensity::Comfortable},
        {"compact", ThemePreference::System, ListDensity::Compact},
        {"Dark", ThemePreference::System, ListDensity::Comfortable},
        {"", ThemePreference::System, ListDensity::Comfortable},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(named<ThemePreference>(c.name), c.theme) << c.name;
        EXPECT_EQ(named<ListDensity>(c.name), c.density) << c.name;
    }
}

TEST(ClientPreferences, PaletteNamesAreExactAndRoundTrip) {
    // The palette is the theme engine's type: its readers are called by name.
    ThemePalette moon;
    ASSERT_TRUE(parvex_client::model::read_json(json("tokyo-night-moon"), moon).ok());
    EXPECT_EQ(moon.name(), "tokyo-night-moon");
    parvex_base::json::TextWriter w;
    parvex_client::model::write_json(w, moon);
    EXPECT_EQ(w.text(), R"("tokyo-night-moon")");
    ThemePalette other;
    auto capitals = parvex_client::model::read_json(json("Tokyo-Night-Moon"), other);
    ASSERT_FALSE(capitals.ok());
    EXPECT_NE(capitals.error().message.find("unknown variant"), std::string::npos);
    EXPECT_NE(capitals.error().message.find("nightfox"), std::string::npos)
        << "the message lists the names";
    EXPECT_EQ(display_name(*ThemePalette::named("catppuccin-frappe")), "CatppuccinFrappe");
    EXPECT_EQ(display_name(*ThemePalette::named("default")), "Default");
}

TEST(ClientPreferences, ThemeChoicesByName) {
    struct Case {
        std::string text;
        std::optional<std::string> custom;
        std::string palette;  // when not custom
    };
    const Case cases[] = {
        {"custom:my-theme-2", "my-theme-2", ""},
        {"custom:My-theme", std::nullopt, "default"},
        {"custom:" + std::string(25, 'a'), std::nullopt, "default"},
        {"custom:" + std::string(24, 'a'), std::string(24, 'a'), ""},
        {"nord", std::nullopt, "nord"},
        {"", std::nullopt, "default"},
    };
    for (const auto& c : cases) {
        const ThemeChoice choice = ThemeChoice::named(c.text);
        EXPECT_EQ(choice.custom_id(), c.custom) << c.text;
        if (!c.custom) {
            EXPECT_EQ(choice.palette()->name(), c.palette) << c.text;
        }
        EXPECT_EQ(ThemeChoice::named(choice.saved()), choice) << c.text;
    }
}

TEST(ClientPreferences, SettingsFromTheWire) {
    parvex_protocol::snapshot::Settings wire;
    wire.theme = "sepia";
    wire.density = "tiny";
    wire.light_palette = "nord";
    wire.dark_palette = "custom:night";
    const Settings s = Settings::from(wire);
    EXPECT_EQ(s.theme, ThemePreference::System);
    EXPECT_EQ(s.density, ListDensity::Comfortable);
    EXPECT_EQ(s.light_palette.saved(), "nord");
    EXPECT_EQ(s.dark_palette.saved(), "custom:night");
}

}  // namespace preferences_test
