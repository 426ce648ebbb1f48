#include "parvex_client/layout/main_layout.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace main_layout_test {
using namespace parvex_client::layout;

LayoutInputs wide(double width = 1380, double docked = 1) {
    LayoutInputs in;
    in.width = width;
    in.height = 900;
    in.sidebar_width = 232;
    in.docked_openness = docked;
    in.connected = true;
    return in;
}

const PillButton& button(const MailboxLayout& l, const std::string& id) {
    for (const auto& b : l.pill_buttons) {
        if (b.id == id)
            return b;
    }
    ADD_FAILURE() << "no pill button " << id;
    static const PillButton none;
    return none;
}

TEST(MainLayout, TheBreakpointDecidesBetweenDockedSidebarAndDrawer) {
    struct Case {
        double width;
        bool hidden;
        double docked;
    } cases[] = {
        {899, false, 0}, {899.5, false, 0}, {900, false, 1}, {1380, false, 1}, {1380, true, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(docked_openness(c.width, c.hidden, std::nullopt), c.docked) << c.width;
        auto in = wide(c.width, docked_openness(c.width, c.hidden, std::nullopt));
        in.drawer_open = true;
        in.drawer_openness = 1;
        const auto l = mailbox_layout(in);
        EXPECT_EQ(l.sidebar_docked, c.docked > 0) << c.width;
        EXPECT_EQ(l.drawer, c.width < 900) << "the drawer exists only in narrow windows";
    }
    EXPECT_EQ(docked_openness(899, false, 0.5), 0)
        << "a running fold counts for nothing when narrow";
    EXPECT_EQ(docked_openness(1000, false, 0.25), 0.25);
}

TEST(MainLayout, TheCardLeavesRoomForSidebarAndContextAndMatchesTheColumnWidth) {
    struct Case {
        double docked;
        double context;
        Rect card;
    } cases[] = {
        {1, 0, {232, 6, 1380 - 232 - 6, 888}},
        {0, 0, {6, 6, 1380 - 12, 888}},
        {1, 1, {232, 6, 1380 - 232 - 297.5 - 4.5, 888}},
        {0.5, 0.5, {116 + 3, 6, 1380 - 148.75 - 5.25 - 119, 888}},
    };
    for (const auto& c : cases) {
        auto in = wide();
        in.docked_openness = c.docked;
        in.context_openness = c.context;
        const auto l = mailbox_layout(in);
        EXPECT_DOUBLE_EQ(l.card.x, c.card.x) << c.docked << "/" << c.context;
        EXPECT_DOUBLE_EQ(l.card.width, c.card.width) << c.docked << "/" << c.context;
        EXPECT_DOUBLE_EQ(l.card.y, 6);
        EXPECT_DOUBLE_EQ(l.card.height, 888);
        // The column inside the card's 1-point border.
        EXPECT_DOUBLE_EQ(column_width(1380, 232, c.docked, c.context), l.card.width - 2);
    }
    EXPECT_DOUBLE_EQ(column_width(1400, 240, 1, 1), 856);
    EXPECT_DOUBLE_EQ(column_width(899, 240, 0, 0), 899 - 6 - 6 - 2);
}

TEST(MainLayout, TheDockedSidebarSlidesInFromTheLeftAndOnlyTheSettledOneHasAHandle) {
    struct Case {
        double docked;
        double inner_x;
        bool clips;
        bool handle;
    } cases[] = {{1, 0, false, true}, {0.5, -12, true, false}, {0.25, -18, true, false}};
    for (const auto& c : cases) {
        auto in = wide();
        in.docked_openness = c.docked;
        const auto l = mailbox_layout(in);
        EXPECT_DOUBLE_EQ(l.sidebar_column.width, 232 * c.docked);
        EXPECT_DOUBLE_EQ(l.sidebar_inner_x, c.inner_x);
        EXPECT_DOUBLE_EQ(l.sidebar_opacity, c.docked);
        EXPECT_EQ(l.sidebar_clips, c.clips);
        EXPECT_EQ(l.resize_handle, c.handle) << c.docked;
        EXPECT_DOUBLE_EQ(l.drag_strip.x, 232 * c.docked);
        EXPECT_DOUBLE_EQ(l.drag_strip.height, 6);
        EXPECT_DOUBLE_EQ(l.drag_strip.right(), 1380);
    }
    auto in = wide();
    auto l = mailbox_layout(in);
    EXPECT_EQ(l.resize, (Rect{229, 0, 6, 900})) << "3 points on each side of the edge";
    EXPECT_DOUBLE_EQ(l.hairline_width, 1.5);
    in.resizing = true;
    l = mailbox_layout(in);
    EXPECT_DOUBLE_EQ(l.hairline_width, 2);
    EXPECT_TRUE(l.hairline_dragging);
}

TEST(MainLayout, TheContextPanelNeedsRoomBesideTheDockedSidebar) {
    struct Case {
        double width;
        double docked;
        bool full_composer;
        bool show_details;
        bool enabled;
        std::string label;
    } cases[] = {
        {1200, 1, false, true, false, "Show Details"},  // room 968
        {1200, 0, false, true, true, "Hide Details"},   // folded: room 1200
        {1352, 1, false, true, true, "Hide Details"},   // room exactly 1120
        {1351, 1, false, true, false, "Show Details"},
        {1600, 1, true, true, false, "Show Details"},  // a full-page composer
        {1600, 1, false, false, true, "Show Details"},
        {880, 0, false, true, false, "Show Details"},  // narrow
    };
    for (const auto& c : cases) {
        auto in = wide(c.width, c.docked);
        in.full_composer = c.full_composer;
        in.show_details = c.show_details;
        const auto l = mailbox_layout(in);
        const auto& toggle = button(l, "toggle-context");
        EXPECT_EQ(toggle.enabled, c.enabled) << c.width << " " << c.docked;
        EXPECT_EQ(toggle.label, c.label) << c.width << " " << c.docked;
    }
}

TEST(MainLayout, TheContextSlotSlidesAndBlocksClicksWhileClosing) {
    auto in = wide(1600, 1);
    in.show_details = true;
    in.context_openness = 0.5;
    auto l = mailbox_layout(in);
    EXPECT_TRUE(l.context_slot);
    EXPECT_DOUBLE_EQ(l.context_slot_rect.width, 148.75);
    EXPECT_DOUBLE_EQ(l.context_slot_rect.right(), 1600);
    EXPECT_DOUBLE_EQ(l.context_card_dx, 8);
    EXPECT_FALSE(l.context_blocker) << "opening: clickable";
    in.show_details = false;
    l = mailbox_layout(in);
    EXPECT_TRUE(l.context_blocker) << "closing: the slot takes every click";
    in.context_openness = 0;
    EXPECT_FALSE(mailbox_layout(in).context_slot);
}

TEST(MainLayout, ThePillFadesAsTheContextPanelOpens) {
    struct Case {
        double context;
        double chrome;
        double opacity;
        double shadow;
        bool card_colours;
        double bottom;
    } cases[] = {
        {0, 0, 1, 1, false, 14},         {0, 44, 1, 1, false, 58},
        {0.5, 44, 0.5, 0.125, true, 36}, {0.4, 0, 0.6, 0.216, false, 14},
        {0.95, 0, 0.05, 0, true, 14},  // 0.05³ is below 0.001: no shadow
        {1, 76, 0, 0, true, 14},
    };
    for (const auto& c : cases) {
        auto in = wide(1600);
        in.context_openness = c.context;
        in.bottom_chrome = c.chrome;
        const auto l = mailbox_layout(in);
        EXPECT_NEAR(l.pill_opacity, c.opacity, 1e-9) << c.context;
        EXPECT_NEAR(l.pill_shadow, c.shadow, 1e-9) << c.context;
        EXPECT_EQ(l.pill_card_colours, c.card_colours) << c.context;
        EXPECT_NEAR(l.pill_bottom, c.bottom, 1e-9) << c.context;
        EXPECT_DOUBLE_EQ(l.pill_right, 16);
    }
}

TEST(MainLayout, ThePillButtonsInOrderWithTheirLabelsAndStates) {
    auto in = wide();
    auto l = mailbox_layout(in);
    std::vector<std::string> ids;
    for (const auto& b : l.pill_buttons)
        ids.push_back(b.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"refresh-mail", "commands", "sidebar-shortcuts",
                                             "sidebar-settings", "toggle-context"}));
    EXPECT_EQ(button(l, "commands").shortcut, "cmd-k");
    EXPECT_EQ(button(l, "sidebar-shortcuts").shortcut, "?");
    EXPECT_EQ(button(l, "sidebar-settings").shortcut, "cmd-,");

    struct Case {
        bool connected;
        bool busy;
        std::string label;
        bool enabled;
    } cases[] = {{true, false, "Refresh Mail", true},
                 {true, true, "Refreshing Mail…", false},
                 {false, false, "Refresh Mail", false}};
    for (const auto& c : cases) {
        in.connected = c.connected;
        in.busy = c.busy;
        const auto layout = mailbox_layout(in);
        const auto& refresh = button(layout, "refresh-mail");
        EXPECT_EQ(refresh.label, c.label);
        EXPECT_EQ(refresh.enabled, c.enabled) << c.connected << c.busy;
    }
}

