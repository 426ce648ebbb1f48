// Keys and actions reaching MailApp: only while a mailbox is shown, the single-key commands with
// the "g" prefix, Enter, Tab and Cmd-Z, and the application actions.
#include <gtest/gtest.h>

#include "../support/app_fixture.hpp"
#include "parvex_client/app/actions.hpp"
#include "parvex_protocol/snapshot.hpp"

namespace key_dispatch_test {
using namespace client_test;
using Snap = parvex_protocol::snapshot::Snapshot;
using parvex_client::WindowFacts;
using parvex_client::keys::Action;
namespace actions = parvex_client::app::actions;
using std::chrono::milliseconds;

class Keys : public AppFixture {
  protected:
    // The window as a key finds it: wide, active, the mailbox focused.
    WindowFacts facts() const {
        WindowFacts f;
        f.width = 1200;
        f.height = 800;
        f.active = true;
        f.has_focus = true;
        f.focused = app_->focus.main;
        f.now = clock.steady;
        return f;
    }
    bool act(std::string_view name, const WindowFacts& f) {
        return app().handle_mailbox_action(Action{std::string(name), ""}, f);
    }
    bool act(std::string_view name) { return act(name, facts()); }
    bool key(std::string_view command) { return key(command, facts()); }
    bool key(std::string_view command, const WindowFacts& f) {
        return app().handle_mailbox_action(
            Action{std::string(actions::kDispatchCommand), std::string(command)}, f);
    }
    std::string last_folder() {
        if (bridge.count("state.snapshot") == 0)
            return "";
        return bridge.last("state.snapshot").params.value("folder", "");
    }
    void select(const std::string& id) { app().selected = id; }
};

TEST_F(Keys, MailboxActionsWorkOnlyWhileAMailboxIsShown) {
    struct Step {
        const char* what;
        std::function<void()> arrange;
        bool shown;
    };
    const Step steps[] = {
        {"before the first snapshot", [] {}, false},
        {"the demo mailbox asks to sign in",
         [this] {
             deliver(rpc::Connected{});
             answer_snapshot([](Snap& s) { s.capabilities.can_connect_gmail = true; });
         },
         false},
        {"a mailbox",
         [this] {
             app().refresh();
             respond_last("state.snapshot", load("snapshot_inbox"));
         },
         true},
    };
    for (const auto& step : steps) {
        step.arrange();
        EXPECT_EQ(app().mailbox_shown(), step.shown) << step.what;
        const auto refreshes = bridge.count("mail.refresh");
        EXPECT_EQ(act(actions::kMenuRefresh), step.shown) << step.what;
        EXPECT_EQ(bridge.count("mail.refresh"), refreshes + (step.shown ? 1 : 0)) << step.what;
        EXPECT_EQ(key("compose"), step.shown) << step.what;
        EXPECT_EQ(app().action_enabled(actions::kNextMail), step.shown) << step.what;
        EXPECT_TRUE(app().action_enabled(actions::kQuit)) << step.what;
        app().composer.reset();
    }
    EXPECT_FALSE(act(actions::kActivateSearchFilter)) << "the search panel's own action";
    EXPECT_FALSE(app().action_enabled(actions::kMailKey));
}

TEST_F(Keys, ArchiveWaitsForAnOpenDialogToClose) {
    show_inbox();
    select("demo-0");
    auto with_dialog = facts();
    with_dialog.open_layers = {std::string(parvex_client::kDialogLayer)};
    EXPECT_TRUE(act(actions::kArchiveMail, with_dialog));
    EXPECT_EQ(bridge.count("thread.triage"), 0u);
    EXPECT_TRUE(act(actions::kArchiveMail));  // the dialog is closing: no longer listed
    ASSERT_EQ(bridge.count("thread.triage"), 1u);
    EXPECT_EQ(bridge.last("thread.triage").params["action"], "archive");
    EXPECT_EQ(bridge.last("thread.triage").params["threadIds"], json::array({"demo-0"}));
}

TEST_F(Keys, ThePrefixWindow) {
    struct Case {
        const char* what;
        std::vector<std::pair<milliseconds, const char*>> keys;  // wait, then the key
        std::string folder;                                      // "" for no move
        std::size_t triages;
    };
    const Case cases[] = {
        {"g t", {{milliseconds(0), "prefix"}, {milliseconds(500), "folder-sent"}}, "Sent", 0},
        {"t alone", {{milliseconds(0), "folder-sent"}}, "", 0},
        {"g, a pause, t", {{milliseconds(0), "prefix"}, {milliseconds(900), "folder-sent"}}, "", 0},
        {"g s opens Starred",
         {{milliseconds(0), "prefix"}, {milliseconds(100), "star"}},
         "Starred",
         0},
        {"g # opens Trash",
         {{milliseconds(0), "prefix"}, {milliseconds(100), "trash"}},
         "Trash",
         0},
        {"g x checks and uses the prefix up",
         {{milliseconds(0), "prefix"}, {milliseconds(100), "check"}, {milliseconds(100), "trash"}},
         "",
         1},
        {"g g restarts the window",
         {{milliseconds(0), "prefix"},
          {milliseconds(800), "prefix"},
          {milliseconds(800), "folder-drafts"}},
         "Drafts",
         0},
    };
    for (const auto& c : cases) {
        build();
        show_inbox();
        select("demo-0");
        const auto snapshots = bridge.count("state.snapshot");
        for (const auto& [wait, name] : c.keys) {
            clock.advance(wait);
            EXPECT_TRUE(key(name)) << c.what << ": " << name;
        }
        const bool moved = bridge.count("state.snapshot") > snapshots;
        EXPECT_EQ(moved ? last_folder() : "", c.folder) << c.what;
        EXPECT_EQ(bridge.count("thread.triage"), c.triages) << c.what;
    }
    // "e" is an action of its own, and "g e" still opens the Archive.
    build();
    show_inbox();
    select("demo-0");
    EXPECT_TRUE(key("prefix"));
    clock.advance(milliseconds(300));
    EXPECT_TRUE(act(actions::kArchiveMail));
    EXPECT_EQ(last_folder(), "Archive");
    EXPECT_EQ(bridge.count("thread.triage"), 0u);
}

TEST_F(Keys, EnterRepliesInTheReaderAndOpensInTheList) {
    struct Case {
        const char* what;
        bool reader;
        bool reply_all;
        bool text_field;   // a focused control that is not the mailbox or a row
        const char* mode;  // the draft asked for; "" for none
        bool handled;
    };
    const Case cases[] = {
        {"reader, reply", true, false, false, "reply", true},
        {"reader, reply all", true, true, false, "reply-all", true},
        {"a text field", true, true, true, "", false},
    };
    for (const auto& c : cases) {
        build();
        deliver(rpc::Connected{});
        answer_snapshot([&](Snap& s) { s.preferences.default_reply_all = c.reply_all; });
        select("demo-0");
        app().reader_shown = c.reader;
        auto f = facts();
        if (c.text_field)
            f.focused = parvex_client::FocusHandle{};
        EXPECT_EQ(key("open", f), c.handled) << c.what;
        if (*c.mode == '\0') {
            EXPECT_EQ(bridge.count("draft.create"), 0u) << c.what;
            continue;
        }
        ASSERT_EQ(bridge.count("draft.create"), 1u) << c.what;
        EXPECT_EQ(bridge.last("draft.create").params["mode"], c.mode) << c.what;
        EXPECT_EQ(bridge.last("draft.create").params["threadId"], "demo-0") << c.what;
    }
}

TEST_F(Keys, TabSwitchesSplitsOnlyInThePlainInbox) {
    show_inbox();
    ASSERT_EQ(app().list.split, "All");
    EXPECT_TRUE(key("next-split"));
    ASSERT_EQ(bridge.count("split.select"), 1u);
    EXPECT_EQ(bridge.last("split.select").params["split"], "Important");
    EXPECT_TRUE(key("previous-split"));
    EXPECT_EQ(bridge.last("split.select").params["split"], "All");

    // Elsewhere the key moves the focus, and says so when it cannot.
    auto field = facts();
    field.focused = parvex_client::FocusHandle{};
    EXPECT_TRUE(key("next-split", field));
    EXPECT_EQ(window.focus_moves, std::vector<bool>{true});
    window.focus_move_error = "no focus chain";
    EXPECT_TRUE(key("previous-split", field));
    EXPECT_EQ(window.focus_moves, (std::vector<bool>{true, false}));
    EXPECT_EQ(app().notices.status, "Focus navigation unavailable: no focus chain");
    EXPECT_EQ(bridge.count("split.select"), 2u);

    // Shift-Tab on the first quick filter returns to the search field.
    app().search.filter_focus = {parvex_client::FocusHandle::make(),
                                 parvex_client::FocusHandle::make()};
    auto chip = facts();
    chip.focused = app().search.filter_focus.front();
    window.focused.clear();
    EXPECT_TRUE(key("previous-split", chip));
    EXPECT_EQ(window.focused, std::vector<parvex_client::FocusHandle>{app().search.input_focus});
}

TEST_F(Keys, CmdZUndoesOnlyWhatAToastOffers) {
    show_inbox();
    EXPECT_FALSE(key("undo-shown")) << "the focused widget undoes its own typing";
    EXPECT_EQ(bridge.count("mail.undo"), 0u);

    // An answered change's toast: its own undo id goes back to the engine.
    app().refresh();
    answer_snapshot([](Snap& s) { s.notice = "Conversation archived"; });
    parvex_client::notices::ActionNotice notice;
    notice.account = "demo";
    notice.text = "Marked Done";
    notice.phase = parvex_client::notices::ActionNotice::Answered{"u7", std::nullopt, 0};
    notice.sequence = app().notices.next_sequence();
    app().notices.action = notice;
    EXPECT_TRUE(key("undo-shown"));
    ASSERT_EQ(bridge.count("mail.undo"), 1u);
    EXPECT_EQ(bridge.last("mail.undo").params["undoId"], "u7");
    app().notices.action.reset();

    // A discard's toast: the drafts come back, nothing is sent.
    app().discard_later("demo", "demo", "d4", 1, std::nullopt);
    (void)app().notice_drawn();
    const auto calls = bridge.calls.size();
    EXPECT_TRUE(key("undo-shown"));
    EXPECT_FALSE(app().notices.discard);
    EXPECT_FALSE(app().hidden_drafts.contains("d4"));
    EXPECT_EQ(bridge.calls.size(), calls);

    // A held send's toast, even with a change's toast waiting behind it: the send is undone.
    app().notices.action = notice;
    app().refresh();
    answer_snapshot([](Snap& s) {
        s.notice = "Conversation archived";
        s.undo_send = parvex_protocol::snapshot::ScheduledSend{};
        s.undo_send->account_id = "demo";
        s.undo_send->draft_id = "d5";
    });
    EXPECT_TRUE(key("undo"));
    ASSERT_EQ(bridge.count("delivery.undo"), 1u);
    EXPECT_EQ(bridge.last("delivery.undo").params["draftId"], "d5");
    EXPECT_EQ(bridge.count("mail.undo"), 1u);
}

TEST_F(Keys, AccountKeysSwitchToTheNthAccount) {
    deliver(rpc::Connected{});
    answer_snapshot([](Snap& s) {
        auto other = s.accounts.front();
        other.id = "other";
        other.email = "other@example.com";
        s.accounts.push_back(other);
    });
    const auto calls = bridge.calls.size();
    EXPECT_TRUE(key("account-1"));
    EXPECT_EQ(bridge.calls.size(), calls) << "the first account is shown already";
    EXPECT_TRUE(key("account-3"));
    EXPECT_EQ(bridge.calls.size(), calls) << "there is no third";
    EXPECT_TRUE(key("account-2"));
    EXPECT_EQ(app().connection.switch_target.value_or(app().connection.pending_switch.value_or("")),
              "other");
}

TEST_F(Keys, OneConversationCommandsRefuseSeveralCheckedRows) {
    show_inbox();
    app().toggle_checked("demo-0");
    app().toggle_checked("demo-1");
    EXPECT_TRUE(key("forward"));
    EXPECT_EQ(app().notices.status, "Select one conversation");
    EXPECT_EQ(bridge.count("draft.create"), 0u);
    EXPECT_TRUE(key("star"));
    ASSERT_EQ(bridge.count("thread.triage"), 1u);
    EXPECT_EQ(bridge.last("thread.triage").params["threadIds"], json::array({"demo-0", "demo-1"}));
    EXPECT_EQ(bridge.last("thread.triage").params["action"], "star");
}

TEST_F(Keys, ConfirmingADialogArmsTheFocusRestoreFirst) {
    show_inbox();
    auto with_dialog = facts();
    with_dialog.open_layers = {std::string(parvex_client::kDialogLayer)};
    EXPECT_FALSE(
        app().capture_mailbox_action(Action{std::string(actions::kConfirm), ""}, with_dialog))
        << "the dialog still gets its confirm";
    EXPECT_TRUE(app().focus.restore_deadline.has_value());
}

}  // namespace key_dispatch_test

