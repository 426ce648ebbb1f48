#include "parvex_client/upkeep/upkeep.hpp"

#include <gtest/gtest.h>

namespace upkeep_test {
using namespace parvex_client;
using namespace parvex_client::upkeep;
using namespace std::chrono_literals;

const Instant t0 = Instant(std::chrono::hours(5));
const FocusHandle kMain = FocusHandle::make();
const FocusHandle kDrawer = FocusHandle::make();
const FocusHandle kRow = FocusHandle::make();

FocusInputs mailbox() {
    FocusInputs in;
    in.width = 1380;
    in.active = true;
    in.has_focus = true;
    in.focused = kMain;
    in.mailbox_screen = true;
    in.drawer_focus = kDrawer;
    in.main_focus = kMain;
    in.now = t0;
    in.list_free = true;
    return in;
}

TEST(FocusUpkeep, TheDrawerClosesWhenFocusLeavesItOrTheWindowWidens) {
    struct Case {
        const char* name;
        double width;
        bool in_drawer;
        bool dialog;
        bool closes;
    } cases[] = {
        {"focus stays in the drawer", 800, true, false, false},
        {"tabbed out into the content", 800, false, false, true},
        {"widened to the breakpoint", 900, true, false, true},
        {"a dialog keeps a narrow drawer", 800, false, true, false},
        {"a dialog in a wide window", 1000, true, true, true},
    };
    for (const auto& c : cases) {
        auto in = mailbox();
        in.width = c.width;
        in.drawer_open = true;
        in.dialog_open = c.dialog;
        in.focus_in_drawer = c.in_drawer;
        in.focused = c.in_drawer ? kDrawer : kMain;
        FrameMarks marks;
        marks.last_focused = in.focused;
        EXPECT_EQ(focus_upkeep(in, marks).close_drawer_now, c.closes) << c.name;
    }
}

TEST(FocusUpkeep, FocusIsNeverLeftOnAClosedDrawerOrOnNothing) {
    FrameMarks marks;
    auto in = mailbox();
    in.focus_in_drawer = true;
    in.focused = kDrawer;
    EXPECT_EQ(focus_upkeep(in, marks).focus, kMain) << "the closed drawer gives focus back";

    in = mailbox();
    in.has_focus = false;
    in.focused = {};
    in.restore_deadline = t0 + 50ms;
    auto fx = focus_upkeep(in, marks);
    EXPECT_FALSE(fx.focus) << "before the restore deadline";
    EXPECT_TRUE(fx.another_frame);
    in.now = t0 + 50ms;
    EXPECT_EQ(focus_upkeep(in, marks).focus, kMain);
    in.drawer_open = true;
    in.width = 800;
    EXPECT_EQ(focus_upkeep(in, marks).focus, kDrawer) << "the open drawer takes it";
    in.active = false;
    EXPECT_FALSE(focus_upkeep(in, marks).focus) << "an inactive window is left alone";
    in.active = true;
    in.dialog_open = true;
    EXPECT_FALSE(focus_upkeep(in, marks).focus) << "a dialog keeps its own focus";
    in = mailbox();
    in.mailbox_screen = false;
    in.has_focus = false;
    EXPECT_FALSE(focus_upkeep(in, marks).focus) << "the start-up screen is left alone";
}

TEST(FocusUpkeep, HoverIsDroppedWhenItCannotBeTrusted) {
    FrameMarks marks;
    marks.last_focused = kMain;
    auto in = mailbox();
    EXPECT_FALSE(focus_upkeep(in, marks).clear_hover);

    in.native_menus_opened = 1;
    EXPECT_TRUE(focus_upkeep(in, marks).clear_hover) << "a native menu opened";
    EXPECT_FALSE(focus_upkeep(in, marks).clear_hover) << "counted once";

    in.focused = kRow;
    in.focus_keyboard = true;
    EXPECT_TRUE(focus_upkeep(in, marks).clear_hover) << "focus moved by keyboard";
    in.focused = kMain;
    in.focus_keyboard = false;
    EXPECT_FALSE(focus_upkeep(in, marks).clear_hover) << "moved by pointer";
    EXPECT_EQ(marks.last_focused, kMain);

    in.list_free = false;
    EXPECT_TRUE(focus_upkeep(in, marks).clear_hover) << "every frame while the list is covered";
    EXPECT_TRUE(focus_upkeep(in, marks).clear_hover);
}

TEST(FocusUpkeep, TheListIsFreeOnlyWhenNothingCoversOrCapturesIt) {
    const ListFreeInputs free{.list_loaded = true};
    EXPECT_TRUE(list_free(free));
    bool ListFreeInputs::*covers[] = {
        &ListFreeInputs::conversation_open,  &ListFreeInputs::composer_open,
        &ListFreeInputs::drawer_open,        &ListFreeInputs::picker_open,
        &ListFreeInputs::spelling_menu_open, &ListFreeInputs::account_switch,
        &ListFreeInputs::dialog_open};
    for (auto field : covers) {
        auto in = free;
        in.*field = true;
        EXPECT_FALSE(list_free(in));
    }
    EXPECT_FALSE(list_free({}));
    EXPECT_TRUE(drop_picker(false, false, false, false)) << "disconnected";
    EXPECT_TRUE(drop_picker(true, false, false, true));
    EXPECT_TRUE(drop_picker(false, true, false, true));
    EXPECT_TRUE(drop_picker(false, false, true, true));
    EXPECT_FALSE(drop_picker(false, false, false, true));
}

TEST(ListMenus, MenusCloseWhenTheyLoseTheirReason) {
    const ListMenuInputs plain{.shown_folder = "Inbox", .live_list_visible = true};
    struct Case {
        const char* name;
        ListMenuInputs in;
        ListMenuClosing closing;
    };
    auto with = [&](auto change) {
        auto in = plain;
        change(in);
        return in;
    };
    const Case cases[] = {
        {"plain list: only the bulk menu goes", plain, {false, true}},
        {"drafts", with([](auto& i) { i.shown_folder = "Drafts"; }), {true, true}},
        {"scheduled", with([](auto& i) { i.shown_folder = "Scheduled"; }), {true, true}},
        {"covered list", with([](auto& i) { i.live_list_visible = false; }), {true, true}},
        {"search without selection", with([](auto& i) { i.search_active = true; }), {true, true}},
        {"dialog without selection", with([](auto& i) { i.dialog_open = true; }), {true, true}},
        {"selection", with([](auto& i) { i.bulk_selection = true; }), {true, false}},
        {"selection under a dialog",
         with([](auto& i) {
             i.bulk_selection = true;
             i.dialog_open = true;
         }),
         {true, true}},
        {"selection in a submitted search",
         with([](auto& i) {
             i.bulk_selection = true;
             i.search_active = true;
             i.search_query = " from:ana ";
             i.submitted_query = "from:ana";
         }),
         {true, false}},
        {"selection while the query is edited",
         with([](auto& i) {
             i.bulk_selection = true;
             i.search_active = true;
             i.search_query = "from:an";
             i.submitted_query = "from:ana";
         }),
         {true, true}},
        {"selection with an emptied query",
         with([](auto& i) {
             i.bulk_selection = true;
             i.search_active = true;
             i.search_query = "  ";
             i.submitted_query = "";
         }),
         {true, true}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(list_menus_closing(c.in), c.closing) << c.name;
}

TEST(ContextUpkeep, ThePanelFollowsTheRoomAndSlidesOnlyWhenAsked) {
    layout::Motion m;
    ContextInputs in{.full_composer = false, .room = 1300, .show_details = true, .now = t0};

    EXPECT_FALSE(context_upkeep(m, in).sliding) << "appears without a slide unless asked";
    EXPECT_TRUE(m.context_shown);
    EXPECT_FALSE(m.context_slide);

    in.show_details = false;
    m.animate_next_context = true;
    EXPECT_TRUE(context_upkeep(m, in).sliding);
    EXPECT_FALSE(m.context_shown);
    EXPECT_FALSE(m.animate_next_context) << "the animate flag is for one frame";
    in.now = t0 + 60ms;
    EXPECT_TRUE(context_upkeep(m, in).sliding);
    in.now = t0 + 120ms;
    EXPECT_FALSE(context_upkeep(m, in).sliding);
    EXPECT_FALSE(m.context_slide) << "a finished slide is dropped";
    EXPECT_EQ(m.context_openness(in.now), 0);

    in.show_details = true;
    m.animate_next_context = true;
    in.now = t0 + 1s;
    context_upkeep(m, in);
    ASSERT_TRUE(m.context_slide);
    in.room = 1000;
    in.now = t0 + 1s + 20ms;
    EXPECT_FALSE(context_upkeep(m, in).sliding) << "narrowed: hidden at once mid-slide";
    EXPECT_FALSE(m.context_shown);
    EXPECT_FALSE(m.context_slide);

    in.room = 1300;
    EXPECT_FALSE(context_upkeep(m, in).sliding) << "widened again without a toggle: no slide";
    EXPECT_TRUE(m.context_shown);

    in.full_composer = true;
    m.animate_next_context = true;
    context_upkeep(m, in);
    EXPECT_FALSE(m.context_shown) << "a full-page composer hides it at once";
    EXPECT_FALSE(m.context_slide);

    in.full_composer = false;
    in.reduce_motion = true;
    m.animate_next_context = true;
    EXPECT_FALSE(context_upkeep(m, in).sliding) << "reduced motion: no slide";
    EXPECT_TRUE(m.context_shown);
}

}  // namespace upkeep_test
