// The list's layout decisions: day headings, following a snapshot, the row window to ask for, and
// the collapse of a leaving row.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "inbox_support.hpp"
#include "parvex_client/inbox/list_layout.hpp"
#include "parvex_client/kit/dates.hpp"

namespace {

using namespace parvex_client::inbox;
using parvex_client::list::LogicalTop;
using Headings = std::map<std::uint64_t, std::string>;

using inbox_test::kDay;
using inbox_test::kHour;
using inbox_test::kNow;
using inbox_test::utc;

std::vector<ThreadRow> rows_at(const std::vector<std::int64_t>& dates_ms) {
    std::vector<ThreadRow> rows;
    for (std::size_t i = 0; i < dates_ms.size(); ++i) {
        ThreadRow r;
        r.id = "t" + std::to_string(i);
        r.date = dates_ms[i];
        rows.push_back(r);
    }
    return rows;
}

TEST(InboxDayGroups, HeadingsMarkEachChangeOfDay) {
    struct Case {
        const char* name;
        std::uint64_t start;
        std::vector<std::int64_t> dates;
        Headings before;
        Headings want;
    };
    const std::vector<Case> cases = {
        {"all today", 0, {kNow, kNow - kHour, kNow - 2 * kHour}, {}, {}},
        {"first row from last week has none",
         0,
         {kNow - 7 * kDay, kNow - 7 * kDay - kHour, kNow - 9 * kDay},
         {{0, "stale"}},
         {{2, "March 5"}}},
        {"today, yesterday, older",
         0,
         {kNow, kNow - kDay, kNow - kDay - kHour, kNow - 3 * kDay},
         {},
         {{1, "Yesterday"}, {3, "March 11"}}},
        // Newest last: a change towards today never heads today's rows.
        {"oldest first", 0, {kNow - kDay, kNow}, {}, {}},
        {"a later window keeps the heading at its start and outside it",
         50,
         {kNow - 5 * kDay, kNow - 6 * kDay},
         {{50, "March 9"}, {10, "Yesterday"}, {51, "old"}},
         {{10, "Yesterday"}, {50, "March 9"}, {51, "March 8"}}},
        {"across midnight",
         0,
         {kNow - 12 * kHour + 1, kNow - 12 * kHour - 1},
         {},
         {{1, "Yesterday"}}},
    };
    for (const auto& c : cases) {
        Headings h = c.before;
        const auto rows = rows_at(c.dates);
        update_groups(h, c.start, rows, 1000, false, kNow, utc());
        EXPECT_EQ(h, c.want) << c.name;
    }
}

TEST(InboxDayGroups, ShrinkingDropsHeadingsPastTheEnd) {
    Headings h = {{40, "a"}, {149, "b"}, {150, "c"}, {199, "d"}};
    update_groups(h, 0, {}, 150, false, kNow, utc());
    EXPECT_EQ(h, (Headings{{40, "a"}, {149, "b"}}));
}

TEST(InboxDayGroups, InboxRowsCountByTheirReturn) {
    auto rows = rows_at({kNow - kHour, kNow - 30 * kDay});
    rows[1].reminded_at = kNow - 2 * kHour;  // came back this morning
    Headings h;
    update_groups(h, 0, rows, 2, true, kNow, utc());
    EXPECT_TRUE(h.empty());
    update_groups(h, 0, rows, 2, false, kNow, utc());  // a search, or another folder
    EXPECT_EQ(h, (Headings{{1, "February 13"}}));
}

RowMetrics wide_metrics() {
    return row_metrics(false, 1000, false, true);
}

SyncInputs sync_inputs(std::string key, std::size_t count, std::uint64_t total, const void* rows,
                       std::uint64_t start = 0, std::size_t loaded = 50) {
    SyncInputs in;
    in.view_key = std::move(key);
    in.item_count = count;
    in.total = total;
    in.rows = MeasuredKey{rows, 1, start, loaded};
    in.metrics = wide_metrics();
    in.scope.offset = start;
    return in;
}

TEST(InboxListSync, FirstDrawOfAViewResetsKeepingTheTop) {
    ListLayoutState layout;
    layout.saved_top = 17;
    int a = 0;
    SyncInputs in = sync_inputs("inbox", 0, 300, &a);
    in.top = {12, 5};
    const SyncOps ops = sync_list_state(layout, in);
    ASSERT_TRUE(ops.reset);
    EXPECT_EQ(*ops.reset, (SyncOps::Reset{300, 36, {12, 5}}));
    EXPECT_FALSE(ops.splice);
    EXPECT_FALSE(ops.remeasure_all);
    EXPECT_EQ(ops.remeasure, (std::pair<std::size_t, std::size_t>{0, 50}));
    EXPECT_EQ(layout.view_key, "inbox");
    EXPECT_EQ(layout.saved_top, 17u);

    // The same answer again: nothing to do.
    EXPECT_EQ(sync_list_state(layout, sync_inputs("inbox", 300, 300, &a)), SyncOps{});
}

TEST(InboxListSync, SameViewSplicesAtTheTailAndRemeasuresNewRows) {
    ListLayoutState layout;
    int a = 0, b = 0;
    (void)sync_list_state(layout, sync_inputs("v", 0, 100, &a));
    struct Case {
        const char* name;
        SyncInputs in;
        SyncOps want;
    };
    SyncOps grow;
    grow.splice = SyncOps::Splice{100, 0, 20};
    SyncOps window;  // a list.window answer of the same view: its range only
    window.remeasure = std::pair<std::size_t, std::size_t>{50, 100};
    SyncOps shrink;
    shrink.splice = SyncOps::Splice{100, 20, 0};
    shrink.remeasure = std::pair<std::size_t, std::size_t>{75, 100};  // clamped to the total
    const std::vector<Case> cases = {
        {"grown by 20", sync_inputs("v", 100, 120, &a), grow},
        {"a new window", sync_inputs("v", 120, 120, &b, 50), window},
        {"shrunk", sync_inputs("v", 120, 100, &b, 75), shrink},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sync_list_state(layout, c.in), c.want) << c.name;
    }
}

