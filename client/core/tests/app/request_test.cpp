// The application request path: gates, filing the Intent, optimistic starts and refusals.
#include <gtest/gtest.h>

#include "../support/app_fixture.hpp"
#include "parvex_protocol/triage.hpp"

namespace request_test {
using namespace client_test;
using app::Intent;
using parvex_protocol::triage::ThreadLabelParams;
using parvex_protocol::triage::TriageParams;

std::vector<std::string> thread_ids(int n) {
    std::vector<std::string> ids;
    for (int i = 0; i < n; ++i)
        ids.push_back("t" + std::to_string(i));
    return ids;
}

class RequestPath : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        show_inbox();
    }
    TriageParams triage(std::string action, std::vector<std::string> ids = {"demo-1"}) {
        return TriageParams{"demo", std::move(ids), std::move(action)};
    }
};

TEST_F(RequestPath, UndoInProgressHoldsTriageButNotReads) {
    auto first = app().dispatch_request("thread.triage", triage("archive"), Intent::Mutation{});
    ASSERT_TRUE(first);
    ASSERT_TRUE(app().notices.action);
    ASSERT_TRUE(app().notices.action->pending());
    app().notices.action->pending()->undo_requested = true;
    const auto before = bridge.calls.size();
    const auto intents_before = app().intents.size();

    auto refused = app().dispatch_request("thread.triage", triage("star"), Intent::Mutation{});
    EXPECT_FALSE(refused);
    EXPECT_EQ(bridge.calls.size(), before);
    EXPECT_EQ(app().intents.size(), intents_before);
    EXPECT_EQ(app().notices.status, "Wait for Undo to finish.");

    parvex_protocol::reads::ThreadReadParams read{"demo", "demo-1"};
    EXPECT_TRUE(app().dispatch_request("thread.read", read, Intent::Thread{"demo-1", 0, false}));
}

TEST_F(RequestPath, MoreThanFiftyConversationsBecomeABulkOperation) {
    struct Case {
        int count;
        bool bulk;
    };
    for (const Case c : {Case{51, true}, Case{50, false}}) {
        build();
        show_inbox();
        ThreadLabelParams params{"demo", thread_ids(c.count), "Label_1", "apply"};
        auto id = app().dispatch_request("thread.label", params, Intent::Mutation{});
        ASSERT_TRUE(id);
        const Intent& filed = app().intents.at(*id);
        EXPECT_EQ(filed.is_paging(parvex_client::paging::PagingKind::Bulk), c.bulk) << c.count;
        EXPECT_EQ(app().notices.action.has_value(), !c.bulk) << c.count;
        EXPECT_EQ(app().paging.bulk_change_sent, c.bulk);
        if (c.bulk) {
            EXPECT_EQ(app().notices.status, "Updating selected conversations…");
        }
    }
}

TEST_F(RequestPath, ABulkOperationRefusesChangesButLetsTheAccountBeReselected) {
    ThreadLabelParams bulk{"demo", thread_ids(60), "Label_1", "apply"};
    ASSERT_TRUE(app().dispatch_request("thread.label", bulk, Intent::Mutation{}));
    struct Case {
        std::string method;
        Intent intent;
        bool sent;
    };
    const Case cases[] = {
        {"account.select", Intent::SelectAccount{}, true},
        {"account.select", Intent::Mutation{}, false},
        {"thread.triage", Intent::Mutation{}, false},
        {"account.switch", Intent::AccountSwitch{"other"}, false},
        {"thread.read", Intent::Mutation{}, true},
    };
    for (const auto& c : cases) {
        const auto before = bridge.calls.size();
        app().notices.status.clear();
        auto id = app().dispatch_json(c.method, json{{"accountId", "demo"}}, c.intent);
        EXPECT_EQ(id.has_value(), c.sent) << c.method;
        EXPECT_EQ(bridge.calls.size(), before + (c.sent ? 1 : 0)) << c.method;
        if (!c.sent) {
            EXPECT_EQ(app().notices.status, "Wait for the current mailbox operation to finish.")
                << c.method;
        }
    }
}

TEST_F(RequestPath, AFullQueueIsReportedAndUsesUpItsId) {
    bridge.refuse = 1;
    const auto intents_before = app().intents.size();
    auto refused = app().dispatch_request("thread.triage", triage("star"), Intent::Mutation{});
    EXPECT_FALSE(refused);
    EXPECT_EQ(app().notices.status, "Mail engine request queue is full or closed. Try again.");
    EXPECT_EQ(app().intents.size(), intents_before);
    EXPECT_TRUE(app().paging.field_triages.empty()) << "nothing optimistic starts";
    const auto refused_id = bridge.next_;
    auto accepted = app().dispatch_request("thread.triage", triage("star"), Intent::Mutation{});
    ASSERT_TRUE(accepted);
    EXPECT_GT(*accepted, refused_id);
}

TEST_F(RequestPath, TheIntentIsFiledBeforeTheFieldChangeBegins) {
    auto id = app().dispatch_request("thread.triage", triage("star"), Intent::Mutation{});
    ASSERT_TRUE(id);
    EXPECT_TRUE(app().intents.contains(*id));
    ASSERT_TRUE(app().paging.field_triages.contains(*id));
    // The star shows at once in the rows drawn.
    const auto view = app().list_view();
    auto row = std::find_if(view.rows.begin(), view.rows.end(),
                            [](const auto& r) { return r.id == "demo-1"; });
    ASSERT_NE(row, view.rows.end());
    EXPECT_TRUE(row->starred);
    auto answer = load("triage_star");
    answer["succeeded"] = {"demo-1"};  // the captured answer starred another conversation
    respond(*id, answer);
    EXPECT_FALSE(app().intents.contains(*id));
    EXPECT_TRUE(app().paging.field_triages.at(*id).answered)
        << "kept until a snapshot at the answer's revision";
}

TEST_F(RequestPath, AnAccountRequestWithoutAnAccountSendsAndReportsNothing) {
    build();
    deliver(rpc::Connected{});
    ASSERT_FALSE(app().account_id);
    const auto before = bridge.calls.size();
    const auto status = app().notices.status;
    auto id = app().account_request("mail.refresh", Intent::Mutation{},
                                    app::account_parts::AccountOnly{});
    EXPECT_FALSE(id);
    EXPECT_EQ(bridge.calls.size(), before);
    EXPECT_EQ(app().notices.status, status);
}

}  // namespace request_test
