// Native actions: which engine answers reach the desktop, notifications and their
// acknowledgement, and the quit the desktop's guard holds back.
#include <gtest/gtest.h>

#include "../support/app_fixture.hpp"

namespace native_actions_test {
using namespace client_test;
using app::Intent;
using Snap = parvex_protocol::snapshot::Snapshot;

class NativeActions : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        show_inbox();
        platform.native.clear();
    }
};

TEST_F(NativeActions, AnAnswerReachesTheDesktopOnlyForTheShownAccount) {
    struct Case {
        const char* name;
        std::string action;
        std::optional<std::string> shown;     // the mailbox's account
        std::optional<std::string> settings;  // the settings panel's account
        json answer;
        bool reaches;
    };
    const std::vector<Case> cases = {
        {"same account",
         "open",
         "demo",
         std::nullopt,
         {{"accountId", "demo"}, {"path", "/a"}},
         true},
        {"other account",
         "open",
         "demo",
         std::nullopt,
         {{"accountId", "work"}, {"path", "/a"}},
         false},
        {"print of another account",
         "print",
         "demo",
         std::nullopt,
         {{"accountId", "work"}, {"text", "t"}},
         false},
        {"download of another account",
         "download",
         "demo",
         std::nullopt,
         {{"accountId", "work"}, {"path", "/a"}},
         false},
        {"vacation shown in settings",
         "vacation",
         "demo",
         "work",
         {{"accountId", "work"}, {"url", "https://mail.example/v"}},
         true},
        {"vacation of neither",
         "vacation",
         "demo",
         "home",
         {{"accountId", "work"}, {"url", "https://mail.example/v"}},
         false},
        {"open is not let through by settings",
         "open",
         "demo",
         "work",
         {{"accountId", "work"}, {"path", "/a"}},
         false},
        {"no account in answer, none shown",
         "open",
         std::nullopt,
         std::nullopt,
         {{"path", "/a"}},
         true},
        {"no account in answer, one shown", "open", "demo", std::nullopt, {{"path", "/a"}}, false},
        {"account id not a text",
         "open",
         "demo",
         std::nullopt,
         {{"accountId", 7}, {"path", "/a"}},
         false},
        {"unsubscribe of another account",
         "unsubscribe",
         "demo",
         std::nullopt,
         {{"accountId", "work"}, {"targets", json::array()}},
         false},
    };
    for (const auto& c : cases) {
        platform.native.clear();
        app().account_id = c.shown;
        app().settings_panel.account_id = c.settings;
        const auto status_before = app().notices.status;
        auto handled = app().handle_native_response(c.action, c.answer);
        EXPECT_TRUE(handled.ok()) << c.name;
        EXPECT_EQ(platform.native.size(), c.reaches ? 1u : 0u) << c.name;
        EXPECT_EQ(app().notices.status, status_before) << c.name << ": nothing is shown";
    }
}

TEST_F(NativeActions, AnAnswerWithoutWhatItsActionNeedsIsAnError) {
    struct Case {
        std::string action;
        json answer;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"open", {{"accountId", "demo"}}, "No downloaded attachment path"},
        {"download", {{"accountId", "demo"}, {"path", 3}}, "No downloaded attachment path"},
        {"quick-look", {{"accountId", "demo"}}, "No downloaded attachment path"},
        {"print", {{"accountId", "demo"}}, "No printable conversation returned"},
        {"vacation", {{"accountId", "demo"}}, "No vacation settings URL"},
        {"unsubscribe", {{"accountId", "demo"}, {"targets", "x"}}, "No unsubscribe targets"},
        {"reveal", {{"accountId", "demo"}, {"path", "/a"}}, "Unknown native action: reveal"},
    };
    for (const auto& c : cases) {
        platform.native.clear();
        auto handled = app().handle_native_response(c.action, c.answer);
        ASSERT_FALSE(handled.ok()) << c.action;
        EXPECT_EQ(handled.error(), c.error);
        EXPECT_TRUE(platform.native.empty()) << c.action << ": no desktop call";
    }
}

TEST_F(NativeActions, AVacationAnswerArrivingAfterASwitchOpensNothing) {
    app().request_json("account.vacation", {{"accountId", "demo"}}, Intent::Vacation{"demo"});
    app().account_id = "work";
    app().settings_panel.account_id = "work";
    respond_last("account.vacation", {{"accountId", "demo"}, {"url", "https://mail.example/v"}});
    EXPECT_TRUE(platform.native.empty());
}

