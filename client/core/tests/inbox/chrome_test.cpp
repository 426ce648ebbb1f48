// What stands around the list: the title bar's contents, split tabs, the bulk bar, the filter
// control, the search toolbar's tint, the paging footer, the sync strip and the empty states;
// and the column's geometry and titles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parvex_client/inbox/chrome.hpp"
#include "parvex_protocol/snapshot.hpp"
#include "parvex_theme/color.hpp"

namespace {

using namespace parvex_client::inbox;
using parvex_client::icons::IconName;
using parvex_client::kit::Role;
using parvex_protocol::snapshot::SplitOption;
namespace colors = parvex_theme::colors;

TEST(InboxColumn, Geometry) {
    // 899 px is narrow even with the sidebar folded; 900 − 200 with it shown also is.
    EXPECT_TRUE(narrow_layout(899, 200, sidebar_fraction(899, 0)));
    EXPECT_TRUE(narrow_layout(900, 200, sidebar_fraction(900, 1)));
    EXPECT_FALSE(narrow_layout(900, 200, sidebar_fraction(900, 0)));
    EXPECT_EQ(sidebar_fraction(899, 1), 0);
    // During the fold the fraction moves, and with it the decision.
    EXPECT_FALSE(narrow_layout(1000, 200, 0.4));
    EXPECT_TRUE(narrow_layout(1000, 200, 0.6));

    struct Case {
        bool compact;
        double width;
        bool narrow;
        RowMetrics want;
    };
    const std::vector<Case> cases = {
        {false, 700, false, {36, 52, 30, 128, 700 - 56 - 128 - 136, false, true}},
        {false, 1000, false, {36, 52, 30, 160, 1000 - 56 - 160 - 136, false, true}},
        {true, 800, true, {30, 44, 24, 136, 800 - 56, true, true}},
    };
    for (const auto& c : cases) {
        const RowMetrics m = row_metrics(c.compact, c.width, c.narrow, true);
        EXPECT_EQ(m, c.want) << c.width;
    }
    EXPECT_EQ(row_metrics(true, 800, true, true).item_height(), 44);
    EXPECT_EQ(row_metrics(false, 800, false, true).item_height(), 36);
}

TEST(InboxColumn, TitlesAndCounts) {
    const std::vector<MailLabel> labels = {{"L1", "Receipts", {}, std::nullopt}};
    struct Case {
        const char* folder;
        const char* query;
        bool pending;
        const char* want;
    };
    const std::vector<Case> cases = {
        {"Inbox", "", false, "Inbox"},       {"Archive", "", false, "Done"},
        {"label:L1", "", false, "Receipts"}, {"label:L9", "", false, "Label"},
        {"Sent", "ada", false, "Search"},    {"Sent", "ada", true, "Sent"},
        {"Sent", "   ", false, "Sent"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(view_title(c.folder, c.query, c.pending, &labels), c.want) << c.folder;
    EXPECT_EQ(count_text("All Mail", 1234, false), "1234 downloaded");
    EXPECT_EQ(count_text("All Mail", 1234, true), "1234");
    EXPECT_TRUE(is_draft_view("Scheduled"));
    EXPECT_FALSE(is_draft_view("drafts"));
}

TEST(InboxTitleBar, ContentChoice) {
    struct Case {
        const char* name;
        bool select;
        std::size_t checked;
        bool drafts, open;
        const char* typed;
        const char* running;
        TitleBarContent want;
        bool body;
    };
    const std::vector<Case> cases = {
        {"plain", false, 0, false, false, "", "", TitleBarContent::kNavigation, true},
        {"select mode", true, 0, false, false, "", "", TitleBarContent::kBulkBar, true},
        {"checked rows", false, 2, false, false, "", "", TitleBarContent::kBulkBar, true},
        {"drafts never", true, 2, true, false, "", "", TitleBarContent::kNavigation, true},
        {"search open", false, 0, false, true, "ada", "", TitleBarContent::kSearchToolbar, false},
        {"edited query", true, 1, false, true, "ada l", "ada", TitleBarContent::kSearchToolbar,
         false},
        {"query runs", true, 1, false, true, " ada ", "ada", TitleBarContent::kBulkBar, true},
        {"empty query", true, 1, false, true, "", "", TitleBarContent::kSearchToolbar, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(title_bar_content(c.select, c.checked, c.drafts, c.open, c.typed, c.running),
                  c.want)
            << c.name;
        EXPECT_EQ(list_body_shown(c.open, c.typed, c.running), c.body) << c.name;
    }
}

TEST(InboxNavigation, TabsTitlesAndButtons) {
    const std::vector<SplitOption> splits = {{"Important", "Important", 12, {}, {}, {}},
                                             {"Other", "Other", 0, {}, {}, {}},
                                             {"All", "All", 3, {}, {}, {}}};
    NavigationInputs in;
    in.folder = "Inbox";
    in.split = "All";
    in.title = "Inbox";
    in.count = 40;
    in.total = 40;
    in.splits = &splits;
    auto v = navigation_view(in);
    EXPECT_TRUE(v.tabs);
    ASSERT_EQ(v.split_tabs.size(), 3u);
    EXPECT_EQ(v.split_tabs[0].count, "12");
    EXPECT_EQ(v.split_tabs[1].count, std::nullopt);  // a count of 0 shows none
    EXPECT_EQ(v.selected_tab, 2u);
    EXPECT_FALSE(v.unmute);
    EXPECT_TRUE(v.filter_and_select);

    in.split = "Gone";  // no tab selected, no pill
    EXPECT_EQ(navigation_view(in).selected_tab, std::nullopt);
    const std::vector<SplitOption> none;
    in.splits = &none;  // an empty strip, not the title
    EXPECT_TRUE(navigation_view(in).tabs);
    EXPECT_TRUE(navigation_view(in).split_tabs.empty());
    in.query = "ada";  // a search in the Inbox shows the title and count
    in.title = "Search";
    v = navigation_view(in);
    EXPECT_FALSE(v.tabs);
    EXPECT_EQ(v.title, "Search");
    EXPECT_EQ(v.count, "40");

    NavigationInputs muted;
    muted.folder = "Muted";
    muted.total = 0;
    muted.has_target = true;
    muted.sidebar_shown = false;
    v = navigation_view(muted);
    EXPECT_TRUE(v.unmute);
    EXPECT_TRUE(v.unmute_disabled);
    EXPECT_EQ(v.title_padding, 4);
    muted.total = 3;
    EXPECT_FALSE(navigation_view(muted).unmute_disabled);
    muted.has_target = false;
    EXPECT_TRUE(navigation_view(muted).unmute_disabled);

    NavigationInputs drafts;
    drafts.folder = "Drafts";
    EXPECT_FALSE(navigation_view(drafts).filter_and_select);
}

TEST(InboxNavigation, TabKeys) {
    struct Case {
        const char* key;
        std::size_t index, count;
        bool modifiers, repeat;
        std::optional<std::size_t> want;
    };
    const std::vector<Case> cases = {
        {"left", 0, 4, false, false, 3},
        {"right", 3, 4, false, false, 0},
        {"right", 1, 4, false, false, 2},
        {"home", 2, 4, false, false, 0},
        {"end", 0, 4, false, false, 3},
        {"left", 0, 1, false, false, 0},
        {"right", 0, 1, false, false, 0},
        {"left", 1, 4, true, false, std::nullopt},
        {"left", 1, 4, false, true, std::nullopt},
        {"up", 1, 4, false, false, std::nullopt},
        {"left", 0, 0, false, false, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tab_key_target(c.key, c.index, c.count, c.modifiers, c.repeat), c.want)
            << c.key << " " << c.index << "/" << c.count;
}

float contrast(colors::Hsla a, colors::Hsla b) {
    return parvex_theme::color::contrast(colors::eight_bit(a), colors::eight_bit(b));
}

TEST(InboxSplitFills, HalfWayOrPushedTowardsTheInk) {
    const colors::Hsla white{0, 0, 1, 1};
    const colors::Hsla grey{0, 0, 0.85f, 1};
    const colors::Hsla black{0, 0, 0, 1};
    auto [selected, hover] = split_tab_fills(white, grey, black);
    EXPECT_EQ(selected, grey);
    EXPECT_EQ(hover, colors::mix(white, grey, 0.5f));

    // Background and tab fill too close: the pill moves towards the ink until it stands apart,
    // and the hover fill lies half-way in contrast terms.
    const colors::Hsla near{0, 0, 0.99f, 1};
    std::tie(selected, hover) = split_tab_fills(white, near, black);
    EXPECT_GE(contrast(selected, white), 1.0822241f);
    EXPECT_LT(contrast(selected, white), 1.1f);
    EXPECT_GE(contrast(hover, white), std::sqrt(contrast(selected, white)));
    EXPECT_LT(contrast(hover, white), contrast(selected, white));
}

TEST(InboxBulkBar, ButtonsFollowTheTargets) {
    BulkInputs in;
    auto v = bulk_bar_view(in);
    EXPECT_EQ(v.select_icon, IconName::kCheckbox);
    EXPECT_EQ(v.select_icon_role, Role::kMutedText);
    ASSERT_EQ(v.buttons.size(), 7u);
    for (const auto& b : v.buttons)
        EXPECT_TRUE(b.disabled) << b.id;
    EXPECT_TRUE(v.more_disabled);
    EXPECT_EQ(v.count, "0 selected");

    in.checked = 3;
    in.conversation_total = 3;
    in.starred = 2;
    v = bulk_bar_view(in);
    EXPECT_EQ(v.select_icon, IconName::kCheckboxOn);
    EXPECT_EQ(v.buttons[3].label, "Star");
    EXPECT_EQ(v.buttons[4].label, "Mark as Unread");
    EXPECT_EQ(v.buttons[4].icon, IconName::kUnread);
    EXPECT_TRUE(v.buttons[5].danger);
    EXPECT_EQ(v.buttons[5].label, "Mark as Spam");
    EXPECT_TRUE(v.buttons[6].danger);
    EXPECT_FALSE(v.buttons[0].disabled);

    in.starred = 3;
    in.spam = 3;
    in.muted = 3;
    in.unread = 1;
    in.conversation_total = 4;
    in.form = DoneForm::kNotDone;
    v = bulk_bar_view(in);
    EXPECT_EQ(v.select_icon, IconName::kCheckboxMixed);
    EXPECT_EQ(v.select_icon_role, Role::kForeground);
    EXPECT_EQ(v.buttons[0].label, "Mark Not Done");
    EXPECT_EQ(v.buttons[0].command, "done");  // the command stays the done command
    EXPECT_EQ(v.buttons[3].label, "Unstar");
    EXPECT_EQ(v.buttons[3].icon, IconName::kStarFill);
    EXPECT_EQ(v.buttons[4].label, "Mark as Read");
    EXPECT_EQ(v.buttons[5].label, "Not Spam");
    EXPECT_FALSE(v.buttons[5].danger);
    EXPECT_EQ(v.more_rows[2].label, "Unmute");
    EXPECT_EQ(v.count, "3 selected");

    in.form = DoneForm::kRestore;
    EXPECT_EQ(bulk_bar_view(in).buttons[0].label, "Move to Inbox");
    in.menu = BulkMenu::kMore;
    v = bulk_bar_view(in);
    EXPECT_TRUE(v.more_menu_open);
    EXPECT_FALSE(v.select_menu_open);
    in.sidebar_fraction = 1;
    EXPECT_EQ(bulk_bar_view(in).margin_left, -14);
}

TEST(InboxFilterControl, RowsNamesAndClearButton) {
    auto v = filter_control_view({}, false, false);
    EXPECT_FALSE(v.active);
    EXPECT_EQ(v.trigger_icon, IconName::kFilter);
    EXPECT_FALSE(v.trigger_selected);
    EXPECT_TRUE(v.clear_label.empty());
    ASSERT_EQ(v.rows.size(), 3u);
    EXPECT_EQ(v.rows[2].accessibility_label, "Show Has Attachment Filter");

    v = filter_control_view({true, true, false}, false, false);
    EXPECT_TRUE(v.active);
    EXPECT_EQ(v.trigger_icon, IconName::kFilterFill);
    EXPECT_EQ(v.active_names, "Unread, Starred");
    EXPECT_EQ(v.clear_label, "Clear Unread, Starred Filter");
    EXPECT_EQ(v.rows[0].accessibility_label, "Clear Unread Filter");
    EXPECT_TRUE(v.rows[1].active);
    EXPECT_FALSE(v.rows[2].active);

    // An open menu marks the trigger even with no filter; an account switch disables it while a
    // filter on still offers its clear button.
    EXPECT_TRUE(filter_control_view({}, true, false).trigger_selected);
    v = filter_control_view({false, false, true}, false, true);
    EXPECT_TRUE(v.trigger_disabled);
    EXPECT_EQ(v.clear_label, "Clear Has Attachment Filter");
}

TEST(InboxSearchToolbar, OperatorsAndTint) {
    EXPECT_EQ(operator_ranges("from:ada report -is:unread"),
              (std::vector<TextRange>{{0, 8}, {16, 26}}));
    EXPECT_TRUE(operator_ranges("plain words").empty());
    EXPECT_TRUE(operator_ranges("a:b").size() == 1);
    EXPECT_TRUE(operator_ranges(":x -: 9a:").empty());
    EXPECT_FALSE(tint_query("ab", 10, 500));  // never without operators, however short
    EXPECT_TRUE(tint_query("from:ada", 60, 500));
    EXPECT_FALSE(tint_query("from:ada", 499, 500));  // too wide: the input draws it
}

TEST(InboxFooter, DraftPaging) {
    EXPECT_FALSE(paging_footer(true, 0, true, false).shown);  // exactly one page
    EXPECT_FALSE(paging_footer(false, 50, true, true).shown);
    auto f = paging_footer(true, 0, true, true);
    EXPECT_TRUE(f.shown);
    EXPECT_TRUE(f.previous_disabled);
    EXPECT_FALSE(f.next_disabled);
    f = paging_footer(true, 50, false, true);
    EXPECT_TRUE(f.shown);
    EXPECT_FALSE(f.previous_disabled);
    EXPECT_TRUE(f.next_disabled);
    EXPECT_EQ(page_start(30, false), 0u);
    EXPECT_EQ(page_start(120, false), 70u);
    EXPECT_EQ(page_start(0, true), 50u);
}

TEST(InboxSyncStrip, Problems) {
    parvex_protocol::snapshot::Snapshot s;
    s.mode = "demo";
    s.connected = false;
    EXPECT_EQ(snapshot_problem(s), std::nullopt);
    s.mode = "gmail";
    EXPECT_EQ(snapshot_problem(s)->kind, SyncProblemKind::kSignIn);
    EXPECT_EQ(snapshot_problem(s)->message, "Google needs you to sign in again.");
    s.connected = true;
    EXPECT_EQ(snapshot_problem(s), std::nullopt);
    s.sync_status.state = "error";
    s.sync_status.severity = "action";
    s.sync_status.message = "  Token revoked ";
    EXPECT_EQ(snapshot_problem(s)->message, "Token revoked");
    s.sync_status.severity = "blocked";
    s.sync_status.message = "";
    EXPECT_EQ(snapshot_problem(s)->kind, SyncProblemKind::kBlocked);
    EXPECT_EQ(snapshot_problem(s)->message, "Gmail access is blocked for this account.");
    s.sync_status.severity = "transient";
    EXPECT_EQ(snapshot_problem(s)->kind, SyncProblemKind::kRetry);
    EXPECT_EQ(snapshot_problem(s)->action, "Retry");
    // A stopped engine with a snapshot shown; none without one.
    EXPECT_EQ(list_sync_problem(false, "The mail engine stopped.", &s)->kind,
              SyncProblemKind::kEngineStopped);
    EXPECT_EQ(list_sync_problem(false, "x", nullptr), std::nullopt);
}

TEST(InboxEmptyStates, TitlesHintsAndMoreResults) {
    const std::vector<SplitOption> splits = {{"news", "Newsletters", 0, {}, {}, {}}};
    struct Case {
        const char* name;
        EmptyInputs in;
        EmptyState want;
    };
    const auto make = [&](const char* folder, const char* split, bool search, const char* mode,
                          bool complete, const char* status, bool next, ViewFilters f = {}) {
        EmptyInputs in;
        in.folder = folder;
        in.split = split;
        in.search = search;
        in.mode = mode;
        in.inbox_complete = complete;
        in.search_status = status;
        in.next_page = next;
        in.filters = f;
        in.splits = &splits;
        return in;
    };
    const std::string downloading =
        "Older mail is still downloading. Search to find a specific conversation.";
    const std::string searching = "Search includes senders, subjects, and message content.";
    const std::vector<Case> cases = {
        {"gmail inbox downloading",
         make("Inbox", "All", false, "gmail", false, "", false),
         {"No conversations", downloading, false}},
        {"gmail inbox complete",
         make("Inbox", "All", false, "gmail", true, "", false),
         {"Inbox Zero", std::nullopt, false}},
        {"demo inbox",
         make("Inbox", "All", false, "demo", false, "", false),
         {"Inbox Zero", std::nullopt, false}},
        {"split",
         make("Inbox", "news", false, "demo", true, "", false),
         {"No conversations",
          "The Newsletters filter is active. Choose All to see every downloaded Inbox "
          "conversation.",
          false}},
        {"unknown split named by id",
         make("Inbox", "zz", false, "demo", true, "", false),
         {"No conversations",
          "The zz filter is active. Choose All to see every downloaded Inbox conversation.",
          false}},
        {"filtered starred",
         make("Starred", "All", false, "demo", true, "", false, {true}),
         {"No matching conversations", std::nullopt, false}},
        {"filtered drafts",
         make("Drafts", "All", false, "demo", true, "", false, {true}),
         {"No drafts", std::nullopt, false}},
        {"drafts",
         make("Drafts", "All", false, "demo", true, "", false),
         {"No drafts", "Hit C to compose a message.", false}},
        {"scheduled",
         make("Scheduled", "All", false, "demo", true, "", false),
         {"No scheduled messages", "Choose Send Later when composing a message.", false}},
        {"search in drafts",
         make("Drafts", "All", true, "demo", true, "ready", false),
         {"No results", searching, false}},
        {"more results",
         make("Inbox", "All", true, "gmail", true, "ready", true),
         {"No results", searching, true}},
        {"gmail search loading",
         make("Inbox", "All", true, "gmail", true, "loading", true),
         {"Searching Gmail…", searching, false}},
        {"demo search loading",
         make("Inbox", "All", true, "demo", true, "loading", false),
         {"No downloaded matches", searching, false}},
        {"odd status",
         make("Inbox", "All", true, "gmail", true, "failed", false),
         {"No downloaded matches", searching, false}},
        {"label downloading",
         make("label:L1", "All", false, "gmail", false, "", false),
         {"No conversations with this label", downloading, false}},
        {"gmail all mail",
         make("All Mail", "All", false, "gmail", false, "", false),
         {"No downloaded mail", "Search to find mail outside your offline cache.", false}},
        {"demo all mail",
         make("All Mail", "All", false, "demo", true, "", false),
         {"No downloaded mail", std::nullopt, false}},
        {"archive",
         make("Archive", "All", false, "demo", true, "", false),
         {"Nothing in Done", std::nullopt, false}},
        {"trash",
         make("Trash", "All", false, "demo", true, "", false),
         {"Trash is empty", std::nullopt, false}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(empty_state(c.in), c.want) << c.name;
}

}  // namespace
