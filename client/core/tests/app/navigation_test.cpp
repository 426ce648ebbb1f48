// Navigation: folder and split changes, the hold rules that park a move, and whether the list in
// memory belongs to the view now shown.
#include <gtest/gtest.h>

#include "../support/app_fixture.hpp"
#include "parvex_client/model/draft.hpp"

namespace navigation_test {
using namespace client_test;
using app::Intent;
using app::Navigation;
using parvex_client::composer::QuickReplyKey;

parvex_client::model::Draft saved_draft() {
    auto r = parvex_base::json::read<parvex_client::model::DraftResult>(load("draft_save"));
    EXPECT_TRUE(r.ok());
    return r.ok() ? r->draft : parvex_client::model::Draft{};
}

class Navigate : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        show_inbox();
    }
    // The folders asked for by snapshot requests since the fixture's last mark.
    std::vector<std::string> snapshot_folders() const {
        std::vector<std::string> folders;
        for (const auto& c : bridge.sent("state.snapshot"))
            folders.push_back(c.params.value("folder", ""));
        return folders;
    }
    // A quick reply of the shown account whose send is being handed over.
    QuickReplyKey handing_over() {
        const QuickReplyKey key{"demo", "demo-5"};
        app().quick_replies[key].handing_over = true;
        return key;
    }
    // A composer with an edit not saved yet, answering `thread` when given.
    void unsaved_composer(std::optional<std::string> thread = std::nullopt) {
        auto draft = saved_draft();
        draft.thread_id = std::move(thread);
        app().install_draft_in("demo", draft, false);
        app().composer->content.body = "more words";
        ++app().composer->edits;
    }
};

TEST_F(Navigate, ASplitWhileSearchingInTheInboxFirstReturnsToTheInbox) {
    struct Case {
        const char* name;
        std::string folder;
        bool searching;
        bool folder_reset;
    };
    for (const Case& c :
         {Case{"inbox", "Inbox", false, false}, Case{"inbox while searching", "Inbox", true, true},
          Case{"another folder", "Starred", false, true}}) {
        SCOPED_TRACE(c.name);
        app().list.folder = c.folder;
        app().search.active = c.searching;
        app().search.query = app().search.submitted = c.searching ? "invoice" : "";
        const auto cancels = bridge.count("search.cancel");
        app().go_to(Navigation::split("Important"));
        EXPECT_EQ(app().list.folder, "Inbox");
        EXPECT_FALSE(app().search.active);
        EXPECT_EQ(app().search.query, "");
        EXPECT_EQ(app().list.split, "Important");
        EXPECT_EQ(bridge.count("search.cancel"), cancels + (c.folder_reset ? 1u : 0u));
        EXPECT_EQ(bridge.last("split.select").params,
                  (json{{"accountId", "demo"}, {"split", "Important"}}));
    }
}

TEST_F(Navigate, OnlyDraftsAndScheduledTurnTheViewFiltersOff) {
    struct Case {
        std::string folder;
        bool filters_kept;
    };
    for (const Case& c : {Case{"Drafts", false}, Case{"Scheduled", false}, Case{"Archive", true},
                          Case{"label:work", true}, Case{"Inbox", true}}) {
        SCOPED_TRACE(c.folder);
        app().search.unread_only = app().search.starred_only = app().search.attachments_only = true;
        app().set_folder(c.folder);
        EXPECT_EQ(app().search.unread_only, c.filters_kept);
        EXPECT_EQ(app().search.starred_only, c.filters_kept);
        EXPECT_EQ(app().search.attachments_only, c.filters_kept);
        const auto& asked = bridge.last("state.snapshot").params;
        EXPECT_EQ(asked["folder"], c.folder);
        EXPECT_EQ(asked["unreadOnly"], c.filters_kept);
    }
}

