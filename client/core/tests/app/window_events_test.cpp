// The window's events: the desktop's appearance, activation, the split tabs taking the focus,
// and the window losing the focus.
#include <gtest/gtest.h>

#include "../support/app_fixture.hpp"

namespace window_events_test {
using namespace client_test;
using parvex_client::FocusHandle;
using parvex_client::WindowFacts;
using std::chrono::milliseconds;

class WindowEvents : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        show_inbox();
    }
};

TEST_F(WindowEvents, TheDesktopsAppearanceRecoloursUnlessAutomationForcesIt) {
    EXPECT_FALSE(app().appearance.dark);
    window.system_dark = true;
    app().appearance_changed();
    EXPECT_TRUE(app().appearance.dark);

    app::MailAppOptions forced;
    forced.automation.theme_mode = parvex_client::model::ThemePreference::Light;
    build(forced);
    window.system_dark = false;
    app().appearance_changed();
    window.system_dark = true;
    app().appearance_changed();
    EXPECT_FALSE(app().appearance.dark);
}

TEST_F(WindowEvents, LeavingTheWindowClearsTheHoverUntilThePointerMoves) {
    app().list.hovered = "demo-1";
    WindowFacts f;
    f.pointer = parvex_client::Point{40, 300};
    app().window_active = true;
    app().activation_changed(false, f);
    EXPECT_FALSE(app().window_active);
    EXPECT_FALSE(app().list.hovered);
    EXPECT_TRUE(app().list.hover_paused);
    EXPECT_EQ(app().list.hover_anchor, f.pointer);
    EXPECT_TRUE(app().notices.paused) << "toasts do not age in the background";
    EXPECT_EQ(bridge.last("mail.setFrontmost").params, (json{{"frontmost", false}}));

    // Coming back reads the desktop's motion setting again.
    platform.reduce_motion = true;
    app().activation_changed(true, f);
    EXPECT_TRUE(app().appearance.reduce_motion);
    platform.reduce_motion = false;
    app().activation_changed(true, f);
    EXPECT_FALSE(app().appearance.reduce_motion);
}

TEST_F(WindowEvents, TheSplitTabsScrollToTheCurrentTabOnlyForTheKeyboard) {
    struct Case {
        const char* what;
        bool from_outside;
        bool keyboard;
        std::string split;
        std::optional<std::size_t> index;
    };
    const Case cases[] = {
        {"keyboard, All", true, true, "All", 2},
        {"keyboard, Important", true, true, "Important", 0},
        {"keyboard, an unknown split", true, true, "custom:9", 0},
        {"a click", true, false, "Other", std::nullopt},
        {"moving between tabs", false, true, "Other", std::nullopt},
    };
    for (const auto& c : cases) {
        app().list.split = c.split;
        WindowFacts f;
        f.focus_visible = c.keyboard;
        const int notifies = window.notifies;
        EXPECT_EQ(app().split_tabs_focused(c.from_outside, f), c.index) << c.what;
        EXPECT_GT(window.notifies, notifies) << c.what;
    }
}

TEST_F(WindowEvents, LosingTheFocusGivesItBackToTheMailbox) {
    const FocusHandle fallback = FocusHandle::make();
    const FocusHandle other = FocusHandle::make();
    struct Case {
        const char* what;
        bool has_focus;
        FocusHandle focused;
        std::optional<milliseconds> deadline;  // from now
        bool dialog;
        bool drawer;
        std::optional<FocusHandle> expected;  // none: the focus stays
    };
    const Case cases[] = {
        {"nothing focused", false, {}, std::nullopt, false, false, FocusHandle{}},
        {"a dialog is closing", false, {}, milliseconds(100), false, false, std::nullopt},
        {"the dialog has closed", false, {}, milliseconds(-1), false, false, FocusHandle{}},
        {"the fallback has it", true, fallback, std::nullopt, false, false, FocusHandle{}},
        {"another control has it", true, other, std::nullopt, false, false, std::nullopt},
        {"a dialog is open", false, {}, std::nullopt, true, false, std::nullopt},
        {"the drawer is open", false, {}, std::nullopt, false, true, FocusHandle{}},
    };
    for (const auto& c : cases) {
        app().focus.remembered = fallback;
        app().focus.restore_deadline.reset();
        if (c.deadline)
            app().focus.restore_deadline = clock.steady + *c.deadline;
        app().drawer.open = c.drawer;
        WindowFacts f;
        f.has_focus = c.has_focus;
        f.focused = c.focused;
        if (c.dialog)
            f.open_layers = {std::string(parvex_client::kDialogLayer)};
        window.focused.clear();
        app().window_focus_lost(f);
        if (!c.expected) {
            EXPECT_TRUE(window.focused.empty()) << c.what;
            continue;
        }
        const FocusHandle target = c.drawer ? app().drawer.focus : app().focus.main;
        EXPECT_EQ(window.focused, std::vector<FocusHandle>{target}) << c.what;
    }
}

}  // namespace window_events_test
