#include "../../src/rpc/action_queue.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace action_queue_test {
using namespace parvex_client::rpc;
using nlohmann::json;

Request triage(std::uint64_t id, const std::string& action, std::vector<std::string> threads,
               const std::string& account = "acct") {
    json params = {{"accountId", account}, {"threadIds", threads}, {"action", action}};
    Request r{"thread.triage", params, id, {}};
    r.keys = action_keys(r.method, r.params);
    return r;
}

Request label(std::uint64_t id, const std::string& action, const std::string& label_id,
              std::vector<std::string> threads) {
    json params = {
        {"accountId", "acct"}, {"threadIds", threads}, {"action", action}, {"labelId", label_id}};
    Request r{"thread.label", params, id, {}};
    r.keys = action_keys(r.method, r.params);
    return r;
}

Request mark_read(std::uint64_t id, const std::string& thread) {
    json params = {{"accountId", "acct"}, {"threadId", thread}};
    Request r{"thread.markRead", params, id, {}};
    r.keys = action_keys(r.method, r.params);
    return r;
}

std::vector<Superseded> pushed(ActionQueue& q, Request r) {
    auto result = q.push(std::move(r));
    EXPECT_EQ(result.index(), 0u) << "refused";
    return result.index() == 0 ? std::get<0>(result) : std::vector<Superseded>{};
}

std::vector<std::uint64_t> queued_ids(const ActionQueue& q) {
    std::vector<std::uint64_t> out;
    for (const auto& r : q.queued())
        out.push_back(r.id);
    return out;
}

