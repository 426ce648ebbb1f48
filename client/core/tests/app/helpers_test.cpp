// The small exact rules of the answer handling: connection and draft helpers, id rules, the view
// scope and the shared helpers.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "parvex_base/json_read.hpp"
#include "parvex_client/app/answer_rules.hpp"
#include "parvex_client/app/connect.hpp"
#include "parvex_client/app/scope.hpp"
#include "parvex_client/model/draft.hpp"
#include "parvex_client/rpc/errors.hpp"

namespace helpers_test {
using namespace parvex_client::app;
namespace rpc = parvex_client::rpc;

TEST(ConnectionHelpers, UnansweredOnlyForTheBridgesTransportError) {
    struct Case {
        std::string text;
        bool unanswered;
    };
    const Case cases[] = {
        {rpc::transport_error(), true},
        {R"({"code":null,"message":"x","data":{"technical":{"message":"Transport error"}}})", true},
        {R"({"code":-32001,"message":"Account changed.","data":{"technical":{"message":"Transport error"}}})",
         false},
        {R"({"message":"x","data":{"technical":{"message":"transport error"}}})", false},
        {R"({"message":"x","data":{"technical":"Transport error"}})", false},
        {"Transport error", false},
        {"", false},
        {"[1,2]", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(connect::unanswered(c.text), c.unanswered) << c.text;
}

TEST(ConnectionHelpers, StaleOrMissingDrafts) {
    struct Case {
        std::string text;
        bool stale;
    };
    const Case cases[] = {
        {R"({"code":-32009,"message":"Something unrelated."})", true},
        {R"({"code":-32004,"message":"Message not found."})", true},
        {R"({"code":-32000,"message":"This Draft Changed elsewhere."})", true},
        {"The DRAFT NOT FOUND in the store", true},
        {R"({"code":-32000,"message":"Reload it before saving."})", true},
        {"It has already been sent or discarded.", true},
        {"Something went wrong. Try again.", false},
        {R"({"code":-32603,"message":"Internal."})", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(draft_sync::stale_or_missing(c.text), c.stale) << c.text;
    const auto params = draft_sync::resume_params("acct", "d1");
    EXPECT_EQ(parvex_base::json::to_text(params),
              R"({"accountId":"acct","draftId":"d1","format":"html"})");
}

TEST(AnswerRules, TrimNarrowAndCleanUp) {
    std::vector<std::string> ids = {"a", "b", "c", "d"};
    trim_superseded(ids, {"c", "a", "x"});
    EXPECT_EQ(ids, (std::vector<std::string>{"b", "d"}));
    std::vector<std::string> none;
    trim_superseded(none, {"a"});
    EXPECT_TRUE(none.empty());
    trim_superseded(ids, {});
    EXPECT_EQ(ids, (std::vector<std::string>{"b", "d"}));

    EXPECT_EQ(narrow_answer({"z", "b", "a", "q"}, std::vector<std::string>{"a", "b", "c"}),
              (std::vector<std::string>{"b", "a"}));

    std::set<std::string> checked = {"a", "b", "c", "k"};
    clean_checked(checked, {"a", "b", "c"}, {"b"});
    EXPECT_EQ(checked, (std::set<std::string>{"b", "k"}));
}

TEST(ViewScope, EqualityCountsEveryFieldTheOffsetIncluded) {
    SnapshotScope a;
    SnapshotScope b;
    EXPECT_EQ(a, b) << "two scopes without an account";
    b.offset = 50;
    EXPECT_NE(a, b);
    b = a;
    b.account_id = "";
    EXPECT_NE(a, b) << "an absent and an empty account differ";
    b = a;
    b.query = " ";
    EXPECT_NE(a, b);
    b = a;
    b.folder = "inbox";
    EXPECT_NE(a, b) << "case matters";
}

TEST(ViewScope, SelectionIdsAskForTheWholeViewFromItsStart) {
    SnapshotScope scope;
    scope.folder = "label:L1";
    scope.offset = 150;
    scope.starred_only = true;
    EXPECT_EQ(parvex_base::json::to_text(scope.selection_ids("acct")),
              R"({"accountId":"acct","folder":"label:L1","split":"All","query":"",)"
              R"("unreadOnly":false,"starredOnly":true,"attachmentsOnly":false,)"
              R"("includeDrafts":true})");
}

TEST(SharedHelpers, RemainingSecondsRoundUp) {
    const auto now = std::chrono::system_clock::time_point(std::chrono::milliseconds(1'000'000));
    struct Case {
        double deadline;
        std::uint64_t seconds;
    };
    const Case cases[] = {
        {1'000'001, 1}, {1'000'000, 0},    {999'000, 0},        {1'001'000, 1},
        {1'001'001, 2}, {std::nan(""), 0}, {1e300, UINT64_MAX},
    };
    for (const auto& c : cases)
        EXPECT_EQ(remaining_seconds(c.deadline, now), c.seconds) << c.deadline;
}

TEST(SharedHelpers, SavedStatusLooksAtRecipientsSubjectAndBodyOnly) {
    parvex_client::model::Draft d;
    d.cc = "cc@example.com";
    d.subject = "   ";
    EXPECT_EQ(draft_saved_status(d), "Empty draft · saved after typing");
    d.to = "ann@example.com";
    EXPECT_EQ(draft_saved_status(d), "Saved");
}

}  // namespace helpers_test