TEST(InboxListSync, GeometryChangesRemeasureEverything) {
    ListLayoutState layout;
    int a = 0;
    (void)sync_list_state(layout, sync_inputs("v", 0, 100, &a));
    SyncInputs narrow = sync_inputs("v", 100, 100, &a);
    narrow.metrics = row_metrics(false, 800, true, true);
    SyncOps ops = sync_list_state(layout, narrow);
    EXPECT_TRUE(ops.remeasure_all);
    EXPECT_FALSE(ops.reset);
    // A later rebuilt list starts at the tall row height.
    SyncInputs other = narrow;
    other.view_key = "w";
    ops = sync_list_state(layout, other);
    ASSERT_TRUE(ops.reset);
    EXPECT_EQ(ops.reset->height, 52);
    EXPECT_FALSE(ops.remeasure_all);  // the new layout has no metrics to compare
}

TEST(InboxListSync, RestoreSlotAppliesOnlyToItsScope) {
    int a = 0;
    ListLayoutState layout;
    (void)sync_list_state(layout, sync_inputs("v", 0, 200, &a));
    SyncInputs in = sync_inputs("v", 200, 200, &a);
    layout.restore = RestoreSlot{in.scope, LogicalTop{120, 0}};
    SyncOps ops = sync_list_state(layout, in);
    EXPECT_EQ(ops.scroll, (LogicalTop{120, 0}));
    EXPECT_FALSE(layout.restore);
    EXPECT_FALSE(sync_list_state(layout, in).scroll);  // consumed

    // The window start moved in between: the anchor is dropped, the list stays.
    auto scope = in.scope;
    scope.offset = 100;
    layout.restore = RestoreSlot{scope, LogicalTop{120, 0}};
    EXPECT_FALSE(sync_list_state(layout, in).scroll);
    EXPECT_FALSE(layout.restore);
}

TEST(InboxPaging, WindowStarts) {
    struct Case {
        std::uint64_t first, total, want;
    };
    const std::vector<Case> cases = {
        {37, 1000, 25}, {3, 1000, 0}, {59, 60, 50},        {5, 100, 0},
        {30, 100, 25},  {0, 0, 0},    {9999, 10000, 9975}, {5000, 10000, 4975},
    };
    for (const auto& c : cases)
        EXPECT_EQ(window_start_for(c.first, c.total), c.want) << c.first << "/" << c.total;
}

WindowCheckInputs check_inputs() {
    WindowCheckInputs in;
    in.connected = true;
    in.has_list = true;
    in.viewport_height = 360;  // ten 36 px rows
    in.total = 1000;
    in.folder = "Inbox";
    return in;
}

