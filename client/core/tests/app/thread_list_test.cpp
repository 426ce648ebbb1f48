// The thread list column's side of MailApp: its model, the list layout against the list drawn,
// the row windows it asks for, the view filters and their return point, row clicks, hover and the
// row menu, and the column's buttons.
#include <algorithm>
#include <functional>
#include <set>

#include "../support/paging_fixture.hpp"
#include "parvex_client/app/thread_list_source.hpp"

namespace client_test {
namespace {

using parvex_client::inbox::ListEvent;
using parvex_client::list::LogicalTop;
namespace inbox = parvex_client::inbox;

class ThreadListColumn : public PagingFixture {
  protected:
    inbox::ColumnFacts facts(double width = 1400) {
        inbox::ColumnFacts f;
        f.window_width = width;
        f.column_width = width - 232;
        f.docked_openness = 1;
        f.now_ms = 1797534457694;
        return f;
    }
    inbox::ThreadListModel model() { return app().thread_list_model(facts()); }
    // The view's frame: the model, then the list's sync at the view's count and top.
    inbox::SyncOps draw(std::size_t count, LogicalTop top = {}) {
        const auto m = model();
        return app().sync_list_state(count, top, m.metrics, 1797534457694);
    }
    ListEvent event(ListEvent::Kind kind, std::string id = {}) {
        ListEvent e;
        e.kind = kind;
        e.id = std::move(id);
        e.scope = app().list_scope();
        e.pointer = true;
        return e;
    }
    void scrolled(std::size_t top, double viewport = 360) {
        auto e = event(ListEvent::Kind::kScrolled);
        e.top = {top, 0};
        e.viewport = viewport;
        app().handle_list_event(e);
    }
    const Call* last_call(std::string_view method) {
        return bridge.count(method) ? &bridge.last(method) : nullptr;
    }
};

TEST_F(ThreadListColumn, TheModelNamesTheViewAndItsBody) {
    show_view(300, 50);
    auto m = model();
    EXPECT_EQ(m.body, inbox::ListBody::kList);
    EXPECT_EQ(m.title_bar, inbox::TitleBarContent::kNavigation);
    EXPECT_TRUE(m.navigation.tabs);
    EXPECT_EQ(m.navigation.split_tabs.size(), 3u);
    EXPECT_EQ(m.total, 300u);
    EXPECT_EQ(m.list_label, "Inbox conversations");
    EXPECT_FALSE(m.metrics.narrow);
    EXPECT_TRUE(m.metrics.inbox);
    EXPECT_FALSE(m.sync_problem);  // the sidebar shows problems while it is shown

    // Select mode takes the title bar; the first action follows the view.
    app().handle_list_event(event(ListEvent::Kind::kSelectMode));
    m = model();
    EXPECT_EQ(m.title_bar, inbox::TitleBarContent::kBulkBar);
    EXPECT_EQ(m.bulk.count, "0 selected");
    app().list.folder = "Archive";
    EXPECT_EQ(model().navigation.title, "Done");
    EXPECT_EQ(model().bulk.buttons[0].label, "Mark Not Done");

    // A window 899 px wide takes two-line rows whatever the sidebar.
    EXPECT_TRUE(app().thread_list_model(facts(899)).metrics.narrow);
}

TEST_F(ThreadListColumn, AnEmptyViewShowsItsEmptyState) {
    show_view(0, 0);
    const auto m = model();
    EXPECT_EQ(m.body, inbox::ListBody::kEmpty);
    EXPECT_EQ(m.empty.title, "Inbox Zero");  // the demo mailbox, split All
    EXPECT_EQ(m.empty.hint, std::nullopt);
}

TEST_F(ThreadListColumn, TheListLayoutFollowsTheListDrawn) {
    show_view(300, 50);
    auto ops = draw(0, {7, 3});
    ASSERT_TRUE(ops.reset);
    EXPECT_EQ(ops.reset->count, 300u);
    EXPECT_EQ(ops.reset->top, (LogicalTop{7, 3}));
    EXPECT_EQ(ops.remeasure, (std::pair<std::size_t, std::size_t>{0, 50}));
    EXPECT_EQ(draw(300), inbox::SyncOps{});  // nothing changed

    // A window of the same view: only its rows are measured again.
    const auto id = ask_window(100);
    respond(id, window(100, 50, 300));
    ops = draw(300, {100, 0});
    EXPECT_FALSE(ops.reset);
    EXPECT_FALSE(ops.splice);
    EXPECT_EQ(ops.remeasure, (std::pair<std::size_t, std::size_t>{100, 150}));
    const auto item = app().thread_list_item(120, app().thread_row_context(model().metrics, 0));
    EXPECT_EQ(item.kind, inbox::ListItem::Kind::kRow);
    EXPECT_EQ(item.row.id, "t120");
    // Rows of the window it replaced are kept; rows never loaded are placeholders.
    EXPECT_EQ(app().thread_list_item(10, app().thread_row_context(model().metrics, 0)).row.id,
              "t10");
    EXPECT_EQ(app().thread_list_item(250, app().thread_row_context(model().metrics, 0)).kind,
              inbox::ListItem::Kind::kPlaceholder);
    EXPECT_TRUE(app().thread_list_item(299, app().thread_row_context(model().metrics, 0)).last);
}

TEST_F(ThreadListColumn, ScrollingAsksForTheWindowAroundTheView) {
    show_view(1000, 25);
    (void)draw(0);
    scrolled(37);
    ASSERT_EQ(bridge.count("list.window"), 1u);
    EXPECT_EQ(bridge.last("list.window").params["offset"], 25);
    EXPECT_EQ(bridge.last("list.window").params["limit"], 50);
    EXPECT_TRUE(app().paging.window_recheck);
    // Scrolling on while the answer is on its way sends nothing.
    scrolled(300);
    EXPECT_EQ(bridge.count("list.window"), 1u);
    // The answer for 25 arrives; the upkeep checks again and asks for the window at 275.
    respond(bridge.last("list.window").id, window(25, 50, 1000));
    app().thread_list_upkeep();
    ASSERT_EQ(bridge.count("list.window"), 2u);
    EXPECT_EQ(bridge.last("list.window").params["offset"], 275);
    // With the view at its window nothing more is asked.
    respond(bridge.last("list.window").id, window(275, 50, 1000));
    app().thread_list_upkeep();
    EXPECT_EQ(bridge.count("list.window"), 2u);
    EXPECT_FALSE(app().paging.window_recheck);
}

TEST_F(ThreadListColumn, TheEndOfTheListAsksForOlderMail) {
    show_view(60, 50);
    app().snapshot = std::make_shared<app::Snapshot>(*app().snapshot);
    app().snapshot->cache_status.can_load_more = true;
    (void)draw(0);
    scrolled(10);
    EXPECT_EQ(bridge.count("cache.loadOlder"), 0u);  // 10 + 10 in view + 5 < 60
    scrolled(50);
    // Past the window: the window at 25 first.
    ASSERT_EQ(bridge.count("list.window"), 1u);
    respond(bridge.last("list.window").id, window(25, 35, 60));
    app().snapshot = std::make_shared<app::Snapshot>(*app().snapshot);
    app().snapshot->cache_status.can_load_more = true;
    scrolled(50);
    EXPECT_EQ(bridge.count("cache.loadOlder"), 1u);
    EXPECT_EQ(bridge.count("search.more"), 0u);
}

TEST_F(ThreadListColumn, DraftViewsNeverAskForWindows) {
    show_view(300, 50);
    app().list.folder = "Drafts";
    app().shown_scope = app().list_scope();
    scrolled(200);
    EXPECT_EQ(bridge.count("list.window"), 0u);
    EXPECT_EQ(bridge.count("cache.loadOlder"), 0u);
}

TEST_F(ThreadListColumn, ClearingFiltersReturnsToWhereTheUserWas) {
    show_view(300, 50);
    (void)draw(0);
    respond(ask_window(100), window(100, 50, 300));
    app().selected = "t120";
    scrolled(120);
    app().list.checked = {"t121"};
    app().list.check_mode = true;

    app().set_view_filters(true, false, false);
    EXPECT_TRUE(app().search.unread_only);
    EXPECT_EQ(app().list.window_start, 0u);
    EXPECT_TRUE(app().list.checked.empty());
    EXPECT_FALSE(app().list.check_mode);  // filters leave select mode
    ASSERT_TRUE(app().thread_list.return_point);
    EXPECT_EQ(app().thread_list.return_point->anchor, (LogicalTop{120, 0}));
    EXPECT_EQ(app().thread_list.return_point->window_start, 100u);
    // A second filter keeps the first return point.
    app().set_view_filters(true, true, false);
    EXPECT_EQ(app().thread_list.return_point->window_start, 100u);
    EXPECT_EQ(app().thread_list.return_point->anchor, (LogicalTop{120, 0}));

    app().set_view_filters(false, false, false);
    EXPECT_EQ(app().list.window_start, 100u);
    EXPECT_EQ(app().selected, "t120");
    EXPECT_EQ(app().thread_list.scroll_request, (LogicalTop{120, 0}));
    ASSERT_TRUE(app().thread_list.layout.restore);
    EXPECT_EQ(app().thread_list.layout.restore->scope.offset, 100u);
}

TEST_F(ThreadListColumn, ClearingFiltersInALongSearchReloadsAtMostTenThousand) {
    show_view(300, 50);
    auto big = std::make_shared<app::Snapshot>(*app().snapshot);
    big->search_state.ids.assign(12'000, "x");
    app().snapshot = big;
    app().search.query = "invoice";
    // A search that is running and shown.
    app().search.submitted = "invoice";
    app().search.active = true;
    app().shown_scope = app().list_scope();
    ASSERT_TRUE(app().current_list_snapshot());
    app().set_view_filters(true, false, false);
    EXPECT_EQ(bridge.last("search.set").params["unreadOnly"], true);
    ASSERT_TRUE(app().thread_list.return_point);
    EXPECT_EQ(app().thread_list.return_point->result_count, 12000u);
    app().set_view_filters(false, false, false);
    const auto& run = bridge.last("search.run");
    EXPECT_FALSE(run.params.contains("unreadOnly"));
    const auto* intent = app().intents.at(run.id).get<app::Intent::Search>();
    ASSERT_NE(intent, nullptr);
    EXPECT_EQ(intent->wanted, 10'000u);
}

TEST_F(ThreadListColumn, RowClicksOpenOrCheckByTheirModifiers) {
    show_view(300, 50);
    // A plain click opens the conversation.
    app().handle_list_event(event(ListEvent::Kind::kRowClick, "t3"));
    EXPECT_TRUE(app().reader_shown);
    EXPECT_EQ(app().selected, "t3");
    EXPECT_EQ(bridge.last("thread.read").params["threadId"], "t3");
    app().close_reader();

    // Ctrl toggles; with rows checked a plain click toggles too.
    auto e = event(ListEvent::Kind::kRowClick, "t5");
    e.command = true;
    app().handle_list_event(e);
    EXPECT_EQ(app().list.checked, (std::set<std::string>{"t5"}));
    app().handle_list_event(event(ListEvent::Kind::kRowClick, "t6"));
    EXPECT_EQ(app().list.checked, (std::set<std::string>{"t5", "t6"}));
    // Shift checks the range from the focused row.
    e = event(ListEvent::Kind::kRowClick, "t9");
    e.shift = true;
    app().handle_list_event(e);
    EXPECT_EQ(app().list.checked, (std::set<std::string>{"t5", "t6", "t7", "t8", "t9"}));
    EXPECT_EQ(app().selected, "t9");

    // A click drawn in another list scope does nothing.
    const auto before = app().list.checked;
    e = event(ListEvent::Kind::kRowClick, "t10");
    e.scope.folder = "Sent";
    app().handle_list_event(e);
    EXPECT_EQ(app().list.checked, before);
    EXPECT_EQ(app().selected, "t9");
}

TEST_F(ThreadListColumn, ARowsDoneButtonActsOnceWhileItsRowIsShown) {
    show_view(300, 50);
    auto e = event(ListEvent::Kind::kRowAction, "t2");
    e.action = "archive";
    app().handle_list_event(e);
    ASSERT_EQ(bridge.count("thread.triage"), 1u);
    EXPECT_EQ(bridge.last("thread.triage").params["action"], "archive");
    EXPECT_EQ(bridge.last("thread.triage").params["threadIds"], json::array({"t2"}));
    // The row left the list: the same button, clicked again, sends nothing.
    app().handle_list_event(e);
    EXPECT_EQ(bridge.count("thread.triage"), 1u);
}

TEST_F(ThreadListColumn, HoverWaitsForTheStillPointerToMove) {
    show_view(300, 50);
    auto move = [&](std::string id, double x) {
        auto e = event(ListEvent::Kind::kRowPointer, std::move(id));
        e.point = {x, 100};
        app().handle_list_event(e);
    };
    move("t1", 50);
    EXPECT_EQ(app().list.hovered, "t1");
    // Keys scroll the list under the still pointer: hover pauses there.
    app().handle_list_event(event(ListEvent::Kind::kScrollKey));
    EXPECT_EQ(app().list.hovered, std::nullopt);
    move("t4", 51);  // a 1 px jitter
    EXPECT_EQ(app().list.hovered, std::nullopt);
    move("t4", 52);
    EXPECT_EQ(app().list.hovered, "t4");
    // Leaving the list clears it.
    app().handle_list_event(event(ListEvent::Kind::kPointerLeft));
    EXPECT_EQ(app().list.hovered, std::nullopt);
}

TEST_F(ThreadListColumn, TheRowMenuNamesItsTargetsAndClosesWhenTheyChange) {
    show_view(300, 50);
    auto e = event(ListEvent::Kind::kRowMenu, "t1");
    e.point = {10, 20};
    app().handle_list_event(e);
    auto menu = app().row_menu_model();
    ASSERT_TRUE(menu);
    std::vector<std::string> labels;
    for (const auto& r : menu->rows)
        labels.push_back(r.label);
    // The captured rows are unread, unstarred, in the Inbox.
    EXPECT_EQ(labels, (std::vector<std::string>{"Mark Done", "Remind Me", "Star", "Mark as Read",
                                                "Apply Label", "Move to Label", "Mute Conversation",
                                                "Mark as Spam", "Trash Conversation"}));

    // Three checked, a right click on an unchecked row: only that row stays checked.
    app().handle_list_event(event(ListEvent::Kind::kRowMenuClosed));
    app().list.checked = {"t3", "t4", "t5"};
    app().list.check_mode = true;
    e = event(ListEvent::Kind::kRowMenu, "t7");
    app().handle_list_event(e);
    EXPECT_EQ(app().list.checked, (std::set<std::string>{"t7"}));
    EXPECT_FALSE(app().list.check_mode);
    ASSERT_TRUE(app().row_menu_model());
    EXPECT_EQ(app().row_menu_model()->rows.back().label, "Trash Conversation");

    // A change of its targets closes it.
    app().list.checked = {"t7", "t8"};
    app().thread_list_upkeep();
    EXPECT_FALSE(app().row_menu_model());

    // Draft rows open none.
    app().handle_list_event(event(ListEvent::Kind::kRowMenu, "draft:1"));
    EXPECT_FALSE(app().row_menu_model());
}

TEST_F(ThreadListColumn, TheRowMenusCommandRunsOnItsRow) {
    show_view(300, 50);
    app().handle_list_event(event(ListEvent::Kind::kRowMenu, "t2"));
    auto e = event(ListEvent::Kind::kRowMenuCommand, "t2");
    e.action = "trash";
    app().handle_list_event(e);
    ASSERT_EQ(bridge.count("thread.triage"), 1u);
    EXPECT_EQ(bridge.last("thread.triage").params["threadIds"], json::array({"t2"}));
    EXPECT_EQ(bridge.last("thread.triage").params["action"], "trash");
    EXPECT_FALSE(app().row_menu_model());
}

TEST_F(ThreadListColumn, RemindMeOpensTheTimePickerForItsTargets) {
    show_view(300, 50);
    struct Case {
        const char* name;
        ListEvent::Kind kind;
        const char* row;
        std::set<std::string> checked;
        std::vector<std::string> ids;
        bool selection;
    };
    const Case cases[] = {
        {"a row's button", ListEvent::Kind::kRowAction, "t3", {}, {"t3"}, false},
        {"the row menu", ListEvent::Kind::kRowMenuCommand, "t2", {}, {"t2"}, false},
        {"the menu of a checked row",
         ListEvent::Kind::kRowMenuCommand,
         "t4",
         {"t1", "t4"},
         {"t1", "t4"},
         true},
        // The menu of a row outside the checks checks that row alone.
        {"the menu of another row",
         ListEvent::Kind::kRowMenuCommand,
         "t2",
         {"t1", "t4"},
         {"t2"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app().time_picker.reset();
        app().list.checked = c.checked;
        if (c.kind == ListEvent::Kind::kRowMenuCommand)
            app().handle_list_event(event(ListEvent::Kind::kRowMenu, c.row));
        auto e = event(c.kind, c.row);
        e.action = "snooze";
        const auto sent = bridge.calls.size();
        app().handle_list_event(e);
        ASSERT_TRUE(app().time_picker);
        EXPECT_EQ(app().time_picker->target.ids, c.ids);
        EXPECT_EQ(app().time_picker->target.checked, c.selection);
        EXPECT_FALSE(app().time_picker->target.send_later);
        // Only the picker's presets are asked for until a time is chosen; the row menu is closed.
        ASSERT_EQ(bridge.calls.size(), sent + 1);
        EXPECT_EQ(bridge.calls.back().method, "schedule.presets");
        EXPECT_FALSE(app().row_menu_model());
    }
}

TEST_F(ThreadListColumn, TheSearchFieldClosesByItsButtonEscapeOrAnotherFolder) {
    show_view(300, 50);
    using inbox::TitleBarContent;
    struct Case {
        const char* name;
        std::function<void()> close;
    };
    const Case cases[] = {
        {"its close button",
         [&] { app().handle_list_event(event(ListEvent::Kind::kSearchClose)); }},
        {"escape", [&] { app().run_command(parvex_client::commands::CommandKind::Escape); }},
        {"another folder", [&] { app().set_folder("Starred"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app().handle_list_event(event(ListEvent::Kind::kSearchOpen));
        EXPECT_EQ(model().title_bar, TitleBarContent::kSearchToolbar);
        // Open with nothing typed: the search panel stands in for the list.
        EXPECT_FALSE(model().list_body_shown);
        c.close();
        EXPECT_EQ(model().title_bar, TitleBarContent::kNavigation);
        EXPECT_TRUE(model().list_body_shown);
        EXPECT_FALSE(app().thread_list.search_open);
        EXPECT_EQ(app().search.query, "");
    }
}

TEST_F(ThreadListColumn, FooterPagesAndButtons) {
    show_view(300, 50);
    // Unmute: one request for every target.
    app().list.folder = "Muted";
    app().shown_scope = app().list_scope();
    app().list.checked = {"t1", "t2"};
    app().handle_list_event(event(ListEvent::Kind::kUnmute));
    ASSERT_EQ(bridge.count("thread.triage"), 1u);
    EXPECT_EQ(bridge.last("thread.triage").params["threadIds"], json::array({"t1", "t2"}));
    EXPECT_EQ(bridge.last("thread.triage").params["action"], "unmute");

    // The draft views' footer pages by 50.
    app().list.folder = "Drafts";
    app().list.window_start = 30;
    auto e = event(ListEvent::Kind::kPage);
    e.next = false;
    app().handle_list_event(e);
    EXPECT_EQ(app().list.window_start, 0u);
    e.next = true;
    app().handle_list_event(e);
    EXPECT_EQ(app().list.window_start, 50u);
    EXPECT_EQ(bridge.last("state.snapshot").params["offset"], 50);

    // Without an account "More Results from Gmail" sends nothing.
    app().account_id.reset();
    app().handle_list_event(event(ListEvent::Kind::kSearchMore));
    EXPECT_EQ(bridge.count("search.more"), 0u);
}

TEST_F(ThreadListColumn, TheSourceHandsOverScrollsOnceAndExitsOfTheCurrentList) {
    show_view(300, 50);
    app::ThreadListSource source(app());
    app().set_view_filters(true, false, false);
    EXPECT_EQ(source.take_scroll(), (LogicalTop{}));
    EXPECT_EQ(source.take_scroll(), std::nullopt);
    parvex_client::list::RowExit exit;
    exit.row.id = "t4";
    exit.scope = app().list_scope();
    exit.started = app().now();
    app().list.exits.push_back(exit);
    exit.row.id = "t5";
    exit.scope.folder = "Sent";
    app().list.exits.push_back(exit);
    const auto exits = source.exits();
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_EQ(exits[0].id, "t4");
}

}  // namespace
}  // namespace client_test