TEST_F(Navigate, AFolderChangeLeavesNothingOfTheOldView) {
    app().show_thread_with("demo-2");
    app().list.checked = {"demo-3"};
    app().list.check_mode = true;
    app().list.provisional = {"demo-4"};
    app().list.window_start = 50;
    (void)app().row_focus_handle("demo-3");
    app().drawer.open = true;
    app().search.return_folder = "Starred";
    app().search.filter_menu_open = true;
    app().list.pending_filters = parvex_client::list::ViewFilters{true, false, false};
    app().paging.session_complete = true;
    app().shortcut_block = true;
    const auto searches = app().search_generation;
    const auto readers = app().reader_generation;
    const auto selections = app().list.selection_generation;
    window.focused.clear();

    app().set_folder("Archive");

    EXPECT_EQ(app().list.folder, "Archive");
    EXPECT_FALSE(app().reader_shown);
    EXPECT_FALSE(app().conversation.thread);
    EXPECT_FALSE(app().selected);
    EXPECT_TRUE(app().list.checked.empty());
    EXPECT_FALSE(app().list.check_mode);
    EXPECT_GT(app().list.selection_generation, selections);
    EXPECT_TRUE(app().list.provisional.empty());
    EXPECT_EQ(app().list.window_start, 0u);
    EXPECT_EQ(app().paging.reveal, std::optional<std::uint64_t>(0));
    EXPECT_TRUE(app().list.row_focus.empty());
    EXPECT_FALSE(app().drawer.open);
    EXPECT_FALSE(app().search.return_folder);
    EXPECT_FALSE(app().search.filter_menu_open);
    EXPECT_FALSE(app().list.pending_filters);
    EXPECT_FALSE(app().paging.session_complete);
    EXPECT_FALSE(app().shortcut_block);
    EXPECT_EQ(app().search_generation, searches + 1);
    EXPECT_EQ(app().reader_generation, readers + 1);
    EXPECT_EQ(bridge.last("search.cancel").params, (json{{"accountId", "demo"}}));
    EXPECT_EQ(bridge.last("state.snapshot").params["folder"], "Archive");
    EXPECT_EQ(bridge.last("state.snapshot").params["offset"], 0);
    ASSERT_FALSE(window.focused.empty());
    EXPECT_EQ(window.focused.back(), app().focus.main);
}

TEST_F(Navigate, WithoutAnAccountTheViewChangesButNothingIsSent) {
    build();
    deliver(rpc::Connected{});
    ASSERT_FALSE(app().account_id);
    app().set_folder("Sent");
    app().change_split("Other");
    EXPECT_EQ(app().list.folder, "Sent");
    EXPECT_EQ(app().list.split, "Other");
    EXPECT_EQ(bridge.count("search.cancel"), 0u);
    EXPECT_EQ(bridge.count("split.select"), 0u);
    for (const auto& [id, intent] : app().intents)
        EXPECT_FALSE(intent.is<Intent::Split>() || intent.is<Intent::Mutation>()) << intent.name();
}

TEST_F(Navigate, ASplitChangeRecordsWhetherATabWasClicked) {
    app().list.split_strip.click_mark = true;
    app().change_split("Important");
    EXPECT_TRUE(app().list.split_strip.last_change_clicked);
    EXPECT_FALSE(app().list.split_strip.click_mark);
    EXPECT_EQ(app().list.split_strip.keyboard_changes, 0u);
    app().change_split("Other");
    EXPECT_FALSE(app().list.split_strip.last_change_clicked);
    EXPECT_EQ(app().list.split_strip.keyboard_changes, 1u);
}

TEST_F(Navigate, ASplitChangeAsksForNoSnapshotAndItsAnswerRefreshesTheSameView) {
    app().show_thread_with("demo-1");
    const auto snapshots = bridge.count("state.snapshot");
    app().change_split("Important");
    EXPECT_FALSE(app().reader_shown);
    EXPECT_EQ(bridge.count("state.snapshot"), snapshots);
    const auto& call = bridge.last("split.select");
    const auto* intent = app().intents.at(call.id).get<Intent::Split>();
    ASSERT_NE(intent, nullptr);
    EXPECT_EQ(intent->scope, app().list_scope());
    EXPECT_EQ(intent->generation, app().snapshot_generation);
    respond(call.id, load("split_select"));
    EXPECT_EQ(bridge.count("state.snapshot"), snapshots + 1);
}

