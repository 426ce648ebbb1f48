// Applying mailbox snapshots: which are still wanted, what survives, what the user is told.
#include <gtest/gtest.h>

#include "../support/app_fixture.hpp"

namespace snapshot_test {
using namespace client_test;
using app::Intent;
using Snap = parvex_protocol::snapshot::Snapshot;

class ApplySnapshot : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        show_inbox();
    }
    // Applies a changed copy of the captured Inbox as the answer of a fresh refresh.
    template <typename F>
    void next_snapshot(F&& change) {
        app().list.window_start += 0;
        app().intents.clear();
        app().refresh();
        answer_snapshot(std::forward<F>(change));
    }
};

TEST_F(ApplySnapshot, AStaleRevisionIsDroppedAndAskedAgainUnlessASwitchRuns) {
    const auto base = app().snapshot->revision;
    deliver(rpc::StateChanged{"demo", base + 41});
    const auto before = bridge.count("state.snapshot");
    answer_snapshot([&](Snap& s) { s.revision = base + 40; });
    EXPECT_EQ(app().snapshot->revision, base) << "dropped";
    EXPECT_EQ(bridge.count("state.snapshot"), before + 1) << "asked again";

    app().connection.switch_transition = true;
    app().revisions["demo"] = base + 41;
    app().max_revision = base;
    answer_snapshot([&](Snap& s) {
        s.revision = base + 40;
        s.account_id = "demo";
    });
    EXPECT_EQ(app().snapshot->revision, base + 40) << "applied during the switch";
    EXPECT_FALSE(app().connection.switch_transition);
    EXPECT_EQ(bridge.count("state.snapshot"), before + 2) << "and asked again afterwards";
    EXPECT_EQ(app().announced_revision, base + 41);
}

TEST_F(ApplySnapshot, AnotherAccountsSnapshotChangesNothing) {
    const auto shown = app().snapshot;
    const auto status = app().notices.status;
    next_snapshot([](Snap& s) {
        s.account_id = "someone-else";
        s.revision += 5;
        s.rows.clear();
    });
    EXPECT_EQ(app().snapshot, shown);
    EXPECT_EQ(app().notices.status, status);
    EXPECT_EQ(app().account_id, std::optional<std::string>("demo"));
}

TEST_F(ApplySnapshot, AnAccountToRestoreIsSelectedAgainOrReportedGone) {
    auto with_accounts = [](Snap& s, std::vector<std::string> ids) {
        s.accounts.clear();
        for (auto& id : ids)
            s.accounts.push_back({id, id + "@example.com", "gmail", id, std::nullopt, false});
    };
    // Still signed in: selected again; the snapshot is not shown.
    app().snapshot->accounts.push_back({"work", "work@example.com", "gmail", "Work", {}, false});
    app().connection.restore_account = "work";
    const auto shown = app().snapshot;
    next_snapshot([&](Snap& s) { with_accounts(s, {"demo", "work"}); });
    EXPECT_EQ(app().snapshot, shown);
    EXPECT_EQ(bridge.last("account.select").params, json({{"accountId", "work"}}));

    // Gone: told with the address the shown snapshot knew.
    app().connection.restore_account = "work";
    next_snapshot([&](Snap& s) {
        with_accounts(s, {"demo"});
        s.revision += 3;
    });
    EXPECT_EQ(app().notices.status, "work@example.com is no longer signed in.");
    EXPECT_NE(app().snapshot, shown) << "the shown account's snapshot goes on";
    EXPECT_FALSE(app().connection.restore_account);
}

TEST_F(ApplySnapshot, AFailedReturnIsReportedWithTheStoredError) {
    app().connection.restore_account = "work";
    app().connection.restore_error = load_error("error_account_changed");
    next_snapshot([](Snap& s) { s.revision += 1; });
    EXPECT_EQ(app().notices.status,
              "Couldn't return to work. Account changed. Refresh the mailbox.");
    EXPECT_FALSE(app().connection.restore_error);
}

TEST_F(ApplySnapshot, TheWindowMovesBackWhenTheListShrinks) {
    struct Case {
        std::uint64_t start;
        std::uint64_t total;
        std::uint64_t clamped;
    };
    for (const Case c :
         {Case{100, 0, 0}, Case{150, 120, 100}, Case{100, 101, 100}, Case{0, 0, 0}}) {
        app().list.window_start = c.start;
        next_snapshot([&](Snap& s) {
            s.total = c.total;
            s.revision += 1;
        });
        EXPECT_EQ(app().list.window_start, c.clamped) << c.start << " of " << c.total;
    }
}