namespace key_dispatch_test {

TEST_F(Keys, EscapeLeavesTheInnermostState) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::function<bool()> left;  // the state it left is gone
        bool refocused;
    };
    const Case cases[] = {
        {"a dialog", [] {}, [this] { return window.dialogs_closed == 1; }, true},
        // The closing drawer gives the focus back itself.
        {"the drawer", [this] { app().drawer.open = true; }, [this] { return !app().drawer.open; },
         true},
        {"the reader",
         [this] {
             app().selected = "demo-0";
             app().reader_shown = true;
         },
         [this] { return !app().reader_shown; }, true},
        {"checked rows", [this] { app().toggle_checked("demo-2"); },
         [this] { return app().list.checked.empty(); }, true},
        {"the list cursor", [this] { app().selected = "demo-3"; },
         [this] { return !app().selected; }, true},
    };
    for (const auto& c : cases) {
        build();
        show_inbox();
        c.arrange();
        auto f = facts();
        if (std::string_view(c.what) == "a dialog")
            f.open_layers = {std::string(parvex_client::kDialogLayer)};
        window.focused.clear();
        EXPECT_TRUE(key("escape", f)) << c.what;
        EXPECT_TRUE(c.left()) << c.what;
        EXPECT_EQ(!window.focused.empty() && window.focused.back() == app().focus.main, c.refocused)
            << c.what;
    }
}

TEST_F(Keys, ADialogOrAWaitingSignInTakesNoOtherCommand) {
    show_inbox();
    app().selected = "demo-0";
    auto with_dialog = facts();
    with_dialog.open_layers = {std::string(parvex_client::kDialogLayer)};
    EXPECT_TRUE(key("star", with_dialog));
    EXPECT_EQ(bridge.count("thread.triage"), 0u);

    app().connection.sign_in = parvex_client::app::connect::AccountConnection{};
    EXPECT_TRUE(key("star"));
    EXPECT_EQ(bridge.count("thread.triage"), 0u);
    EXPECT_TRUE(key("escape"));
    EXPECT_FALSE(app().connection.sign_in) << "Escape cancels a sign-in that has not started";
}

}  // namespace key_dispatch_test
