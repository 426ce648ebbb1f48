// The one-second tick and the 100 ms quit watch: wake-ups, the window and network reports, the
// toasts' lifetimes, and quit requests of the desktop.
#include <gtest/gtest.h>

#include "../support/app_fixture.hpp"
#include "parvex_protocol/snapshot.hpp"

namespace tick_test {
using namespace client_test;
using Snap = parvex_protocol::snapshot::Snapshot;
using std::chrono::milliseconds;
using std::chrono::seconds;

class Tick : public AppFixture {
  protected:
    // The engine connected, the Inbox shown and the reports made at connection answered.
    void connect() {
        show_inbox();
        settle_reports();
    }
    void settle_reports() {
        for (const char* method : {"mail.setFrontmost", "mail.setNetwork"}) {
            if (bridge.count(method) > answered_[method]) {
                respond_last(method, json{{"ok", true}});
                answered_[method] = bridge.count(method);
            }
        }
    }
    // One tick a second later.
    void tick() {
        clock.advance(seconds(1));
        app().tick();
    }
    std::vector<std::string> networks_sent() const {
        std::vector<std::string> out;
        for (const auto& call : bridge.sent("mail.setNetwork"))
            out.push_back(call.params.value("network", "?"));
        return out;
    }
    // An answered Undo toast of an archive.
    void notices_action() {
        parvex_client::notices::ActionNotice notice;
        notice.account = "demo";
        notice.count = 1;
        notice.text = "Marked Done";
        notice.phase = parvex_client::notices::ActionNotice::Answered{};
        notice.sequence = app().notices.next_sequence();
        app().notices.action = notice;
    }
    std::map<std::string, std::size_t> answered_;
};

TEST_F(Tick, AWakeUpSyncsOnlyWithTheEngineConnected) {
    // Disconnected: the mark is used up and nothing is sent.
    platform.system_event = true;
    app().tick();
    EXPECT_EQ(platform.system_event_takes, 1);
    EXPECT_FALSE(platform.system_event);
    EXPECT_EQ(bridge.count("mail.systemSync"), 0u);

    connect();
    app().tick();
    EXPECT_EQ(bridge.count("mail.systemSync"), 0u) << "no wake-up, no sync";
    platform.system_event = true;
    app().tick();
    ASSERT_EQ(bridge.count("mail.systemSync"), 1u);
    EXPECT_EQ(bridge.last("mail.systemSync").params, json::object());
    EXPECT_TRUE(app().intents.at(bridge.last("mail.systemSync").id).is<app::Intent::SystemSync>());
}

TEST_F(Tick, TheNetworkIsReportedOnEveryChangeSeenAtATick) {
    struct Case {
        const char* what;
        std::vector<std::optional<int>> costs;  // the platform's cost at each tick
        std::vector<std::string> sent;          // after the one made at connection
    };
    const Case cases[] = {
        {"unchanged", {0, 0, 0}, {}},
        {"metered twice is told once", {1, 1}, {"metered"}},
        {"back and forth", {1, 0, 1}, {"metered", "unmetered", "metered"}},
        {"constrained", {2}, {"constrained"}},
        {"before the first network update", {-1, -1}, {}},
        {"an unknown cost", {7}, {}},
        {"nothing watches the network", {std::nullopt, 1, std::nullopt}, {"metered", "unmetered"}},
    };
    for (const auto& c : cases) {
        build();
        answered_.clear();
        platform.cost = 0;
        connect();
        const auto before = networks_sent();
        ASSERT_EQ(before, std::vector<std::string>{"unmetered"}) << c.what;
        for (const auto& cost : c.costs) {
            platform.cost = cost;
            tick();
            settle_reports();
        }
        auto sent = networks_sent();
        sent.erase(sent.begin());
        EXPECT_EQ(sent, c.sent) << c.what;
    }
}

TEST_F(Tick, OneNetworkReportAtATimeAndAFailedOneIsRepeatedTwice) {
    platform.cost = 0;
    connect();
    platform.cost = 1;
    tick();
    ASSERT_EQ(bridge.count("mail.setNetwork"), 2u);
    platform.cost = 2;
    tick();
    EXPECT_EQ(bridge.count("mail.setNetwork"), 2u) << "the first is still unanswered";
    respond_last("mail.setNetwork", json{{"ok", true}});
    tick();
    EXPECT_EQ(networks_sent().back(), "constrained");
    respond_last("mail.setNetwork", json{{"ok", true}});

    // Failures: the kind is forgotten and told again twice, then kept until it changes.
    platform.cost = 1;
    const auto base = bridge.count("mail.setNetwork");
    for (std::size_t i = 1; i <= 3; ++i) {
        tick();
        ASSERT_EQ(bridge.count("mail.setNetwork"), base + i);
        EXPECT_EQ(networks_sent().back(), "metered");
        fail(bridge.last("mail.setNetwork").id, "socket closed");
    }
    tick();
    EXPECT_EQ(bridge.count("mail.setNetwork"), base + 3) << "the third failure keeps it";
    platform.cost = 0;
    tick();
    EXPECT_EQ(networks_sent().back(), "unmetered") << "a change is told again";
}

TEST_F(Tick, FrontmostIsToldOnChangeAndAgainAfterAFailure) {
    connect();
    const auto before = bridge.count("mail.setFrontmost");
    tick();
    EXPECT_EQ(bridge.count("mail.setFrontmost"), before) << "the engine knows it already";
    app().window_active = true;
    tick();
    ASSERT_EQ(bridge.count("mail.setFrontmost"), before + 1);
    EXPECT_EQ(bridge.last("mail.setFrontmost").params, (json{{"frontmost", true}}));
    app().window_active = false;
    tick();
    EXPECT_EQ(bridge.count("mail.setFrontmost"), before + 1) << "one report at a time";
    fail(bridge.last("mail.setFrontmost").id, "socket closed");
    tick();
    ASSERT_EQ(bridge.count("mail.setFrontmost"), before + 2);
    EXPECT_EQ(bridge.last("mail.setFrontmost").params, (json{{"frontmost", false}}));
    fail(bridge.last("mail.setFrontmost").id, "socket closed");
    tick();
    EXPECT_EQ(bridge.count("mail.setFrontmost"), before + 3)
        << "after a failure the same value is told again";
}

TEST_F(Tick, ToastsLastSevenSecondsOfUnpausedTime) {
    connect();
    struct Case {
        const char* what;
        bool active;
        bool hover;
        int ticks;
        bool gone;
    };
    const Case cases[] = {
        {"six seconds", true, false, 6, false},
        {"seven seconds", true, false, 7, true},
        {"window in the background", false, false, 12, false},
        {"pointer resting on the toast", true, true, 12, false},
    };
    for (const auto& c : cases) {
        app().window_active = c.active;
        app().notices.hovered = c.hover;
        app().sync_toast_pause();
        notices_action();
        // The discard is the newer toast, so it is the one drawn and its time runs too.
        app().discard_later("demo", "demo", "d9", 5, std::nullopt);
        (void)app().notice_drawn();
        const auto deletes = bridge.count("draft.delete");
        for (int i = 0; i < c.ticks; ++i)
            tick();
        EXPECT_EQ(!app().notices.action.has_value(), c.gone) << c.what;
        EXPECT_EQ(bridge.count("draft.delete"), deletes + (c.gone ? 1 : 0)) << c.what;
        EXPECT_EQ(!app().notices.discard.has_value(), c.gone) << c.what;
        app().notices.discard.reset();
        app().notices.action.reset();
    }
}

TEST_F(Tick, AnUnansweredActionsToastDoesNotAge) {
    connect();
    app().window_active = true;
    app().sync_toast_pause();
    notices_action();
    app().notices.action->phase = parvex_client::notices::ActionNotice::Pending{1, false};
    for (int i = 0; i < 10; ++i)
        tick();
    EXPECT_TRUE(app().notices.action.has_value());
}

TEST_F(Tick, APlainEngineNoticeIsClearedAfterSevenSeconds) {
    struct Case {
        const char* what;
        bool error;
        int ticks;
        std::size_t clears;
    };
    const Case cases[] = {
        {"six seconds", false, 6, 0},
        {"seven seconds", false, 7, 1},
        {"long after", false, 15, 1},
        {"an error notice stays", true, 15, 0},
    };
    for (const auto& c : cases) {
        build();
        answered_.clear();
        deliver(rpc::Connected{});
        answer_snapshot([&](Snap& s) {
            s.notice = "Archived";
            s.notice_id = "5";
            s.error = c.error;
        });
        settle_reports();
        app().window_active = true;
        app().sync_toast_pause();
        for (int i = 0; i < c.ticks; ++i)
            tick();
        ASSERT_EQ(bridge.count("mail.notice.clear"), c.clears) << c.what;
        if (c.clears) {
            EXPECT_EQ(bridge.last("mail.notice.clear").params,
                      (json{{"accountId", "demo"}, {"noticeId", "5"}}))
                << c.what;
        }
    }
}

TEST_F(Tick, AnUndoSendCountdownRedrawsEverySecond) {
    deliver(rpc::Connected{});
    answer_snapshot([](Snap& s) {
        s.undo_send = parvex_protocol::snapshot::ScheduledSend{};
        s.undo_send->draft_id = "d1";
    });
    const int before = window.notifies;
    tick();
    tick();
    EXPECT_GE(window.notifies, before + 2);
}

class QuitWatch : public Tick {};

TEST_F(QuitWatch, ADesktopQuitRequestQuitsWhenNothingIsPending) {
    struct Case {
        const char* what;
        bool deferred;  // the desktop holds a quit back, and ends the program itself
        int quits;
    };
    const Case cases[] = {{"client quits", false, 1}, {"desktop ends it", true, 0}};
    for (const auto& c : cases) {
        build();
        connect();
        platform.quits = 0;
        platform.finish_calls = 0;
        platform.deferred_quit = c.deferred;
        platform.quit_request = true;
        app().quit_watch();
        EXPECT_EQ(platform.finish_calls, 1) << c.what;
        EXPECT_EQ(platform.quits, c.quits) << c.what;
        EXPECT_FALSE(platform.quit_request) << c.what;
    }
}

TEST_F(QuitWatch, WithoutARequestAHeldBackQuitIsDroppedUnlessAQuitWaits) {
    connect();
    app().quit_watch();
    EXPECT_EQ(platform.dropped_quits, 1);
    app().quit_pending = true;
    app().quit_watch();
    EXPECT_EQ(platform.dropped_quits, 1);
    EXPECT_EQ(platform.quits, 0);
}

TEST_F(QuitWatch, TheWindowComesForwardWhenTheQuitWaitsForASendOrCannotGoOn) {
    struct Case {
        const char* what;
        bool quit_pending;
        bool connected;
        bool sending;
        bool awaiting_refresh;
        bool brought;
    };
    const Case cases[] = {
        {"a send is under way", true, true, true, false, true},
        {"the send's outcome is being asked", true, true, false, true, true},
        {"saving only", true, true, false, false, false},
        {"the engine connection dropped", true, false, false, false, true},
        {"the quit ended", false, true, false, false, true},
    };
    for (const auto& c : cases) {
        build();
        connect();
        if (c.sending) {
            app().refresh();
            answer_snapshot([](Snap& s) { s.sending_in_flight = true; });
        }
        if (c.awaiting_refresh) {
            app().refresh();
            ASSERT_TRUE(app().intents.contains(bridge.last("state.snapshot").id)) << c.what;
            app().awaiting_send_refresh = true;
        }
        if (!c.connected)
            app().connected = false;
        app().quit_pending = c.quit_pending;
        app().bring_forward_pending = true;
        platform.brought_forward = 0;
        app().quit_watch();
        EXPECT_EQ(platform.brought_forward, c.brought ? 1 : 0) << c.what;
        EXPECT_EQ(app().bring_forward_pending, !c.brought) << c.what;
    }
}

}  // namespace tick_test
