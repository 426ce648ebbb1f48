// History pages into pending steps, the page-token guard, and the plan operations.
#include "parvex_gmail/sync.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace parvex_gmail;
using namespace parvex_gmail::sync;
using Ids = std::vector<std::string>;

HistoryPage page_from(const std::string& text) {
    auto page = client::Answer<HistoryPage>::decode(text);
    EXPECT_TRUE(page.has_value()) << text;
    return page.value_or(HistoryPage{});
}

TEST(NextToken, GuardsTable) {
    const std::optional<Ids> none;
    const Ids many(2500, "t");
    const Ids fewer(2499, "t");
    struct Case {
        const char* name;
        std::optional<std::string> next;
        std::optional<std::string> current;
        const std::optional<Ids>* previous;
        std::optional<std::string> expected;  // the token, or the error message
        bool fails;
    };
    const std::optional<Ids> used = Ids{"a", "b"};
    const std::optional<Ids> at_limit = many;
    const std::optional<Ids> below_limit = fewer;
    const std::string long_token(2049, 'x');
    const std::string max_token(2048, 'x');
    const std::vector<Case> cases = {
        {"absent ends", std::nullopt, "p", &none, std::nullopt, false},
        {"empty ends", "", "p", &used, std::nullopt, false},
        {"fresh token", "c", "p", &used, "c", false},
        {"2048 bytes pass", max_token, std::nullopt, &none, max_token, false},
        {"2049 bytes fail", long_token, std::nullopt, &none, std::string(kPageLimitMessage), true},
        {"2500 previous fail", "c", std::nullopt, &at_limit, std::string(kPageLimitMessage), true},
        {"2499 previous pass", "c", std::nullopt, &below_limit, "c", false},
        {"repeat of current without list", "p", "p", &none, std::string(kRepeatedTokenMessage),
         true},
        {"repeat of an earlier token", "b", "p", &used, std::string(kRepeatedTokenMessage), true},
    };
    for (const auto& c : cases) {
        std::optional<std::string_view> current;
        if (c.current)
            current = *c.current;
        auto r = next_token(c.next, current, *c.previous);
        if (c.fails) {
            ASSERT_FALSE(r.ok()) << c.name;
            EXPECT_EQ(r.error().kind, GmailErrorKind::Invalid) << c.name;
            EXPECT_EQ(r.error().message, *c.expected) << c.name;
        } else {
            ASSERT_TRUE(r.ok()) << c.name;
            EXPECT_EQ(*r, c.expected) << c.name;
        }
    }
}

