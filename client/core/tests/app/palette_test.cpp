// The command palette as MailApp offers it: its entries for the state, command availability,
// and choosing a row by typing its name.
#include <gtest/gtest.h>

#include <algorithm>

#include "../support/app_fixture.hpp"
#include "parvex_protocol/snapshot.hpp"

namespace palette_test {
using namespace client_test;
using parvex_client::commands::CommandKind;
using parvex_client::commands::MailCommand;
using parvex_client::commands::PaletteChoice;

class Palette : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        show_inbox();
    }
    std::vector<PaletteChoice> entries() { return app().palette_entries(); }
    const PaletteChoice* find(const std::vector<PaletteChoice>& list, std::string_view id) {
        const auto it = std::find_if(list.begin(), list.end(),
                                     [&](const PaletteChoice& c) { return c.id == id; });
        return it == list.end() ? nullptr : &*it;
    }
    std::vector<std::string> titles(const std::vector<PaletteChoice>& list) {
        std::vector<std::string> out;
        for (const auto& c : list)
            out.push_back(c.title);
        return out;
    }
    bool has_title(const std::vector<PaletteChoice>& list, std::string_view title) {
        return std::any_of(list.begin(), list.end(),
                           [&](const PaletteChoice& c) { return c.title == title; });
    }
    // Nothing acted on: no row selected and no list cursor.
    void no_target() {
        app().selected.reset();
        app().paging.list_layout.remembered_index.reset();
        ASSERT_TRUE(app().target_ids().empty());
    }
    void check(std::initializer_list<const char*> ids) {
        for (const char* id : ids)
            app().toggle_checked(id);
    }
};

TEST_F(Palette, IdsAreUniqueAndSectionsFormOneRunEach) {
    for (const bool with_targets : {false, true}) {
        SCOPED_TRACE(with_targets);
        build();
        show_inbox();
        if (with_targets)
            app().selected = "demo-1";
        else
            no_target();
        const auto list = entries();
        ASSERT_FALSE(list.empty());
        std::set<std::string> ids;
        for (const auto& c : list) {
            EXPECT_TRUE(ids.insert(c.id).second) << c.id << " twice";
            EXPECT_FALSE(c.section.empty()) << c.id << " has no section";
        }
        // Mail-wide, Go To, View, Settings, Appearance and Help are always there.
        for (const char* id : {"command:32", "folder:Inbox", "folder:Archive", "command:45",
                               "command:105", "command:11", "command:8", "command:43"})
            EXPECT_NE(find(list, id), nullptr) << id;
        EXPECT_EQ(find(list, "folder:Archive")->title, "Go to Done");
        EXPECT_EQ(find(list, "command:palette:default")->section, "Appearance");
    }
}

TEST_F(Palette, ConversationEntriesFollowTheTargets) {
    // One conversation acted on: the single-conversation entries and the "Conversation" section.
    app().selected = "demo-1";
    auto list = entries();
    for (const char* title :
         {"Reply", "Reply All", "Forward", "Remove Label and Next", "Remove Label and Previous",
          "Print Conversation / Save as PDF", "Trash Conversation"})
        EXPECT_TRUE(has_title(list, title)) << title;
    EXPECT_EQ(find(list, "command:18")->section, "Conversation");
    EXPECT_EQ(find(list, "command:18")->title, "Mark Done");
    EXPECT_EQ(find(list, "command:41"), nullptr) << "Mark Not Done is not offered in the Inbox";
    EXPECT_TRUE(find(list, "command:19")->quiet);
    EXPECT_TRUE(find(list, "command:19")->destructive);

    // Three checked and none open: only triage, labels and Clear Selection survive.
    app().selected.reset();
    check({"demo-1", "demo-2", "demo-3"});
    list = entries();
    EXPECT_TRUE(has_title(list, "Trash 3 Conversations"));
    EXPECT_TRUE(has_title(list, "Clear Selection"));
    for (const char* title : {"Reply", "Forward", "Compose", "Go to Inbox", "Keyboard Shortcuts"})
        EXPECT_FALSE(has_title(list, title)) << title;
    for (const auto& c : list) {
        ASSERT_TRUE(c.command) << c.id;
        EXPECT_TRUE(app().command_available(*c.command)) << c.id;
    }
}

TEST_F(Palette, NoConversationEntriesWithoutATarget) {
    no_target();
    const auto list = entries();
    for (const char* id : {"command:18", "command:15", "command:19", "command:20"})
        EXPECT_EQ(find(list, id), nullptr) << id;
    EXPECT_EQ(find(list, "command:0")->title, "Compose");
    EXPECT_EQ(find(list, "command:0")->section, "Mail");
}

TEST_F(Palette, FilterTitlesSayWhatChoosingDoes) {
    app().search.unread_only = true;
    const auto list = entries();
    EXPECT_EQ(find(list, "command:60")->title, "Clear Unread Filter");
    EXPECT_EQ(find(list, "command:61")->title, "Show Starred Only");
    EXPECT_NE(find(list, "command:103"), nullptr) << "Clear Filters while a filter is on";
}