TEST(MainLayout, TheSidebarToggleSitsBesideTheWindowControlsAndNamesWhatItDoes) {
    struct Case {
        double width;
        bool hidden;
        bool drawer_open;
        bool full_screen;
        double x;
        std::string label;
        bool on_frame;
    } cases[] = {
        {1380, false, false, false, 94, "Hide Sidebar", true},
        {1380, true, false, false, 94, "Show Sidebar", false},
        {1380, false, false, true, 14, "Hide Sidebar", true},
        {800, false, false, false, 94, "Show Sidebar", false},  // narrow: the drawer is shut
        {800, true, true, false, 94, "Hide Sidebar", false},
    };
    for (const auto& c : cases) {
        auto in = wide(c.width, docked_openness(c.width, c.hidden, std::nullopt));
        in.sidebar_hidden = c.hidden;
        in.drawer_open = c.drawer_open;
        in.drawer_openness = c.drawer_open ? 1 : 0;
        in.full_screen = c.full_screen;
        const auto l = mailbox_layout(in);
        EXPECT_EQ(l.toggle, (Rect{c.x, 7, 28, 40})) << c.width;
        EXPECT_EQ(l.toggle_label, c.label) << c.width << c.hidden << c.drawer_open;
        EXPECT_EQ(l.toggle_on_frame, c.on_frame);
    }
}