TEST(PathSegment, EncodesEveryByteOutsideTheUnreservedSet) {
    struct Case {
        std::string in, out;
    };
    const std::vector<Case> cases = {
        {"AZaz09-._~", "AZaz09-._~"}, {"a/b", "a%2Fb"},     {"é", "%C3%A9"},
        {"", ""},                     {"a b+c", "a%20b%2Bc"}, {"?#%", "%3F%23%25"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(path_segment(c.in), c.out) << c.in;
}

TEST(ThreadIds, SkipsMissingAndEmptyKeepsRepeats) {
    std::vector<ThreadRef> refs = {{"a"}, {std::nullopt}, {""}, {"b"}, {"a"}};
    EXPECT_EQ(thread_ids(refs), (Ids{"a", "b", "a"}));
}

TEST(HistoryPageAnswer, ReadsStrictly) {
    EXPECT_FALSE(client::Answer<HistoryPage>::decode(R"({"historyId":"1","historyId":"2"})"));
    EXPECT_FALSE(client::Answer<HistoryPage>::decode(R"({"history":{}})"));
    EXPECT_FALSE(client::Answer<HistoryPage>::decode(R"({"historyId":5})"));
    auto p = client::Answer<HistoryPage>::decode(
        R"({"historyId":"9","unknown":1,"history":[{"id":"3","labelsAdded":[{"message":{"id":"m","threadId":"t","labelIds":["X"]},"labelIds":["X"]}]}]})");
    ASSERT_TRUE(p);
    ASSERT_EQ(p->history.size(), 1u);
    EXPECT_EQ(p->history[0].labels_added[0].message->thread_id, "t");
}

TEST(HistoryPages, BecomePendingSteps) {
    struct Case {
        const char* name;
        std::string json;
        Ids carried;
        std::optional<std::string> token;
        std::optional<Ids> previous;
        Ids ids;
        std::optional<Ids> label_only;
        std::optional<std::string> next;
        std::optional<Ids> next_previous;
    };
    const std::vector<Case> cases = {
        {"empty page keeps the carried ids", R"({"historyId":"20"})", {"c", "a"}, std::nullopt,
         std::nullopt, {"a", "c"}, std::nullopt, std::nullopt, std::nullopt},
        {"a label change beside a message entry is label-only",
         R"({"historyId":"20","history":[{"labelsAdded":[{"message":{"threadId":"A"}}],
             "messages":[{"id":"m","threadId":"A"}]}]})",
         {}, std::nullopt, std::nullopt, {"A"}, Ids{"A"}, std::nullopt, std::nullopt},
        {"a message added on the same page is not label-only",
         R"({"historyId":"20","history":[{"labelsAdded":[{"message":{"threadId":"A"}}]},
             {"messagesAdded":[{"message":{"threadId":"A"}}]}]})",
         {}, std::nullopt, std::nullopt, {"A"}, std::nullopt, std::nullopt, std::nullopt},
        {"a carried conversation is not label-only",
         R"({"historyId":"20","history":[{"labelsRemoved":[{"message":{"threadId":"C"}},{}]}]})",
         {"C"}, std::nullopt, std::nullopt, {"C"}, std::nullopt, std::nullopt, std::nullopt},
        {"ids sorted, unique; the next page records the token used",
         R"({"historyId":"20","nextPageToken":"p2","history":[
             {"messagesDeleted":[{"message":{"threadId":"b"}}],
              "labelsAdded":[{"message":{"threadId":"z"}}]},
             {"messages":[{"threadId":"a"},{"threadId":"b"}]}]})",
         {}, "p1", Ids{"p0"}, {"a", "b", "z"}, Ids{"z"}, "p2", Ids{"p0", "p1"}},
        {"an empty next token ends the walk", R"({"historyId":"20","nextPageToken":""})", {},
         "p1", Ids{"p0"}, {}, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = pending_from_history(page_from(c.json), "10", c.token, c.carried, c.previous);
        ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
        EXPECT_EQ(r->kind, PendingKind::History) << c.name;
        EXPECT_EQ(r->ids, c.ids) << c.name;
        EXPECT_EQ(r->baseline, "10") << c.name;
        EXPECT_EQ(r->target_history_id, "20") << c.name;
        EXPECT_EQ(r->label_only, c.label_only) << c.name;
        EXPECT_EQ(r->page_token, c.next) << c.name;
        EXPECT_EQ(r->previous_tokens, c.next_previous) << c.name;
    }
}

TEST(HistoryPages, FailuresKeepNothing) {
    Ids carried_9998, carried_9999;
    for (int i = 0; i < 9999; ++i) {
        (i < 9998 ? carried_9998 : carried_9999).push_back("c" + std::to_string(i));
    }
    carried_9999.insert(carried_9999.begin(), carried_9998.begin(), carried_9998.end());
    const std::string two_new =
        R"({"historyId":"2","history":[{"messagesAdded":[{"message":{"threadId":"n1"}},{"message":{"threadId":"n2"}}]}]})";
    struct Case {
        const char* name;
        std::string json;
        Ids carried;
        std::optional<std::string> token;
        std::string message;  // empty: passes
    };
    const std::vector<Case> cases = {
        {"no cursor", R"({"history":[]})", {}, std::nullopt, std::string(kNoCursorMessage)},
        {"empty cursor", R"({"historyId":""})", {}, std::nullopt, std::string(kNoCursorMessage)},
        {"change without conversation", R"({"historyId":"2","history":[{"labelsRemoved":[{"message":{}}]}]})",
         {}, std::nullopt, std::string(kNoThreadIdMessage)},
        {"message without conversation", R"({"historyId":"2","history":[{"messages":[{"threadId":""}]}]})",
         {}, std::nullopt, std::string(kNoThreadIdMessage)},
        {"9,999 carried and 2 new", two_new, carried_9999, std::nullopt,
         std::string(kTooManyChangesMessage)},
        {"9,998 carried and 2 new", two_new, carried_9998, std::nullopt, ""},
        {"the token just used comes back", R"({"historyId":"2","nextPageToken":"p"})", {}, "p",
         std::string(kRepeatedTokenMessage)},
    };
    for (const auto& c : cases) {
        auto r = pending_from_history(page_from(c.json), "1", c.token, c.carried, std::nullopt);
        if (c.message.empty()) {
            EXPECT_TRUE(r.ok()) << c.name;
            continue;
        }
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error().kind, GmailErrorKind::Invalid) << c.name;
        EXPECT_EQ(r.error().message, c.message) << c.name;
        EXPECT_FALSE(r.error().status) << c.name;
    }
}