TEST(ActionKeys, NameTheAttributeEachCallChanges) {
    struct Case {
        const char* name;
        std::string method;
        json params;
        std::vector<ActionKey> want;
    };
    const std::string mute = kMuteAttribute;
    const std::vector<Case> cases = {
        {"read",
         "thread.triage",
         {{"accountId", "a"}, {"threadIds", {"t1", "t2"}}, {"action", "read"}},
         {{"a", "t1", "UNREAD"}, {"a", "t2", "UNREAD"}}},
        {"unread",
         "thread.triage",
         {{"accountId", "a"}, {"threadIds", {"t1"}}, {"action", "unread"}},
         {{"a", "t1", "UNREAD"}}},
        {"star",
         "thread.triage",
         {{"accountId", "a"}, {"threadIds", {"t1"}}, {"action", "star"}},
         {{"a", "t1", "STARRED"}}},
        {"unstar",
         "thread.triage",
         {{"accountId", "a"}, {"threadIds", {"t1"}}, {"action", "unstar"}},
         {{"a", "t1", "STARRED"}}},
        {"mute",
         "thread.triage",
         {{"accountId", "a"}, {"threadIds", {"t1"}}, {"action", "mute"}},
         {{"a", "t1", mute}}},
        {"unmute",
         "thread.triage",
         {{"accountId", "a"}, {"threadIds", {"t1"}}, {"action", "unmute"}},
         {{"a", "t1", mute}}},
        {"archive is not coalesced",
         "thread.triage",
         {{"accountId", "a"}, {"threadIds", {"t1"}}, {"action", "archive"}},
         {}},
        {"label apply",
         "thread.label",
         {{"accountId", "a"}, {"threadIds", {"t1"}}, {"action", "apply"}, {"labelId", "L"}},
         {{"a", "t1", "L"}}},
        {"label remove",
         "thread.label",
         {{"accountId", "a"}, {"threadIds", {"t1"}}, {"action", "remove"}, {"labelId", "L"}},
         {{"a", "t1", "L"}}},
        {"a label called muted is not the mute key",
         "thread.label",
         {{"accountId", "a"}, {"threadIds", {"t1"}}, {"action", "apply"}, {"labelId", "muted"}},
         {{"a", "t1", "muted"}}},
        {"a label without its id",
         "thread.label",
         {{"accountId", "a"}, {"threadIds", {"t1"}}, {"action", "apply"}},
         {}},
        {"a label id that is not text",
         "thread.label",
         {{"accountId", "a"}, {"threadIds", {"t1"}}, {"action", "apply"}, {"labelId", 3}},
         {}},
        {"another label action",
         "thread.label",
         {{"accountId", "a"}, {"threadIds", {"t1"}}, {"action", "toggle"}, {"labelId", "L"}},
         {}},
        {"mark read looks at threadId only",
         "thread.markRead",
         {{"accountId", "a"}, {"threadId", "t9"}, {"threadIds", {"t1"}}},
         {{"a", "t9", "UNREAD"}}},
        {"mark read without a text id",
         "thread.markRead",
         {{"accountId", "a"}, {"threadId", 4}},
         {}},
        {"no account", "thread.triage", {{"threadIds", {"t1"}}, {"action", "read"}}, {}},
        {"an account that is not text",
         "thread.triage",
         {{"accountId", 1}, {"threadIds", {"t1"}}, {"action", "read"}},
         {}},
        {"ids that are not text are skipped, duplicates kept once",
         "thread.triage",
         {{"accountId", "a"}, {"threadIds", {"t1", 5, "t1", nullptr, "t2"}}, {"action", "read"}},
         {{"a", "t1", "UNREAD"}, {"a", "t2", "UNREAD"}}},
        {"threadIds that is not an array",
         "thread.triage",
         {{"accountId", "a"}, {"threadIds", "t1"}, {"action", "read"}},
         {}},
        {"params that are not an object", "thread.triage", json::array({"a", "t1"}), {}},
        {"another method",
         "thread.snooze",
         {{"accountId", "a"}, {"threadIds", {"t1"}}, {"action", "read"}},
         {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(action_keys(c.method, c.params), c.want) << c.name;
    }
}

TEST(ActionQueue, ANewerActionTrimsAnOlderOneOnTheSameConversations) {
    ActionQueue q;
    EXPECT_TRUE(pushed(q, triage(1, "read", {"A", "B"})).empty());
    const auto events = pushed(q, triage(2, "unread", {"B"}));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (Superseded{1, {"B"}, false}));
    EXPECT_EQ(queued_ids(q), (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(q.queued()[0].params["threadIds"], json::array({"A"}));
    EXPECT_EQ(q.queued()[0].params["action"], "read");  // only the ids are rewritten
    EXPECT_EQ(q.queued()[0].keys, (std::vector<ActionKey>{{"acct", "A", "UNREAD"}}));
}

TEST(ActionQueue, AnOlderActionLeftWithNothingIsDroppedAndNeverSent) {
    ActionQueue q;
    pushed(q, triage(1, "star", {"A"}));
    const auto events = pushed(q, triage(2, "unstar", {"A"}));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (Superseded{1, {"A"}, true}));
    EXPECT_EQ(queued_ids(q), (std::vector<std::uint64_t>{2}));
    auto next = q.ready();
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->id, 2u);
    EXPECT_FALSE(q.ready().has_value());
}

TEST(ActionQueue, MarkReadIsDroppedByAReadTriageWithoutRewritingItsParams) {
    ActionQueue q;
    pushed(q, mark_read(1, "A"));
    const auto events = pushed(q, triage(2, "read", {"A"}));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (Superseded{1, {"A"}, true}));
    EXPECT_EQ(queued_ids(q), (std::vector<std::uint64_t>{2}));
}

TEST(ActionQueue, KeysOfOtherAttributesLabelsAndAccountsDoNotInteract) {
    struct Case {
        const char* name;
        Request older;
        Request newer;
        std::size_t superseded;
    };
    const std::vector<Case> cases = {
        {"apply then remove the same label", label(1, "apply", "L", {"A"}),
         label(2, "remove", "L", {"A"}), 1},
        {"two labels", label(1, "apply", "L", {"A"}), label(2, "apply", "M", {"A"}), 0},
        {"same conversation in two accounts", triage(1, "read", {"A"}, "one"),
         triage(2, "unread", {"A"}, "two"), 0},
        {"read and star", triage(1, "read", {"A"}), triage(2, "star", {"A"}), 0},
        {"mute and a label called muted", triage(1, "mute", {"A"}),
         label(2, "apply", "muted", {"A"}), 0},
        {"the unread label and a read triage share a key", label(1, "remove", "UNREAD", {"A"}),
         triage(2, "read", {"A"}), 1},
        {"the starred label and a star triage share a key", label(1, "apply", "STARRED", {"A"}),
         triage(2, "unstar", {"A"}), 1},
    };
    for (const auto& c : cases) {
        ActionQueue q;
        pushed(q, c.older);
        EXPECT_EQ(pushed(q, c.newer).size(), c.superseded) << c.name;
        EXPECT_EQ(q.waiting(), 2u - c.superseded) << c.name;
    }
}

