// The window moving to another account: what the reset clears, what it keeps, the folder it lands
// on, and the open composer carried across or closed.
#include <gtest/gtest.h>

#include <functional>

#include "../support/app_fixture.hpp"
#include "parvex_client/model/draft.hpp"

namespace account_reset_test {
using namespace client_test;
using parvex_client::Point;
using parvex_client::composer::QuickReplyKey;

parvex_client::model::Draft reset_saved_draft() {
    auto r = parvex_base::json::read<parvex_client::model::DraftResult>(load("draft_save"));
    EXPECT_TRUE(r.ok());
    return r.ok() ? r->draft : parvex_client::model::Draft{};
}

class AccountReset : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        show_inbox();
    }
};

TEST_F(AccountReset, ClearsWhatBelongedToTheAccountLeftAndKeepsUnsentText) {
    auto& a = app();
    ASSERT_FALSE(a.rows_shown().empty());
    const std::string row = a.rows_shown().front().id;
    // The account shown so far, in use: every area holds something.
    a.list.checked = {row};
    a.list.check_mode = true;
    a.list.provisional = {row};
    a.list.window_start = 50;
    a.list.split = "Important";
    a.list.hovered = row;
    a.list.hover_paused = false;
    a.window_facts.pointer = Point{120, 300};
    a.search.query = "invoice";
    a.search.submitted = "invoice";
    a.search.active = true;
    a.search.unread_only = true;
    a.search.starred_only = true;
    a.search.attachments_only = true;
    a.search.return_folder = "Sent";
    a.notices.action = parvex_client::notices::ActionNotice{};
    a.last_notification = 40;
    a.connection.restore_account = "old";
    a.connection.restore_error = "gone";
    a.context.account_id = "demo";
    a.context.thread_id = row;
    a.context.has_recent = true;
    const QuickReplyKey blank{"demo", "demo-1"};
    const QuickReplyKey typed{"demo", "demo-2"};
    a.quick_replies[blank].text = "  \n";
    a.quick_replies[typed].text = "See you then";
    const auto selection_generation = a.list.selection_generation;
    const auto search_generation = a.search_generation;
    const auto snapshot_generation = a.snapshot_generation;
    const auto list_generation = a.list_generation;
    const auto reader_generation = a.reader_generation;

    ASSERT_FALSE(a.reset_account_keeping_text("work", false));

    struct Check {
        const char* what;
        std::function<bool()> holds;
    };
    const std::vector<Check> reset = {
        {"the shown account is the new one", [&] { return a.account_id == "work"; }},
        {"a switch is under way", [&] { return a.connection.switch_transition; }},
        {"checked rows and check mode",
         [&] { return a.list.checked.empty() && !a.list.check_mode; }},
        {"the selection generation rose",
         [&] { return a.list.selection_generation > selection_generation; }},
        {"rows hidden by a pending triage", [&] { return a.list.provisional.empty(); }},
        {"the list window's first row", [&] { return a.list.window_start == 0; }},
        {"the inbox split", [&] { return a.list.split == "All"; }},
        {"the hovered row, until the pointer moves",
         [&] {
             return !a.list.hovered && a.list.hover_paused &&
                    a.list.hover_anchor == std::optional<Point>(Point{120, 300});
         }},
        {"the search query and field",
         [&] { return a.search.query.empty() && a.search.submitted.empty() && !a.search.active; }},
        {"the folder remembered for closing the search", [&] { return !a.search.return_folder; }},
        {"the view filters",
         [&] {
             return !a.search.unread_only && !a.search.starred_only && !a.search.attachments_only;
         }},
        {"the action notice with Undo", [&] { return !a.notices.action; }},
        {"the last delivered notification", [&] { return a.last_notification == 0; }},
        {"the account to restore and its error",
         [&] { return !a.connection.restore_account && !a.connection.restore_error; }},
        {"the context panel",
         [&] { return !a.context.account_id && !a.context.thread_id && !a.context.has_recent; }},
        {"a blank quick reply", [&] { return !a.quick_replies.contains(blank); }},
        {"the reader", [&] { return !a.reader_shown && !a.selected; }},
        {"answer generations rose",
         [&] {
             return a.search_generation > search_generation &&
                    a.snapshot_generation > snapshot_generation &&
                    a.list_generation > list_generation && a.reader_generation > reader_generation;
         }},
    };
    for (const auto& c : reset)
        EXPECT_TRUE(c.holds()) << c.what;
    // Kept: unsent text of a quick reply.
    ASSERT_TRUE(a.quick_replies.contains(typed)) << "a quick reply with text was dropped";
    EXPECT_EQ(a.quick_replies[typed].text, "See you then");
    EXPECT_EQ(bridge.last("account.switch").params["targetAccountId"], "work");
}

