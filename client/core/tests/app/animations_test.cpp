// Turning the client's own animations off and on: stored once, and the desktop's reduced motion
// still holds.
#include <gtest/gtest.h>

#include <filesystem>

#include "../support/app_fixture.hpp"

namespace animations_test {
using namespace client_test;
using parvex_client::sidebar::SidebarState;

class Animations : public AppFixture {};

TEST_F(Animations, TurningThemOffTwiceStoresTheSettingOnce) {
    const auto file = std::filesystem::path(dir.path) / "sidebar.json";
    app().set_animations(false);
    EXPECT_TRUE(app().appearance.reduce_motion);
    EXPECT_TRUE(app().sidebar_pane.reduce_motion);
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_TRUE(SidebarState::load(dir.path).reduce_motion);
    std::filesystem::remove(file);
    const int notifies = window.notifies;
    app().set_animations(false);
    EXPECT_FALSE(std::filesystem::exists(file)) << "nothing changed, nothing written";
    EXPECT_EQ(window.notifies, notifies);

    app().set_animations(true);
    EXPECT_FALSE(app().appearance.reduce_motion);
    EXPECT_FALSE(SidebarState::load(dir.path).reduce_motion);
}

TEST_F(Animations, TheDesktopsReducedMotionOutranksTurningThemOn) {
    struct Case {
        bool system;
        bool on;
        bool reduced;
    };
    const Case cases[] = {
        {false, true, false},
        {false, false, true},
        {true, true, true},
        {true, false, true},
    };
    for (const auto& c : cases) {
        build();
        platform.reduce_motion = c.system;
        app().set_animations(!c.on);  // from the other state, so the call changes it
        app().set_animations(c.on);
        EXPECT_EQ(app().appearance.reduce_motion, c.reduced)
            << "system " << c.system << ", animations " << c.on;
    }
}

}  // namespace animations_test
