// The thread list column under the harness: rows by name, bounds and pixels, the events clicks
// and hovers report, rows leaving while the top row stays put, and the title bar's contents.
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <cstdlib>

#include "inbox_view_fixture.hpp"

namespace inbox_view_test {
namespace {

using parvex_client::kit::Role;

std::string label_text(Gtk::Widget* w) {
    auto* label = dynamic_cast<Gtk::Label*>(w);
    return label ? std::string(label->get_text()) : std::string("<no label>");
}

TEST_F(InboxViewTest, RowsShowTheirConversationsAndPlaceholdersPastTheWindow) {
    make(200);
    ASSERT_EQ(view_->list().size(), 200u);
    EXPECT_EQ(id_at(0), "t0");
    EXPECT_EQ(id_at(3), "t3");
    auto* first = row(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->get_height(), 36);
    EXPECT_EQ(label_text(gui::find_by_name(*first, "row-subject")), "Subject 0");
    EXPECT_EQ(label_text(gui::find_by_name(*first, "row-date")), "12:00");
    // The subject sits right of the 128 px sender column (inset 8, padding 8, dot 16, gap 8).
    const auto subject = gui::bounds(*gui::find_by_name(*first, "row-subject"), *first);
    ASSERT_TRUE(subject);
    EXPECT_NEAR(subject->x, 8 + 8 + 16 + 8 + 153 + 8, 1.5);  // date width 900 × 0.17

    // Rows past the loaded window are placeholders until their window comes.
    source_->scroll = LogicalTop{100, 0};
    ASSERT_TRUE(frame());
    EXPECT_EQ(id_at(100), "row-placeholder");
    ASSERT_TRUE(source_->last_top.has_value() || view_->list().top().index == 100);
    source_->load(100);
    ASSERT_TRUE(frame());
    EXPECT_EQ(id_at(100), "t100");
    EXPECT_LT(view_->list().live_rows(), 64u);
}

// A window arriving while a tall view shows only placeholders: the rows take their
// conversations over the next frames (a frame lays out a bounded number of new rows), with no
// further sync from outside, and all of them end up matching the window.
TEST_F(InboxViewTest, RowsOfAnArrivingWindowAllTakeTheirConversationsOverTheNextFrames) {
    window_->set_default_size(900, 1400);
    make(400);
    source_->window_rows = 100;
    source_->scroll = LogicalTop{200, 0};
    ASSERT_TRUE(frame());
    auto [first, end] = view_->list().visible_range();
    ASSERT_GE(first, 200u);
    ASSERT_GT(end - first, 24u) << "more rows in view than two frames bind";
    for (std::size_t i = first; i < end; ++i)
        EXPECT_EQ(id_at(i), "row-placeholder") << i;

    source_->load(200);
    ASSERT_TRUE(frame());
    const auto all_bound = [&] {
        const auto [from, to] = view_->list().visible_range();
        for (std::size_t i = from; i < to; ++i) {
            if (id_at(i) != "t" + std::to_string(i))
                return false;
        }
        return to > from;
    };
    EXPECT_TRUE(gui::pump_until(all_bound));
    std::tie(first, end) = view_->list().visible_range();
    EXPECT_EQ(first, 200u);
    for (std::size_t i = first; i < end; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(id_at(i), "t" + std::to_string(i));
        EXPECT_EQ(label_text(gui::find_by_name(*row(i), "row-subject")),
                  "Subject " + std::to_string(i));
        EXPECT_TRUE(row(i)->get_child_visible());
    }
    EXPECT_LT(view_->list().live_rows(), 64u);
}

TEST_F(InboxViewTest, DayHeadingsStandAboveTheFirstRowOfEachDay) {
    make(200);
    source_->load(100);
    source_->scroll = LogicalTop{118, 0};
    ASSERT_TRUE(frame());
    // Row 121 is the first of yesterday (six minutes apart from noon back).
    ASSERT_NE(row(121), nullptr);
    EXPECT_EQ(row(121)->get_height(), 36 + 30);
    EXPECT_EQ(row(120)->get_height(), 36);
    EXPECT_NEAR(y_of(row(122)) - y_of(row(121)), 66, 0.5);
    EXPECT_EQ(label_text(gui::find_by_name(*row(121), "day-heading")->get_first_child()),
              "Yesterday");
    // The heading comes first, the row's fill below it.
    const auto fill = gui::bounds(*gui::find_by_name(*row(121), "row-fill"), *row(121));
    ASSERT_TRUE(fill);
    EXPECT_NEAR(fill->y, 30, 0.5);
}

TEST_F(InboxViewTest, FillsFollowTheCursorAndTheChecks) {
    make(50);
    const auto pixel_at = [&](std::size_t index, gui::Rgba8 want) {
        gui::Rgba8 got{};
        gui::pump_until(
            [&] {
                auto* fill = gui::find_by_name(*row(index), "row-fill");
                const auto picture = fill ? gui::snapshot(*fill) : std::nullopt;
                if (!picture)
                    return false;
                got = picture->at(12, 4);  // clear of the dot and the texts
                return gui::near(got, want, 3);
            },
            5s);
        return got;
    };
    EXPECT_TRUE(gui::near(pixel_at(1, colour_of(Role::kCanvas)), colour_of(Role::kCanvas), 3));
    source_->cursor = "t1";
    source_->checked = {"t2"};
    ASSERT_TRUE(frame());
    EXPECT_TRUE(
        gui::near(pixel_at(1, colour_of(Role::kRowCursor)), colour_of(Role::kRowCursor), 3));
    EXPECT_TRUE(
        gui::near(pixel_at(2, colour_of(Role::kRowChecked)), colour_of(Role::kRowChecked), 3));
    // The unread dot of row 0 (every third row is unread) in the foreground colour.
    const auto dot = gui::bounds(*gui::find_by_name(*row(0), "row-fill"), *row(0));
    ASSERT_TRUE(dot);
    std::optional<gui::Picture> picture;
    ASSERT_TRUE(gui::pump_until([&] {
        picture = gui::snapshot(*gui::find_by_name(*row(0), "row-fill"));
        return picture && gui::near(picture->at(16, 18), colour_of(Role::kForeground), 40);
    }));
}

TEST_F(InboxViewTest, ClicksReportTheRowTheirModifiersAndTheScope) {
    make(50);
    ASSERT_TRUE(gui::xdotool_click(*row(2), 400, 18));
    ASSERT_TRUE(gui::pump_until([&] { return count(ListEvent::Kind::kRowClick) == 1; }));
    const auto click = last(ListEvent::Kind::kRowClick);
    EXPECT_EQ(click.id, "t2");
    EXPECT_TRUE(click.pointer);
    EXPECT_FALSE(click.shift);
    EXPECT_EQ(click.scope.offset, 0u);

    // A secondary click asks for the row menu at the pointer, and opens no conversation.
    ASSERT_TRUE(gui::xdotool_move(*row(4), 300, 18));
    ASSERT_EQ(std::system("xdotool click 3"), 0);
    ASSERT_TRUE(gui::pump_until([&] { return count(ListEvent::Kind::kRowMenu) == 1; }));
    EXPECT_EQ(last(ListEvent::Kind::kRowMenu).id, "t4");
    gui::pump_for(100ms);
    EXPECT_EQ(count(ListEvent::Kind::kRowClick), 1u);
    // Entering rows reports hover.
    EXPECT_GE(count(ListEvent::Kind::kRowHover), 1u);
}

TEST_F(InboxViewTest, HoverActionsTakeTheirClicksAwayFromTheRow) {
    make(50);
    source_->hovered = "t1";
    ASSERT_TRUE(frame());
    auto* list_row = row(1);
    auto* archive = gui::find_by_name(*list_row, "archive");
    ASSERT_NE(archive, nullptr);
    ASSERT_TRUE(gui::pump_until([&] { return archive->get_width() > 0; }));
    // The marks strip and the date give their room to the actions.
    EXPECT_FALSE(gui::find_by_name(*list_row, "row-date")->get_child_visible());
    const auto b = gui::bounds(*archive, *list_row);
    ASSERT_TRUE(b);
    source_->events.clear();
    ASSERT_TRUE(gui::xdotool_click(*list_row, b->x + b->width / 2, b->y + b->height / 2));
    ASSERT_TRUE(gui::pump_until([&] { return count(ListEvent::Kind::kRowAction) == 1; }));
    EXPECT_EQ(last(ListEvent::Kind::kRowAction).action, "archive");
    EXPECT_EQ(last(ListEvent::Kind::kRowAction).id, "t1");
    gui::pump_for(100ms);
    EXPECT_EQ(count(ListEvent::Kind::kRowClick), 0u);
    // Without hover the actions go and the date is back.
    source_->hovered.reset();
    ASSERT_TRUE(frame());
    EXPECT_EQ(gui::find_by_name(*row(1), "archive"), nullptr);
}

TEST_F(InboxViewTest, TheTopRowStaysPutWhenARowAboveLeaves) {
    make(200);
    source_->scroll = LogicalTop{20, 10};
    ASSERT_TRUE(frame());
    ASSERT_EQ(id_at(20), "t20");
    EXPECT_NEAR(y_of(row(20)), -10, 0.5);

    // A row above the view leaves: the rows in view do not move.
    source_->remove("t5");
    ASSERT_TRUE(frame());
    EXPECT_EQ(view_->list().size(), 199u);
    EXPECT_EQ(id_at(19), "t20");
    EXPECT_NEAR(y_of(row(19)), -10, 0.5);

    // A row in view leaves with its ghost collapsing; the rows above it stay, those below rise.
    const AnimationsOn animations;
    source_->remove("t23");
    ASSERT_TRUE(frame());
    EXPECT_EQ(view_->list().ghosts(), 1u);
    for (int step = 0; step < 20 && view_->list().ghosts() > 0; ++step) {
        clock_.now_ += 10ms;
        const auto before = view_->list().layouts();
        ASSERT_TRUE(gui::pump_until([&] { return view_->list().layouts() > before; }));
        ASSERT_EQ(id_at(19), "t20");
        ASSERT_NEAR(y_of(row(19)), -10, 0.5) << "step " << step;
    }
    EXPECT_EQ(view_->list().ghosts(), 0u);
    EXPECT_EQ(id_at(21), "t22");
    EXPECT_EQ(id_at(22), "t24");
    EXPECT_NEAR(y_of(row(22)) - y_of(row(21)), 36, 0.5);
}

TEST_F(InboxViewTest, NarrowColumnsTakeTwoLineRows) {
    make(50);
    source_->narrow = true;
    ASSERT_TRUE(frame());
    ASSERT_NE(row(0), nullptr);
    EXPECT_EQ(row(0)->get_height(), 52);
    // Subject on the second line, 24 px further in than the dot.
    auto* subject = gui::find_by_name(*row(0), "row-subject");
    auto* from = gui::find_by_name(*row(0), "row-fill");
    const auto s = gui::bounds(*subject, *from);
    ASSERT_TRUE(s);
    EXPECT_NEAR(s->x, 32, 1);
    EXPECT_GT(s->y, 20);
}

TEST_F(InboxViewTest, SplitTabsShowTheirCountsAndReportClicks) {
    make(20);
    const std::vector<parvex_protocol::snapshot::SplitOption> splits = {
        {"Important", "Important", 4, {}, {}, {}},
        {"Other", "Other", 0, {}, {}, {}},
        {"All", "All", 0, {}, {}, {}}};
    inbox::NavigationInputs in;
    in.folder = "Inbox";
    in.split = "All";
    in.title = "Inbox";
    in.splits = &splits;
    source_->base.navigation = inbox::navigation_view(in);
    ASSERT_TRUE(frame());
    auto* tab = named("inbox-split-0");
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(gui::pump_until([&] { return tab->get_width() > 0; }));
    EXPECT_EQ(label_text(gui::find_by_name(*tab, "split-count")), "4");
    EXPECT_EQ(gui::find_by_name(*named("inbox-split-1"), "split-count"), nullptr);
    EXPECT_FALSE(named("inbox-title")->get_mapped());
    // The pill stands under the selected (third) tab.
    ASSERT_TRUE(gui::pump_until([&] {
        auto* pill = named("inbox-split-selection");
        auto* selected = named("inbox-split-2");
        const auto p = gui::bounds(*pill, *named("inbox-splits"));
        const auto t = gui::bounds(*selected, *named("inbox-splits"));
        return p && t && std::abs(p->x - t->x) < 1 && std::abs(p->width - t->width) < 1;
    }));
    ASSERT_TRUE(gui::xdotool_click(*tab, 10, 14));
    ASSERT_TRUE(gui::pump_until([&] { return count(ListEvent::Kind::kSplit) == 1; }));
    EXPECT_EQ(last(ListEvent::Kind::kSplit).id, "Important");
}

// The split tabs are the focus target the window reports while a tab holds the keyboard focus,
// and a tab the keyboard brings the focus to scrolls into view when the strip is too narrow.
TEST_F(InboxViewTest, TheSplitTabsAreAFocusTargetAndAKeyboardEntryScrollsTheTabIn) {
    window_->set_default_size(700, 600);
    const auto tabs_focus = parvex_client::FocusHandle::make();
    make(20, tabs_focus);
    std::vector<parvex_protocol::snapshot::SplitOption> splits;
    for (int i = 0; i < 16; ++i) {
        parvex_protocol::snapshot::SplitOption option;
        option.id = "split" + std::to_string(i);
        option.name = "A Rather Long Split Name " + std::to_string(i);
        splits.push_back(option);
    }
    inbox::NavigationInputs in;
    in.folder = "Inbox";
    in.split = "split15";
    in.title = "Inbox";
    in.splits = &splits;
    source_->base.navigation = inbox::navigation_view(in);
    ASSERT_TRUE(frame());
    auto* strip = named("inbox-splits");
    ASSERT_NE(strip, nullptr);
    const auto whole = [&](const char* name) {
        const auto b = gui::bounds(*named(name), *strip);
        return b && strip->get_width() > 0 && b->width > 0 && b->x >= -0.5 &&
               b->x + b->width <= strip->get_width() + 0.5;
    };
    // The selected last tab is scrolled in, so the first one is out of view.
    ASSERT_TRUE(gui::pump_until([&] { return whole("inbox-split-15"); }));
    ASSERT_FALSE(whole("inbox-split-0")) << "the strip must be too narrow for all tabs";

    auto* first = named("inbox-split-0");
    ASSERT_TRUE(first->grab_focus());
    ASSERT_TRUE(gui::pump_until([&] { return first->has_focus(); }));
    EXPECT_TRUE(host_->collect_facts().focused == tabs_focus);

    source_->split_tab_reveal = 0;
    ASSERT_TRUE(frame());
    EXPECT_TRUE(gui::pump_until([&] { return whole("inbox-split-0"); }));
    EXPECT_FALSE(source_->split_tab_reveal.has_value());
}

TEST_F(InboxViewTest, TheBulkBarTakesTheTitleBarAndRunsItsCommands) {
    make(20);
    source_->base.title_bar = inbox::TitleBarContent::kBulkBar;
    inbox::BulkInputs in;
    in.checked = 2;
    in.conversation_total = 20;
    source_->base.bulk = inbox::bulk_bar_view(in);
    ASSERT_TRUE(frame());
    ASSERT_TRUE(gui::pump_until([&] { return named("bulk-bar")->get_mapped(); }));
    EXPECT_FALSE(named("inbox-navigation")->get_mapped());
    EXPECT_EQ(label_text(named("bulk-count")), "2 selected");
    auto* trash = named("bulk-trash");
    ASSERT_NE(trash, nullptr);
    ASSERT_TRUE(gui::pump_until([&] { return trash->get_width() > 0; }));
    ASSERT_TRUE(gui::xdotool_click(*trash, 14, 14));
    ASSERT_TRUE(gui::pump_until([&] { return count(ListEvent::Kind::kCommand) == 1; }));
    EXPECT_EQ(last(ListEvent::Kind::kCommand).action, "trash");
    EXPECT_TRUE(last(ListEvent::Kind::kCommand).bulk);

    // With nothing checked the actions are disabled: a click does nothing.
    in.checked = 0;
    source_->base.bulk = inbox::bulk_bar_view(in);
    ASSERT_TRUE(frame());
    gui::pump_for(50ms);
    ASSERT_TRUE(gui::xdotool_click(*trash, 14, 14));
    gui::pump_for(150ms);
    EXPECT_EQ(count(ListEvent::Kind::kCommand), 1u);
}

TEST_F(InboxViewTest, TheFilterMenuFollowsItsFlagAndItsRowsRunCommands) {
    make(20);
    source_->base.filter = inbox::filter_control_view({}, true, false);
    ASSERT_TRUE(frame());
    Gtk::Widget* unread = nullptr;
    ASSERT_TRUE(gui::pump_until([&] {
        unread = gui::find_by_name(*window_, "filter-unread");
        return unread && unread->get_mapped() && unread->get_width() > 0;
    }));
    ASSERT_TRUE(gui::xdotool_click(*unread, 20, 17));
    ASSERT_TRUE(gui::pump_until([&] { return count(ListEvent::Kind::kCommand) == 1; }));
    EXPECT_EQ(last(ListEvent::Kind::kCommand).action, "filter-unread");
    // A filter on: the clear button names it.
    source_->base.filter = inbox::filter_control_view({true, false, false}, false, false);
    ASSERT_TRUE(frame());
    ASSERT_TRUE(gui::pump_until([&] { return named("filter-clear")->get_mapped(); }));
    EXPECT_TRUE(gui::pump_until([&] {
        auto* menu = gui::find_by_name(*window_, "rapid-filter-menu");
        return !menu || !menu->get_mapped();
    }));
}

TEST_F(InboxViewTest, AnEmptyViewShowsItsTitleAndHint) {
    make(0);
    source_->base.empty = {"Inbox Zero", std::nullopt, false};
    ASSERT_TRUE(frame());
    ASSERT_TRUE(gui::pump_until([&] { return named("inbox-empty")->get_mapped(); }));
    EXPECT_EQ(label_text(named("empty-title")), "Inbox Zero");
    EXPECT_FALSE(named("empty-hint")->get_visible());
    EXPECT_FALSE(named("search-more")->get_visible());
    EXPECT_FALSE(named("thread-list")->get_mapped());
}

}  // namespace
}  // namespace inbox_view_test
