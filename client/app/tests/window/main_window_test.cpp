// The real client on a demo engine, in this process: the window it opens, the start-up screen,
// the mailbox's regions at the sizes that matter, the toast, hiding and reopening, the palette.
#include <gtest/gtest.h>
#include <gtkmm/applicationwindow.h>
#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "parvex_client/layout/window_view.hpp"
#include "parvex_client/shell/demo_client.hpp"
#include "parvex_client/ui/key_contexts.hpp"
#include "parvex_client/ui/shell/main_view.hpp"
#include "parvex_protocol/snapshot.hpp"

namespace main_window_test {

using namespace parvex_client;
using parvex_client::shell::testing::DemoClient;
using parvex_client::shell::testing::DemoOptions;
namespace gt = parvex_client::ui::gui_testing;
using namespace std::chrono_literals;

std::unique_ptr<DemoClient> open_demo(DemoOptions options = {}) {
    auto opened = DemoClient::open(std::move(options));
    EXPECT_TRUE(opened.ok()) << (opened.ok() ? "" : opened.error());
    return opened.ok() ? std::move(opened).value() : nullptr;
}

Gtk::Widget* named(DemoClient& demo, const char* name) {
    return gt::find_by_name(demo.client().window(), name);
}

bool shown(DemoClient& demo, const char* name) {
    auto* w = named(demo, name);
    return w && w->get_mapped();
}

// The widget's bounds in the mailbox root's coordinates, which are the layout's.
std::optional<layout::Rect> rect_of(DemoClient& demo, const char* name) {
    auto* root = named(demo, "mailbox-root");
    auto* w = named(demo, name);
    if (!root || !w)
        return std::nullopt;
    auto b = gt::bounds(*w, *root);
    if (!b)
        return std::nullopt;
    return layout::Rect{b->x, b->y, b->width, b->height};
}

// Within half a point: the views round fractional places to whole pixels.
void expect_rect(const std::optional<layout::Rect>& got, const layout::Rect& want,
                 const std::string& what) {
    ASSERT_TRUE(got) << what;
    EXPECT_NEAR(got->x, want.x, 1) << what;
    EXPECT_NEAR(got->y, want.y, 1) << what;
    EXPECT_NEAR(got->width, want.width, 1) << what;
    EXPECT_NEAR(got->height, want.height, 1) << what;
}

std::string label_text(DemoClient& demo, const char* name) {
    auto* label = dynamic_cast<Gtk::Label*>(named(demo, name));
    return label ? std::string(label->get_text())
                 : std::string("<no label " + std::string(name) + ">");
}

TEST(MainWindow, OpensOnTheStartUpScreenThenShowsTheMailbox) {
    auto demo = open_demo({.hold_engine_events = true});
    ASSERT_TRUE(demo);
    ASSERT_TRUE(demo->wait_shown());
    auto& window = demo->client().window();
    EXPECT_EQ(std::string(window.get_title()), "Parvex");
    int width = 0;
    int height = 0;
    window.get_default_size(width, height);
    EXPECT_EQ(width, 1380);
    EXPECT_EQ(height, 900);
    int min_width = 0, min_height = 0, natural = 0, baseline = 0;
    window.get_child()->measure(Gtk::Orientation::HORIZONTAL, -1, min_width, natural, baseline,
                                baseline);
    window.get_child()->measure(Gtk::Orientation::VERTICAL, -1, min_height, natural, baseline,
                                baseline);
    EXPECT_GE(min_width, 640);
    EXPECT_GE(min_height, 560);

    // Before the engine has answered: the title, "Opening Parvex…", the engine's status line and
    // "Restart Engine"; nothing of the mailbox.
    EXPECT_EQ(demo->client().view().view().screen, screens::Screen::Startup);
    EXPECT_TRUE(shown(*demo, "welcome-screen"));
    EXPECT_EQ(label_text(*demo, "welcome-status"), "Starting mail engine…");
    EXPECT_TRUE(shown(*demo, "welcome-restart-engine"));
    EXPECT_FALSE(shown(*demo, "mailbox-root"));
    EXPECT_EQ(ui::key_contexts(*named(*demo, "welcome-root")), keys::ContextEntry{"Welcome"});

    demo->client().release_engine_events();
    ASSERT_TRUE(demo->wait_for_mailbox());
    EXPECT_TRUE(demo->mail().connected);
    EXPECT_NE(demo->client().view().view().status, "Starting mail engine…");
    EXPECT_TRUE(shown(*demo, "mailbox-root"));
    EXPECT_FALSE(shown(*demo, "welcome-root"));
    EXPECT_FALSE(shown(*demo, "welcome-restart-engine"));
    EXPECT_EQ(ui::key_contexts(*named(*demo, "mailbox-root")), keys::ContextEntry{"Mailbox"});
    // The thread list's place in the content card is ready for its view.
    EXPECT_TRUE(shown(*demo, "inbox-view"));
    EXPECT_EQ(
        static_cast<Gtk::Widget*>(&demo->client().view().area(ui::MainView::Area::ThreadList)),
        named(*demo, "inbox-view"));
}

TEST(MainWindow, TheMailboxRegionsTakeTheLayoutsPlaces) {
    auto demo = open_demo();
    ASSERT_TRUE(demo);
    ASSERT_TRUE(demo->wait_for_mailbox());
    // The places without the context panel (it opens beside the list from the start).
    demo->mail().context.show_details = false;
    demo->mail().redraw();
    ASSERT_TRUE(demo->settle());
    const auto& l = demo->client().view().view().mailbox;
    const double s = demo->mail().sidebar_pane.width;
    const double w = l.width;
    const double h = l.height;
    ASSERT_GE(w, 1300);

    // The places the layout computed, drawn where it says.
    expect_rect(rect_of(*demo, "content-card"), l.card, "content-card");
    expect_rect(rect_of(*demo, "sidebar-column"), l.sidebar_column, "sidebar-column");
    expect_rect(rect_of(*demo, "sidebar-resize"), l.resize, "sidebar-resize");
    expect_rect(rect_of(*demo, "sidebar-toggle-row"), l.toggle, "sidebar-toggle-row");
    expect_rect(rect_of(*demo, "drag-strip"), l.drag_strip, "drag-strip");
    // And the layout's rules in a wide window with the docked sidebar shown.
    expect_rect(rect_of(*demo, "content-card"), {s, 6, w - s - 6, h - 12}, "card in a wide window");
    expect_rect(rect_of(*demo, "sidebar-resize"), {s - 3, 0, 6, h}, "resize handle on the edge");
    expect_rect(rect_of(*demo, "sidebar-toggle-row"), {94, 7, 28, 40}, "sidebar toggle");
    // The pill: 16 from the right, 14 from the bottom, five 28-point buttons, padding 4, gap 2.
    expect_rect(rect_of(*demo, "utility-controls"), {w - 16 - 156, h - 14 - 36, 156, 36},
                "utility pill");
    const std::vector<const char*> buttons = {"refresh-mail", "commands", "sidebar-shortcuts",
                                              "sidebar-settings", "toggle-context"};
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const double x = w - 16 - 156 + 4 + static_cast<double>(i) * 30;
        expect_rect(rect_of(*demo, buttons[i]), {x, h - 14 - 36 + 4, 28, 28}, buttons[i]);
    }
    // The thread list's place fills the card.
    const auto list = rect_of(*demo, "inbox-view");
    ASSERT_TRUE(list);
    EXPECT_NEAR(list->x, s + 1, 1);
    EXPECT_NEAR(list->width, w - s - 6 - 2, 1);
    EXPECT_FALSE(shown(*demo, "navigation-drawer-surface"));
    EXPECT_FALSE(shown(*demo, "context-panel-slot"));
}