TEST(MainLayout, TheDrawerBackdropAndSurfaceFollowTheDrawersOpenness) {
    struct Case {
        bool open;
        double openness;
        bool drawn;
        double backdrop;
        bool takes_pointer;
        double surface_x;
    } cases[] = {
        {true, 1, true, 0.16, true, 0},
        {true, 0.5, true, 0.08, true, -116},
        {false, 0.25, true, 0.04, false, -174},  // closing: drawn, but clicks go through
        {false, 0, false, 0, false, 0},
    };
    for (const auto& c : cases) {
        auto in = wide(800, 0);
        in.drawer_open = c.open;
        in.drawer_openness = c.openness;
        const auto l = mailbox_layout(in);
        EXPECT_EQ(l.drawer, c.drawn) << c.openness;
        EXPECT_NEAR(l.backdrop_opacity, c.backdrop, 1e-9);
        EXPECT_EQ(l.backdrop_takes_pointer, c.takes_pointer);
        if (c.drawn) {
            EXPECT_EQ(l.drawer_surface, (Rect{c.surface_x, 0, 232, 900}));
        }
    }
}

TEST(MainLayout, TheSyncDotShowsOnlyWhenTheSidebarCannotShowTheNotice) {
    const std::int64_t now = 1'800'000'000'000;
    SyncNoticeInputs stale{.connected = true,
                           .has_snapshot = true,
                           .problem = false,
                           .mode = "gmail",
                           .state = "idle",
                           .severity = std::nullopt,
                           .last_success = now - 600'001,
                           .now_ms = now};
    struct Case {
        const char* name;
        SyncNoticeInputs in;
        bool shown;
    };
    auto with = [&](auto change) {
        auto in = stale;
        change(in);
        return in;
    };
    const Case cases[] = {
        {"stale gmail sync", stale, true},
        {"exactly ten minutes", with([&](auto& i) { i.last_success = now - 600'000; }), false},
        {"never synced", with([](auto& i) { i.last_success.reset(); }), false},
        {"demo", with([](auto& i) { i.mode = "demo"; }), false},
        {"a reported problem", with([](auto& i) { i.problem = true; }), false},
        {"disconnected", with([](auto& i) { i.connected = false; }), false},
        {"no snapshot", with([](auto& i) { i.has_snapshot = false; }), false},
        {"transient error", with([](auto& i) {
             i.state = "error";
             i.severity = "transient";
             i.last_success = std::nullopt;
         }),
         true},
        {"error without kind", with([](auto& i) { i.state = "error"; }), true},
        {"action error", with([](auto& i) {
             i.state = "error";
             i.severity = "action";
         }),
         false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sync_notice_shown(c.in), c.shown) << c.name;

    auto in = wide();
    in.sync_notice = true;
    EXPECT_FALSE(mailbox_layout(in).sync_dot) << "the docked sidebar shows the notice itself";
    in.sidebar_hidden = true;
    in.docked_openness = 0;
    EXPECT_TRUE(mailbox_layout(in).sync_dot);
    in = wide(800, 0);
    in.sync_notice = true;
    EXPECT_TRUE(mailbox_layout(in).sync_dot);
}

TEST(MainLayout, TheCardShowsTheFirstContentThatApplies) {
    struct Case {
        CardChoice choice;
        CardContent content;
    } cases[] = {
        {{}, CardContent::ThreadList},
        {{.conversation_open = true}, CardContent::Reader},
        {{.composer_open = true}, CardContent::Composer},
        {{.composer_open = true, .conversation_open = true}, CardContent::Composer},
        {{.composer_open = true, .composer_inline = true, .conversation_open = true},
         CardContent::Reader},
        {{.cached_account_view = true, .composer_open = true}, CardContent::ThreadList},
    };
    for (const auto& c : cases)
        EXPECT_EQ(card_content(c.choice), c.content);
}

}  // namespace main_layout_test