TEST_F(AccountReset, LandsOnTheSameFolderUnlessItIsALabel) {
    struct Case {
        const char* shown;
        std::optional<std::string> asked;  // the folder asked for with the switch
        const char* lands;
    };
    const std::vector<Case> cases = {
        {"Inbox", std::nullopt, "Inbox"},
        {"Sent", std::nullopt, "Sent"},
        {"Drafts", std::nullopt, "Drafts"},
        {"label:Label_7", std::nullopt, "Inbox"},
        {"Inbox", std::string("label:Label_9"), "label:Label_9"},
        {"label:Label_7", std::string("Sent"), "Sent"},
    };
    for (const auto& c : cases) {
        app().intents.clear();
        app().connection.clear_switch_transition();
        app().account_id = "demo";
        app().list.folder = c.shown;
        app().connection.switch_folder = c.asked;
        ASSERT_FALSE(app().reset_account_keeping_text("work", false)) << c.shown;
        EXPECT_EQ(app().list.folder, c.lands) << c.shown;
        EXPECT_FALSE(app().connection.switch_folder) << "used once";
        EXPECT_EQ(bridge.last("account.switch").params["folder"], c.lands) << c.shown;
    }
}

TEST_F(AccountReset, TheOpenComposerIsCarriedWhenItHasSomethingToLose) {
    struct Case {
        const char* name;
        std::string draft_account;  // the composer's account
        bool edited;                // an edit not saved yet
        bool keep;
        bool connected;
        bool survives;
        std::string account_after;  // the composer's account after the reset
        bool told;                  // shows that its account is not open
    };
    const std::vector<Case> cases = {
        {"saved draft of the account left", "demo", false, false, true, false, "", false},
        {"saved draft, the account left is gone", "demo", false, true, true, true, "work", true},
        {"unsaved edits", "demo", true, false, true, true, "work", true},
        {"a third account's draft", "third", false, false, true, true, "third", false},
        {"engine not running: nothing moves", "demo", true, false, false, true, "demo", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        build();
        show_inbox();
        app().connected = c.connected;
        app().install_draft_in("demo", reset_saved_draft(), false);
        ASSERT_TRUE(app().composer);
        app().composer->account_id = c.draft_account;
        app().composer->sync = parvex_client::composer::SyncState::Conflict;
        if (c.edited) {
            app().composer->content.body = "more words";
            ++app().composer->edits;
        } else {
            app().composer->saved_edits = app().composer->edits;
        }
        const auto edits = app().composer->edits;
        const auto refused = app().reset_account_keeping_text("work", c.keep);
        EXPECT_EQ(refused.has_value(), !c.connected);
        ASSERT_EQ(app().composer.has_value(), c.survives);
        if (!c.survives)
            continue;
        const auto& kept = *app().composer;
        EXPECT_EQ(kept.account_id, c.account_after);
        EXPECT_EQ(kept.status == "This draft's account isn't open. Your text is preserved below.",
                  c.told);
        if (c.connected) {
            EXPECT_EQ(kept.sync, parvex_client::composer::SyncState::Idle) << "draft sync reset";
            EXPECT_EQ(kept.edits > edits, c.told) << "a rebound draft counts as changed";
        } else {
            EXPECT_EQ(kept.sync, parvex_client::composer::SyncState::Conflict);
        }
        if (c.edited) {
            EXPECT_EQ(kept.content.body, "more words");
        }
    }
}

}  // namespace account_reset_test
