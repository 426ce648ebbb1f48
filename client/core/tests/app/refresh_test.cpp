// Asking for a new snapshot: one request per view, and none when the change is already shown.
#include <gtest/gtest.h>

#include "../support/app_fixture.hpp"

namespace refresh_test {
using namespace client_test;
using app::Intent;

class Refresh : public AppFixture {};

TEST_F(Refresh, OneRequestPerViewAndANewViewAsksAgain) {
    show_inbox();
    const auto before = bridge.count("state.snapshot");
    app().refresh();
    app().refresh();
    EXPECT_EQ(bridge.count("state.snapshot"), before + 1);
    app().list.folder = "Starred";
    app().refresh();
    EXPECT_EQ(bridge.count("state.snapshot"), before + 2);
    const auto& ask = bridge.last("state.snapshot");
    EXPECT_EQ(ask.params, json({{"accountId", "demo"},
                                {"folder", "Starred"},
                                {"split", "All"},
                                {"query", ""},
                                {"unreadOnly", false},
                                {"starredOnly", false},
                                {"attachmentsOnly", false},
                                {"offset", 0},
                                {"limit", 50},
                                {"includeDrafts", true}}));
}

TEST_F(Refresh, AnAcknowledgedChangeAlreadyShownAsksForNothing) {
    show_inbox();
    auto raised = load_snapshot("snapshot_inbox");
    raised.revision = 12;
    app().refresh();
    respond_last("state.snapshot", snapshot_json(raised));
    ASSERT_EQ(app().snapshot->revision, 12u);
    struct Case {
        json answer;
        bool refresh;
    };
    const Case cases[] = {
        {json{{"accountId", "demo"}, {"revision", 10}}, false},
        {json{{"accountId", "demo"}, {"revision", 12}}, false},
        {json{{"accountId", "other"}, {"revision", 10}}, true},
        {json{{"accountId", "demo"}}, true},
        {json{{"accountId", "demo"}, {"revision", -3}}, true},
        {json{{"accountId", "demo"}, {"revision", 10.5}}, true},
        {json("ok"), true},
    };
    for (const auto& c : cases) {
        const auto before = bridge.count("state.snapshot");
        app().refresh_after_mutation(c.answer);
        EXPECT_EQ(bridge.count("state.snapshot"), before + (c.refresh ? 1 : 0)) << c.answer;
        // Settle the request so that the next case is not held back by it.
        if (c.refresh)
            app().intents.erase(bridge.last("state.snapshot").id);
    }
}

TEST_F(Refresh, BeforeTheFirstSnapshotTheAccountToRestoreGetsTheInbox) {
    app().connected = true;
    app().connection.restore_account = "demo";
    app().list.folder = "Sent";
    app().refresh();
    const auto& ask = bridge.last("state.snapshot");
    EXPECT_FALSE(ask.params.contains("accountId"));
    EXPECT_EQ(ask.params["folder"], "Inbox");
    EXPECT_EQ(ask.params["split"], "All");
}

TEST_F(Refresh, NothingWhileDisconnectedOrWhileASignInPolls) {
    app().refresh();
    EXPECT_EQ(bridge.count("state.snapshot"), 0u);
    show_inbox();
    app().connection.sign_in = app::connect::AccountConnection{};
    app().connection.sign_in->started = true;
    app().list.folder = "Sent";
    const auto before = bridge.count("state.snapshot");
    app().refresh();
    EXPECT_EQ(bridge.count("state.snapshot"), before);
}

TEST_F(Refresh, APendingSearchOfThisViewBringsTheList) {
    show_inbox();
    app().intents.emplace(
        900, Intent(Intent::Search{app().list_scope(), app().search_generation, 100, 0}));
    app().list.window_start = 0;
    const auto before = bridge.count("state.snapshot");
    app().refresh();
    EXPECT_EQ(bridge.count("state.snapshot"), before);
}

}  // namespace refresh_test