TEST(MainWindow, TheWidthDecidesBetweenTheDockedSidebarAndTheDrawer) {
    auto demo = open_demo();
    ASSERT_TRUE(demo);
    ASSERT_TRUE(demo->wait_for_mailbox());
    const double s = demo->mail().sidebar_pane.width;
    struct Case {
        int width;
        bool docked;
    };
    // Exactly 900 counts as wide.
    const std::vector<Case> cases = {{1380, true}, {900, true}, {899, false}, {700, false}};
    for (const auto& c : cases) {
        const std::string what = "width " + std::to_string(c.width);
        ASSERT_TRUE(demo->resize(c.width, 900)) << what;
        ASSERT_TRUE(demo->settle()) << what;
        const auto& v = demo->client().view().view().mailbox;
        EXPECT_EQ(shown(*demo, "sidebar-column"), c.docked) << what;
        const auto card = rect_of(*demo, "content-card");
        ASSERT_TRUE(card) << what;
        EXPECT_NEAR(card->x, c.docked ? s : 6, 1) << what;
        // "Visible" is the docked sidebar in a wide window, the open drawer in a narrow one.
        EXPECT_EQ(v.toggle_label, c.docked ? "Hide Sidebar" : "Show Sidebar") << what;
        // "toggle-context" can show the panel only with 1120 points of room beside the sidebar.
        EXPECT_EQ(v.pill_buttons.back().enabled, c.docked && c.width - s >= 1120) << what;

        // The toggle folds the docked sidebar, or opens the drawer over the content.
        demo->mail().toggle_sidebar_with(false);
        ASSERT_TRUE(gt::pump_until([&] {
            const auto& m = demo->client().view().view().mailbox;
            return c.docked ? !m.sidebar_docked : m.drawer;
        })) << what;
        ASSERT_TRUE(demo->settle()) << what;
        if (c.docked) {
            EXPECT_FALSE(shown(*demo, "sidebar-column")) << what;
            EXPECT_NEAR(rect_of(*demo, "content-card")->x, 6, 1) << what;
            EXPECT_EQ(demo->client().view().view().mailbox.toggle_label, "Show Sidebar") << what;
        } else {
            const auto& m = demo->client().view().view().mailbox;
            expect_rect(rect_of(*demo, "navigation-drawer-surface"), {0, 0, s, m.height},
                        what + " drawer");
            expect_rect(rect_of(*demo, "navigation-backdrop"), {0, 0, m.width, m.height},
                        what + " backdrop");
            EXPECT_EQ(m.toggle_label, "Hide Sidebar") << what;
        }
        demo->mail().toggle_sidebar_with(false);
        if (!c.docked)
            demo->mail().close_drawer_with(false);
        ASSERT_TRUE(gt::pump_until([&] {
            const auto& m = demo->client().view().view().mailbox;
            return c.docked ? m.sidebar_docked : !m.drawer;
        })) << what;
        ASSERT_TRUE(demo->settle()) << what;
        EXPECT_FALSE(shown(*demo, "navigation-drawer-surface")) << what;
    }
}