TEST_F(Palette, CommandAvailabilityByState) {
    struct Case {
        const char* name;
        MailCommand command;
        bool available;
    };
    // The plain Inbox with nothing selected.
    no_target();
    const Case plain[] = {
        {"compose", CommandKind::Compose, true},
        {"star without target", CommandKind::Star, false},
        {"reply without target", CommandKind::Reply, false},
        {"search", CommandKind::Search, true},
        {"unread filter", CommandKind::FilterUnread, true},
        {"clear filters, none on", CommandKind::ClearFilters, false},
        {"clear selection, none checked", CommandKind::ClearSelection, false},
        {"help", CommandKind::Help, true},
        {"escape", CommandKind::Escape, true},
        {"show cc without composer", CommandKind::ShowCc, false},
        {"send without composer", CommandKind::SendMessage, false},
        {"copy sender without sender", CommandKind::CopySenderEmail, false},
    };
    for (const auto& c : plain)
        EXPECT_EQ(app().command_available(c.command), c.available) << c.name;

    app().selected = "demo-1";
    EXPECT_TRUE(app().command_available(CommandKind::Star));
    EXPECT_TRUE(app().command_available(CommandKind::Reply));

    app().snapshot->busy = true;
    EXPECT_FALSE(app().command_available(CommandKind::Refresh)) << "busy";
    app().snapshot->busy = false;
    EXPECT_TRUE(app().command_available(CommandKind::Refresh));

    app().list.folder = "Drafts";
    EXPECT_FALSE(app().command_available(CommandKind::FilterUnread)) << "Drafts";
    app().list.folder = "Scheduled";
    EXPECT_FALSE(app().command_available(CommandKind::FilterStarred)) << "Scheduled";
    app().list.folder = "Inbox";

    app().snapshot->undo_label = "Archived";
    EXPECT_TRUE(app().command_available(CommandKind::Undo)) << "the snapshot offers an undo";
}

TEST_F(Palette, AnUnavailableCommandDoesNothing) {
    // Star with no target sends nothing and shows nothing.
    no_target();
    const auto calls = bridge.calls.size();
    const auto status = app().notices.status;
    app().run_command(CommandKind::Star);
    EXPECT_EQ(bridge.calls.size(), calls);
    EXPECT_EQ(app().notices.status, status);
}

TEST_F(Palette, TypingANameAndChoosingRunsTheBestRow) {
    app().show_commands();
    ASSERT_TRUE(app().picker);
    EXPECT_EQ(app().picker->context_label, "Commands");
    app().set_palette_query("unread only");
    const auto rows = app().palette_rows();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front().title, "Show Unread Only");
    app().choose_palette_row();
    EXPECT_FALSE(app().picker) << "choosing closes the palette";
    EXPECT_TRUE(app().search.unread_only);
}

TEST_F(Palette, ChoosingAFolderGoesThereAndEscapeClosesWithoutRunning) {
    app().show_commands();
    app().set_palette_query("go to sent");
    ASSERT_FALSE(app().palette_rows().empty());
    EXPECT_EQ(app().palette_rows().front().id, "folder:Sent");
    app().choose_palette_row();
    EXPECT_EQ(app().list.folder, "Sent");

    app().show_commands();
    app().set_palette_query("unread only");
    app().run_command(CommandKind::Escape);
    EXPECT_FALSE(app().picker);
    EXPECT_FALSE(app().search.unread_only) << "Escape ran nothing";
}

TEST_F(Palette, AQuickFilterAsksForTheFilteredViewFromItsTop) {
    app().list.window_start = 50;
    const auto before = bridge.calls.size();
    app().run_command(CommandKind::FilterStarred);
    EXPECT_TRUE(app().search.starred_only);
    EXPECT_EQ(app().list.window_start, 0u);
    EXPECT_GT(bridge.calls.size(), before) << "the filtered view is asked for";
    // In Drafts the filters cannot be toggled: nothing changes and nothing is sent.
    app().list.folder = "Drafts";
    const auto sent = bridge.calls.size();
    app().run_command(CommandKind::FilterUnread);
    EXPECT_FALSE(app().search.unread_only);
    EXPECT_EQ(bridge.calls.size(), sent);
}

TEST_F(Palette, TheKeyboardHelpBlocksCommandsButEscape) {
    app().run_command(CommandKind::Help);
    ASSERT_TRUE(app().help_open);
    const auto calls = bridge.calls.size();
    app().run_command(CommandKind::FilterUnread);
    app().run_command(CommandKind::Compose);
    EXPECT_FALSE(app().search.unread_only);
    EXPECT_FALSE(app().composer);
    EXPECT_EQ(bridge.calls.size(), calls) << "nothing was sent under the help";
    app().run_command(CommandKind::Escape);
    EXPECT_FALSE(app().help_open);
    EXPECT_FALSE(app().search.unread_only) << "Escape only closed the help";
}

TEST_F(Palette, HighlightMovesAndWraps) {
    app().show_commands();
    app().set_palette_query("go to");
    const auto rows = app().palette_rows();
    ASSERT_GE(rows.size(), 3u);
    app().move_palette_highlight(1);
    EXPECT_EQ(app().picker->highlighted, rows[1].id);
    app().move_palette_highlight(-2);
    EXPECT_EQ(app().picker->highlighted, rows.back().id);
    // Typing again puts the best match first and highlights it.
    app().set_palette_query("go to inbox");
    EXPECT_FALSE(app().picker->highlighted);
}

TEST_F(Palette, ManyCheckedShowsTheirCount) {
    check({"demo-1", "demo-2", "demo-3"});
    app().show_commands();
    ASSERT_TRUE(app().picker);
    EXPECT_EQ(app().picker->context_label, "3 conversations selected");
}

}  // namespace palette_test