class Notifications : public NativeActions {
  protected:
    void next_snapshot(std::vector<std::uint64_t> sequences) {
        app().intents.clear();
        app().refresh();
        answer_snapshot([&](Snap& s) {
            s.revision += 1;
            s.notifications.clear();
            for (auto n : sequences)
                s.notifications.push_back({"n" + std::to_string(n), "Title", "Body", n});
        });
    }
    std::vector<std::int64_t> acks() const {
        std::vector<std::int64_t> out;
        for (const auto& c : bridge.sent("notifications.ack")) {
            EXPECT_EQ(c.params["accountId"], "demo");
            out.push_back(c.params["through"].get<std::int64_t>());
        }
        return out;
    }
};

TEST_F(Notifications, AShownNotificationIsAcknowledgedOnceTheDesktopAnswers) {
    app().last_notification = 5;
    next_snapshot({5, 7});
    ASSERT_EQ(platform.notifications, (std::vector<std::string>{"n7"}));
    EXPECT_TRUE(acks().empty()) << "not before the desktop answered";
    platform.notification_answers.at(0)(std::nullopt);
    EXPECT_EQ(acks(), (std::vector<std::int64_t>{7}));
}

TEST_F(Notifications, AFailedNotificationIsReportedAndAcknowledgedAllTheSame) {
    next_snapshot({3});
    platform.notification_answers.at(0)(std::string("The notification service is gone."));
    EXPECT_EQ(app().notices.status,
              "Notification could not be shown. The notification service is gone.");
    EXPECT_EQ(acks(), (std::vector<std::int64_t>{3}));
}

TEST_F(Notifications, AnAnswerAfterTheAccountChangedSendsNothing) {
    next_snapshot({4});
    app().account_id = "work";
    const auto status = app().notices.status;
    platform.notification_answers.at(0)(std::string("failed"));
    EXPECT_TRUE(acks().empty());
    EXPECT_EQ(app().notices.status, status);
}

TEST_F(Notifications, AnAnswerAfterMailAppIsGoneIsDropped) {
    next_snapshot({4});
    auto answer = platform.notification_answers.at(0);
    app_.reset();
    bridge.calls.clear();
    answer(std::nullopt);
    EXPECT_TRUE(bridge.calls.empty());
}

TEST_F(NativeActions, TheQuitWatchQuitsAtOnceOrWaitsForPendingWork) {
    struct Case {
        const char* name;
        bool request;
        bool discards;  // an undoable discard waits to be committed
        bool deferred;  // the desktop held the termination back
        int finishes;
        int quits;
        int drops;
        bool waiting;
        std::string status;
    };
    const std::vector<Case> cases = {
        {"nothing asked", false, false, false, 0, 0, 1, false, ""},
        {"asked, nothing pending, held back", true, false, true, 1, 0, 0, false, ""},
        {"asked, nothing pending, not held", true, false, false, 1, 1, 0, false, ""},
        {"asked with a discard to commit", true, true, true, 0, 0, 0, true,
         "Saving changes before quitting…"},
    };
    for (const auto& c : cases) {
        build();
        show_inbox();
        platform.finish_calls = platform.quits = platform.dropped_quits = 0;
        platform.quit_request = c.request;
        platform.deferred_quit = c.deferred;
        app().notices.status.clear();
        if (c.discards) {
            app().discard_later("demo", "demo", "draft-1", 0, std::nullopt);
        }
        app().quit_watch();
        EXPECT_EQ(platform.finish_calls, c.finishes) << c.name;
        EXPECT_EQ(platform.quits, c.quits) << c.name;
        EXPECT_EQ(platform.dropped_quits, c.drops) << c.name;
        EXPECT_EQ(app().quit_pending, c.waiting) << c.name;
        EXPECT_EQ(app().notices.status, c.status) << c.name;
        if (c.waiting) {
            // A second watch tick while the quit waits neither drops nor quits.
            app().quit_watch();
            EXPECT_EQ(platform.dropped_quits, 0) << c.name;
            EXPECT_EQ(platform.quits, 0) << c.name;
        }
    }
}

}  // namespace native_actions_test

namespace native_actions_test {

TEST_F(Notifications, AnotherAccountsNotificationsStartFromTheirOwnSequence) {
    next_snapshot({40});
    ASSERT_EQ(app().last_notification, 40u);
    ASSERT_FALSE(app().reset_account_keeping_text("work", false));
    EXPECT_EQ(app().last_notification, 0u);
    // The switched-to account's first notification, numbered low, is still delivered.
    platform.notifications.clear();
    app().intents.clear();
    app().connection.switch_transition = false;
    app().account_id = "work";
    app().refresh();
    answer_snapshot([](Snap& s) {
        s.account_id = "work";
        s.revision += 1;
        s.notifications = {{"w1", "Title", "Body", 3}};
    });
    EXPECT_EQ(platform.notifications, (std::vector<std::string>{"w1"}));
}

}  // namespace native_actions_test