TEST_F(ApplySnapshot, TheSelectionFollowsTheRows) {
    const auto first = load_snapshot("snapshot_inbox").rows.front().id;
    EXPECT_EQ(app().selected, std::optional<std::string>(first)) << "the first snapshot selects";
    app().selected = "demo-3";
    next_snapshot([](Snap& s) {
        std::erase_if(s.rows, [](const auto& r) { return r.id == "demo-3"; });
        s.revision += 1;
    });
    EXPECT_FALSE(app().selected);
    // An open conversation stays open whatever the rows hold.
    app().selected = "demo-4";
    app().reader_shown = true;
    next_snapshot([](Snap& s) {
        s.rows.clear();
        s.revision += 1;
    });
    EXPECT_EQ(app().selected, std::optional<std::string>("demo-4"));
}

TEST_F(ApplySnapshot, TurningSenderLogosOffForgetsThemAndReadsTheConversationAgain) {
    app().show_thread_with("demo-0");
    respond_last("thread.read", load("thread_read"));
    app().context.logos["news@example.com"] = "/logo.png";
    for (const bool turn_on : {true, false}) {
        const auto reads = bridge.count("thread.read");
        const auto logos = app().context.logos.size();
        next_snapshot([&](Snap& s) {
            s.settings.sender_logos = turn_on;
            s.revision += 1;
        });
        if (turn_on) {
            EXPECT_EQ(app().context.logos.size(), logos);
            EXPECT_EQ(bridge.count("thread.read"), reads);
        } else {
            EXPECT_TRUE(app().context.logos.empty());
            EXPECT_GE(app().context.logo_generation, app().snapshot->revision);
            EXPECT_EQ(bridge.count("thread.read"), reads + 1);
        }
        app().settings_panel.settings.reset();
    }
}

TEST_F(ApplySnapshot, NotificationsAreDeliveredOnceInSequence) {
    auto with = [](std::vector<std::uint64_t> sequences) {
        return [sequences](Snap& s) {
            s.revision += 1;
            s.notifications.clear();
            for (auto n : sequences)
                s.notifications.push_back({"n" + std::to_string(n), "Title", "Body", n});
        };
    };
    next_snapshot(with({1, 2}));
    next_snapshot(with({2, 3}));
    next_snapshot(with({1}));
    EXPECT_EQ(platform.notifications, (std::vector<std::string>{"n1", "n2", "n3"}));
    EXPECT_EQ(app().last_notification, 3u);

    platform.notification_error = "Notifications are off.";
    next_snapshot(with({4}));
    EXPECT_EQ(app().notices.status, "Notifications are off.");
    EXPECT_EQ(bridge.last("notifications.ack").params,
              json({{"accountId", "demo"}, {"through", 4}}));
}

TEST_F(ApplySnapshot, TheRowCacheStopsAtTenThousandButKeepsRefreshingItsRows) {
    auto& cache = app().row_cache;
    for (std::size_t i = cache.size(); i < app::MailApp::kRowCacheLimit; ++i)
        cache.emplace("filler-" + std::to_string(i), app::CachedRow{});
    next_snapshot([](Snap& s) {
        s.revision += 1;
        s.rows[0].subject = "Changed subject";
        auto extra = s.rows[0];
        extra.id = "brand-new";
        s.rows.push_back(extra);
    });
    EXPECT_EQ(cache.size(), app::MailApp::kRowCacheLimit);
    EXPECT_FALSE(cache.contains("brand-new"));
    const auto first = load_snapshot("snapshot_inbox").rows[0].id;
    EXPECT_EQ(cache.at(first).row.subject, "Changed subject");
    EXPECT_EQ(cache.at(first).revision, app().snapshot->revision);
}

TEST_F(ApplySnapshot, CheckedCountsFollowTheirRows) {
    const auto row = load_snapshot("snapshot_inbox").rows[1];
    app().list.checked.insert(row.id);
    app().list.checked_summary.add(row);
    const auto unread = app().list.checked_summary.unread;
    next_snapshot([&](Snap& s) {
        s.revision += 1;
        for (auto& r : s.rows) {
            if (r.id == row.id)
                r.unread = !r.unread;
        }
    });
    EXPECT_EQ(app().list.checked_summary.unread, row.unread ? unread - 1 : unread + 1);
}