TEST(ActionQueue, ARunningActionIsNotSupersededAndTheNextWaitsForIt) {
    ActionQueue q;
    pushed(q, triage(1, "read", {"A"}));
    auto running = q.ready();
    ASSERT_TRUE(running.has_value());
    EXPECT_TRUE(pushed(q, triage(2, "unread", {"A"})).empty());
    EXPECT_FALSE(q.ready().has_value()) << "shares a key with the running call";
    EXPECT_EQ(q.waiting(), 1u);
    q.finish(running->keys);
    auto next = q.ready();
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->id, 2u);
}

TEST(ActionQueue, AtMostFourRunAndTheOldestFreeCallStartsFirst) {
    ActionQueue q;
    for (std::uint64_t i = 1; i <= 5; ++i)
        pushed(q, triage(i, "read", {"T" + std::to_string(i)}));
    std::vector<Request> running;
    while (auto r = q.ready())
        running.push_back(std::move(*r));
    ASSERT_EQ(running.size(), 4u);
    EXPECT_EQ(q.in_flight(), 4u);
    EXPECT_EQ(q.waiting(), 1u) << "a fifth waits even though its keys are free";
    q.finish(running[2].keys);
    auto fifth = q.ready();
    ASSERT_TRUE(fifth.has_value());
    EXPECT_EQ(fifth->id, 5u);

    // A blocked older call does not hold back a free younger one.
    ActionQueue b;
    pushed(b, triage(1, "read", {"A"}));
    auto a = b.ready();
    pushed(b, triage(2, "unread", {"A"}));
    pushed(b, triage(3, "read", {"B"}));
    auto free = b.ready();
    ASSERT_TRUE(free.has_value());
    EXPECT_EQ(free->id, 3u);
    EXPECT_EQ(queued_ids(b), (std::vector<std::uint64_t>{2}));
}

TEST(ActionQueue, SixtyFourWaitingRefuseTheNextUnlessItWouldDropOne) {
    ActionQueue q;
    pushed(q, triage(1, "read", {"T1", "Y"}));
    for (std::uint64_t i = 2; i <= 64; ++i)
        pushed(q, triage(i, "read", {"T" + std::to_string(i)}));
    const auto before = queued_ids(q);

    // Call 1 would only be trimmed (it keeps Y): no room, and a refused push trims nothing.
    auto refused = q.push(triage(65, "unread", {"X", "T1"}));
    ASSERT_EQ(refused.index(), 1u);
    EXPECT_EQ(std::get<1>(refused).id, 65u);
    EXPECT_EQ(std::get<1>(refused).method, "thread.triage");
    EXPECT_EQ(queued_ids(q), before);
    EXPECT_EQ(q.queued()[0].params["threadIds"], json::array({"T1", "Y"}));
    EXPECT_EQ(q.queued()[0].keys.size(), 2u);

    // Covering every key of one waiting call makes room: that call is dropped.
    auto accepted = q.push(triage(66, "unread", {"X", "T2"}));
    ASSERT_EQ(accepted.index(), 0u);
    EXPECT_EQ(std::get<0>(accepted), (std::vector<Superseded>{{2, {"T2"}, true}}));
    EXPECT_EQ(q.waiting(), 64u);
    EXPECT_EQ(q.queued().back().id, 66u);
}

TEST(ActionQueue, SupersededIdsFollowTheOlderCallsOrder) {
    ActionQueue q;
    pushed(q, triage(1, "read", {"A", "B", "C", "D"}));
    pushed(q, triage(2, "read", {"E", "F"}));
    const auto events = pushed(q, triage(3, "unread", {"D", "E", "C", "A"}));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], (Superseded{1, {"A", "C", "D"}, false}));
    EXPECT_EQ(events[1], (Superseded{2, {"E"}, false}));
    EXPECT_EQ(q.queued()[0].params["threadIds"], json::array({"B"}));
    EXPECT_EQ(q.queued()[1].params["threadIds"], json::array({"F"}));
}

}  // namespace action_queue_test