TEST_F(Navigate, ASecondNavigationWhileTheFirstIsParkedReplacesIt) {
    struct Case {
        const char* holder;
        bool composer;
    };
    for (const Case& c : {Case{"quick reply", false}, Case{"composer sending", true}}) {
        SCOPED_TRACE(c.holder);
        build();
        show_inbox();
        std::optional<QuickReplyKey> reply;
        std::uint64_t queue = 0;
        if (c.composer) {
            app().install_draft_in("demo", saved_draft(), false);
            app().composer->request_in_flight = true;
            queue = app()
                        .dispatch_json("delivery.queue", json::object(),
                                       Intent::Composer{parvex_client::composer::ComposerIntent{
                                           parvex_client::composer::ComposerIntent::Kind::Queue,
                                           app().composer->draft_id, app().composer->session}})
                        .value_or(0);
        } else {
            reply = handing_over();
        }
        app().go_to_folder("Starred");
        app().go_to_folder("Sent");
        EXPECT_EQ(app().list.folder, "Inbox") << "both wait for the hand-over";
        if (c.composer)
            respond(queue, json{{"accountId", "demo"}, {"revision", 2u}});
        else
            app().quick_reply_handed_over(*reply);
        EXPECT_EQ(app().list.folder, "Sent");
        const auto folders = snapshot_folders();
        EXPECT_EQ(std::count(folders.begin(), folders.end(), "Starred"), 0)
            << "the first never ran";
    }
}

TEST_F(Navigate, GoingBackWhileAQuickReplyHandsOverClosesTheReaderAfterwards) {
    app().show_thread_with("demo-2");
    const auto key = handing_over();
    app().go_back();
    EXPECT_TRUE(app().reader_shown) << "parked";
    app().quick_reply_handed_over(key);
    EXPECT_FALSE(app().reader_shown);
    EXPECT_EQ(app().selected, std::optional<std::string>("demo-2")) << "the row stays selected";
}

TEST_F(Navigate, ANewChoiceDropsEveryParkedNavigationAndTheLinkWait) {
    handing_over();
    app().go_to_folder("Starred");
    ASSERT_EQ(app().quick_reply_navigations.size(), 1u);
    app().quick_replies.clear();  // the hand-over is gone
    app().app_link_wait = app::AppLink{"other", std::string("t1")};
    app().connection.pending_switch = "other";
    app().go_to_folder("Sent");
    EXPECT_TRUE(app().quick_reply_navigations.empty());
    EXPECT_FALSE(app().app_link_wait);
    EXPECT_FALSE(app().connection.pending_switch);
    EXPECT_EQ(app().list.folder, "Sent");
}

TEST_F(Navigate, AConflictedDraftRefusesEveryMove) {
    unsaved_composer();
    app().composer->sync = parvex_client::composer::SyncState::Conflict;
    const auto snapshots = bridge.count("state.snapshot");
    window.focused.clear();
    app().go_to_folder("Starred");
    EXPECT_EQ(app().notices.status, "Resolve the draft's conflict first.");
    EXPECT_EQ(app().list.folder, "Inbox");
    EXPECT_TRUE(app().composer);
    EXPECT_EQ(bridge.count("state.snapshot"), snapshots);
    EXPECT_EQ(bridge.count("draft.save"), 0u);
    ASSERT_FALSE(window.focused.empty());
    EXPECT_EQ(window.focused.back(), app().focus.composer_body);
}

TEST_F(Navigate, AComposerThatSavesFirstHoldsOnlyMovesAwayFromItsConversation) {
    // An autosave on its way does not hold a move: only handing a message over does (a move
    // held by it would be dropped as called off when the save answered).
    struct Case {
        const char* name;
        bool inline_composer;
        bool autosaving;
        bool moved_at_once;
    };
    for (const Case& c :
         {Case{"full composer", false, false, true}, Case{"inline", true, false, false},
          Case{"full composer, autosave on its way", false, true, true},
          Case{"inline, autosave on its way", true, true, false}}) {
        SCOPED_TRACE(c.name);
        build();
        show_inbox();
        if (c.inline_composer)
            app().show_thread_with("demo-2");
        unsaved_composer(c.inline_composer ? std::optional<std::string>("demo-2") : std::nullopt);
        if (c.autosaving)
            app().save_draft();
        app().go_to_folder("Starred");
        ASSERT_TRUE(app().composer) << "it saves before it closes";
        EXPECT_TRUE(app().composer->closing);
        ASSERT_EQ(bridge.count("draft.save"), 1u);
        EXPECT_EQ(app().list.folder, c.moved_at_once ? "Starred" : "Inbox");
        EXPECT_EQ(app().pending_navigation.waiting, c.moved_at_once);
        EXPECT_EQ(app().pending_navigation.navigation.has_value(), !c.moved_at_once);

        respond_last("draft.save", load("draft_save"));
        EXPECT_FALSE(app().composer) << "closed after its save";
        EXPECT_EQ(app().list.folder, "Starred");
        EXPECT_TRUE(app().pending_navigation.empty());
    }
}