SyncPlan plan_of(Ids ids, PendingKind kind = PendingKind::History,
                 std::optional<std::string> token = std::nullopt) {
    SyncPlan plan;
    plan.step.kind = kind;
    plan.step.ids = std::move(ids);
    plan.step.baseline = "100";
    plan.step.target_history_id = "200";
    plan.step.page_token = std::move(token);
    return plan;
}

Thread thread_of(const std::string& id, std::size_t body_bytes = 10) {
    Thread t;
    t.id = id;
    t.messages.resize(1);
    t.messages[0].id = id + "-m";
    t.messages[0].body = std::string(body_bytes, 'x');
    return t;
}

TEST(SyncPlanBatch, TakesAtMostFive) {
    EXPECT_EQ(SyncPlan::batch(plan_of({})), Ids{});
    EXPECT_EQ(SyncPlan::batch(plan_of({"a", "b"})), (Ids{"a", "b"}));
    EXPECT_EQ(SyncPlan::batch(plan_of({"1", "2", "3", "4", "5", "6", "7"})),
              (Ids{"1", "2", "3", "4", "5"}));
}

TEST(SyncPlanResult, FoldsTheBatchIntoTheCursor) {
    SyncCursor cursor;
    cursor.history_id = "50";
    cursor.older_page_token = "older";
    cursor.complete = true;
    struct Case {
        const char* name;
        SyncPlan plan;
        Ids kept;
        std::optional<Ids> pending_ids;  // none: the step is finished
        std::optional<std::string> history_id;
        bool caught_up;
    };
    auto with_label_only = plan_of({"1", "2", "3", "4", "5", "6", "7"});
    with_label_only.step.label_only = Ids{"7", "2", "4"};
    const std::vector<Case> cases = {
        {"7 ids, 2 kept: 4 remain, history id kept", with_label_only, {"2", "4"},
         Ids{"2", "4", "6", "7"}, "50", false},
        {"ids used up, a page token left", plan_of({"1"}, PendingKind::History, "tok"), {}, Ids{},
         "50", false},
        {"history finished: target history id, caught up", plan_of({"1", "2"}), {}, std::nullopt,
         "200", true},
        {"refresh finished: baseline, not caught up", plan_of({"1"}, PendingKind::Refresh), {},
         std::nullopt, "100", false},
    };
    for (const auto& c : cases) {
        std::vector<Thread> threads{thread_of("1")};
        auto r = SyncPlan::result(c.plan, cursor, threads, {"gone"}, c.kept);
        EXPECT_EQ(r.threads.size(), 1u) << c.name;
        EXPECT_EQ(r.removed, Ids{"gone"}) << c.name;
        EXPECT_EQ(r.caught_up, c.caught_up) << c.name;
        EXPECT_EQ(r.cursor.history_id, c.history_id) << c.name;
        EXPECT_EQ(r.cursor.older_page_token, "older") << c.name;
        EXPECT_EQ(r.cursor.complete, true) << c.name;
        ASSERT_EQ(r.cursor.pending.has_value(), c.pending_ids.has_value()) << c.name;
        if (c.pending_ids) {
            EXPECT_EQ(r.cursor.pending->ids, *c.pending_ids) << c.name;
        }
    }
    // labelOnly keeps its own order, only the remaining ids; none when none remain.
    auto r = SyncPlan::result(with_label_only, cursor, {}, {}, {"2", "4"});
    EXPECT_EQ(r.cursor.pending->label_only, (Ids{"7", "2", "4"}));
    auto gone = SyncPlan::result(plan_of({"1", "2", "3", "4", "5", "9"}), cursor, {}, {}, {});
    auto only_batch = plan_of({"1", "2", "3", "4", "5", "9"});
    only_batch.step.label_only = Ids{"3"};
    EXPECT_EQ(SyncPlan::result(only_batch, cursor, {}, {}, {}).cursor.pending->label_only,
              std::nullopt);
    EXPECT_EQ(gone.cursor.pending->ids, Ids{"9"});
}

