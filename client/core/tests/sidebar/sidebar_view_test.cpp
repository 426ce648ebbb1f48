#include "parvex_client/sidebar/sidebar_view.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "parvex_client/sidebar/sidebar.hpp"
#include "parvex_protocol/snapshot.hpp"

namespace sidebar_view_test {
using namespace parvex_client::sidebar;
using parvex_protocol::snapshot::LabelType;
using parvex_protocol::snapshot::MailLabel;
using parvex_protocol::snapshot::Snapshot;

MailLabel user(std::string id, std::string name) {
    MailLabel l;
    l.id = std::move(id);
    l.name = std::move(name);
    return l;
}

std::vector<std::string> names(const std::vector<FolderRowView>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows)
        out.push_back(r.name);
    return out;
}

struct Fixture {
    Snapshot snapshot;
    SidebarState state;
    SidebarInputs in;
    Fixture() {
        snapshot.account_id = "a";
        snapshot.address = "ana@example.com";
        snapshot.mode = "gmail";
        in.snapshot = &snapshot;
        in.state = &state;
        in.account_id = "a";
        in.current = "Inbox";
        in.connected = true;
    }
};

TEST(SidebarView, FreshStartShowsSixFoldersAndTheMoreRow) {
    Fixture f;
    const auto v = sidebar_view(f.in);
    EXPECT_EQ(names(v.folders), (std::vector<std::string>{"Inbox", "Starred", "Archive",
                                                          "Reminders", "Drafts", "Sent"}));
    ASSERT_TRUE(v.more);
    EXPECT_EQ(names(v.flyout), (std::vector<std::string>{"Snoozed", "Scheduled", "Muted",
                                                         "All Mail", "Spam", "Trash"}));
    EXPECT_EQ(v.folders[2].shown, "Done");
    EXPECT_EQ(v.folders[2].hint, "g e");
}

TEST(SidebarView, CurrentRowsIconsAndCounts) {
    struct Case {
        const char* what;
        std::string current;
        std::string search;
        std::string row;  // the row looked at ("More" for the More row)
        bool is_current;
    };
    const Case cases[] = {
        {"the shown folder", "Inbox", "", "Inbox", true},
        {"a search hides the current look", "Inbox", "from:bob", "Inbox", false},
        {"a folder in More makes More current", "Muted", "", "More", true},
        {"a label is no folder", "label:1", "", "Inbox", false},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.in.current = c.current;
        f.in.search_text = c.search;
        const auto v = sidebar_view(f.in);
        const FolderRowView* row = c.row == "More" ? &*v.more : nullptr;
        for (const auto& r : v.folders) {
            if (r.name == c.row)
                row = &r;
        }
        ASSERT_TRUE(row) << c.what;
        EXPECT_EQ(row->current, c.is_current) << c.what;
    }
    Fixture f;
    EXPECT_EQ(sidebar_view(f.in).folders[0].icon, parvex_client::icons::IconName::kInboxFill);
    f.in.current = "Archive";
    EXPECT_EQ(sidebar_view(f.in).folders[2].icon, parvex_client::icons::IconName::kDone);

    // Counts follow each folder's setting: Inbox unread, Drafts total, Sent none; "off" hides.
    f.snapshot.unread_counts = {{"Inbox", 3}, {"Sent", 9}};
    f.snapshot.counts = {{"Inbox", 40}, {"Drafts", 2}, {"Sent", 9}};
    auto counts = [&] {
        std::map<std::string, std::uint64_t> out;
        for (const auto& r : sidebar_view(f.in).folders)
            out[r.name] = r.count;
        return out;
    };
    EXPECT_EQ(counts()["Inbox"], 3u);
    EXPECT_EQ(counts()["Drafts"], 2u);
    EXPECT_EQ(counts()["Sent"], 0u);
    f.state.counts["Inbox"] = FolderCount::Off;
    f.state.counts["Sent"] = FolderCount::All;
    EXPECT_EQ(counts()["Inbox"], 0u);
    EXPECT_EQ(counts()["Sent"], 9u);
}

TEST(SidebarView, LabelsSectionRows) {
    Fixture f;
    f.snapshot.labels = {user("1", "Work"), user("2", "Work/2024"), user("3", "Home")};
    f.snapshot.labels[0].color = {"#4a86e8", "#ffffff"};
    f.in.current = "label:2";
    auto v = sidebar_view(f.in);
    ASSERT_EQ(v.labels.size(), 3u);
    EXPECT_EQ(v.labels[0].element_id, "folder-label:3");
    EXPECT_EQ(v.labels[1].element_id, "folder-label:1");
    EXPECT_EQ(v.labels[1].mark, 0x4a86e8u);
    EXPECT_TRUE(v.labels[2].current);
    EXPECT_EQ(v.labels[2].indent, 1u);

    f.state.collapsed["a"] = {"work"};
    v = sidebar_view(f.in);
    ASSERT_EQ(v.labels.size(), 2u);
    EXPECT_TRUE(v.labels[1].collapsed);

    f.state.labels_folded = true;
    v = sidebar_view(f.in);
    EXPECT_TRUE(v.labels_section);
    EXPECT_TRUE(v.labels.empty());

    // No user labels and no engine: no section at all; connected: the header alone.
    Fixture g;
    g.in.connected = false;
    EXPECT_FALSE(sidebar_view(g.in).labels_section);
    g.in.connected = true;
    EXPECT_TRUE(sidebar_view(g.in).labels_section);
    EXPECT_TRUE(sidebar_view(g.in).labels.empty());
    // Rows deeper than four levels indent like the fourth.
    g.snapshot.labels = {user("9", "a/b/c/d/e/f/g")};
    EXPECT_EQ(sidebar_view(g.in).labels.back().indent, 4u);
}