TEST_F(ApplySnapshot, StatusLineAndProtocol) {
    next_snapshot([](Snap& s) {
        s.revision += 1;
        s.error = true;
        s.notice = R"({"code":-32603,"message":"Store is full."})";
    });
    EXPECT_EQ(app().notices.status, "Mail engine error. Store is full.");
    EXPECT_EQ(app().snapshot->notice_details,
              std::optional<std::string>(R"({"code":-32603,"message":"Store is full."})"));

    const auto shown = app().snapshot;
    app().intents.clear();
    app().refresh();
    auto s = load_snapshot("snapshot_inbox");
    s.protocol_version = 2;
    auto applied = app().apply_snapshot(s, app().list_scope());
    ASSERT_FALSE(applied.ok());
    EXPECT_EQ(applied.error(), "Unsupported mail protocol");
    EXPECT_EQ(app().snapshot, shown);
}

TEST_F(ApplySnapshot, DiscardedDraftsStayHiddenUntilASnapshotPastTheirDiscard) {
    const auto base = app().snapshot->revision;
    app().hidden_drafts = {{"kept", base + 5}, {"expired", base + 1}, {"unanswered", std::nullopt}};
    next_snapshot([&](Snap& s) { s.revision = base + 2; });
    EXPECT_EQ(app().hidden_drafts.size(), 2u);
    EXPECT_TRUE(app().hidden_drafts.contains("kept"));
    EXPECT_TRUE(app().hidden_drafts.contains("unanswered"));
}

TEST_F(ApplySnapshot, AfterAReconnectionBulkJobsThatVanishedAreReported) {
    app().paging.bulk_jobs.emplace("op-1", parvex_client::paging::BulkContinuation{});
    app().paging.bulk_jobs.emplace("op-2", parvex_client::paging::BulkContinuation{});
    deliver(rpc::Failed{"gone"});
    deliver(rpc::Connected{});
    answer_snapshot([](Snap& s) {
        s.bulk_operations.push_back({"demo", "op-2", "label", "running", 100, 10, 5});
    });
    EXPECT_EQ(app().paging.bulk_jobs.size(), 1u);
    EXPECT_EQ(app().notices.status, "Check your mailbox: the last change may not have finished.");
    EXPECT_EQ(bridge.last("operation.get").params,
              json({{"accountId", "demo"}, {"operationId", "op-2"}}));
}

TEST_F(ApplySnapshot, FocusReturnsToTheMailboxOnTheNextFrameWhenNothingHoldsIt) {
    struct Case {
        bool has_focus;
        std::vector<std::string> layers;
        bool refocused;
    };
    const Case cases[] = {
        {false, {}, true},
        {true, {}, false},
        {false, {"dialog"}, false},
    };
    for (const auto& c : cases) {
        next_snapshot([](Snap& s) { s.revision += 1; });
        parvex_client::WindowFacts before;
        before.has_focus = true;
        app().run_next_frame(before);  // nothing refocuses: the queue is run and emptied
        next_snapshot([](Snap& s) { s.revision += 1; });
        const auto focused = window.focused.size();
        parvex_client::WindowFacts facts;
        facts.has_focus = c.has_focus;
        facts.open_layers = c.layers;
        app().run_next_frame(facts);
        EXPECT_EQ(window.focused.size(), focused + (c.refocused ? 1 : 0));
    }
}

TEST_F(ApplySnapshot, ADeliveryProblemOfAnotherAccountIsReportedWithItsAddress) {
    next_snapshot([](Snap& s) {
        s.revision += 1;
        s.accounts.push_back({"work", "work@example.com", "gmail", "Work", {}, false});
    });
    next_snapshot([](Snap& s) {
        s.revision += 2;
        s.accounts.push_back({"work", "work@example.com", "gmail", "Work", {}, false});
        s.delivery_problem = parvex_protocol::snapshot::DeliveryProblem{7, "work", "Send failed."};
    });
    EXPECT_EQ(app().notices.status, "work@example.com: Send failed.");
    EXPECT_EQ(app().notices.last_problem_sequence, std::optional<std::uint64_t>(7));
}

}  // namespace snapshot_test