TEST(MainWindow, TheToastSitsBesideTheSidebarAboveTheBottomAndIsAnnounced) {
    auto demo = open_demo();
    ASSERT_TRUE(demo);
    ASSERT_TRUE(demo->wait_for_mailbox());
    ASSERT_TRUE(demo->archive_first_row());
    ASSERT_TRUE(demo->settle());
    const auto& view = demo->client().view().view();
    const double s = demo->mail().sidebar_pane.width;
    const auto toast = rect_of(*demo, "mail-toast");
    ASSERT_TRUE(toast);
    EXPECT_TRUE(shown(*demo, "mail-toast"));
    EXPECT_NEAR(toast->x, s + 24, 1);
    EXPECT_NEAR(view.mailbox.height - toast->bottom(), 24, 1);
    // 44 points high with one line of text: padding and border are part of the 44.
    EXPECT_NEAR(toast->height, 44, 1);
    EXPECT_LE(toast->width, 610);

    ASSERT_TRUE(view.toast.model && view.toast.model->key);
    const std::string live = "mail-status-live-region:" + *view.toast.model->key;
    EXPECT_EQ(view.live.id, live);
    EXPECT_TRUE(named(*demo, live.c_str())) << "the live region carries the notice's key";

    demo->mail().toast_action_for(view.toast.model->key, toast::ToastActionKind::Dismiss);
    ASSERT_TRUE(gt::pump_until([&] { return !shown(*demo, "mail-toast"); }));
    EXPECT_EQ(demo->client().view().view().live.id, "mail-status-live-region");
}

TEST(MainWindow, ClosingHidesTheWindowAndReopeningBringsTheSameOneBack) {
    auto demo = open_demo();
    ASSERT_TRUE(demo);
    ASSERT_TRUE(demo->wait_for_mailbox());
    auto& window = demo->client().window();
    window.close();
    ASSERT_TRUE(gt::pump_until([&] { return !window.get_mapped(); }));
    EXPECT_FALSE(window.get_visible());
    // The window's state and the engine stay.
    EXPECT_TRUE(demo->mail().connected);
    EXPECT_TRUE(demo->mail().snapshot);

    demo->client().reopen();
    ASSERT_TRUE(gt::pump_until([&] { return window.get_mapped(); }));
    EXPECT_EQ(&demo->client().window(), &window);
    ASSERT_TRUE(demo->wait_for_mailbox());

    // Ctrl+W hides it as the close button does; Ctrl+Shift+W does not.
    ASSERT_TRUE(gt::show(window));
    ASSERT_TRUE(gt::xdotool_key("ctrl+shift+w"));
    gt::pump_for(300ms);
    EXPECT_TRUE(window.get_mapped());
    ASSERT_TRUE(gt::xdotool_key("ctrl+w"));
    EXPECT_TRUE(gt::pump_until([&] { return !window.get_mapped(); }));
    EXPECT_TRUE(demo->mail().connected);
}

TEST(MainWindow, TheDarkAppearanceRepaintsTheFrameAndTheCard) {
    auto demo = open_demo();
    ASSERT_TRUE(demo);
    ASSERT_TRUE(demo->wait_for_mailbox());
    ASSERT_TRUE(demo->settle());
    const auto& l = demo->client().view().view().mailbox;
    auto brightness = [](gt::Rgba8 p) { return (p.r + p.g + p.b) / 3; };
    const auto frame_at = [&] { return demo->picture()->at(l.sidebar_width / 2, l.height / 2); };
    const auto card_at = [&] { return demo->picture()->at(l.card.x + 300, l.card.y + 300); };
    EXPECT_GT(brightness(frame_at()), 200);
    EXPECT_GT(brightness(card_at()), 200);

    demo->mail().apply_theme(model::ThemePreference::Dark);
    ASSERT_TRUE(gt::pump_until([&] { return demo->client().view().view().dark; }));
    ASSERT_TRUE(demo->settle());
    EXPECT_LT(brightness(frame_at()), 60);
    EXPECT_LT(brightness(card_at()), 60);
}

}  // namespace main_window_test
