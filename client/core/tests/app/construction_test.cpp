// Building MailApp: the stored sidebar state, motion, theme and the first status.
#include <gtest/gtest.h>

#include "../support/app_fixture.hpp"

namespace construction_test {
using namespace client_test;

class Construction : public AppFixture {
  protected:
    void store_sidebar(const json& state) {
        std::ofstream(std::filesystem::path(dir.path) / "sidebar.json") << state.dump();
    }
};

TEST_F(Construction, StartsQuietOnTheInbox) {
    EXPECT_EQ(app().notices.status, "Starting mail engine…");
    EXPECT_EQ(app().list.folder, "Inbox");
    EXPECT_EQ(app().list.split, "All");
    EXPECT_TRUE(bridge.calls.empty()) << "no request before the engine connects";
    EXPECT_FALSE(app().connected);
    ASSERT_FALSE(window.focused.empty());
    EXPECT_EQ(window.focused.back(), app().focus.main);
}

TEST_F(Construction, SidebarWidthIsClampedFromTheStoredState) {
    struct Case {
        std::optional<double> stored;
        double width;
    };
    for (const Case c : {Case{150, 200}, Case{300, 280}, Case{250, 250}, Case{std::nullopt, 232}}) {
        store_sidebar(c.stored ? json{{"width", *c.stored}} : json::object());
        build();
        EXPECT_EQ(app().sidebar_pane.width, c.width);
    }
}

TEST_F(Construction, StoredPreferencesGiveMotionAndGlass) {
    store_sidebar(json{{"reduceMotion", true}, {"clearGlass", true}, {"reducedGlass", true}});
    build(app::MailAppOptions{{}, false});
    EXPECT_TRUE(app().appearance.reduce_motion);
    EXPECT_EQ(app().sidebar_pane.glass, parvex_client::sidebar::SidebarPane::Glass::Reduced);
    store_sidebar(json{{"clearGlass", true}});
    build(app::MailAppOptions{{}, false});
    EXPECT_FALSE(app().appearance.reduce_motion);
    EXPECT_EQ(app().sidebar_pane.glass, parvex_client::sidebar::SidebarPane::Glass::Clear);
    store_sidebar(json{});
    build(app::MailAppOptions{{}, true});
    EXPECT_TRUE(app().appearance.reduce_motion) << "the system's setting";
}

TEST_F(Construction, AnUnreadableSidebarFileGivesTheDefaults) {
    std::ofstream(std::filesystem::path(dir.path) / "sidebar.json") << "{not json";
    build();
    EXPECT_EQ(app().sidebar_pane.width, 232);
    EXPECT_EQ(app().sidebar_pane.glass, parvex_client::sidebar::SidebarPane::Glass::Regular);
}

TEST_F(Construction, WithoutAutomationTheWindowFollowsTheSystemWithTheDefaultPalette) {
    for (const bool dark : {false, true}) {
        window.system_dark = dark;
        build();
        EXPECT_EQ(window.mode_, parvex_client::AppearanceMode::System);
        EXPECT_EQ(app().appearance.dark, dark);
        const auto expected = parvex_theme::colors::MailColors::current(nullptr, dark);
        EXPECT_EQ(app().appearance.colors.canvas, expected.canvas);
        EXPECT_EQ(app().appearance.colors.resolved, expected.resolved);
    }
}

}  // namespace construction_test