TEST_F(Navigate, AnUntouchedComposerClosesAtOnceAndTheMoveGoesAhead) {
    app().install_draft_in("demo", saved_draft(), true);
    app().go_to_folder("Starred");
    EXPECT_FALSE(app().composer);
    EXPECT_EQ(app().list.folder, "Starred");
    EXPECT_EQ(bridge.count("draft.delete"), 1u) << "a draft never touched is dropped";
    EXPECT_TRUE(app().pending_navigation.empty());
}

TEST_F(Navigate, TheListIsCurrentOnlyWhileTheRunQueryMatchesTheTypedOne) {
    struct Case {
        const char* name;
        bool active;
        std::string typed;
        std::string submitted;
        bool current;
    };
    for (const Case& c : {Case{"no search", false, "", "", true},
                          Case{"same query", true, "invoice", "invoice", true},
                          Case{"typed with spaces", true, " invoice ", "invoice", true},
                          Case{"typed further", true, "invoices", "invoice", false},
                          Case{"nothing run", true, "", "", false}}) {
        SCOPED_TRACE(c.name);
        app().search.active = c.active;
        app().search.query = c.typed;
        app().search.submitted = c.submitted;
        app().shown_scope = app().list_scope();  // the snapshot was asked for this view
        EXPECT_EQ(app().current_list_snapshot() != nullptr, c.current);
    }
}

TEST_F(Navigate, TheListIsNotCurrentWhileItsSearchOrAnotherViewIsOnItsWay) {
    ASSERT_TRUE(app().current_list_snapshot());
    const auto id = app()
                        .dispatch_json("search.run", json{{"accountId", "demo"}},
                                       Intent::Search{app().list_scope(), app().search_generation})
                        .value_or(0);
    EXPECT_TRUE(app().restoring_search());
    EXPECT_FALSE(app().current_list_snapshot());
    app().intents.erase(id);
    EXPECT_TRUE(app().current_list_snapshot());

    app().connection.switch_transition = true;
    EXPECT_FALSE(app().current_list_snapshot());
    app().connection.switch_transition = false;

    app().set_folder("Archive");
    EXPECT_FALSE(app().current_list_snapshot());
    const auto stale = app().stale_list_snapshot();
    ASSERT_TRUE(stale) << "the last rows are drawn while the new view loads";
    EXPECT_EQ(stale->first, app().snapshot.get());
    EXPECT_EQ(stale->second, 0u);

    app().set_folder("Drafts");
    EXPECT_FALSE(app().stale_list_snapshot()) << "drafts never show another view's rows";
}

TEST_F(Navigate, AnAccountMoveSwitchesWithoutTheComposerRules) {
    unsaved_composer();
    app().switch_account("other@example.com");
    EXPECT_EQ(app().account_id, std::optional<std::string>("other@example.com"));
    EXPECT_TRUE(app().connection.switch_transition);
    EXPECT_EQ(bridge.last("account.switch").params["targetAccountId"], "other@example.com");
    EXPECT_TRUE(app().connection.views.contains("demo")) << "the old view is cached";
}

TEST_F(Navigate, ALinkToAConversationOfTheShownAccountOpensItFromTheLink) {
    app().go_to(Navigation::link(app::AppLink{"demo", std::string("demo-4")}));
    EXPECT_TRUE(app().reader_shown);
    EXPECT_EQ(app().link_thread, std::optional<std::string>("demo-4"));
    EXPECT_EQ(bridge.last("thread.read").params["fetchMissing"], true);
}

TEST_F(Navigate, ALinkToAnotherAccountOpensItsConversationOnceTheViewArrives) {
    app().go_to(Navigation::link(app::AppLink{"demo2", std::string("demo-4")}));
    EXPECT_TRUE(app().connection.switch_transition);
    EXPECT_FALSE(app().reader_shown);
    auto s = load_snapshot("snapshot_inbox");
    s.account_id = "demo2";
    s.accounts.push_back(s.accounts.front());
    s.accounts.back().id = "demo2";
    respond_last(
        "account.switch",
        json{{"accountId", "demo2"}, {"revision", s.revision}, {"snapshot", snapshot_json(s)}});
    EXPECT_TRUE(app().reader_shown);
    EXPECT_EQ(app().selected, std::optional<std::string>("demo-4"));
    EXPECT_FALSE(app().app_link_wait);
}

}  // namespace navigation_test