TEST(InboxPaging, WindowChecks) {
    struct Case {
        const char* name;
        WindowCheckInputs in;
        WindowCheck want;
    };
    std::vector<Case> cases;
    {
        auto in = check_inputs();
        in.top_item = 37;
        cases.push_back({"scrolled to 37", in, {true, 25, LoadMore::kNone}});
    }
    {
        auto in = check_inputs();
        in.top_item = 3;
        cases.push_back({"at the window", in, {false, std::nullopt, LoadMore::kNone}});
    }
    for (const char* blocked : {"reader", "switch", "engine", "in flight", "no list"}) {
        auto in = check_inputs();
        in.top_item = 300;
        const std::string b = blocked;
        in.reader_open = b == "reader";
        in.switching_account = b == "switch";
        in.connected = b != "engine";
        in.request_in_flight = b == "in flight";
        in.has_list = b != "no list";
        cases.push_back({blocked, in, {true, std::nullopt, LoadMore::kNone}});
    }
    {
        auto in = check_inputs();
        in.total = 60;
        in.window_start = 50;
        in.top_item = 59;
        in.load_more = LoadMore::kLoadOlder;
        cases.push_back({"end of the list", in, {false, std::nullopt, LoadMore::kLoadOlder}});
    }
    {
        auto in = check_inputs();
        in.total = 60;
        in.window_start = 25;
        in.top_item = 40;  // last = 50, 50 + 5 < 60
        in.load_more = LoadMore::kLoadOlder;
        cases.push_back({"not yet at the end", in, {false, std::nullopt, LoadMore::kNone}});
    }
    {
        auto in = check_inputs();
        in.folder = "Drafts";
        in.top_item = 300;
        in.load_more = LoadMore::kLoadOlder;
        cases.push_back({"draft views page by their footer", in, {}});
        cases.back().want.retry = false;
    }
    {
        auto in = check_inputs();
        in.top_item = 200;
        in.window_start = 175;
        in.viewport_height = 520;  // 10 two-line rows
        in.metrics = row_metrics(false, 800, true, true);
        in.total = 215;
        in.load_more = LoadMore::kSearchMore;
        cases.push_back({"narrow rows", in, {false, std::nullopt, LoadMore::kSearchMore}});
    }
    {
        // 24 rows in view from 7777: the window at 7750 would end at 7799, short of the view's
        // last row, and nothing would ever load it. The next step holds the whole view.
        auto in = check_inputs();
        in.total = 10'000;
        in.top_item = 7777;
        in.window_start = 7750;
        in.viewport_height = 24 * 36;
        cases.push_back({"a tall view past the window's end", in, {true, 7775, LoadMore::kNone}});
        in.window_start = 7775;
        cases.push_back({"and it stays there", in, {false, std::nullopt, LoadMore::kNone}});
        in.top_item = 7770;  // 7770 to 7794 fits the window at 7750
        in.window_start = 7750;
        cases.push_back({"a view the window holds", in, {false, std::nullopt, LoadMore::kNone}});
    }
    for (const auto& c : cases)
        EXPECT_EQ(check_window(c.in), c.want) << c.name;
}

TEST(InboxPaging, LoadMoreActions) {
    EXPECT_EQ(load_more_action("ada", "ready", true, true), LoadMore::kSearchMore);
    EXPECT_EQ(load_more_action("ada", "loading", true, true), LoadMore::kNone);
    EXPECT_EQ(load_more_action("ada", "ready", false, true), LoadMore::kNone);
    EXPECT_EQ(load_more_action("  ", "ready", true, true), LoadMore::kLoadOlder);
    EXPECT_EQ(load_more_action("", "ready", true, false), LoadMore::kNone);
}

TEST(InboxExits, GhostsCollapseOverTheirTime) {
    using namespace std::chrono_literals;
    EXPECT_EQ(exit_progress(0ms), 0);
    EXPECT_DOUBLE_EQ(exit_progress(60ms), 0.5);
    EXPECT_EQ(exit_progress(500ms), 1);
    EXPECT_EQ(exit_progress(-5ms), 0);
    EXPECT_EQ(exit_remaining(0), 1);
    EXPECT_EQ(exit_remaining(1), 0);
    const RowMetrics m = wide_metrics();
    EXPECT_EQ(ghost_height(1, m, 0), 36);
    EXPECT_EQ(ghost_height(1, m, 1), 66);  // row height plus heading height
    EXPECT_EQ(ghost_height(0.5, m, 2), 48);
    EXPECT_LT(exit_remaining(exit_progress(60ms)), 0.5);  // eased: most of it goes early
}

}  // namespace