TEST(SidebarView, AccountButton) {
    struct Case {
        const char* what;
        std::string address;
        std::optional<std::string> display;  // an accounts entry for the shown account
        std::string label;
    };
    const Case cases[] = {
        {"display name", "ana@example.com", "Ana Lima", "Ana Lima"},
        {"empty display name stays empty", "ana@example.com", "", ""},
        {"no entry: local part", "ana@example.com", std::nullopt, "ana"},
        {"address without @", "ana", std::nullopt, "ana"},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.snapshot.address = c.address;
        if (c.display) {
            parvex_protocol::snapshot::AccountSummary s;
            s.id = "a";
            s.display_name = *c.display;
            f.snapshot.accounts.push_back(s);
        }
        EXPECT_EQ(sidebar_view(f.in).account.label, c.label) << c.what;
    }
    Fixture none;
    none.in.snapshot = nullptr;
    EXPECT_EQ(sidebar_view(none.in).account.label, "Account");

    // The warning dot: Gmail mail not synced for more than ten minutes.
    Fixture dot;
    dot.snapshot.sync_status.last_success = 1'000'000;
    dot.in.now_ms = 1'000'000 + 600'000;
    EXPECT_FALSE(sidebar_view(dot.in).account.warning_dot);
    dot.in.now_ms += 1000;
    EXPECT_TRUE(sidebar_view(dot.in).account.warning_dot);
    dot.snapshot.mode = "demo";
    EXPECT_FALSE(sidebar_view(dot.in).account.warning_dot);
}

