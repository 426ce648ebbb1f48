// MailApp's frame: the screen chosen, the start-up screen's lines, the mailbox layout it derives,
// the sidebar toggle, the pill's commands and the toast it presents.
#include <gtest/gtest.h>

#include "../support/app_fixture.hpp"

namespace frame_test {
using namespace client_test;
using namespace std::chrono_literals;
using parvex_client::WindowFacts;
using parvex_client::screens::Screen;
using parvex_client::screens::StartupContent;

class Frame : public AppFixture {
  protected:
    WindowFacts facts(double width = 1380, double height = 900) {
        WindowFacts f;
        f.width = width;
        f.height = height;
        f.active = true;
        f.has_focus = true;
        f.focused = app().focus.main;
        f.focus_path = {app().focus.main};
        f.now = clock.now();
        return f;
    }
};

TEST_F(Frame, TheStartupScreenShowsTheEngineStatusUntilTheFirstSnapshot) {
    auto view = app().frame(facts());
    EXPECT_EQ(view.screen, Screen::Startup);
    EXPECT_EQ(view.startup.content, StartupContent::Opening);
    EXPECT_EQ(view.startup.status, "Starting mail engine…");
    EXPECT_TRUE(view.startup.engine_line) << "Restart Engine until the engine connects";
    EXPECT_FALSE(view.startup.status_prominent);

    deliver(rpc::Connected{});
    view = app().frame(facts());
    EXPECT_EQ(view.screen, Screen::Startup);
    EXPECT_FALSE(view.startup.engine_line) << "connected: only \"Opening Parvex…\" remains";

    respond_last("state.snapshot", load("snapshot_inbox"));
    view = app().frame(facts());
    EXPECT_EQ(view.screen, Screen::Mailbox);
    EXPECT_TRUE(view.mailbox.sidebar_docked);
    EXPECT_EQ(view.mailbox.content, parvex_client::layout::CardContent::ThreadList);
}

TEST_F(Frame, AFailedEngineOffersRestartOnTheStartupScreen) {
    deliver(rpc::Stopped{"Another Parvex instance owns this mailbox."});
    const auto view = app().frame(facts());
    EXPECT_EQ(view.screen, Screen::Startup);
    EXPECT_TRUE(view.startup.engine_line);
    EXPECT_TRUE(view.startup.status_prominent);
    EXPECT_EQ(view.startup.status, "Another Parvex instance owns this mailbox.");
    app().restart_engine();
    EXPECT_EQ(bridge.restarts, 1);
}

TEST_F(Frame, TheSidebarToggleFoldsTheDockedSidebarOrOpensTheDrawer) {
    show_inbox();
    app().frame(facts(1380));
    app().toggle_sidebar_with(false);
    EXPECT_TRUE(app().sidebar_pane.hidden);
    auto view = app().frame(facts(1380));
    EXPECT_FALSE(view.mailbox.sidebar_docked);
    EXPECT_EQ(view.mailbox.toggle_label, "Show Sidebar");
    EXPECT_TRUE(parvex_client::sidebar::SidebarState::load(dir.path).hidden)
        << "kept in sidebar.json";

    app().toggle_sidebar_with(true);
    view = app().frame(facts(1380));
    EXPECT_TRUE(view.animating) << "a pointer click slides";
    EXPECT_LT(view.mailbox.docked_openness, 1);
    clock.advance(250ms);
    view = app().frame(facts(1380));
    EXPECT_FALSE(view.animating);
    EXPECT_EQ(view.mailbox.docked_openness, 1);
    EXPECT_FALSE(app().sidebar_pane.slide) << "a finished slide is cleared";

    app().frame(facts(800));
    app().toggle_sidebar_with(false);
    EXPECT_TRUE(app().drawer.open);
    EXPECT_EQ(window.focused.back(), app().drawer.focus) << "the drawer takes the keyboard";
    auto in_drawer = facts(800);
    in_drawer.focus_path = {app().drawer.focus};
    in_drawer.focused = app().drawer.focus;
    view = app().frame(in_drawer);
    EXPECT_TRUE(view.mailbox.drawer);
    EXPECT_EQ(view.mailbox.toggle_label, "Hide Sidebar");

    // Widening the window closes an open drawer without a slide.
    auto wide = facts(1000);
    wide.focus_path = {app().drawer.focus};
    wide.focused = app().drawer.focus;
    view = app().frame(wide);
    EXPECT_FALSE(app().drawer.open);
    EXPECT_FALSE(app().drawer.slide);
    EXPECT_FALSE(view.mailbox.drawer);
}

TEST_F(Frame, ThePillRefreshesAndTogglesTheContextPanel) {
    show_inbox();
    app().frame(facts(1600));
    app().run_pill_command(parvex_client::layout::PillCommand::Refresh, true);
    EXPECT_EQ(bridge.count("mail.refresh"), 1u);
    EXPECT_EQ(bridge.last("mail.refresh").params["accountId"], app().account_id.value());

    EXPECT_TRUE(app().motion.context_shown) << "the panel is open from the start";
    app().run_pill_command(parvex_client::layout::PillCommand::ToggleContext, true);
    auto view = app().frame(facts(1600));
    EXPECT_FALSE(app().motion.context_shown);
    clock.advance(200ms);
    app().frame(facts(1600));
    app().run_pill_command(parvex_client::layout::PillCommand::ToggleContext, true);
    view = app().frame(facts(1600));
    EXPECT_TRUE(app().motion.context_shown);
    EXPECT_TRUE(view.animating) << "a pointer toggle slides the panel in";
    clock.advance(200ms);
    view = app().frame(facts(1600));
    EXPECT_EQ(view.mailbox.context_openness, 1);
    EXPECT_TRUE(view.mailbox.context_slot);

    view = app().frame(facts(1200));
    EXPECT_EQ(view.mailbox.context_openness, 0) << "no room: hidden at once";
    EXPECT_FALSE(view.animating);
}

TEST_F(Frame, TheEngineNoticeBecomesAToastThatFadesWhenItGoes) {
    deliver(rpc::Connected{});
    answer_snapshot([](auto& s) {
        s.notice = "Marked Done";
        s.notice_id = "n1";
        s.notice_can_undo = true;
        s.notice_count = 3;
    });
    auto view = app().frame(facts());
    ASSERT_TRUE(view.toast.model);
    EXPECT_EQ(view.toast.model->text, "Marked Done");
    EXPECT_TRUE(view.toast.model->show_count);
    ASSERT_EQ(view.toast.model->actions.size(), 2u);
    EXPECT_EQ(view.toast.model->actions[0].kind, parvex_client::toast::ToastActionKind::Undo);
    EXPECT_EQ(view.live.id, "mail-status-live-region:notice:" + app().snapshot->account_id + ":n1");
    EXPECT_EQ(view.live.text, "Marked Done (3)");

    app().toast_action_for(std::string("stale key"),
                           parvex_client::toast::ToastActionKind::Dismiss);
    EXPECT_EQ(bridge.count("mail.notice.clear"), 0u) << "a changed toast ignores its old buttons";

    app().toast_action_for(view.toast.model->key, parvex_client::toast::ToastActionKind::Dismiss);
    EXPECT_EQ(bridge.count("mail.notice.clear"), 1u);
    EXPECT_EQ(bridge.last("mail.notice.clear").params["noticeId"], "n1");
    EXPECT_FALSE(app().notice_drawn()) << "a dismissed notice is not shown again";

    // The engine notice stays undoable from its (unchanged) key; the toast reads "Undoing…"
    // until a snapshot reaches the revision of the undo's answer.
    app().toast_action_for(view.toast.model->key, parvex_client::toast::ToastActionKind::Undo);
    ASSERT_EQ(bridge.count("mail.undo"), 1u);
    EXPECT_EQ(bridge.last("mail.undo").params,
              (json{{"accountId", app().snapshot->account_id}, {"noticeId", "n1"}}));
    view = app().frame(facts());
    ASSERT_TRUE(view.toast.model);
    EXPECT_EQ(view.toast.model->text, "Undoing…");
    const auto undone_at = app().snapshot->revision + 1;
    respond_last("mail.undo", json{{"ok", true}, {"revision", undone_at}});

    app().refresh();
    answer_snapshot([&](auto& s) {
        s.notice.clear();
        s.revision = undone_at;
    });
    view = app().frame(facts());
    ASSERT_TRUE(view.toast.model) << "the vanished toast fades out";
    EXPECT_TRUE(view.toast.fading);
    EXPECT_TRUE(view.animating);
    EXPECT_EQ(view.live.id, "mail-status-live-region");
    clock.advance(150ms);
    view = app().frame(facts());
    EXPECT_FALSE(view.toast.model);
}

TEST_F(Frame, TheStartupScreenDropsTheToastAndALostEngineShowsTheDisconnectedToast) {
    show_inbox();
    deliver(rpc::Stopped{"Parvex's mail engine stopped."});
    auto view = app().frame(facts());
    EXPECT_EQ(view.screen, Screen::Mailbox) << "the last mailbox stays while the engine is gone";
    ASSERT_TRUE(view.toast.model);
    EXPECT_EQ(view.toast.model->text, "Parvex's mail engine stopped.");
    EXPECT_EQ(view.toast.model->tone, parvex_client::toast::ToastTone::Error);
    ASSERT_EQ(view.toast.model->actions.size(), 2u);
    EXPECT_EQ(view.toast.model->actions[1].kind,
              parvex_client::toast::ToastActionKind::RestartEngine);
    app().toast_action_for(view.toast.model->key,
                           parvex_client::toast::ToastActionKind::RestartEngine);
    EXPECT_EQ(bridge.restarts, 1);

    app().snapshot.reset();
    view = app().frame(facts());
    EXPECT_EQ(view.screen, Screen::Startup);
    EXPECT_FALSE(view.toast.model);
    EXPECT_FALSE(app().toast_layer.kept) << "no toast waits to fade back in";
}

}  // namespace frame_test