TEST(SyncPlanDefer, PutsDeferredConversationsBackInBatchOrder) {
    SyncCursor cursor;
    auto plan = plan_of({"a", "b", "c", "d", "e", "f"});
    auto base = SyncPlan::result(plan, cursor, {thread_of("a"), thread_of("b"), thread_of("c")},
                                 {"d"}, {});
    auto same = SyncPlan::defer(plan, cursor, base, {});
    EXPECT_EQ(same.threads.size(), 3u);
    EXPECT_EQ(same.cursor, base.cursor);

    auto deferred = SyncPlan::defer(plan, cursor, base, {"d", "b"});
    ASSERT_EQ(deferred.threads.size(), 2u);
    EXPECT_EQ(deferred.threads[0].id, "a");
    EXPECT_EQ(deferred.threads[1].id, "c");
    EXPECT_TRUE(deferred.removed.empty());
    EXPECT_EQ(deferred.cursor.pending->ids, (Ids{"b", "d", "f"}));
    EXPECT_FALSE(deferred.caught_up);
}

TEST(CutByBytes, KeepsWhatFitsAndNamesWhatNeverFits) {
    const std::uint64_t unit = write_weight(thread_of("x", 1000));
    EXPECT_GT(unit, 2500u);  // the body counts twice, plus overhead
    struct Case {
        const char* name;
        std::vector<std::size_t> bodies;
        std::uint64_t budget;
        Ids later, oversized;
    };
    const std::vector<Case> cases = {
        {"all fit", {1000, 1000}, 3 * unit, {}, {}},
        {"the rest waits once one does not fit", {1000, 1000, 10, 1000}, 2 * unit, {"2", "3"}, {}},
        {"the first always fits when it can", {1000, 1000}, unit, {"1"}, {}},
        {"too big even alone", {100'000, 1000}, 2 * unit, {}, {"0"}},
    };
    for (const auto& c : cases) {
        std::vector<Thread> threads;
        for (std::size_t i = 0; i < c.bodies.size(); ++i)
            threads.push_back(thread_of(std::to_string(i), c.bodies[i]));
        auto cut = cut_by_bytes(threads, c.budget);
        EXPECT_EQ(cut.later, c.later) << c.name;
        EXPECT_EQ(cut.oversized, c.oversized) << c.name;
    }
    // The default budget takes several conversations at the largest size a read returns.
    std::vector<Thread> big{thread_of("a", 1'000'000), thread_of("b", 1'000'000),
                            thread_of("c", 1'000'000), thread_of("d", 1'000'000)};
    auto cut = cut_by_bytes(big);
    EXPECT_EQ(cut.later, (Ids{"d"}));
    EXPECT_TRUE(cut.oversized.empty());
}

TEST(FetchedAdd, ListedInboxConversationWithoutMetadataShowsInTheInbox) {
    Fetched f;
    const std::set<std::string> inbox{"t1"};
    auto unavailable = thread_of("t1");
    unavailable.metadata_unavailable = true;
    unavailable.labels = {"CATEGORY_X"};
    f.add("t1", unavailable, &inbox);
    auto other = unavailable;
    other.id = "t2";
    f.add("t2", other, &inbox);
    f.add("t3", std::nullopt, &inbox);
    f.add("t1", unavailable, nullptr);
    ASSERT_EQ(f.threads.size(), 3u);
    EXPECT_EQ(f.threads[0].labels, (Ids{"INBOX"}));
    EXPECT_EQ(f.threads[0].messages[0].labels, (Ids{"INBOX"}));
    EXPECT_EQ(f.threads[1].labels, (Ids{"CATEGORY_X"}));
    EXPECT_EQ(f.threads[2].labels, (Ids{"CATEGORY_X"}));
    EXPECT_EQ(f.gone, Ids{"t3"});
    EXPECT_TRUE(f.other.empty());
}

}  // namespace