// The cache derives the view again exactly when something it is made of changed; otherwise the
// frame keeps the last view. A missed change would leave the sidebar showing stale rows.
TEST(SidebarViewCache, DerivesAgainOnlyWhenAnInputChanged) {
    struct Case {
        const char* what;
        std::function<void(SidebarInputs&, SidebarState&, std::shared_ptr<Snapshot>&)> change;
        bool derives;
    };
    const Case cases[] = {
        {"nothing", [](auto&, auto&, auto&) {}, false},
        {"the clock, the dot staying off", [](auto& in, auto&, auto&) { in.now_ms += 1000; },
         false},
        {"the clock past the dot's ten minutes",
         [](auto& in, auto&, auto&) { in.now_ms += 700'000; }, true},
        {"a new snapshot with the same contents",
         [](auto& in, auto&, auto& snap) {
             snap = std::make_shared<Snapshot>(*snap);
             in.snapshot = snap.get();
         },
         true},
        {"the folder", [](auto& in, auto&, auto&) { in.current = "Sent"; }, true},
        {"the search", [](auto& in, auto&, auto&) { in.search_text = "bob"; }, true},
        {"the connection", [](auto& in, auto&, auto&) { in.connected = false; }, true},
        {"the account", [](auto& in, auto&, auto&) { in.account_id = "b"; }, true},
        {"the labels' fold", [](auto&, auto& state, auto&) { state.labels_folded = true; }, true},
        {"a folder into More", [](auto&, auto& state, auto&) { state.set_in_more("Sent", true); },
         true},
    };
    for (const auto& c : cases) {
        auto snap = std::make_shared<Snapshot>();
        snap->account_id = "a";
        snap->mode = "gmail";
        snap->sync_status.last_success = 1'000'000;
        SidebarState state;
        SidebarInputs in;
        in.snapshot = snap.get();
        in.state = &state;
        in.account_id = "a";
        in.current = "Inbox";
        in.connected = true;
        in.now_ms = 1'000'000;
        SidebarViewCache cache;
        ASSERT_TRUE(cache.update(in, snap)) << c.what;
        c.change(in, state, snap);
        EXPECT_EQ(cache.update(in, snap), c.derives) << c.what;
        EXPECT_EQ(cache.view(), sidebar_view(in)) << c.what;
        EXPECT_EQ(cache.derivations(), c.derives ? 2u : 1u) << c.what;
    }

    // Without the snapshot held, the cache cannot know it is the same one: it derives each time.
    Fixture f;
    SidebarViewCache cache;
    EXPECT_TRUE(cache.update(f.in, nullptr));
    EXPECT_TRUE(cache.update(f.in, nullptr));
    EXPECT_EQ(cache.view(), sidebar_view(f.in));
}

TEST(LabelMenu, RowsAndChoices) {
    const auto rows =
        label_rows({user("1", "Work/2024"), user("2", "Team/"), user("3", "Home/A")}, {});
    // rows: Home (implied), Home/A, Team/ (flat), Work (implied), Work/2024
    auto labels = [](const std::vector<MenuRow>& m) {
        std::vector<std::string> out;
        for (const auto& r : m)
            out.push_back(r.label);
        return out;
    };
    EXPECT_EQ(labels(label_menu_rows(rows[0], true)),
              (std::vector<std::string>{"New Label Inside", "Rename\u2026", "", "Delete\u2026"}));
    EXPECT_EQ(labels(label_menu_rows(rows[4], true)),
              (std::vector<std::string>{"New Label Inside", "Rename\u2026", "Label Color\u2026", "",
                                        "Delete\u2026"}));
    EXPECT_EQ(labels(label_menu_rows(rows[2], true)),
              (std::vector<std::string>{"Rename\u2026", "Label Color\u2026", "", "Delete\u2026"}));
    for (const auto& r : label_menu_rows(rows[4], false))
        EXPECT_FALSE(r.enabled);

    EXPECT_EQ(label_menu_choice(rows[4], 1)->parent, "Work/2024");
    EXPECT_EQ(label_menu_choice(rows[4], 3)->mode, LabelEdit::Mode::Color);
    EXPECT_FALSE(label_menu_choice(rows[0], 3)) << "an implied parent has no colour";
    EXPECT_FALSE(label_menu_choice(rows[4], -1));
}

TEST(LabelDialog, TextsByMode) {
    const auto rows = label_rows({user("1", "Work"), user("2", "Work/A"), user("3", "Work/B"),
                                  user("4", "Solo"), user("5", "Trip/X")},
                                 {});
    // rows: Solo, Trip (implied), Trip/X, Work, Work/A, Work/B
    struct Case {
        const char* what;
        LabelEdit edit;
        std::string title, subtitle, confirm;
    };
    auto colour_label = user("4", "Solo");
    const Case cases[] = {
        {"new", {.mode = LabelEdit::Mode::New}, "New Label", "", "Create"},
        {"new inside",
         {.mode = LabelEdit::Mode::New, .parent = "Work"},
         "New Label",
         "Inside Work",
         "Create"},
        {"rename implied",
         {.mode = LabelEdit::Mode::Rename, .row = rows[1]},
         "Rename Label",
         "Renames every label inside Trip.",
         "Rename"},
        {"rename with children",
         {.mode = LabelEdit::Mode::Rename, .row = rows[3]},
         "Rename Label",
         "The labels inside it are renamed with it.",
         "Rename"},
        {"rename leaf",
         {.mode = LabelEdit::Mode::Rename, .row = rows[0]},
         "Rename Label",
         "",
         "Rename"},
        {"colour", {.mode = LabelEdit::Mode::Color, .label = colour_label}, "Solo", "", ""},
        {"delete one",
         {.mode = LabelEdit::Mode::Delete, .row = rows[0]},
         "Delete \u201cSolo\u201d?",
         "Gmail takes the label off its conversations. No mail is deleted.",
         "Delete Label"},
        {"delete three",
         {.mode = LabelEdit::Mode::Delete, .row = rows[3]},
         "Delete \u201cWork\u201d?",
         "The 2 labels inside it are deleted too. Gmail takes them off their conversations. No "
         "mail is deleted.",
         "Delete 3 Labels"},
    };
    for (const auto& c : cases) {
        const auto t = label_dialog_texts(LabelDialog{.edit = c.edit});
        EXPECT_EQ(t.title, c.title) << c.what;
        EXPECT_EQ(t.subtitle, c.subtitle) << c.what;
        EXPECT_EQ(t.confirm, c.confirm) << c.what;
    }
    // The colour dialog selects the palette entry written in any letter case.
    colour_label.color = {"#FB4C2F", "#FFFFFF"};
    auto t = label_dialog_texts(
        LabelDialog{.edit = {.mode = LabelEdit::Mode::Color, .label = colour_label}});
    EXPECT_EQ(t.selected, 8u);
    EXPECT_FALSE(t.no_color_selected);
    colour_label.color = {"#123456", "#ffffff"};
    t = label_dialog_texts(
        LabelDialog{.edit = {.mode = LabelEdit::Mode::Color, .label = colour_label}});
    EXPECT_FALSE(t.selected);
    EXPECT_FALSE(t.no_color_selected);
    colour_label.color.reset();
    t = label_dialog_texts(
        LabelDialog{.edit = {.mode = LabelEdit::Mode::Color, .label = colour_label}});
    EXPECT_TRUE(t.no_color_selected);
}

}  // namespace sidebar_view_test
