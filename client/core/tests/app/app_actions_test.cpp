// The application's and the menu's actions on MailApp: the mailboxes menu item by window width,
// quitting, the window items, settings and the send key.
#include <gtest/gtest.h>

#include "../support/app_fixture.hpp"
#include "parvex_client/app/actions.hpp"
#include "parvex_client/model/draft.hpp"

namespace app_actions_test {
using namespace client_test;
using parvex_client::WindowFacts;
using parvex_client::keys::Action;
namespace actions = parvex_client::app::actions;

class Actions : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        show_inbox();
    }
    WindowFacts facts(double width = 1200) const {
        WindowFacts f;
        f.width = width;
        f.height = 800;
        f.active = true;
        f.has_focus = true;
        f.focused = app_->focus.main;
        return f;
    }
    bool act(std::string_view name, const WindowFacts& f) {
        return app().handle_mailbox_action(Action{std::string(name), ""}, f);
    }
    bool act(std::string_view name) { return act(name, facts()); }
    // A composer showing the captured saved draft, in step with the engine.
    void saved_composer() {
        auto read = parvex_base::json::read<parvex_client::model::DraftResult>(load("draft_save"));
        ASSERT_TRUE(read.ok());
        app().install_draft_in("demo", read->draft, false);
        app().composer->saved_edits = app().composer->edits;
    }
};

TEST_F(Actions, MailboxesOpensTheDrawerInANarrowWindowAndUnfoldsTheSidebarInAWideOne) {
    struct Case {
        const char* what;
        double width;
        bool hidden_before;
        bool dialog;
        bool drawer;
        bool hidden_after;
    };
    const Case cases[] = {
        {"899 points", 899, false, false, true, false},
        {"900 points, sidebar folded", 900, true, false, false, false},
        {"900 points, sidebar shown", 900, false, false, false, false},
        {"a dialog is open", 899, true, true, false, true},
    };
    for (const auto& c : cases) {
        app().drawer.open = false;
        app().sidebar_pane.hidden = c.hidden_before;
        window.focused.clear();
        auto f = facts(c.width);
        if (c.dialog)
            f.open_layers = {std::string(parvex_client::kDialogLayer)};
        EXPECT_TRUE(act(actions::kMenuMailboxes, f)) << c.what;
        EXPECT_EQ(app().drawer.open, c.drawer) << c.what;
        EXPECT_EQ(app().sidebar_pane.hidden, c.hidden_after) << c.what;
        if (c.dialog) {
            EXPECT_TRUE(window.focused.empty()) << c.what;
        } else {
            const auto expected = c.drawer ? app().drawer.focus : app().sidebar_focus;
            EXPECT_EQ(window.focused, std::vector<parvex_client::FocusHandle>{expected}) << c.what;
        }
    }
    // The folded state is kept in the sidebar's stored state.
    EXPECT_FALSE(parvex_client::sidebar::SidebarState::load(dir.path).hidden);
}

TEST_F(Actions, QuitQuitsOnlyWhenNothingIsPending) {
    parvex_protocol::snapshot::Snapshot s = load_snapshot("snapshot_inbox");
    app().refresh();
    s.sending_in_flight = true;
    respond_last("state.snapshot", snapshot_json(s));
    EXPECT_TRUE(act(actions::kQuit));
    EXPECT_EQ(platform.quits, 0);
    EXPECT_EQ(app().notices.status, "Finishing send before quitting…");

    build();
    show_inbox();
    EXPECT_TRUE(act(actions::kQuit));
    EXPECT_EQ(platform.quits, 1);
    platform.deferred_quit = true;
    build();
    show_inbox();
    EXPECT_TRUE(act(actions::kQuit));
    EXPECT_EQ(platform.quits, 1) << "the desktop ends a quit it asked for itself";
}

TEST_F(Actions, WindowItems) {
    EXPECT_TRUE(act(actions::kMinimizeWindow));
    EXPECT_TRUE(act(actions::kZoomWindow));
    EXPECT_TRUE(act(actions::kCloseWindow));
    EXPECT_EQ(window.minimized, 1);
    EXPECT_EQ(window.zoomed, 1);
    EXPECT_EQ(window.hidden, 1);
    window.hide_error = "No main window.";
    EXPECT_TRUE(act(actions::kCloseWindow));
    EXPECT_EQ(app().notices.status, "No main window.");
}

TEST_F(Actions, SettingsOpensTheFirstPageUnlessTheAccountChanges) {
    EXPECT_TRUE(act(actions::kSettingsAction));
    EXPECT_EQ(platform.settings_opened, std::vector<std::string>{"appearance/general"});
    app().connection.switch_transition = true;
    EXPECT_TRUE(act(actions::kSettingsAction));
    EXPECT_EQ(platform.settings_opened.size(), 1u);
}

TEST_F(Actions, TheSendKey) {
    struct Case {
        const char* what;
        bool saved;
        bool preedit;
        bool dialog;
        std::size_t queued;
        std::size_t saves;
    };
    const Case cases[] = {
        {"a saved draft is queued", true, false, false, 1, 0},
        {"an edited draft is saved first", false, false, false, 0, 1},
        {"input-method text keeps the key", true, true, false, 0, 0},
        {"a dialog in front", true, false, true, 0, 0},
    };
    for (const auto& c : cases) {
        build();
        show_inbox();
        saved_composer();
        if (!c.saved) {
            app().composer->content.body += "!";
            ++app().composer->edits;
        }
        app().input_preedit = c.preedit;
        auto f = facts();
        if (c.dialog)
            f.open_layers = {std::string(parvex_client::kDialogLayer)};
        EXPECT_TRUE(act(actions::kSendMessage, f)) << c.what;
        EXPECT_EQ(bridge.count("delivery.queue"), c.queued) << c.what;
        EXPECT_EQ(bridge.count("draft.save"), c.saves) << c.what;
    }
    // An edited draft goes out once its save is answered.
    build();
    show_inbox();
    saved_composer();
    app().composer->content.body += "!";
    ++app().composer->edits;
    EXPECT_TRUE(act(actions::kSendMessage));
    EXPECT_EQ(bridge.count("delivery.queue"), 0u);
    respond_last("draft.save", load("draft_save"));
    EXPECT_EQ(bridge.count("delivery.queue"), 1u);
}

TEST_F(Actions, SaveSavesTheDraftAndTheOpenConversationsQuickReply) {
    saved_composer();
    app().composer->content.body += "!";
    ++app().composer->edits;
    app().selected = "demo-0";
    app().reader_shown = true;
    app().quick_replies[{"demo", "demo-0"}].text = "Thanks";
    app().quick_replies[{"demo", "demo-1"}].text = "Not this one";
    EXPECT_TRUE(act(actions::kSaveDraft));
    EXPECT_EQ(bridge.count("draft.save"), 1u);
    ASSERT_EQ(bridge.count("draft.create"), 1u);
    EXPECT_EQ(bridge.last("draft.create").params["threadId"], "demo-0");
}

TEST_F(Actions, ComposeKeepsAnEditedDraft) {
    saved_composer();
    app().composer->content.body += "!";
    ++app().composer->edits;
    const auto draft = app().composer->draft_id;
    EXPECT_TRUE(act(actions::kComposeMail));
    EXPECT_EQ(bridge.count("draft.create"), 0u);
    EXPECT_EQ(app().composer->draft_id, draft);
    app().composer.reset();
    EXPECT_TRUE(act(actions::kComposeMail));
    EXPECT_EQ(bridge.count("draft.create"), 1u);
}

}  // namespace app_actions_test
